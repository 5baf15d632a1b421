#pragma once
// The global statistics summary: every session of every active provider in
// one set of totals, lists and rankings, for one counting mode and window.
// The providers follow through their rows in a fixed order; the part of a
// provider whose row lists the files it reads is kept between calls while
// they are unchanged (global_memo.hpp).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app.hpp"
#include "stats/cache/builders.hpp"
#include "commands/stats/classify.hpp"
#include "commands/stats/provider_session.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"
#include "records/custom_path_param.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

// Earliest and latest instant as RFC 3339 in UTC; whole days between them.
DateRange date_range_of(const std::optional<utils::Instant>& first, const std::optional<utils::Instant>& last);

// The fold of the records into the summary. A copy goes on independently,
// so a kept fold can take further records.
class GlobalFold {
 public:
  void add(cache::GlobalStatsPartial&& p);
  // Whether no record was added.
  bool empty() const { return out_.total_sessions == 0; }
  GlobalStatsSummary finish() &&;

 private:
  struct ProviderEntry {
    std::uint32_t sessions = 0;
    std::uint32_t messages = 0;
    std::uint64_t tokens = 0;
    std::set<std::string> labels;
  };
  struct ModelEntry {
    ModelTotalsMap totals;
    ContextTierMap tiers;
    ModelCostMap costs;
  };
  GlobalStatsSummary out_;
  std::set<std::string> project_keys_;
  ToolCountMap tools_, skills_, subagents_;
  cache::DailyMap days_;
  cache::HeatMap heatmap_;
  std::map<std::uint8_t, ModelEntry> models_;
  std::map<std::uint8_t, ProviderEntry> providers_;
  utils::TextMap<ProjectRanking> projects_;
  std::optional<utils::Instant> first_, last_;
};

struct GlobalStatsQuery {
  std::string quorel_path;
  std::optional<std::vector<std::string>> active_providers;
  StatsMode mode = StatsMode::billing_total;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  std::optional<std::vector<records::CustomQuorelPathParam>> custom_paths;
};

class GlobalSummaryMemo;

// `memo` keeps the part of a provider whose row lists the files it reads
// between calls (global_memo.hpp); its owner is the app state. The data
// folder and the extra folders of the query are the request's roots.
GlobalStatsSummary global_stats_summary(GlobalStatsQuery query, const ProviderAccess& access, GlobalSummaryMemo& memo);

Result<Json> get_global_stats_summary_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::stats
