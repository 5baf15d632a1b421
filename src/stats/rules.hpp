#pragma once
// The counting rules every statistic applies entry by entry: the counting
// mode, the date window, which entries count, how many tokens of each kind
// an entry carries, how much of that a repeated line of one message adds,
// and which tools, skills and sub-agents it used. Two shapes of entry reach
// them: converted messages (their JSON held as dynamic values) and the light
// line view of the global pass (its JSON held as parsed elements); usage
// objects and tool blocks are read by one set of rules over both.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/records.hpp"
#include "records/message.hpp"
#include "utils/text_map.hpp"
#include "utils/time_format.hpp"

namespace simdjson::dom {
class element;
}

namespace lorevane::stats {

inline constexpr std::string_view kLogTarget = "lorevane_lib::commands::stats";

enum class StatsMode : std::uint8_t { billing_total = 0, conversation_only = 1 };

// Absent or "billing_total": billing total; "conversation_only": conversation
// only; any other text billing total, with a warning.
StatsMode parse_stats_mode(const std::optional<std::string>& text);

// An RFC 3339 date-time (date, time and offset) as a UTC instant; absent
// text is no bound, other text no bound with a warning naming `name`.
std::optional<utils::Instant> parse_date_bound(const std::optional<std::string>& text, std::string_view name);

// Both bounds inclusive. With a bound set, an entry without a readable time
// is outside; without bounds every entry is inside.
struct DateWindow {
  std::optional<utils::Instant> start;
  std::optional<utils::Instant> end;
  bool bounded() const { return start || end; }
  bool contains(const std::optional<utils::Instant>& at) const;
  bool operator==(const DateWindow&) const = default;
};

bool should_count_entry(std::string_view type, bool is_sidechain, bool has_usage, StatsMode mode);
// `bare_user_uncounted`: the message's provider records no usage on its user
// messages, so one without usage is left out (its row says so).
bool should_count_message(const records::QuorelMessage& message, StatsMode mode, bool bare_user_uncounted);

// The counters of one entry. Absent and 0 differ: absent was not reported.
// `service_tier` borrows from the value the counters were read from.
struct UsageCounters {
  std::optional<std::uint32_t> input;
  std::optional<std::uint32_t> output;
  std::optional<std::uint32_t> cache_creation;
  std::optional<std::uint32_t> cache_read;
  std::optional<std::uint32_t> cache_creation_5m;
  std::optional<std::uint32_t> cache_creation_1h;
  std::optional<std::uint32_t> reasoning;
  std::optional<std::string_view> service_tier;

