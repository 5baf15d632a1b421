#include "commands/stats/project_summary.hpp"

#include <algorithm>

#include "commands/stats/classify.hpp"
#include "stats/models.hpp"
#include "stats/pool.hpp"
#include "stats/workers.hpp"
#include "providers/registry.hpp"
#include "utils/log.hpp"
#include "utils/project_paths.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;

std::vector<ActivityHeatmapEntry> collect_heatmap_rows(const cache::HeatMap& cells) {
  std::vector<ActivityHeatmapEntry> rows;
  rows.reserve(cells.size());
  for (const auto& [at, cell] : cells) rows.push_back(ActivityHeatmapEntry{at.first, at.second, cell.count, cell.tokens});
  return rows;
}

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

SubagentParentMap build_subagent_parent_map(const std::set<fs::path>& main_files) {
  SubagentParentMap parents;
  for (const fs::path& main : main_files)
    for (auto& sub : utils::list_subagent_files(main)) parents.insert_or_assign(std::move(sub), main);
  return parents;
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
  auto it = groups_.find(group);
  if (it == groups_.end()) it = groups_.emplace(group, Group{}).first;
  it->second.dates.merge(s.active_dates);
  it->second.minutes = std::max(it->second.minutes, s.active_minutes);
}

ProjectStatsSummary SummaryFold::finish(std::string project_name, std::string_view provider_id) && {
  ProjectStatsSummary out;
  out.project_name = std::move(project_name);
  out.total_sessions = groups_.size();
  out.total_messages = messages_;

  std::map<std::string_view, std::uint64_t, std::less<>> sessions_per_day;
  std::uint32_t minutes = 0;
  std::uint32_t timed_sessions = 0;
  for (const auto& [key, g] : groups_) {
    for (const std::string& date : g.dates) ++sessions_per_day[date];
    if (g.minutes == 0) continue;  // counts as a session, not in the average
    minutes += g.minutes;
    ++timed_sessions;
  }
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
  out.total_tokens = tokens_.input + tokens_.output + tokens_.cache_creation + tokens_.cache_read + tokens_.reasoning;
  out.avg_tokens_per_session = out.total_sessions == 0 ? 0 : out.total_tokens / out.total_sessions;
  out.total_session_duration = minutes;
  out.avg_session_duration = timed_sessions == 0 ? 0 : minutes / timed_sessions;
  out.most_active_hour = most_active_hour(out.activity_heatmap);
  out.model_distribution = build_model_distribution(provider_id, std::move(model_totals_), std::move(model_costs_),
                                                    std::move(context_tiers_));
  return out;
}

std::string summary_project_name(std::string_view project_path) {
  return utils::last_path_component(project_path).value_or("Unknown");
}

ProjectStatsSummary quorel_project_stats_summary(cache::StatsCaches& caches,
                                                 std::string project_name, const std::optional<fs::path>& folder,
                                                 StatsMode mode, const DateWindow& window,
                                                 std::chrono::steady_clock::time_point started) {
  const std::vector<fs::path> files = folder ? collect_session_files(*folder) : std::vector<fs::path>{};
  const auto scanned = std::chrono::steady_clock::now();
  const std::vector<fs::path> main_list = exclude_subagent_files(files);
  const SubagentParentMap parents = build_subagent_parent_map(std::set<fs::path>(main_list.begin(), main_list.end()));
  // Transcripts are files of their own here, so no file is read twice.
  auto stats = map_on_pool<cache::ProjectSessionStats>(
      files, [&](const fs::path& f) { return project_session_file_stats(caches, f, mode, window); });
  const auto processed = std::chrono::steady_clock::now();

  SummaryFold fold;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!stats[i]) continue;
    auto parent = parents.find(files[i]);
    fold.add((parent == parents.end() ? files[i] : parent->second).native(), std::move(*stats[i]));
  }
  ProjectStatsSummary out = std::move(fold).finish(std::move(project_name), providers::kPrimaryProvider);

  if (utils::log::enabled(kLogTarget, utils::log::Level::debug)) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    utils::log::debug(kLogTarget, "get_project_stats_summary: {} sessions, scan={}ms, process={}ms, total={}ms",
               out.total_sessions, duration_cast<milliseconds>(scanned - started).count(),
               duration_cast<milliseconds>(processed - started).count(),
               duration_cast<milliseconds>(now - started).count());
  }
  return out;
}

Result<ProjectStatsSummary> compute_project_stats_summary(const ProviderProjectRequest& request,
                                                          const ProviderAccess& access) {
  const std::string_view id = request.provider;
  if (const providers::ProviderRow* row = providers::find_row(id, access.rows)) {
    const providers::ProviderParts* parts = row->parts_or_null();
    if (parts && parts->stats && parts->stats->project_summary) return parts->stats->project_summary(access.ctx, request);
  }
  const DateWindow window{parse_date_bound(request.start_date, "start_date"),
                          parse_date_bound(request.end_date, "end_date")};
  const bool bare_user = bare_user_uncounted(id, access.rows);
  SummaryFold fold;
  std::size_t index = 0;
  LRV_TRY(visit_provider_project_sessions(request.provider, request.project_path, access,
                                          [&](records::QuorelSession&, std::vector<records::QuorelMessage>& messages) {
                                            // Each row is a session of its own, whatever its path.
                                            if (auto s = provider_session_project_stats(messages, request.mode,
                                                                                        bare_user, window))
                                              fold.add(std::to_string(index), std::move(*s));
                                            ++index;
                                          }));
  std::string project_name = project_display_name(request.provider, request.project_path, access);
  return std::move(fold).finish(std::move(project_name), id);
}

}  // namespace lorevane::commands::stats
