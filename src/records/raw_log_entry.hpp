#pragma once
// One line of a primary-provider session log, read strictly: a declared key
// given twice, a missing required key or a value of the wrong kind fails the
// whole line; unknown keys are skipped unread; null means absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::records {

struct CacheCreation {
  std::optional<std::uint32_t> ephemeral_5m_input_tokens;
  std::optional<std::uint32_t> ephemeral_1h_input_tokens;
  bool operator==(const CacheCreation&) const = default;
};

// Token counts of one message. Reading accepts the camelCase and short forms
// other assistants write; writing uses the snake_case form only.
struct TokenUsage {
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::optional<std::uint32_t> cache_creation_input_tokens;
  std::optional<std::uint32_t> cache_read_input_tokens;
  std::optional<CacheCreation> cache_creation;
  std::optional<std::uint32_t> cache_creation_input_tokens_5m;
  std::optional<std::uint32_t> cache_creation_input_tokens_1h;
  std::optional<std::uint32_t> reasoning_tokens;
  std::optional<std::string> service_tier;
  bool operator==(const TokenUsage&) const = default;
};

// The message object of a line, its texts held as `Text` and its content as
// `Value`: owned (std::string, Json), or borrowed from a parsed line
// (raw_log_entry_fast.hpp).
template <class Text, class Value>
struct BasicMessageContent {
  Text role;
  Value content;  // required, but may be null
  std::optional<Text> id;
  std::optional<Text> model;
  std::optional<Text> stop_reason;
  std::optional<TokenUsage> usage;
};
using MessageContent = BasicMessageContent<std::string, Json>;

template <class Text, class Value>
struct BasicRawLogEntry {
  std::optional<Text> uuid;
  std::optional<Text> parent_uuid;
  std::optional<Text> session_id;
  std::optional<Text> timestamp;
  Text type;
  std::optional<Text> summary;
  std::optional<Text> leaf_uuid;
  std::optional<Text> ai_title;
  std::optional<BasicMessageContent<Text, Value>> message;
  std::optional<Value> tool_use;
  std::optional<Value> tool_use_result;
  std::optional<bool> is_sidechain;
  std::optional<Text> cwd;
  std::optional<Text> entrypoint;
  std::optional<double> cost_usd;
  std::optional<std::uint64_t> duration_ms;
  std::optional<Text> message_id;
  std::optional<Value> snapshot;
  std::optional<bool> is_snapshot_update;
  std::optional<Value> data;
  std::optional<Text> tool_use_id;
  std::optional<Text> parent_tool_use_id;
  std::optional<Text> operation;
  std::optional<Text> subtype;
  std::optional<Text> level;
  std::optional<std::uint32_t> hook_count;
  std::optional<Value> hook_infos;
  std::optional<Text> stop_reason;
  std::optional<bool> prevented_continuation;
  std::optional<Value> compact_metadata;
  std::optional<Value> microcompact_metadata;
  std::optional<Value> content;
  std::optional<bool> is_meta;
};
using RawLogEntry = BasicRawLogEntry<std::string, Json>;

// Reads one line (without its line feed; a trailing CR is white space). The
// error is the first rule broken: "missing field `type`", "duplicate field
// `input_tokens`", a type error, or the parser's syntax error.
Result<RawLogEntry> read_raw_log_entry(std::string_view line);

// The `usage` object of a message: the four main counts and service_tier
// always (null when absent), the others only when present.
Json to_json(const TokenUsage& u);
Json to_json(const CacheCreation& c);

}  // namespace lorevane::records
