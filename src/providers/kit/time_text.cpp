/*
 * Turns file times, epoch counts and the clock into UTC text, and reads text without an offset
 * back into an instant. File times and milliseconds become seconds plus nanoseconds first and pass
 * through instant_text, which decides on a fraction. The optional results are empty on failure;
 * the plain string forms choose a substitute instead.
 */
#include "providers/kit/time_text.hpp"

#include <sys/stat.h>

#include <chrono>

namespace lorevane::providers::kit {

std::optional<utils::Instant> file_mtime(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return utils::Instant{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

std::optional<std::string> instant_text(utils::Instant at, Digits digits) {
  // The seconds-only form also tells whether the date can be written at all.
  auto whole = utils::format_rfc3339_seconds(at.seconds);
  if (!whole || digits == Digits::WholeSeconds || at.nanos == 0) return whole;
  return utils::format_rfc3339(at.seconds, at.nanos);
}

std::optional<std::string> file_mtime_text(const std::filesystem::path& path, Digits digits) {
  auto at = file_mtime(path);
  if (!at) return std::nullopt;
  return instant_text(*at, digits);
}

std::string file_mtime_text(const std::filesystem::path& path, Digits digits, WhenUnreadable unreadable) {
  // No text means either a failed stat or a time the formatter cannot write, so `unreadable`
  // decides for both.
  if (auto text = file_mtime_text(path, digits)) return std::move(*text);
  return unreadable == WhenUnreadable::Now ? now_text(digits) : std::string();
}

std::string file_mtime_seconds_text(const std::filesystem::path& path, EpochZero zero) {
  auto at = file_mtime(path);
  if (!at || at->seconds < 0) return {};
  if (at->seconds == 0 && zero == EpochZero::Now) return now_text(Digits::WholeSeconds);
  if (auto text = instant_text(*at, Digits::WholeSeconds)) return std::move(*text);
  return now_text(Digits::WholeSeconds);
}

std::optional<std::string> millis_text(std::int64_t millis, Digits digits) {
  std::int64_t seconds = millis / 1000;
  std::int64_t rest = millis % 1000;
  // Division truncates toward zero, but nanoseconds must count forward from the second: -1 gives 0
  // and -1, which becomes second -1 with 999 ms.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return instant_text({seconds, static_cast<std::uint32_t>(rest) * 1000000u}, digits);
}

std::optional<std::string> epoch_seconds_text(std::int64_t seconds) { return utils::format_rfc3339_seconds(seconds); }

std::string now_text(Digits digits) {
  if (digits == Digits::Fewest) return utils::now_rfc3339();
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return utils::format_rfc3339_seconds(now.time_since_epoch().count()).value_or(std::string());
}

// The length test runs first so that text[10] exists; 19 is ten characters of date, the separator
// and eight of time.
std::optional<utils::Instant> parse_naive_utc(std::string_view text, char separator) {
  // The RFC 3339 reader knows the same fields; a text that already carries
  // an offset fails there once "Z" follows it.
  if (text.size() < 19 || text[10] != separator) return std::nullopt;
  std::string zoned(text);
  zoned += 'Z';
  return utils::parse_rfc3339(zoned);
}

}  // namespace lorevane::providers::kit
