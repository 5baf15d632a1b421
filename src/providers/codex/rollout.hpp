#pragma once
// A rollout turned into messages: each "response_item" payload converted
// into the shared message record in the primary provider's vocabulary, then
// the whole file parsed in one pass, with tool results folded into their
// calls, event and compaction messages added, and the cumulative token
// counts spread over the assistant messages as deltas. A rollout whose
// response items hold no user message (the desktop app writes its prompts
// only as "user_message" events) gets its prompts from those events; where
// the items hold them, the events only repeat them and are passed over.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::codex {

records::QuorelMessage make_codex_message(std::string uuid, std::string session_id, std::string timestamp,
                                          std::string type, std::optional<std::string> role,
                                          std::optional<Json> content, std::optional<std::string> model);

// "shell", "exec_command" and "write_stdin" are "Bash"; the rest unchanged.
std::string map_tool_name(std::string_view name);
Json parse_tool_arguments(const Json* arguments);
void normalize_bash_input(std::string_view tool_name, Json& input);
void wrap_custom_tool_input(std::string_view tool_name, Json& input);
Json normalize_tool_output(const Json& output);
std::optional<Json> content_part_text(const Json& part);
std::optional<Json> convert_message_content(const Json* content);

// Whether a response item payload converts into a user message: a
// "message" whose role is "user", missing, or no text.
bool is_user_message_item(const Json& payload);

// One payload; the counter advances for every payload with a string `type`.
std::optional<records::QuorelMessage> parse_response_items(const Json& payload, const std::string& session_id,
                                                           const std::optional<std::string>& model,
                                                           const std::string& line_timestamp,
                                                           std::uint64_t& counter);

// The last 36 bytes of the stem (".jsonl" dropped) when they are UUID-shaped.
std::optional<std::string> session_id_from_path(const std::filesystem::path& path);
std::optional<Json> service_tier_of(const Json& payload);
void append_tool_result(records::QuorelMessage& message, const Json& block);

Result<std::vector<records::QuorelMessage>> parse_rollout(const std::filesystem::path& path);

// Whether a pass wants a line's message built.
using LineFilter = std::function<bool(std::string_view line)>;
// The messages of a rollout's text (`path` names the session). Without a
// filter, all of them. With one, the messages of the lines it wants, and a
// tool call a wanted result folds into, each exactly as the whole
// conversion builds it (the session, model, counter and usage it would
// have); other lines are only read for what those messages take from them,
// and may give messages of their own as well. A search wants the lines
// that can hold its query.
std::vector<records::QuorelMessage> parse_rollout_text(std::string_view text, const std::filesystem::path& path,
                                                       const LineFilter* wanted = nullptr);

// Whether a lower-cased query could be met in text the conversion writes
// itself (block types, tool names, defaults, prefixes, made-up ids, or
// pieces it joins) rather than in one string of a line. For such a query
// a line's bytes do not tell whether its message can hold it.
bool conversion_text_may_hold(std::string_view lowered_query);

}  // namespace lorevane::providers::codex
