#pragma once
// The statistics page of one project: its sessions, counted messages and
// tokens, active minutes, tools, skills and sub-agent types, one row per
// day, the hour-by-weekday heatmap and one row per model, for one window
// and mode: by the provider's own hook, or from the messages its reader
// gives, session by session; both end in the same finishing rules.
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

// By the provider's own hook when its row has one, else
// from each session row's messages in list order. The session list's error
// or one session's failing load fails the whole summary.
Result<ProjectStatsSummary> compute_project_stats_summary(const ProviderProjectRequest& request,
                                                          const ProviderAccess& access);

}  // namespace lorevane::commands::stats
