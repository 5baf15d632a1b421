#pragma once
// The statistics page of one project: its sessions, counted messages and
// tokens, active minutes, tools, skills and sub-agent types, one row per
// day, the hour-by-weekday heatmap and one row per model, for one window
// and mode. A primary-provider project is counted file by file on the
// worker pool, each sub-agent transcript folded into the session whose
// folders hold it; a project of another provider from the messages its
// reader gives, session by session. Both end in the same finishing rules.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "stats/cache/builders.hpp"
#include "stats/summary.hpp"
#include "commands/stats/project_tokens.hpp"
#include "commands/stats/provider_session.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

// Sub-agent transcript to the main session file whose folders hold it.
using SubagentParentMap = std::map<std::filesystem::path, std::filesystem::path>;
SubagentParentMap build_subagent_parent_map(const std::set<std::filesystem::path>& main_files);

// The last normal component of the path; "Unknown" when there is none or
// it is not valid UTF-8.
std::string summary_project_name(std::string_view project_path);

class ProjectSummaryMemo;

// Primary provider: every session file of the folder (a resolved one),
// transcripts included, counted on the worker pool, or the summary `memo`
// kept while its files are unchanged; no folder holds nothing. `started` is
// when the request began, for the timing line.
ProjectStatsSummary quorel_project_stats_summary(cache::StatsCaches& caches, ProjectSummaryMemo& memo,
                                                 std::string project_name,
                                                 const std::optional<std::filesystem::path>& folder, StatsMode mode,
                                                 const DateWindow& window,
                                                 std::chrono::steady_clock::time_point started);

// Other providers: by the provider's own hook when its row has one, else
// from each session row's messages in list order. The session list's error
// or one session's failing load fails the whole summary.
Result<ProjectStatsSummary> compute_project_stats_summary(const ProviderProjectRequest& request,
                                                          const ProviderAccess& access);

}  // namespace lorevane::commands::stats
