#pragma once
// The Codex search: every rollout of both session folders is first asked
// whether it can hold a hit at all (a line test that stops at the first
// match and parses only lines whose bytes could match), and the newest time
// its hits can carry is read from its bytes. Rollouts that pass are then
// converted newest first, only until no rollout left can change the
// answer, their messages tested and the hits ranked.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/registry.hpp"
#include "providers/kit/rollout_query.hpp"

namespace lorevane::providers::codex {

using kit::codex_rollout::RolloutQuery;

// Whether a rollout's text matches by the kind rules of the search, in one
// pass that stops at the first match. A "user_message" event's prompt counts
// only in a rollout none of whose response items is the user's. `pre_test`
// off parses every line (the reference the pre-test must agree with).
bool rollout_text_matches(std::string_view text, const RolloutQuery& query, bool pre_test = true);
// The same for a rollout of one line.
bool rollout_line_matches(std::string_view line, const RolloutQuery& query, bool pre_test = true);

// Yes at the first matching line; no for a rollout that cannot be read.
bool rollout_matches_query(const std::filesystem::path& path, const RolloutQuery& query);
bool rollout_matches_query(const std::filesystem::path& path, std::string_view lowered_query);

// The last component of the rollout's working folder (the folder itself when
// it has none); none without a readable, non-empty folder.
std::optional<std::string> rollout_project_name(const std::filesystem::path& path);
// Messages that hold the query in their content, developer and system ones left out.
std::vector<records::QuorelMessage> select_search_hits(std::vector<records::QuorelMessage> messages,
                                                       std::string_view lowered_query);
// The filtered hits of one rollout; nothing for one that cannot be read.
std::vector<records::QuorelMessage> search_rollout_file(const ReaderContext& ctx, const std::filesystem::path& path,
                                                        std::string_view lowered_query,
                                                        const records::SearchFilters& filters);
// The same with the query made ready. Only lines whose message can hold the
// query are converted; `every_line` converts all of them (the reference
// the filtered conversion must agree with).
std::vector<records::QuorelMessage> search_rollout_file(const ReaderContext& ctx, const std::filesystem::path& path,
                                                        const RolloutQuery& query,
                                                        const records::SearchFilters& filters,
                                                        bool every_line = false);

// At most `limit` hits over both session folders: user text hits, then
// assistant text hits, other text hits, and hits outside text, each group
// newest first. `max_threads` 1 runs every step on the caller's thread.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit, const records::SearchFilters& filters);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit, const records::SearchFilters& filters,
                                                   std::size_t max_threads);

}  // namespace lorevane::providers::codex
