/*
 * Answers statistics requests from a file's cached day rows. Each builder lets the window select
 * rows, gives up if the selection cannot be exact, and otherwise folds the taken rows into its
 * record. The undated row counts towards totals but not towards days, hours or activity.
 * Selections point into the `FileStats`, which must outlive them unchanged.
 */
#include "stats/cache/builders.hpp"

#include <algorithm>
#include <limits>

namespace lorevane::stats::cache {
namespace {

// Compared with <=, so a gap of 7,259 whole seconds joins and 7,260 splits, the same limit that
// cuts the spans within a day.
constexpr std::int64_t kBlockGapSeconds = 7259;

std::uint32_t saturating_add32(std::uint32_t a, std::uint32_t b) {
  // Testing against the maximum less `b` avoids the wrap: for 4294967290 and 10 the limit is
  // 4294967285, so the result is 4294967295.
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// Calls `f` on each taken row: dated rows in date order, the undated row last.
template <class F>
void for_each_taken(const FileStats& stats, const RowSelection& sel, F f) {
  for (const auto& [day, row] : sel.dated) f(*day, *row, true);
  // The empty day text is no date; callbacks test the flag before they use the day or dereference
  // the row's times.
  if (sel.undated) f(std::string(), stats.undated, false);
}

// The session id of the first counted entry among the taken rows.
const std::string* first_session_id(const FileStats& stats, const RowSelection& sel) {
  const FileStatsRow* best = nullptr;
  for_each_taken(stats, sel, [&](const std::string&, const FileStatsRow& row, bool) {
    // Date order need not be file order, so the lowest index wins: an undated row with index 1
    // beats a dated one with index 5, though it is visited last.
    if (row.session_id && (!best || row.session_id_index < best->session_id_index)) best = &row;
  });
  return best ? &*best->session_id : nullptr;
}

void merge_models(ModelTotalsMap& totals, ContextTierMap& tiers, ModelCostMap& costs, const FileStatsRow& row) {
  merge_model_counters(totals, row.model_totals);
  merge_context_tiers(tiers, row.context_breakdown);
  merge_model_costs(costs, row.model_costs);
}

// The day's entry of the daily map and the day's hour cells on its weekday.
void add_day(DailyMap& daily, HeatMap& heatmap, const std::string& day, const FileStatsRow& row) {
  DailyStats& d = daily[day];
  // Overwrites rather than adds, which holds because a file has one row per date and each builder
  // starts with an empty map.
  d = DailyStats{day, row.token_sum(), row.input_tokens, row.output_tokens, row.message_count, 0, 0};
  // A row covers one UTC day, so its first time gives the weekday for all its hours. It must be
  // set, which rules out the undated row.
  const auto weekday = static_cast<std::uint8_t>(utils::utc_weekday(row.first_time->seconds));
  for (std::uint8_t hour = 0; hour < 24; ++hour) {
    const HourCell& cell = row.hours[hour];
    if (cell.entries == 0) continue;
    // Adds, because dates a week apart share a cell: 09:00 on two Mondays lands twice in {9, 1}.
    HeatCell& h = heatmap[{hour, weekday}];
    h.count += cell.entries;
    h.tokens += cell.tokens;
  }
}

}  // namespace

GlobalStatsPartial new_global_stats_partial() { return GlobalStatsPartial{}; }

std::optional<RowSelection> select_cached_rows(const FileStats& stats, const DateWindow& window) {
  RowSelection sel;
  if (!window.bounded()) {
    for (const auto& [day, row] : stats.dated) sel.dated.emplace_back(&day, &row);
    // Undated entries are taken only without a window, as they cannot be placed against a bound.
    sel.undated = true;
    return sel;
  }
  // Tokens are deduplicated over the whole file, so the amounts of a message met on two days may
  // be divided between rows. This refuses even a window that covers both days.
  if (stats.date_split) return std::nullopt;
  for (const auto& [day, row] : stats.dated) {
    if (!row.first_time || !row.last_time) return std::nullopt;
    // Both bounds are inclusive. With a start at 12:00 and no end, a row from 13:00 to 15:00 is
    // inside, one from 09:00 to 11:00 is outside, and one from 09:00 to 15:00 is neither, so the
    // rows cannot answer.
    const bool inside = (!window.start || *row.first_time >= *window.start) && (!window.end || *row.last_time <= *window.end);
    const bool outside = (window.start && *row.last_time < *window.start) || (window.end && *row.first_time > *window.end);
    if (inside) {
      sel.dated.emplace_back(&day, &row);
    } else if (!outside) {
      return std::nullopt;  // a bound cuts the day
    }
  }
  return sel;
}

std::uint64_t span_active_minutes(const std::vector<ActivitySpan>& spans) {
  if (spans.empty()) return 0;
  auto minutes = [](const ActivitySpan& b) {
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::max<std::int64_t>(0, utils::whole_seconds_between(b.start, b.end))) / 60);
  };
  std::uint64_t total = 0;
  ActivitySpan block = spans.front();
  for (std::size_t i = 1; i < spans.size(); ++i) {
    // Joins spans across midnight too, since rows are cut by day. Spans 0–100 and 7359–7400 have a
    // gap of 7259 and give one block of 7400 seconds, 123 minutes; starting the second at 7360
    // gives two blocks of one minute each.
    if (utils::whole_seconds_between(block.end, spans[i].start) <= kBlockGapSeconds) {
      block.end = spans[i].end;
    } else {
      total += minutes(block);
      block = spans[i];
    }
  }
  return total + minutes(block);
}

