#pragma once
// The finishing of a project's statistics summary, the same for every
// way its sessions are counted: the accumulators of its sessions' records,
// and the rules that turn them into the summary's rows.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "stats/cache/builders.hpp"
#include "stats/models.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"

namespace lorevane::stats {

// The rows of the accumulators, in their maps' order, unsorted.
std::vector<ActivityHeatmapEntry> collect_heatmap_rows(const cache::HeatMap& cells);
std::vector<DailyStats> collect_daily_rows(cache::DailyMap&& days);

// Adds the rows of one record into an accumulator: the day rows' tokens and
// messages (their session counts and hours are the summary's own), and the
// heatmap cells.
void merge_daily_rows(cache::DailyMap& into, const cache::DailyMap& from);
void merge_heat_cells(cache::HeatMap& into, const cache::HeatMap& from);

// None without messages, else a tenth of them, at least 1 and at most 24.
std::uint64_t day_active_hours(std::uint64_t message_count);
// The hour of the busiest (hour, weekday) cell, the later row on a tie; 0
// for no rows. The busiest single cell, not the busiest hour of the week.
std::uint8_t most_active_hour(const std::vector<ActivityHeatmapEntry>& rows);

// The accumulators of one summary. A session is a group of records under
// one key: it counts once, on each day any of its records is active, with
// the largest of its records' minutes.
class SummaryFold {
 public:
  void add(const std::string& group, cache::ProjectSessionStats&& stats);
  // Sessions whose records carry totals of their own (larger than the sum
  // of their parts) add those here; a fold given any sums them as its total
  // instead of its five token sums.
  void add_session_total(std::uint64_t tokens);
  // A session of the project whose data cannot be read is left out, as the
  // global summary leaves it out, with a warning that names it; finishing
  // then says how many were.
  void leave_out(std::string_view project_path, std::string_view session_path, std::string_view error);
  ProjectStatsSummary finish(std::string project_name, std::string_view provider_id) &&;

 private:
  struct Group {
    std::set<std::string> dates;
    std::uint32_t minutes = 0;
  };
  ToolCountMap tools_, skills_, subagents_;
  ModelTotalsMap model_totals_;
  ContextTierMap context_tiers_;
  ModelCostMap model_costs_;
  cache::DailyMap days_;
  cache::HeatMap heatmap_;
  std::map<std::string, Group, std::less<>> groups_;
  TokenDistribution tokens_;
  std::uint64_t messages_ = 0;
  std::optional<std::uint64_t> session_totals_;
  std::string left_out_of_;
  std::uint64_t left_out_ = 0;
};

}  // namespace lorevane::stats
