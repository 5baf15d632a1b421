#pragma once
// The result records of the statistics commands and the rows they share,
// with their JSON writers. Each writer puts the keys in the record's fixed
// order; keys without a value are left out or written as null, key by key,
// as the front end reads them. 32-bit floats are written in their own
// shortest form (66.66667, 100.0), never widened to a double's digits.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/raw_log_entry.hpp"

namespace lorevane::stats {

struct ToolUsageStats {
  std::string tool_name;
  std::uint32_t usage_count = 0;
  float success_rate = 0;                   // percent of uses not marked as errors
  std::optional<float> avg_execution_time;  // never measured: written as null
  bool operator==(const ToolUsageStats&) const = default;
};

struct ContextBreakdown {
  std::uint64_t min_context_tokens = 0;  // 0 for the standard tier
  std::uint64_t token_count = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_tokens = 0;
  std::uint64_t cache_creation_tokens_5m = 0;
  std::uint64_t cache_creation_tokens_1h = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t reasoning_tokens = 0;
  bool operator==(const ContextBreakdown&) const = default;
};

struct ModelStats {
  std::optional<std::string> provider_id;  // left out when absent
  std::string model_name;
  std::optional<std::string> service_tier;  // left out when absent
  std::uint32_t message_count = 0;
  std::uint64_t token_count = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t reasoning_tokens = 0;
  std::optional<double> cost_usd;  // left out when no message carried a cost
  std::vector<ContextBreakdown> context_breakdown;
  bool operator==(const ModelStats&) const = default;
};

struct SessionTokenStats {
  std::string session_id;
  std::string project_name;
  std::uint64_t total_input_tokens = 0;
  std::uint64_t total_output_tokens = 0;
  std::uint64_t total_cache_creation_tokens = 0;
  std::uint64_t total_cache_read_tokens = 0;
  std::uint64_t total_reasoning_tokens = 0;
  std::uint64_t total_tokens = 0;
  std::uint64_t message_count = 0;
  std::string first_message_time;  // as written in the log, or "unknown"
  std::string last_message_time;
  std::optional<std::string> summary;  // left out when absent
  std::vector<ToolUsageStats> most_used_tools;
  std::vector<ModelStats> model_distribution;
  bool operator==(const SessionTokenStats&) const = default;
};

struct TokenStatsPage {
  std::vector<SessionTokenStats> items;
  std::uint64_t total_count = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool has_more = false;
};

struct SessionComparison {
  std::string session_id;
  float percentage_of_project_tokens = 0;
  float percentage_of_project_messages = 0;
  std::uint64_t rank_by_tokens = 0;
  std::uint64_t rank_by_duration = 0;
  bool is_above_average = false;
};

struct DailyStats {
  std::string date;  // UTC "%Y-%m-%d"
  std::uint64_t total_tokens = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t message_count = 0;
  std::uint64_t session_count = 0;
  std::uint64_t active_hours = 0;
  bool operator==(const DailyStats&) const = default;
};

struct ActivityHeatmapEntry {
  std::uint8_t hour = 0;  // UTC, 0-23
  std::uint8_t day = 0;   // weekday, 0 = Sunday
  std::uint32_t activity_count = 0;
  std::uint64_t tokens_used = 0;
  bool operator==(const ActivityHeatmapEntry&) const = default;
};

struct TokenDistribution {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_creation = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t reasoning = 0;
  bool operator==(const TokenDistribution&) const = default;
};

struct DateRange {
  std::optional<std::string> first_message;  // written as null when absent
  std::optional<std::string> last_message;
  std::uint32_t days_span = 0;
};

struct ProjectRanking {
  std::string project_name;
  std::uint32_t sessions = 0;
  std::uint32_t messages = 0;
  std::uint64_t tokens = 0;
};

struct ProviderUsage {
  std::string provider_id;
  std::uint32_t projects = 0;
  std::uint32_t sessions = 0;
  std::uint32_t messages = 0;
  std::uint64_t tokens = 0;
};

struct ProjectStatsSummary {
  std::string project_name;
  std::uint64_t total_sessions = 0;
  std::uint64_t total_messages = 0;
  std::uint64_t total_tokens = 0;
  std::uint64_t avg_tokens_per_session = 0;
  std::uint32_t avg_session_duration = 0;  // minutes
  std::uint32_t total_session_duration = 0;
  std::uint8_t most_active_hour = 0;
  std::vector<ToolUsageStats> most_used_tools;
  std::vector<ToolUsageStats> most_used_skills;
  std::vector<ToolUsageStats> most_used_subagents;
  std::vector<DailyStats> daily_stats;
  std::vector<ActivityHeatmapEntry> activity_heatmap;
  TokenDistribution token_distribution;
  std::vector<ModelStats> model_distribution;
};

struct GlobalStatsSummary {
  std::uint32_t total_projects = 0;
  std::uint32_t total_sessions = 0;
  std::uint32_t total_messages = 0;
  std::uint64_t total_tokens = 0;
  std::uint64_t total_session_duration_minutes = 0;
  DateRange date_range;
  TokenDistribution token_distribution;
  std::vector<DailyStats> daily_stats;
  std::vector<ActivityHeatmapEntry> activity_heatmap;
  std::vector<ToolUsageStats> most_used_tools;
  std::vector<ToolUsageStats> most_used_skills;
  std::vector<ToolUsageStats> most_used_subagents;
  std::vector<ProviderUsage> provider_distribution;
  std::vector<ModelStats> model_distribution;
  std::vector<ProjectRanking> top_projects;
};

// Writers: append the record as compact JSON to `out`.
void write_json(std::string& out, const ToolUsageStats& r);
void write_json(std::string& out, const ContextBreakdown& r);
void write_json(std::string& out, const ModelStats& r);
void write_json(std::string& out, const SessionTokenStats& r);
void write_json(std::string& out, const TokenStatsPage& r);
void write_json(std::string& out, const SessionComparison& r);
void write_json(std::string& out, const DailyStats& r);
void write_json(std::string& out, const ActivityHeatmapEntry& r);
void write_json(std::string& out, const TokenDistribution& r);
void write_json(std::string& out, const DateRange& r);
void write_json(std::string& out, const ProjectRanking& r);
void write_json(std::string& out, const ProviderUsage& r);
void write_json(std::string& out, const ProjectStatsSummary& r);
void write_json(std::string& out, const GlobalStatsSummary& r);

template <class Record>
std::string to_json_text(const Record& r) {
  std::string out;
  write_json(out, r);
  return out;
}

// The name of the folder that holds a session file, as it stands ("-w-app");
// "Unknown" without a named parent or when the name is not valid UTF-8.
std::string project_name_from_path(const std::filesystem::path& session_file);
// The folder's own name by the same rule.
std::string folder_label(const std::filesystem::path& folder);

// Title candidates of a session file, fed with every line read, before any
// counting rule: the latest "summary" text, and the latest "ai-title" whose
// trimmed text is not empty. The session's title is the ai title when there
// is one, else the summary.
struct TitleSlots {
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> session_title() && { return title ? std::move(title) : std::move(summary); }
};
void capture_session_title(const records::RawLogEntry& entry, TitleSlots& slots);
// The same from the line's type, summary and ai title.
void capture_session_title(std::string_view type, const std::optional<std::string_view>& summary,
                           const std::optional<std::string_view>& ai_title, TitleSlots& slots);

}  // namespace lorevane::stats
