/*
 * Reads a composer's JSON record for its time, its token total, its workspace and whether it has
 * anything to show. Absent members lead to a default or to no value, not to an error. The
 * functions keep no state but build on each other: the time text follows the timestamp, and the
 * content test follows the token total, so a rule changed in one reaches the other.
 */
#include "providers/cursor/composers.hpp"

#include <cmath>
#include <limits>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_members.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::cursor {

std::optional<std::uint64_t> json_number_u64(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  // NaN fails this comparison too and becomes 0, as its cast would be undefined.
  if (!(d > 0)) return 0;
  // 2^64 is exact as a double; the largest double below it converts.
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// The zero test comes after the conversion, so a `lastUpdatedAt` of -1 or 0.5 also yields to
// `createdAt`.
std::uint64_t composer_timestamp(const Json& composer) {
  if (const Json* updated = kit::json_member(composer, "lastUpdatedAt"))
    if (auto n = json_number_u64(*updated); n && *n != 0) return *n;
  if (const Json* created = kit::json_member(composer, "createdAt"))
    if (auto n = json_number_u64(*created)) return *n;
  return 0;
}

std::string composer_time_text(const Json& composer) { return millis_time_text(composer_timestamp(composer)); }

std::string millis_time_text(std::uint64_t ms) {
  constexpr auto kMaxMillis = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Capped before the cast, since a larger value would turn negative and read as a time before the
  // epoch.
  return utils::format_iso_timestamp(static_cast<std::int64_t>(ms > kMaxMillis ? kMaxMillis : ms));
}

std::optional<std::uint64_t> composer_token_total(const Json& composer) {
  const Json* breakdown = kit::json_member(composer, "promptTokenBreakdown");
  if (!breakdown) return std::nullopt;
  return kit::json_count_at(*breakdown, "totalUsedTokens");
}

bool composer_has_content(const Json& composer) {
  if (const Json* headers = kit::json_member(composer, "fullConversationHeadersOnly");
      headers && headers->is_array() && !headers->empty())
    return true;
  auto total = composer_token_total(composer);
  return total && *total > 0;
}

// Id and folder fall back separately, so a composer without an id can still report its folder.
std::pair<std::string, std::string> composer_workspace(const Json& composer) {
  std::string id(kUnassigned);
  std::string folder;
  const Json* ident = kit::json_member(composer, "workspaceIdentifier");
  if (!ident) return {id, folder};
  if (const std::string* given = kit::json_string_member(*ident, "id"); given && !given->empty()) id = *given;
  if (const Json* uri = kit::json_member(*ident, "uri")) {
    // A present `fsPath` decides, whatever it holds.
    if (const Json* chosen = kit::json_first_member(*uri, {"fsPath", "path"}); chosen && chosen->is_string())
      folder = chosen->get<std::string>();
  }
  return {id, folder};
}

std::string normalize_workspace_id(std::string_view id) {
  if (id.empty() || id == kUnassigned || id == "empty-window") return std::string(kUnassigned);
  return std::string(id);
}

}  // namespace lorevane::providers::cursor
