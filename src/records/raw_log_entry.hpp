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

struct MessageContent {
  std::string role;
  Json content;  // required, but may be null
  std::optional<std::string> id;
  std::optional<std::string> model;
  std::optional<std::string> stop_reason;
  std::optional<TokenUsage> usage;
};

struct RawLogEntry {
  std::optional<std::string> uuid;
  std::optional<std::string> parent_uuid;
  std::optional<std::string> session_id;
  std::optional<std::string> timestamp;
  std::string type;
  std::optional<std::string> summary;
  std::optional<std::string> leaf_uuid;
  std::optional<std::string> ai_title;
  std::optional<MessageContent> message;
  std::optional<Json> tool_use;
  std::optional<Json> tool_use_result;
  std::optional<bool> is_sidechain;
  std::optional<std::string> cwd;
  std::optional<std::string> entrypoint;
  std::optional<double> cost_usd;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> message_id;
  std::optional<Json> snapshot;
  std::optional<bool> is_snapshot_update;
  std::optional<Json> data;
  std::optional<std::string> tool_use_id;
  std::optional<std::string> parent_tool_use_id;
  std::optional<std::string> operation;
  std::optional<std::string> subtype;
  std::optional<std::string> level;
  std::optional<std::uint32_t> hook_count;
  std::optional<Json> hook_infos;
  std::optional<std::string> stop_reason;
  std::optional<bool> prevented_continuation;
  std::optional<Json> compact_metadata;
  std::optional<Json> microcompact_metadata;
  std::optional<Json> content;
  std::optional<bool> is_meta;
};

// Reads one line (without its line feed; a trailing CR is white space). The
// error is the first rule broken: "missing field `type`", "duplicate field
// `input_tokens`", a type error, or the parser's syntax error.
Result<RawLogEntry> read_raw_log_entry(std::string_view line);

// The `usage` object of a message: the four main counts and service_tier
// always (null when absent), the others only when present.
Json to_json(const TokenUsage& u);
Json to_json(const CacheCreation& c);

}  // namespace lorevane::records
