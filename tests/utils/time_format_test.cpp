/*
 * Pins down the arithmetic between instants and UTC dates in both directions: instants to
 * timestamp text, RFC 3339 text back to an `Instant`, and seconds to day, hour and weekday. The
 * tests walk tables of cases and put the input in the failure message, so one wrong row does not
 * hide the rest. The rows crowd at the edges: the epoch, year 0, leap days and the ends of the
 * range.
 */
#include "utils/time_format.hpp"

#include <gtest/gtest.h>

namespace lorevane::utils {
namespace {

// Times before the epoch are held at it, so -5 gives 1970, while a time past the year 262143 gives
// an empty string.
TEST(FormatIsoTimestamp, Cases) {
  struct Case {
    std::int64_t millis;
    std::string want;
  };
  // 262144-01-01T00:00:00Z is 8210298412800 seconds after the epoch.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-5, "1970-01-01T00:00:00.000Z"},
      {1, "1970-01-01T00:00:00.001Z"},
      {1714557600123, "2024-05-01T10:00:00.123Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {8210298412800000 - 1, "262143-12-31T23:59:59.999Z"},
      {8210298412800000, ""},
      {INT64_MAX, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_iso_timestamp(c.millis), c.want) << c.millis;
}

// Dates on both sides of the four-digit years: leading zeros kept, the
// year 0 and those before it, five digits after 9999.
TEST(FormatRfc3339Seconds, YearsOfEveryWidth) {
  struct Case {
    std::int64_t seconds;
    std::string want;
  };
  // Year 0 is a leap year, so it starts 366 days before 0001-01-01; one second earlier the sign
  // appears and the year keeps its four digits.
  const Case cases[] = {
      {-30636384833, "0999-03-04T05:06:07+00:00"},
      {-62135596800, "0001-01-01T00:00:00+00:00"},
      {-62135596800 - 366 * 86400, "0000-01-01T00:00:00+00:00"},
      {-62135596800 - 366 * 86400 - 1, "-0001-12-31T23:59:59+00:00"},
      {253402300799, "9999-12-31T23:59:59+00:00"},
      {253402300800, "10000-01-01T00:00:00+00:00"},
      {1714521600 + 86399, "2024-05-01T23:59:59+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_seconds(c.seconds), c.want) << c.seconds;
}

TEST(FormatRfc3339, FractionDigitsFollowTheNanoseconds) {
  struct Case {
    std::uint32_t nanos;
    std::string want;
  };
  // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 120000000 prints .120,
  // while 5 needs all nine.
  const Case cases[] = {
      {0, "2024-05-01T10:00:00+00:00"},
      {120000000, "2024-05-01T10:00:00.120+00:00"},
      {123456000, "2024-05-01T10:00:00.123456+00:00"},
      {5, "2024-05-01T10:00:00.000000005+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(1714557600, c.nanos), c.want) << c.nanos;
  // One millisecond before the epoch is second -1 plus 999 ms, so the split has to round down.
  EXPECT_EQ(format_rfc3339(std::chrono::system_clock::time_point{} - std::chrono::milliseconds(1)),
            "1969-12-31T23:59:59.999+00:00");
  EXPECT_EQ(format_rfc3339_seconds(0), "1970-01-01T00:00:00+00:00");
  // Out of range is nullopt here, not the empty string of `format_iso_timestamp`.
  EXPECT_EQ(format_rfc3339_seconds(INT64_MAX), std::nullopt);
}

// Year 0000 before March lies in the era before the epoch's; a truncating
// division once put it one day late.
TEST(ParseRfc3339, InstantsAndRefusals) {
  struct Case {
    const char* text;
    std::optional<Instant> want;
  };
  // The offset is taken off the local time: 12:30 at +02:30 is 10:00 UTC, again 1714557600. A
  // tenth fraction digit is cut, not rounded. The offset is required, with its colon, and a dot
  // needs a digit after it.
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", Instant{1714557600, 0}},
      {"2024-05-01t12:30:00.5+02:30", Instant{1714557600, 500000000}},
      {"2024-05-01 10:00:00.1234567899z", Instant{1714557600, 123456789}},
      {"2000-02-29T00:00:00-00:00", Instant{951782400, 0}},
      {"1969-12-31T23:59:59Z", Instant{-1, 0}},
      {"0000-01-01T00:00:00Z", Instant{-62167219200, 0}},
      {"0000-03-01T00:00:00Z", Instant{-62162035200, 0}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T10:00:00", std::nullopt},
      {"2024-05-01T10:00:00.Z", std::nullopt},
      {"2024-05-01T10:00:00+0200", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.want) << c.text;
}

TEST(UtcDayKey, DateHourAndWeekdayOfAnInstant) {
  struct Case {
    std::int64_t seconds;
    std::string_view day;
    // Weekdays run from 0 for Sunday to 6 for Saturday.
    unsigned hour, weekday;
  };
  const Case cases[] = {
      {0, "1970-01-01", 0, 4},                   // a Thursday
      {-1, "1969-12-31", 23, 3},                 // before the epoch: floor, not truncation
      {1740871800, "2025-03-01", 23, 6},      // 2025-03-02T01:30+02:00 is Saturday 23:30 UTC
      {1741478399, "2025-03-08", 23, 6},
      {1741478400, "2025-03-09", 0, 0},  // Sunday
      {951782400, "2000-02-29", 0, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_day_key(c.seconds).view(), c.day) << c.seconds;
    EXPECT_EQ(utc_hour(c.seconds), c.hour) << c.seconds;
    EXPECT_EQ(utc_weekday(c.seconds), c.weekday) << c.seconds;
  }
}

}  // namespace
}  // namespace lorevane::utils
