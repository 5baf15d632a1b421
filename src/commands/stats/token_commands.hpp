#pragma once
// The commands of the session and project token statistics: one session's
// figures, the project page and a session's place in its project.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/stats/provider_session.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

// One session of any provider, by its row's statistics hook when it has
// one, else counted from the messages it loads.
Result<SessionTokenStats> session_token_stats(std::string_view session_path, StatsMode mode,
                                              const DateWindow& window, const ProviderAccess& access);

struct ProjectStatsQuery {
  std::string project_path;
  StatsMode mode = StatsMode::billing_total;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
};

// The page of one project's sessions and one session's place among them,
// from the project's provider's row.
Result<TokenStatsPage> project_token_stats(const ProjectStatsQuery& query, std::uint64_t offset, std::uint64_t limit,
                                           const ProviderAccess& access);
Result<SessionComparison> session_comparison(std::string_view session_id, const ProjectStatsQuery& query,
                                             const ProviderAccess& access);

// The statistics summary of one project, by the row of the provider the
// path names.
Result<ProjectStatsSummary> project_stats_summary(const ProjectStatsQuery& query, const ProviderAccess& access);

Result<Json> get_session_token_stats_cmd(const Args& args, App& app);
Result<Json> get_project_token_stats_cmd(const Args& args, App& app);
Result<Json> get_session_comparison_cmd(const Args& args, App& app);
Result<Json> get_project_stats_summary_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::stats
