#pragma once
// A ForgeCode conversation as the program's messages: one record for every
// element of its stored message list, in order, none skipped or merged.
// Text, tool calls, tool results and images become content blocks of the
// primary provider's vocabulary; ForgeCode's extras (file operations,
// reasoning details, related conversations, metrics) go under `data`.
// Pure functions; the input values are never changed.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::forgecode {

// The times are the conversation's, in their normalized form, either one
// possibly empty; the metrics text goes to the last record.
std::vector<records::QuorelMessage> convert_conversation(std::string_view workspace_id,
                                                         std::string_view conversation_id,
                                                         std::span<const Json> messages, std::string_view created_at,
                                                         std::string_view updated_at,
                                                         const std::optional<std::string>& metrics);

records::QuorelMessage convert_context(std::string_view workspace_id, std::string_view conversation_id,
                                       std::size_t index, const Json& message, std::string_view created_at,
                                       std::string_view updated_at);

// The first tool-use block, or tool call, that a content value holds.
std::optional<Json> find_tool_call(const Json& content);
// {"id", "input", "name", "type": "tool_use"} of a stored call; none without a name.
std::optional<Json> tool_call_block(const Json& call);
// A string itself, or an object's "text", or its "content" text (or the
// first "text" of a "content" array); untrimmed.
std::optional<std::string> payload_text(const Json& value);

}  // namespace lorevane::providers::forgecode
