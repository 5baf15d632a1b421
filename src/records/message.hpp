#pragma once
// The one message record of the system: every provider's reader builds it,
// and the front end renders it from its JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/list_json.hpp"
#include "records/raw_log_entry.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::records {

struct QuorelMessage {
  std::string uuid;
  std::optional<std::string> parent_uuid;
  std::string session_id;
  std::string timestamp;
  std::string type;
  std::optional<Json> content;
  std::optional<std::string> project_name;
  std::optional<Json> tool_use;
  std::optional<Json> tool_use_result;
  std::optional<bool> is_sidechain;
  std::optional<TokenUsage> usage;
  std::optional<std::string> role;
  std::optional<std::string> model;
  std::optional<std::string> stop_reason;  // the model's, from the line's message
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
  std::optional<std::string> stop_reason_system;  // the line's own stopReason
  std::optional<bool> prevented_continuation;
  std::optional<Json> compact_metadata;
  std::optional<Json> microcompact_metadata;
  std::optional<std::string> provider;
};

// Nine keys are always written (null when absent); the rest only when present.
Json to_json(const QuorelMessage& m);
// The same, taking the message's values instead of copying them.
Json to_json(QuorelMessage&& m);
// The same object as compact JSON text appended to `out`, the bytes the
// tree would be written as, without building the tree.
void append_json(std::string& out, const QuorelMessage& m);
// A list of them as the JSON array of their objects, the bytes of
// `to_json(list)` written out.
void append_json(std::string& out, const std::vector<QuorelMessage>& messages);

// The constructor every provider's reader starts from; other fields absent.
QuorelMessage new_quorel_message(std::string provider, std::string uuid, std::string session_id,
                                 std::string timestamp, std::string message_type, std::optional<std::string> role,
                                 Json content, std::optional<std::string> model);

// The loaders' conversion: nothing for blank, unreadable, meta and summary
// lines and for lines with neither sessionId nor timestamp. A line without
// uuid gets "<random uuid>-line-<line_index + 1>".
std::optional<QuorelMessage> convert_log_line(std::string_view line, std::uint64_t line_index);

// The statistics' conversion of an entry already read.
Result<QuorelMessage> convert_raw_entry(RawLogEntry entry);

// Whether the message's text (a string content, or its "text" blocks)
// lower-cased contains `query`, which the caller has lower-cased.
bool message_text_contains(const QuorelMessage& m, std::string_view query);

// A random version-4 UUID, 36 lower-case characters.
std::string new_uuid_v4();

}  // namespace lorevane::records
