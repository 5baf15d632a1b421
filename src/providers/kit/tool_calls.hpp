#pragma once
// Tool calls in the function-calling shape several stores keep:
// {"id", "function": {"name", "arguments"}}, or "name" and "arguments" on
// the call itself, the arguments as a rule the JSON text of an object.
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::kit {

// {"id", "input", "name", "type": "tool_use"}, members in byte order.
Json tool_use_block(std::string id, std::string name, Json input);

// {"id", "input", "name", "type": "tool_use"}. The function object's own
// `name` and `arguments` win over the call's when it has the key, whatever
// the value; a name that is no string is "tool". Arguments that are JSON
// text give their value, other text {"input": text}, other values pass
// unchanged, none give null. An id that is no string is "".
Json function_call_block(const Json& call);

// Appends `result` to the newest assistant message whose content array
// holds a tool-use block of `call_id`, after its other blocks: a result
// travels inside the message that made the call. False when none does.
bool append_to_call(std::vector<records::QuorelMessage>& messages, std::string_view call_id, Json result);

}  // namespace lorevane::providers::kit
