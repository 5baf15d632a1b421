/*
 * Turns seconds since the epoch into UTC calendar text and parses such text back, by integer
 * arithmetic alone. The formatters go through date_time, which splits the seconds into a day count
 * and a second of the day and gives none outside the calendar range; they then add their own
 * endings. The day key, hour and weekday take the same floored split directly. Parsing runs the
 * other way, from checked digits through days_from_civil, and takes the offset off last.
 */
#include "utils/time_format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace lorevane::utils {
namespace {

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (the era-based
// method: 400-year eras of 146097 days).
Civil civil_from_days(std::int64_t z) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of the year, month index 10
  // (January), which gives 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Day count since 1970-01-01 of a proleptic Gregorian date, the inverse of
// civil_from_days.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February belong to the year that began the March before. 1970-01-01 becomes year
  // 1969: era 4, year 369 of the era, day 306, and the sum comes back to 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kMaxYear = 262143;

// Rounds toward negative infinity, where `/` rounds toward zero. Second -1 thus falls on day -1
// with 86399 seconds gone, not on day 0 with a negative time of day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// `v` must lie in 0 to 99, or the first byte is no digit.
void put_two_digits(char* at, std::int64_t v) {
  at[0] = static_cast<char>('0' + v / 10);
  at[1] = static_cast<char>('0' + v % 10);
}

std::optional<std::string> date_time(std::int64_t seconds) {
  std::int64_t days = floor_div(seconds, 86400);
  std::int64_t sod = seconds - days * 86400;
  Civil c = civil_from_days(days);
  if (c.year > kMaxYear || c.year < -kMaxYear) return std::nullopt;
  if (c.year >= 0 && c.year <= 9999) {
    // Four-digit years by hand: a loader dates every message, and the
    // general form below costs more than the rest of a message's conversion.
    char text[19] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
    put_two_digits(text, c.year / 100);
    put_two_digits(text + 2, c.year % 100);
    put_two_digits(text + 5, c.month);
    put_two_digits(text + 8, c.day);
    put_two_digits(text + 11, sod / 3600);
    put_two_digits(text + 14, sod / 60 % 60);
    put_two_digits(text + 17, sod % 60);
    return std::string(text, sizeof text);
  }
  // The sign stands outside the padding, since a width of 4 would count it: year -5 gives "-0005",
  // not "-005".
  std::string year = c.year < 0 ? fmt::format("-{:04}", -c.year) : fmt::format("{:04}", c.year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}", year, c.month, c.day, sod / 3600, sod / 60 % 60, sod % 60);
}

}  // namespace

std::string format_iso_timestamp(std::int64_t millis) {
  if (millis < 0) millis = 0;
  auto base = date_time(millis / 1000);
  if (!base) return "";
  const std::int64_t ms = millis % 1000;
  const char tail[5] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                        static_cast<char>('0' + ms % 10), 'Z'};
  base->append(tail, sizeof tail);
  return std::move(*base);
}

std::string format_rfc3339(std::int64_t seconds, std::uint32_t nanos) {
  auto base = date_time(seconds).value_or("");
  std::string frac;
  // The shortest of the three widths that loses nothing: 5000000 gives ".005", 1500000 gives
  // ".001500" and 1 gives ".000000001". `nanos` must be below 1000000000 for the widths to hold.
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      frac = fmt::format(".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      frac = fmt::format(".{:06}", nanos / 1000);
    } else {
      frac = fmt::format(".{:09}", nanos);
    }
  }
  return base + frac + "+00:00";
}

std::string format_rfc3339(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Floored so that the rest is never negative, as the unsigned `nanos` needs: -1 ns becomes
  // second -1 with 999999999 ns.
  std::int64_t secs = floor_div(ns, 1000000000);
  return format_rfc3339(secs, static_cast<std::uint32_t>(ns - secs * 1000000000));
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now()); }

std::optional<std::string> format_rfc3339_seconds(std::int64_t seconds) {
  auto base = date_time(seconds);
  if (!base) return std::nullopt;
  return *base + "+00:00";
}

DayKey utc_day_key(std::int64_t seconds) {
  Civil c = civil_from_days(floor_div(seconds, 86400));
  DayKey key;
  auto end = c.year < 0 ? fmt::format_to_n(key.text, sizeof key.text, "-{:04}-{:02}-{:02}", -c.year, c.month, c.day)
                        : fmt::format_to_n(key.text, sizeof key.text, "{:04}-{:02}-{:02}", c.year, c.month, c.day);
  // format_to_n reports the length the whole text would have had, even when it cut it. Years are
  // not limited here, so without the minimum a very long one would make view() read past `text`.
  key.size = static_cast<std::uint8_t>(std::min<std::size_t>(end.size, sizeof key.text));
  return key;
}

unsigned utc_hour(std::int64_t seconds) {
  return static_cast<unsigned>((seconds - floor_div(seconds, 86400) * 86400) / 3600);
}

unsigned utc_weekday(std::int64_t seconds) {
  // 1970-01-01 was a Thursday.
  std::int64_t days = floor_div(seconds, 86400);
  // `days % 7` lies in -6 to 6, and adding 11 (4 for Thursday plus 7) keeps the sum positive. Day
  // 0 gives 4, day -1 gives 10 % 7 = 3, a Wednesday.
  return static_cast<unsigned>(((days % 7) + 11) % 7);
}

std::optional<Instant> parse_rfc3339(std::string_view t) {
  // Reads exactly `n` digits at `at`; false when the text is too short or another byte stands
  // there.
  auto digits = [&](std::size_t at, std::size_t n, int& value) {
    if (at + n > t.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      value = value * 10 + (t[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  // The length test must come before the fixed positions are indexed. 20 is the 19 bytes up to the
  // seconds plus at least one for the offset, so `t[19]` below exists too.
  if (!digits(0, 4, y) || t.size() < 20 || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' || !digits(8, 2, d))
    return std::nullopt;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  if (!digits(11, 2, h) || t[13] != ':' || !digits(14, 2, mi) || t[16] != ':' || !digits(17, 2, s))
    return std::nullopt;
  std::size_t i = 19;
  std::uint32_t nanos = 0;
  if (t[i] == '.') {
    std::size_t j = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      // Digits past the ninth are read over but not counted in; the loop below then scales shorter
      // fractions up. ".5" gives 5, then eight times ten, 500000000.
      if (i - j < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(t[i] - '0');
      ++i;
    }
    if (i == j) return std::nullopt;
    for (std::size_t k = i - j; k < 9; ++k) nanos *= 10;
  }
  if (i >= t.size()) return std::nullopt;
  int offset = 0;
  // "Z" leaves the offset at 0. Both forms must end the text, so trailing bytes are refused.
  if ((t[i] == 'Z' || t[i] == 'z') && i + 1 == t.size()) {
  } else if ((t[i] == '+' || t[i] == '-') && i + 6 == t.size() && t[i + 3] == ':') {
    int oh, om;
    if (!digits(i + 1, 2, oh) || !digits(i + 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 60 + om) * 60 * (t[i] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table allows February 29 days, so the 29th is checked against the year apart.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return std::nullopt;
  // Second 60 is let through for leap seconds; it counts as the first second of the next minute.
  if (h > 23 || mi > 59 || s > 60) return std::nullopt;
  const std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // Local time minus its offset is UTC: 12:00:00+02:00 becomes 10:00:00.
  return Instant{days * 86400 + h * 3600 + mi * 60 + s - offset, nanos};
}

}  // namespace lorevane::utils
