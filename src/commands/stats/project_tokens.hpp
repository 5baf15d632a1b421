#pragma once
// The sessions of one project compared: the page of their token statistics,
// largest first, and where one session stands among them: from the row's
// statistics hooks when it has them, else counted from the messages its
// reader gives.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stats/cache/builders.hpp"
#include "commands/stats/provider_session.hpp"
#include "providers/quorel/project_stats.hpp"
#include "stats/records.hpp"
#include "stats/requests.hpp"
#include "stats/rules.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

using providers::quorel::exclude_subagent_files;

// The last component of the path (after "://" when present), or the provider
// id when there is none.
std::string fallback_project_name(std::string_view path, std::string_view provider_id);

// Largest `total_tokens` first, equal totals in the order given; the page
// from `offset`, at most `limit` items.
TokenStatsPage page_of_session_stats(std::vector<SessionTokenStats> stats, std::uint64_t offset, std::uint64_t limit);

// A session's share from its figures: its tokens, its counted messages,
// and the whole seconds from its first to its last message time (0 unless
// both read as RFC 3339).
cache::SessionShare share_of_session_stats(SessionTokenStats stats);

// Where `session_id` (the first figures with it) stands among `figures`.
Result<SessionComparison> compare_session(const std::vector<cache::SessionShare>& figures, std::string_view session_id);

// Other providers: each session row's messages counted in list order; one
// session that cannot be loaded fails the whole answer.
Result<TokenStatsPage> compute_project_token_stats(const ProviderProjectRequest& request, std::uint64_t offset,
                                                   std::uint64_t limit, const ProviderAccess& access);
Result<SessionComparison> compute_session_comparison(std::string_view session_id,
                                                     const ProviderProjectRequest& request,
                                                     const ProviderAccess& access);

}  // namespace lorevane::commands::stats
