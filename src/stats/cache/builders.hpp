#pragma once
// Records built from a cached per-file pass for one date window. The day
// rows answer a window exactly when every row lies wholly inside or wholly
// outside it and no message spreads over two days; otherwise a builder
// says it cannot answer, and the caller reads the file itself, entry by
// entry. Without a window every row is taken and the answer is exact.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stats/cache/file_stats.hpp"
#include "stats/cache/stats_cache.hpp"
#include "stats/models.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"

namespace lorevane::stats::cache {

// The figures of one session file (its session statistics before assembly).
struct SessionFileStats {
  std::string session_id;  // of the first counted entry
  std::optional<std::string> title;
  std::optional<utils::Instant> first_time;
  std::optional<std::string> first_time_text;
  std::optional<utils::Instant> last_time;
  std::optional<std::string> last_time_text;
  ToolCountMap tool_counts;
  ModelTotalsMap model_totals;
  ContextTierMap context_breakdown;
  ModelCostMap model_costs;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t reasoning_tokens = 0;
  std::uint64_t message_count = 0;
};

// One session's share of its project: tokens, counted messages and the
// whole seconds from its earliest to its latest dated entry.
struct SessionComparisonFigures {
  std::string session_id;
  std::uint64_t total_tokens = 0;
  std::uint64_t message_count = 0;
  std::int64_t duration_seconds = 0;
  bool operator==(const SessionComparisonFigures&) const = default;
};
using SessionShare = SessionComparisonFigures;

struct HeatCell {
  std::uint32_t count = 0;
  std::uint64_t tokens = 0;
  bool operator==(const HeatCell&) const = default;
};
// (UTC hour, weekday with Sunday 0) to the cell.
using HeatMap = std::map<std::pair<std::uint8_t, std::uint8_t>, HeatCell>;
using DailyMap = std::map<std::string, DailyStats, std::less<>>;

// What one file or session adds to the global summary.
struct GlobalStatsPartial {
  std::string project_label;
  ToolCountMap tool_counts;
  ToolCountMap skill_counts;
  ToolCountMap subagent_counts;
  DailyMap daily;  // session_count and active_hours stay 0
  HeatMap heatmap;
  ModelTotalsMap models;
  ContextTierMap context_breakdown;
  ModelCostMap model_costs;
  std::uint64_t total_tokens = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t reasoning_tokens = 0;
  std::uint64_t active_minutes = 0;
  std::uint32_t message_count = 0;  // saturates
  std::optional<utils::Instant> first_time;
  std::optional<utils::Instant> last_time;
  std::uint8_t provider = 0;  // the statistics' provider number; 0 is the primary provider
};

// What one session file adds to the project summary.
struct ProjectSessionStats {
  ModelTotalsMap model_totals;
  ContextTierMap context_breakdown;
  ModelCostMap model_costs;
  ToolCountMap tool_counts;
  ToolCountMap skill_counts;
  ToolCountMap subagent_counts;
  DailyMap daily;
  HeatMap heatmap;
  std::set<std::string> active_dates;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t reasoning_tokens = 0;
  std::uint32_t message_count = 0;
  std::uint32_t active_minutes = 0;
};

GlobalStatsPartial new_global_stats_partial();

// A builder's answer: the record, nothing counted, or cannot answer.
template <class T>
struct CachedAnswer {
  enum class Kind : std::uint8_t { record, nothing_counted, cannot_answer };
  Kind kind = Kind::cannot_answer;
  std::optional<T> record;

  static CachedAnswer of(T r) { return {Kind::record, std::move(r)}; }
  static CachedAnswer nothing() { return {Kind::nothing_counted, std::nullopt}; }
  static CachedAnswer cannot() { return {Kind::cannot_answer, std::nullopt}; }
  bool answered() const { return kind != Kind::cannot_answer; }
};

// Adds the five token sums of one record into another of the same field names.
template <class To, class From>
void add_token_sums(To& to, const From& from) {
  to.input_tokens += from.input_tokens;
  to.output_tokens += from.output_tokens;
  to.cache_creation_tokens += from.cache_creation_tokens;
  to.cache_read_tokens += from.cache_read_tokens;
  to.reasoning_tokens += from.reasoning_tokens;
}

// Adds one entry's deduplicated tokens into a record's five sums.
template <class To>
void add_delta_sums(To& to, const TokenDelta& d) {
  to.input_tokens += d.input;
  to.output_tokens += d.output;
  to.cache_creation_tokens += d.cache_creation;
  to.cache_read_tokens += d.cache_read;
  to.reasoning_tokens += d.reasoning;
}

// The builder's record from a cached pass when the rows can answer, else
// what `read` gives by reading the file itself.
template <class Build, class Read>
auto answer_from_cache_or_read(const SharedFileStats& stats, Build build, Read read) -> decltype(read()) {
  if (stats) {
    auto answer = build(*stats);
    if (answer.answered()) return std::move(answer.record);
  }
  return read();
}

// The dated rows taken, in date order, and whether the undated row is.
struct RowSelection {
  std::vector<std::pair<const std::string*, const FileStatsRow*>> dated;
  bool undated = false;
};
std::optional<RowSelection> select_cached_rows(const FileStats& stats, const DateWindow& window);

// Minutes of the spans of one file in time order: spans less than 7,260
// seconds apart form one block; each block counts at least a minute.
std::uint64_t span_active_minutes(const std::vector<ActivitySpan>& spans);

CachedAnswer<SessionFileStats> session_stats_from_cache(const FileStats& stats, const DateWindow& window);
CachedAnswer<SessionComparisonFigures> comparison_figures_from_cache(const FileStats& stats, const DateWindow& window);
// Never nothing counted: a record, possibly of zero counts, or cannot answer.
CachedAnswer<GlobalStatsPartial> global_partial_from_cache(const FileStats& stats, std::string project_label,
                                                           const DateWindow& window);
CachedAnswer<ProjectSessionStats> project_session_stats_from_cache(const FileStats& stats, const DateWindow& window);

}  // namespace lorevane::stats::cache
