/*
 * Writes times and token counts as short texts, falling back to the epoch text when a time cannot
 * be formatted.
 */
#include "providers/antigravity/format.hpp"

#include <fmt/format.h>

#include <limits>

#include "utils/time_format.hpp"

namespace lorevane::providers::antigravity {

namespace {
constexpr std::string_view kEpoch = "1970-01-01T00:00:00Z";
constexpr std::string_view kUtcOffset = "+00:00";
}  // namespace

std::string millis_to_rfc3339(std::uint64_t millis) {
  const std::uint64_t seconds = millis / 1000;
  if (millis == 0 || seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::string(kEpoch);
  auto text = utils::format_rfc3339_seconds(static_cast<std::int64_t>(seconds));
  // The offset is checked before it is cut, so the "Z" replaces exactly "+00:00" and no other
  // ending.
  if (!text || !text->ends_with(kUtcOffset)) return std::string(kEpoch);
  text->resize(text->size() - kUtcOffset.size());
  text->push_back('Z');
  return std::move(*text);
}

// The unit follows from the count before rounding. 1250 is 1.25 thousand, an exact tie, and gives
// "1.2k"; 1750 gives "1.8k".
std::string format_token_count(std::uint64_t count) {
  if (count < 1000) return std::to_string(count);
  // fmt writes the double's exact value rounded, ties to even, as the
  // figures have always been shown.
  if (count < 1000000) return fmt::format("{:.1f}k", static_cast<double>(count) / 1000.0);
  return fmt::format("{:.1f}M", static_cast<double>(count) / 1000000.0);
}

}  // namespace lorevane::providers::antigravity
