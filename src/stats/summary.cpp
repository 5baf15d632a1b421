/*
 * Adds up the counted records of a project's sessions and turns the sums into one summary. Records
 * go in through add, which merges their maps key by key and files their dates and minutes under a
 * session group; finish then derives what can't be summed per record, such as sessions per day,
 * averages and the busiest hour. It comes last and once, because it moves several of the
 * accumulators into the result. The free functions hold the row and rounding rules that finish
 * relies on.
 */
#include "stats/summary.hpp"

#include <algorithm>

#include "utils/log.hpp"

namespace lorevane::stats {

std::vector<ActivityHeatmapEntry> collect_heatmap_rows(const cache::HeatMap& cells) {
  std::vector<ActivityHeatmapEntry> rows;
  rows.reserve(cells.size());
  for (const auto& [at, cell] : cells) rows.push_back(ActivityHeatmapEntry{at.first, at.second, cell.count, cell.tokens});
  return rows;
}

// Moves the rows out and empties the map, so the caller must be done with the map; the key can be
// dropped because a row carries its own date.
std::vector<DailyStats> collect_daily_rows(cache::DailyMap&& days) {
  std::vector<DailyStats> rows;
  rows.reserve(days.size());
  for (auto& [date, row] : days) rows.push_back(std::move(row));
  days.clear();
  return rows;
}

void merge_daily_rows(cache::DailyMap& into, const cache::DailyMap& from) {
  for (const auto& [date, row] : from) {
    auto it = into.find(date);
    // A day seen for the first time starts from a row holding just its date, so the additions
    // below begin at zero.
    if (it == into.end()) it = into.emplace(date, DailyStats{date}).first;
    it->second.total_tokens += row.total_tokens;
    it->second.input_tokens += row.input_tokens;
    it->second.output_tokens += row.output_tokens;
    it->second.message_count += row.message_count;
  }
}

void merge_heat_cells(cache::HeatMap& into, const cache::HeatMap& from) {
  for (const auto& [at, cell] : from) {
    cache::HeatCell& to = into[at];
    to.count += cell.count;
    to.tokens += cell.tokens;
  }
}

// Integer division drops the remainder before the clamp: 7 messages give 0, raised to 1; 57 give
// 5; 300 give 30, cut to 24.
std::uint64_t day_active_hours(std::uint64_t message_count) {
  if (message_count == 0) return 0;
  return std::clamp<std::uint64_t>(message_count / 10, 1, 24);
}

std::uint8_t most_active_hour(const std::vector<ActivityHeatmapEntry>& rows) {
  const ActivityHeatmapEntry* busiest = nullptr;
  for (const auto& row : rows)
    if (!busiest || row.activity_count >= busiest->activity_count) busiest = &row;
  return busiest ? busiest->hour : 0;
}

void SummaryFold::add(const std::string& group, cache::ProjectSessionStats&& s) {
  messages_ += s.message_count;
  tokens_.input += s.input_tokens;
  tokens_.output += s.output_tokens;
  tokens_.cache_creation += s.cache_creation_tokens;
  tokens_.cache_read += s.cache_read_tokens;
  tokens_.reasoning += s.reasoning_tokens;
  // Summing the maps key by key is what turning them into rows and merging
  // the rows back would give, without building the rows.
  merge_model_counters(model_totals_, s.model_totals);
  merge_context_tiers(context_tiers_, s.context_breakdown);
  merge_model_costs(model_costs_, s.model_costs);
  merge_count_pairs(tools_, s.tool_counts);
  merge_count_pairs(skills_, s.skill_counts);
  merge_count_pairs(subagents_, s.subagent_counts);
  merge_daily_rows(days_, s.daily);
  merge_heat_cells(heatmap_, s.heatmap);
  // Several records may share a group. Their token and message sums above add up, but dates form a
  // union and minutes take the maximum: records of 10 and 25 minutes leave the session at 25, not
  // 35.
  auto it = groups_.find(group);
  if (it == groups_.end()) it = groups_.emplace(group, Group{}).first;
  it->second.dates.merge(s.active_dates);
  it->second.minutes = std::max(it->second.minutes, s.active_minutes);
}

// The optional tells "no total given" from a given total of 0; once any is given, even 0, finish
// uses this sum.
void SummaryFold::add_session_total(std::uint64_t tokens) { session_totals_ = session_totals_.value_or(0) + tokens; }

// Touches no sum and no group, so a session left out here doesn't raise the session count by
// itself.
void SummaryFold::leave_out(std::string_view project_path, std::string_view session_path, std::string_view error) {
  utils::log::warn(kLogTarget, "stats: skipping session {} of project {}: {}", session_path, project_path, error);
  left_out_of_ = project_path;
  ++left_out_;
}

ProjectStatsSummary SummaryFold::finish(std::string project_name, std::string_view provider_id) && {
  if (left_out_ != 0)
    utils::log::warn(kLogTarget, "stats: project summary of {} left out {} session(s) that could not be loaded",
                     left_out_of_, left_out_);
  ProjectStatsSummary out;
  out.project_name = std::move(project_name);
  out.total_sessions = groups_.size();
  out.total_messages = messages_;

  // The keys are views into the date sets of groups_, which therefore must stay unchanged until
  // the last lookup below.
  std::map<std::string_view, std::uint64_t, std::less<>> sessions_per_day;
  std::uint32_t minutes = 0;
  std::uint32_t timed_sessions = 0;
  for (const auto& [key, g] : groups_) {
    for (const std::string& date : g.dates) ++sessions_per_day[date];
    if (g.minutes == 0) continue;  // counts as a session, not in the average
    minutes += g.minutes;
    ++timed_sessions;
  }
  // Session counts and hours are set on the rows here, before days_ is moved out below. A date
  // found in a group but without a day row gets no row.
  for (auto& [date, row] : days_) {
    auto it = sessions_per_day.find(date);
    row.session_count = it == sessions_per_day.end() ? 0 : it->second;
    row.active_hours = day_active_hours(row.message_count);
  }

  out.most_used_tools = build_tool_usage_list(tools_);
  out.most_used_skills = build_tool_usage_list(skills_);
  out.most_used_subagents = build_tool_usage_list(subagents_);
  out.daily_stats = collect_daily_rows(std::move(days_));
  std::stable_sort(out.daily_stats.begin(), out.daily_stats.end(),
                   [](const DailyStats& a, const DailyStats& b) { return a.date < b.date; });
  out.activity_heatmap = collect_heatmap_rows(heatmap_);
  out.token_distribution = tokens_;
  out.total_tokens = session_totals_.value_or(tokens_.input + tokens_.output + tokens_.cache_creation +
                                             tokens_.cache_read + tokens_.reasoning);
  // Integer division, rounded down, over all the groups, including those with no minutes.
  out.avg_tokens_per_session = out.total_sessions == 0 ? 0 : out.total_tokens / out.total_sessions;
  out.total_session_duration = minutes;
  // Sessions of 30, 0 and 50 minutes give a duration of 80 and an average of 40, since the one
  // without minutes isn't in the divisor.
  out.avg_session_duration = timed_sessions == 0 ? 0 : minutes / timed_sessions;
  out.most_active_hour = most_active_hour(out.activity_heatmap);
  out.model_distribution = build_model_distribution(provider_id, std::move(model_totals_), std::move(model_costs_),
                                                    std::move(context_tiers_));
  return out;
}

}  // namespace lorevane::stats
