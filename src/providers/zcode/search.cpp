#include "providers/kit/search.hpp"
#include "providers/kit/text.hpp"
#include "providers/zcode/zcode.hpp"
#include "utils/log.hpp"

namespace lorevane::providers::zcode {
using records::QuorelMessage;

namespace {

// Listed sessions only; with a pattern, only those whose part data may hold
// the query (LIKE folds ASCII case, as the content test does).
constexpr std::string_view kCandidatesSql =
    "SELECT id, directory FROM session s WHERE (task_type IS NULL OR task_type != 'subagent_child') AND "
    "(time_archived IS NULL OR time_archived = 0) AND (?1 IS NULL OR EXISTS ( SELECT 1 FROM part p WHERE "
    "p.session_id = s.id AND p.data LIKE ?1 ESCAPE '\\'))";

}  // namespace

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  auto path = db_path(ctx);
  if (!path || query.empty() || limit == 0) return std::vector<QuorelMessage>{};
  LRV_TRY_ASSIGN(auto db, open_db(*path));

  kit::SqlValue pattern = nullptr;
  if (auto like = kit::like_contains_pattern(query)) pattern = std::move(*like);
  std::vector<SearchRow> candidates;
  {
    LRV_TRY_ASSIGN(auto statement, db.prepare(kCandidatesSql));
    LRV_TRY(statement.bind({pattern}));
    (void)statement.rows([&](const kit::SqlRow& row) {
      if (auto c = search_row(row)) candidates.push_back(std::move(*c));
      return true;
    });
  }

  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  for (const SearchRow& candidate : candidates) {
    if (hits.full()) break;
    auto records = query_session_messages(db, candidate.id);
    // One session that cannot be read must not cost the hits of the others.
    if (!records) {
      utils::log::warn(kLogTarget, "Skipping unreadable Z Code session during search {}: {}", candidate.id,
                       records.error());
      continue;
    }
    const std::string project_name = kit::last_component_text(candidate.directory, candidate.directory);
    for (auto& m : *records)
      if (hits.offer(std::move(m), project_name)) break;
  }
  return std::move(hits).take();
}

}  // namespace lorevane::providers::zcode