CachedAnswer<SessionFileStats> session_stats_from_cache(const FileStats& stats, const DateWindow& window) {
  auto sel = select_cached_rows(stats, window);
  if (!sel) return CachedAnswer<SessionFileStats>::cannot();
  const std::string* session_id = first_session_id(stats, *sel);
  // Rows were selectable but name no session: a final answer, unlike `cannot`, which sends the
  // caller to the log.
  if (!session_id) return CachedAnswer<SessionFileStats>::nothing();
  SessionFileStats r;
  r.session_id = *session_id;
  r.title = stats.title;
  for_each_taken(stats, *sel, [&](const std::string&, const FileStatsRow& row, bool) {
    r.message_count += row.message_count;
    add_token_sums(r, row);
    merge_count_pairs(r.tool_counts, row.tool_counts);
    merge_models(r.model_totals, r.context_breakdown, r.model_costs, row);
    // Time and text move together so that they describe the same entry; on a tie the text already
    // held stays.
    if (row.first_time_text && row.first_time && (!r.first_time || *row.first_time < *r.first_time)) {
      r.first_time = row.first_time;
      r.first_time_text = row.first_time_text;
    }
    if (row.last_time_text && row.last_time && (!r.last_time || *row.last_time > *r.last_time)) {
      r.last_time = row.last_time;
      r.last_time_text = row.last_time_text;
    }
  });
  if (r.message_count == 0) return CachedAnswer<SessionFileStats>::nothing();
  return CachedAnswer<SessionFileStats>::of(std::move(r));
}

CachedAnswer<SessionComparisonFigures> comparison_figures_from_cache(const FileStats& stats, const DateWindow& window) {
  auto sel = select_cached_rows(stats, window);
  if (!sel) return CachedAnswer<SessionComparisonFigures>::cannot();
  const std::string* session_id = first_session_id(stats, *sel);
  if (!session_id) return CachedAnswer<SessionComparisonFigures>::nothing();
  SessionComparisonFigures f;
  f.session_id = *session_id;
  std::optional<utils::Instant> first, last;
  for_each_taken(stats, *sel, [&](const std::string&, const FileStatsRow& row, bool) {
    f.total_tokens += row.token_sum();
    f.message_count += row.message_count;
    if (row.first_time && (!first || *row.first_time < *first)) first = row.first_time;
    if (row.last_time && (!last || *row.last_time > *last)) last = row.last_time;
  });
  // With only undated entries both ends are unset and the duration stays 0.
  if (first && last) f.duration_seconds = utils::whole_seconds_between(*first, *last);
  return CachedAnswer<SessionComparisonFigures>::of(std::move(f));
}

CachedAnswer<GlobalStatsPartial> global_partial_from_cache(const FileStats& stats, std::string project_label,
                                                           const DateWindow& window) {
  auto sel = select_cached_rows(stats, window);
  if (!sel) return CachedAnswer<GlobalStatsPartial>::cannot();
  GlobalStatsPartial p = new_global_stats_partial();
  p.project_label = std::move(project_label);
  std::vector<ActivitySpan> spans;
  for_each_taken(stats, *sel, [&](const std::string& day, const FileStatsRow& row, bool dated) {
    p.message_count = saturating_add32(p.message_count, row.message_count);
    p.total_tokens += row.token_sum();
    add_token_sums(p, row);
    merge_count_pairs(p.tool_counts, row.tool_counts);
    merge_count_pairs(p.skill_counts, row.skill_counts);
    merge_count_pairs(p.subagent_counts, row.subagent_counts);
    merge_models(p.models, p.context_breakdown, p.model_costs, row);
    // The undated row has already added its totals; everything below needs a day and set times.
    if (!dated) return;
    add_day(p.daily, p.heatmap, day, row);
    if (!p.first_time || *row.first_time < *p.first_time) p.first_time = row.first_time;
    if (!p.last_time || *row.last_time > *p.last_time) p.last_time = row.last_time;
    spans.insert(spans.end(), row.spans.begin(), row.spans.end());
  });
  // Computed once over all days' spans, since summing per day would split blocks that run past
  // midnight.
  p.active_minutes = span_active_minutes(spans);
  return CachedAnswer<GlobalStatsPartial>::of(std::move(p));
}

CachedAnswer<ProjectSessionStats> project_session_stats_from_cache(const FileStats& stats, const DateWindow& window) {
  auto sel = select_cached_rows(stats, window);
  if (!sel) return CachedAnswer<ProjectSessionStats>::cannot();
  ProjectSessionStats p;
  std::vector<ActivitySpan> spans;
  for_each_taken(stats, *sel, [&](const std::string& day, const FileStatsRow& row, bool dated) {
    p.message_count += row.message_count;
    add_token_sums(p, row);
    merge_count_pairs(p.tool_counts, row.tool_counts);
    merge_count_pairs(p.skill_counts, row.skill_counts);
    merge_count_pairs(p.subagent_counts, row.subagent_counts);
    merge_models(p.model_totals, p.context_breakdown, p.model_costs, row);
    if (!dated) return;
    p.active_dates.insert(day);
    add_day(p.daily, p.heatmap, day, row);
    // Rows arrive in date order with ascending spans, so the joined list is in the time order that
    // the block count relies on.
    spans.insert(spans.end(), row.spans.begin(), row.spans.end());
  });
  // An empty selection ends here, as does one whose rows count no messages.
  if (p.message_count == 0) return CachedAnswer<ProjectSessionStats>::nothing();
  p.active_minutes = static_cast<std::uint32_t>(span_active_minutes(spans));
  return CachedAnswer<ProjectSessionStats>::of(std::move(p));
}

}  // namespace lorevane::stats::cache