  // Whether the entry carries token usage, whatever the values.
  bool any() const {
    return input || output || cache_creation || cache_read || cache_creation_5m || cache_creation_1h || reasoning;
  }
  // Input, cache creation and cache read as reported: the context size.
  std::uint64_t context_size() const {
    return std::uint64_t{input.value_or(0)} + cache_creation.value_or(0) + cache_read.value_or(0);
  }
  bool operator==(const UsageCounters&) const = default;
};

// A raw usage object (of a content or a tool result), key by key: the
// first spelling of each counter holding a non-negative integer is taken,
// and dropped when above 32 bits; a `cache_creation` member folds its
// 5-minute and 1-hour parts into a missing cache-creation count. Counters
// the object does not give keep what they held. Not an object: nothing.
void read_usage_counters(const Json& usage, UsageCounters& counters);
void read_usage_counters(const simdjson::dom::element& usage, UsageCounters& counters);

// A typed usage with its cache_creation object folded in.
UsageCounters usage_counters_of(const records::TokenUsage& usage);

// The message's usage; else a content object's usage and the tool result's
// usage, then its `totalTokens` (output on an assistant entry, input
// otherwise) when neither input nor output was found. A `totalTokens` above
// 32 bits is dropped like any other counter.
UsageCounters extract_token_usage(const records::QuorelMessage& message);

// What one counted entry adds to the sums after deduplication.
struct TokenDelta {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_creation = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t reasoning = 0;
  std::uint64_t total = 0;              // the five above
  std::uint64_t cache_creation_1h = 0;  // share of cache_creation written for an hour
  bool operator==(const TokenDelta&) const = default;
};

// The largest amounts met so far under one message key.
struct HighWater {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_creation = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t reasoning = 0;
  std::uint64_t cache_creation_1h = 0;
};
using HighWaterMap = utils::TextMap<HighWater>;

// The entry's own amounts, for an entry without a message key.
TokenDelta usage_delta(const UsageCounters& counters);
// The growth over what the key gave before; raises the stored amounts.
TokenDelta raise_high_water(HighWater& stored, const UsageCounters& counters);

// `scope` "|m:" message id when the id is not empty, else `scope` "|u:"
// uuid when the uuid is not empty; false (no key) otherwise.
bool message_key(std::string& out, std::string_view scope, std::optional<std::string_view> message_id,
                 std::string_view uuid);

// Counts repeated lines of one message once, at their highest values.
TokenDelta message_token_delta(HighWaterMap& high, std::string_view scope,
                               std::optional<std::string_view> message_id, std::string_view uuid,
                               const UsageCounters& counters);

// Uses and uses not marked as errors; both wrap at 32 bits.
struct ToolCount {
  std::uint32_t uses = 0;
  std::uint32_t successes = 0;
  bool operator==(const ToolCount&) const = default;
};
using ToolCountMap = utils::TextMap<ToolCount>;

// The uses one line gives, noted in the order they are met, for a pass
// that reads lines on several threads and adds them up in file order: each
// note is one use (and maybe one success) of a name in one of a line's
// counters, and adding the notes in order fills a map as counting the line
// into it would, its order of names included.
enum class UseCounter : std::uint8_t { tools, skills, subagents };
struct UseNote {
  UseCounter counter;
  std::string_view name;  // valid as long as the line's text
  ToolCount count;
};
struct UseNotes {
  std::vector<UseNote>& notes;
  UseCounter counter;
};

// The "tool_use" blocks of an assistant message's content (a success
// unless the block, or a result folded in beside it, is marked as an
// error); its own `toolUse` only when no block counted, since readers set
// it to a copy of their first block (a success only with a tool result not
// marked as an error).
void count_tool_uses(const records::QuorelMessage& message, ToolCountMap& tools);
// Skill tool uses by skill name, Agent tool uses by sub-agent type, from
// the same blocks and, under the same rule, the own `toolUse`.
void count_skills_and_subagents(const records::QuorelMessage& message, ToolCountMap& skills,
                                ToolCountMap& subagents);
// One tool use named `tool_name` whose input has a text under `input_key`.
void count_named_tool_use(const Json& tool_use, ToolCountMap& counts, std::string_view tool_name,
                          std::string_view input_key);

// One row per name, in the map's order: the uses, the percentage of them
// not marked as errors, no execution time.
std::vector<ToolUsageStats> collect_tool_usage_rows(const ToolCountMap& counts);
// Those rows, most used first (stable; equal counts in map order).
std::vector<ToolUsageStats> build_tool_usage_list(const ToolCountMap& counts);
// The pair counts of `source` added into `target`.
void merge_count_pairs(ToolCountMap& target, const ToolCountMap& source);

// A project of the global summary: its provider id and label.
struct ProjectKeyRow {
  std::string_view provider_id;
  std::string_view label;
};
// Inserts "<provider id>:<label>" for each row.
void collect_project_keys(std::span<const ProjectKeyRow> rows, utils::TextSet& keys);
void extend_key_set(utils::TextSet& target, utils::TextSet&& source);

// The sub-agent transcripts of every session file in the list.
std::set<std::filesystem::path> collect_subagent_paths(std::span<const std::filesystem::path> session_files);

}  // namespace lorevane::stats
