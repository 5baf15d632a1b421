/*
 * Translates between provider ids, their statistics numbers and the paths that belong to them.
 * Both classifiers give first_claim a test and let it walk the rows in statistics order, so that
 * order settles a path that two rows could claim. Paths and numbers that lead to no row end at the
 * fallback provider, while unknown ids in an argument are gathered and logged.
 */
#include "commands/stats/classify.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/ranges.h>

#include "stats/rules.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;
using providers::ReaderContext;

namespace {

using providers::ProviderParts;
using providers::ProviderRow;

bool under_store_roots(const fs::path& path, const ProviderRow& row, const ReaderContext& ctx) {
  const auto roots = providers::store_roots(row, ctx);
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return utils::path_is_within(path, root); });
}

// The first row in statistics order whose test holds; the fallback
// provider when none does.
template <class Test>
std::string_view first_claim(std::span<const ProviderRow> rows, Test holds) {
  // A row without parts has no facts to test and is passed over.
  for (const ProviderRow* row : providers::rows_in_order(providers::Order::stats_classify, rows))
    if (const ProviderParts* parts = row->parts_or_null(); parts && holds(*row, *parts)) return row->id;
  return providers::fallback_provider();
}

}  // namespace

std::optional<std::uint8_t> stats_number(std::string_view id, std::span<const ProviderRow> rows) {
  const auto place = providers::place_in_order(providers::Order::stats_number, id, rows);
  if (!place) return std::nullopt;
  // The number is the place itself, so place 3 becomes 3; the narrowing needs places to stay below
  // 256.
  return static_cast<std::uint8_t>(*place);
}

bool bare_user_uncounted(std::string_view id, std::span<const ProviderRow> rows) {
  const auto* row = providers::find_row(id, rows);
  const ProviderParts* parts = row ? row->parts_or_null() : nullptr;
  // An unknown id, or a row without parts, answers false.
  return parts && parts->stats_skip_bare_user_messages;
}

std::string_view stats_provider_id(std::uint8_t number, std::span<const ProviderRow> rows) {
  const auto ids = providers::order_ids(providers::Order::stats_number);
  // The range test must come first, as it protects the indexing: with five ids, 4 is looked up and
  // 5 goes to the fallback. An id in the order that has no row in `rows` falls back as well.
  if (number < ids.size() && providers::find_row(ids[number], rows)) return ids[number];
  return providers::fallback_provider();
}

std::string_view classify_session_provider(std::string_view text, const ReaderContext& ctx,
                                           std::span<const ProviderRow> rows) {
  const fs::path path(text);
  return first_claim(rows, [&](const ProviderRow& row, const ProviderParts& parts) {
    // Schemes are tried first because they need only the text; the store roots are worked out only
    // for a row that asks for them.
    if (providers::begins_with_any(text, parts.session_schemes)) return true;
    const providers::StatsPathTests* tests = parts.stats_paths;
    if (!tests) return false;
    // Lying outside the roots does not rule the row out: its own session test, if it has one,
    // still gets its turn.
    if (tests->session_in_roots && under_store_roots(path, row, ctx)) return true;
    return tests->session && tests->session(text, ctx);
  });
}

std::string_view classify_project_provider(std::string_view text, const ReaderContext& ctx,
                                           std::span<const ProviderRow> rows) {
  const fs::path path(text);
  return first_claim(rows, [&](const ProviderRow& row, const ProviderParts& parts) {
    if (providers::begins_with_any(text, parts.project_schemes)) return true;
    // Projects have no test function of their own here, so a row can claim one only by scheme or
    // by root.
    return parts.stats_paths && parts.stats_paths->project_in_roots && under_store_roots(path, row, ctx);
  });
}

// `known` gets views of the rows' ids, because views of the argument's strings would dangle once
// the list is gone. A repeated known id collapses in the set, while a repeated unknown one is kept
// each time.
void match_provider_ids(std::vector<std::string>&& ids, std::set<std::string_view>& known,
                        std::vector<std::string>& unknown) {
  for (auto& id : ids) {
    if (const auto* row = providers::find_row(id))
      known.insert(row->id);
    else
      unknown.push_back(std::move(id));
  }
  // Leaves the caller an empty list rather than one with moved-from strings.
  ids.clear();
}

std::set<std::string_view> parse_active_providers(std::optional<std::vector<std::string>> ids) {
  std::set<std::string_view> out;
  // No list means all providers, but a list that is present and empty gives an empty set.
  if (!ids) {
    for (const auto& row : providers::provider_rows()) out.insert(row.id);
    return out;
  }
  std::vector<std::string> unknown;
  match_provider_ids(std::move(*ids), out, unknown);
  if (!unknown.empty()) utils::log::warn(kLogTarget, "Ignoring unknown providers in active_providers: {}", fmt::join(unknown, ", "));
  return out;
}
}  // namespace lorevane::commands::stats
