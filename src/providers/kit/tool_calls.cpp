/*
 * Builds tool-use blocks from stored function calls and attaches results to the calls they answer.
 * function_call_block settles the name, input and id and leaves the layout to tool_use_block;
 * append_to_call later finds such a block by its type and id, so the call's message must already
 * be in the list.
 */
#include "providers/kit/tool_calls.hpp"

#include <string>

#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"

namespace lorevane::providers::kit {

Json tool_use_block(std::string id, std::string name, Json input) {
  Json block = Json::object();
  block["id"] = std::move(id);
  block["input"] = std::move(input);
  block["name"] = std::move(name);
  block["type"] = "tool_use";
  return block;
}

Json function_call_block(const Json& call) {
  const Json* function = json_member(call, "function");
  auto pick = [&](std::string_view key) {
    const Json* own = function ? json_member(*function, key) : nullptr;
    return own ? own : json_member(call, key);
  };
  const Json* name = pick("name");
  const Json* arguments = pick("arguments");
  Json input = nullptr;
  // Only string arguments are parsed: the text "[1]" becomes an array, while text that does not
  // parse is kept under "input".
  if (arguments && arguments->is_string()) {
    const auto& text = arguments->get_ref<const std::string&>();
    if (auto parsed = parse_json_text(text)) {
      input = std::move(parsed).value();
    } else {
      input = Json::object();
      input["input"] = text;
    }
  } else if (arguments) {
    input = *arguments;
  }
  const std::string* id = json_string_member(call, "id");
  return tool_use_block(id ? *id : std::string(), name && name->is_string() ? name->get<std::string>() : "tool",
                        std::move(input));
}

// `result` is taken by value, so a caller that moved it in no longer has it when this returns
// false.
bool append_to_call(std::vector<records::QuorelMessage>& messages, std::string_view call_id, Json result) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->type != "assistant" || !it->content || !it->content->is_array()) continue;
    for (const Json& block : *it->content) {
      const auto* type = json_string_member(block, "type");
      const auto* id = json_string_member(block, "id");
      if (type && *type == "tool_use" && id && *id == call_id) {
        // Return at once after this: the push may move the elements the loop is walking, `block`
        // and `id` among them.
        it->content->push_back(std::move(result));
        return true;
      }
    }
  }
  return false;
}

}  // namespace lorevane::providers::kit
