#pragma once
// Times that readers make themselves (file times, epoch seconds and
// milliseconds, now) as RFC 3339 in UTC with "+00:00", never "Z". A fraction
// is written only when it is not zero, with 3, 6 or 9 digits, the fewest
// that hold it; some stores want whole seconds instead. Written through
// utils::format_rfc3339*, so there is one formatter.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/time_format.hpp"

namespace lorevane::providers::kit {

enum class Digits {
  Fewest,        // no fraction, or 3, 6 or 9 digits
  WholeSeconds,  // the fraction dropped
};

// What a file time that cannot be read gives.
enum class WhenUnreadable { Empty, Now };

// The file's modification time (st_mtim, links followed); none when its
// metadata cannot be read.
std::optional<utils::Instant> file_mtime(const std::filesystem::path& path);

// None when the instant lies outside the calendar range.
std::optional<std::string> instant_text(utils::Instant at, Digits digits = Digits::Fewest);

std::optional<std::string> file_mtime_text(const std::filesystem::path& path, Digits digits = Digits::Fewest);
std::string file_mtime_text(const std::filesystem::path& path, Digits digits, WhenUnreadable unreadable);

// Whole seconds, for stores whose files are their only clock: empty when the
// metadata cannot be read or the time lies before 1970, the current time
// when it lies past the calendar. `EpochZero::Now` takes the epoch itself
// (a time never set) as the current time too.
enum class EpochZero { Keep, Now };
std::string file_mtime_seconds_text(const std::filesystem::path& path, EpochZero zero = EpochZero::Keep);

// Milliseconds or whole seconds since the epoch, either sign.
std::optional<std::string> millis_text(std::int64_t millis, Digits digits = Digits::Fewest);
std::optional<std::string> epoch_seconds_text(std::int64_t seconds);

std::string now_text(Digits digits = Digits::Fewest);

// A date-time that some stores write without an offset, taken as UTC:
// "YYYY-MM-DD", `separator`, "hh:mm:ss" and an optional fraction (digits
// past the ninth cut off), the whole text and nothing more.
std::optional<utils::Instant> parse_naive_utc(std::string_view text, char separator);

}  // namespace lorevane::providers::kit
