#pragma once
// The result of one statistics pass over one primary-provider session log
// in one counting mode: the counted entries grouped by UTC day, independent
// of any date window, so that the cache can keep it and every request cut
// its own window out of the day rows.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "stats/models.hpp"
#include "stats/rules.hpp"
#include "utils/time_format.hpp"

namespace lorevane::stats::cache {

// First and last entry time of a run of entries less than 7,260 seconds apart.
struct ActivitySpan {
  utils::Instant start;
  utils::Instant end;
  bool operator==(const ActivitySpan&) const = default;
};

// Counted entries and their deduplicated tokens in one UTC hour of the day.
struct HourCell {
  std::uint32_t entries = 0;
  std::uint64_t tokens = 0;
  bool operator==(const HourCell&) const = default;
};

// The counted entries of one UTC day of a file, or its undated entries.
struct FileStatsRow {
  std::vector<ActivitySpan> spans;  // ascending; always empty in the undated row
  std::optional<utils::Instant> first_time;
  std::optional<std::string> first_time_text;  // as written in the log
  std::optional<utils::Instant> last_time;
  std::optional<std::string> last_time_text;
  std::optional<std::string> session_id;  // of the row's first counted entry (full pass)
  std::uint64_t session_id_index = 0;     // that entry's 1-based place among the file's counted entries
  ToolCountMap tool_counts;
  ToolCountMap skill_counts;
  ToolCountMap subagent_counts;
  ModelTotalsMap model_totals;
  ContextTierMap context_breakdown;
  ModelCostMap model_costs;
  std::array<HourCell, 24> hours{};  // an hour with 0 entries did not occur
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t reasoning_tokens = 0;
  std::uint32_t message_count = 0;  // saturates

  std::uint64_t token_sum() const {
    return input_tokens + output_tokens + cache_creation_tokens + cache_read_tokens + reasoning_tokens;
  }
};

struct FileStats {
  // Entries whose timestamp is missing or not an RFC 3339 time.
  FileStatsRow undated;
  // The latest ai title, else the latest summary (full pass only).
  std::optional<std::string> title;
  // "%Y-%m-%d" keys: their order is date order.
  std::map<std::string, FileStatsRow, std::less<>> dated;
  // Lines of one message met under two date keys (or with and without
  // one): a window cannot be answered exactly from the rows.
  bool date_split = false;
};

FileStats new_file_stats();

}  // namespace lorevane::stats::cache
