/*
 * Checks how file times and epoch numbers become RFC 3339 text with a +00:00 offset, and how
 * date-times without an offset are read back. The file tests stamp a fixture file with a chosen
 * time and compare the text, then cover a missing file, times before 1970 and the epoch itself.
 * The remaining tables need no files and cover range limits and strict parsing.
 */
#include "providers/kit/time_text.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kit {
namespace {

// 2025-03-04T05:06:07+00:00
constexpr std::int64_t kSeconds = 1741064767;

TEST(FileMtimeText, FewestFractionDigitsOrWholeSeconds) {
  fixtures::FixtureHome home;
  home.write("f", "x");
  struct Case {
    std::uint32_t nanos;
    const char* fewest;
  };
  const Case cases[] = {
      {0, "2025-03-04T05:06:07+00:00"},
      {123000000, "2025-03-04T05:06:07.123+00:00"},
      {5000, "2025-03-04T05:06:07.000005+00:00"},
      {1, "2025-03-04T05:06:07.000000001+00:00"},
  };
  // The same file is stamped anew in each round, so the last case's time stays on it for the link
  // check below.
  for (const auto& c : cases) {
    home.set_mtime("f", kSeconds, c.nanos);
    EXPECT_EQ(file_mtime_text(home.at("f")), c.fewest) << c.nanos;
    EXPECT_EQ(file_mtime_text(home.at("f"), Digits::WholeSeconds), "2025-03-04T05:06:07+00:00") << c.nanos;
  }
  // Links are followed to the file's own time.
  home.link("l", "f");
  // The one nanosecond comes from the loop's last case; the link's own time would be the moment it
  // was made.
  EXPECT_EQ(file_mtime_text(home.at("l")), "2025-03-04T05:06:07.000000001+00:00");
}

TEST(FileMtimeText, UnreadableTimeGivesWhatTheCallerAsks) {
  fixtures::FixtureHome home;
  EXPECT_EQ(file_mtime_text(home.at("missing")), std::nullopt);
  EXPECT_EQ(file_mtime_text(home.at("missing"), Digits::Fewest, WhenUnreadable::Empty), "");
  auto before = utils::now_rfc3339();
  // With a choice for the unreadable case the result is used as plain text, with nothing to
  // unwrap.
  auto now = file_mtime_text(home.at("missing"), Digits::WholeSeconds, WhenUnreadable::Now);
  auto parsed = utils::parse_rfc3339(now);
  ASSERT_TRUE(parsed) << now;
  EXPECT_EQ(parsed->nanos, 0u);
  // Compared in whole seconds, since the fraction was dropped from the text, with one second of
  // slack.
  EXPECT_GE(parsed->seconds + 1, utils::parse_rfc3339(before)->seconds);
  EXPECT_TRUE(now.ends_with("+00:00"));
}

TEST(FileMtimeSecondsText, WholeSecondsEmptyBefore1970AndTheEpochAsAsked) {
  fixtures::FixtureHome home;
  home.write("f", "x");
  // The clock is read again after the text was made, so the text may lag by up to five seconds.
  auto is_now = [](const std::string& text) {
    auto at = utils::parse_rfc3339(text);
    auto now = utils::parse_rfc3339(utils::now_rfc3339());
    return at && at->nanos == 0 && text.ends_with("+00:00") && at->seconds + 5 >= now->seconds;
  };
  // A fraction just short of the next second shows that it is cut off, not rounded up.
  home.set_mtime("f", kSeconds, 999999999);
  EXPECT_EQ(file_mtime_seconds_text(home.at("f")), "2025-03-04T05:06:07+00:00");
  EXPECT_EQ(file_mtime_seconds_text(home.at("f"), EpochZero::Now), "2025-03-04T05:06:07+00:00");
  // Half a second before 1970. EpochZero::Now does not change this result; it matters only for the
  // epoch itself, tested next.
  home.set_mtime("f", -1, 500000000);
  EXPECT_EQ(file_mtime_seconds_text(home.at("f")), "");
  EXPECT_EQ(file_mtime_seconds_text(home.at("f"), EpochZero::Now), "");
  home.set_mtime("f", 0, 0);
  EXPECT_EQ(file_mtime_seconds_text(home.at("f")), "1970-01-01T00:00:00+00:00");
  EXPECT_TRUE(is_now(file_mtime_seconds_text(home.at("f"), EpochZero::Now)));
  EXPECT_EQ(file_mtime_seconds_text(home.at("missing")), "");
}

TEST(EpochTimeTexts, MillisecondsSecondsAndRange) {
  struct Case {
    std::int64_t millis;
    std::optional<std::string> want;
  };
  // Fractions come in groups of three digits, so half a second is ".500", not ".5". A negative
  // count rounds down to the earlier second: -1 ms is second -1 plus 999 ms, hence 23:59:59.999.
  // The largest value lies far beyond any four-digit year and gives no text.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {123, "1970-01-01T00:00:00.123+00:00"},
      {-1000, "1969-12-31T23:59:59+00:00"},
      {-1, "1969-12-31T23:59:59.999+00:00"},
      {kSeconds * 1000 + 500, "2025-03-04T05:06:07.500+00:00"},
      {INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(millis_text(c.millis), c.want) << c.millis;
  EXPECT_EQ(millis_text(kSeconds * 1000 + 500, Digits::WholeSeconds), "2025-03-04T05:06:07+00:00");
  EXPECT_EQ(epoch_seconds_text(kSeconds), "2025-03-04T05:06:07+00:00");
  EXPECT_EQ(epoch_seconds_text(INT64_MAX), std::nullopt);
  EXPECT_EQ(instant_text({INT64_MAX, 5}), std::nullopt);
  EXPECT_TRUE(utils::parse_rfc3339(now_text()));
}

TEST(NaiveUtc, DateTimeWithoutOffsetOnlyWithTheAskedSeparator) {
  struct Case {
    const char* text;
    char separator;
    std::optional<utils::Instant> want;
  };
  // The fraction may have any length, but digits past the ninth are dropped: .1234567891 becomes
  // 123456789 ns. A "Z" or an offset is refused even when the separator is right, as are a point
  // without digits, missing seconds, a leading space and a day that does not exist, such as 30
  // February.
  const Case cases[] = {
      {"2025-03-04 05:06:07", ' ', utils::Instant{kSeconds, 0}},
      {"2025-03-04 05:06:07.5", ' ', utils::Instant{kSeconds, 500000000}},
      {"2025-03-04T05:06:07.1234567891", 'T', utils::Instant{kSeconds, 123456789}},
      {"2025-03-04T05:06:07", ' ', std::nullopt},
      {"2025-03-04 05:06:07", 'T', std::nullopt},
      {"2025-03-04T05:06:07Z", 'T', std::nullopt},
      {"2025-03-04T05:06:07+02:00", 'T', std::nullopt},
      {"2025-03-04T05:06:07.", 'T', std::nullopt},
      {"2025-03-04T05:06", 'T', std::nullopt},
      {"2025-02-30T05:06:07", 'T', std::nullopt},
      {" 2025-03-04T05:06:07", 'T', std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_naive_utc(c.text, c.separator), c.want) << c.text;
}

}  // namespace
}  // namespace lorevane::providers::kit
