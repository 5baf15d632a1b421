/*
 * Checks the two text forms used for display, times from milliseconds and short token counts,
 * mainly at the values where rounding, the unit or the result changes.
 */
#include "providers/antigravity/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace lorevane::providers::antigravity {
namespace {

// 262144-01-01T00:00:00Z, the first second the shared formatter cannot write.
constexpr std::uint64_t kPastCalendarSeconds = 8210298412800;

// Milliseconds are cut off, so 999 is still second 0. The last second that can be written keeps
// its date, and from the next one on the result is the epoch.
TEST(MillisToRfc3339, WholeSecondsInUtcWithZ) {
  const struct {
    std::uint64_t millis;
    std::string text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {1000, "1970-01-01T00:00:01Z"},
      {1735787045999, "2025-01-02T03:04:05Z"},  // dropped, never rounded up
      {(kPastCalendarSeconds - 1) * 1000 + 999, "262143-12-31T23:59:59Z"},
      {kPastCalendarSeconds * 1000, "1970-01-01T00:00:00Z"},
      {std::numeric_limits<std::uint64_t>::max(), "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(millis_to_rfc3339(c.millis), c.text) << c.millis;
}

// 1250 is a tie, 1.25, and goes to the even digit, giving 1.2k. The unit is chosen before
// rounding, so 999999 reads 1000.0k and not 1.0M.
TEST(FormatTokenCount, OneDecimalWithTiesToEven) {
  const struct {
    std::uint64_t count;
    std::string text;
  } cases[] = {
      {0, "0"},           {999, "999"},          {1000, "1.0k"},
      {1234, "1.2k"},     {1250, "1.2k"},        {1350, "1.4k"},
      {1750, "1.8k"},     {999999, "1000.0k"},   {1000000, "1.0M"},
      {2500000, "2.5M"},  {1250000, "1.2M"},     {std::numeric_limits<std::uint64_t>::max(), "18446744073709.6M"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_token_count(c.count), c.text) << c.count;
}

}  // namespace
}  // namespace lorevane::providers::antigravity
