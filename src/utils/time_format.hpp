#pragma once
// The two forms of time text: message times with milliseconds and the letter
// Z, and RFC 3339 in UTC with "+00:00" and only the fraction digits needed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorevane::utils {

// "%Y-%m-%dT%H:%M:%S%.3fZ" of milliseconds since the epoch; a negative time
// gives the epoch, a date after the end of year 262143 the empty text.
std::string format_iso_timestamp(std::int64_t millis);

// RFC 3339 in UTC with the offset "+00:00" and a fraction of 3, 6 or 9
// digits only when the sub-second part is not zero.
std::string format_rfc3339(std::int64_t seconds, std::uint32_t nanos);
std::string format_rfc3339(std::chrono::system_clock::time_point t);
std::string now_rfc3339();

// RFC 3339 of whole seconds without a fraction; none when the seconds lie
// outside the calendar range (years -262143 to 262143).
std::optional<std::string> format_rfc3339_seconds(std::int64_t seconds);

// A point in time: seconds since the epoch and the nanoseconds after them.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};

// Whole seconds from `from` to `to`, truncated toward zero.
inline std::int64_t whole_seconds_between(const Instant& from, const Instant& to) {
  std::int64_t s = to.seconds - from.seconds;
  if (s > 0 && to.nanos < from.nanos) --s;
  if (s < 0 && to.nanos > from.nanos) ++s;
  return s;
}

// An RFC 3339 date-time with its offset ("Z" or +hh:mm / -hh:mm; "T", "t"
// or a space between date and time); fraction digits past the ninth are
// cut off. None for any other text.
std::optional<Instant> parse_rfc3339(std::string_view text);

// The UTC calendar date of an instant, "%Y-%m-%d", held without allocating
// (the statistics key their day rows by it on every counted line).
struct DayKey {
  char text[16] = {};
  std::uint8_t size = 0;
  std::string_view view() const { return {text, size}; }
};
DayKey utc_day_key(std::int64_t seconds);
// Hour of the UTC day, 0-23, and weekday of the UTC date, 0 = Sunday.
unsigned utc_hour(std::int64_t seconds);
unsigned utc_weekday(std::int64_t seconds);

// A sort key for newest first over time texts: readable instants before the
// rest, later first; the rest by their fallback texts, greater first.
struct NewestFirst {
  std::optional<Instant> at;
  std::string_view fallback;
  bool operator<(const NewestFirst& o) const {
    if (at && o.at) return *at > *o.at;
    if (at || o.at) return at.has_value();
    return fallback > o.fallback;
  }
};

}  // namespace lorevane::utils
