// Goose's content parts as the page's content blocks. Members are written
// in byte order of their keys.
#include "providers/goose/goose.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/tool_calls.hpp"

namespace lorevane::providers::goose {

namespace {

std::string string_or_empty(const Json& obj, std::string_view key) {
  const std::string* s = kit::json_string_member(obj, key);
  return s ? *s : std::string();
}

// The name and arguments sit two levels down, in `toolCall.value`. A missing level falls through
// as null to the defaults, so a request always gives a block, at worst one named "unknown" with {}
// as its arguments.
Json tool_use(const Json& part) {
  const Json* call = kit::json_member(part, "toolCall");
  const Json* value = call ? kit::json_member(*call, "value") : nullptr;
  const std::string* name = value ? kit::json_string_member(*value, "name") : nullptr;
  const Json* arguments = value ? kit::json_member(*value, "arguments") : nullptr;
  return kit::tool_use_block(string_or_empty(part, "id"), name ? *name : std::string("unknown"),
                             arguments ? *arguments : Json::object());
}

// The text members of the result's `value.content` items, one per line.
std::string result_text(const Json& result) {
  const Json* value = kit::json_member(result, "value");
  const Json* content = value ? kit::json_member(*value, "content") : nullptr;
  std::string text;
  if (!content || !content->is_array()) return text;
  // A flag rather than a test for empty text: the pieces "" and "b" must give a line break and
  // then "b", which an emptiness test would lose.
  bool first = true;
  for (const Json& item : *content) {
    const std::string* piece = kit::json_string_member(item, "text");
    // Items without a text string are passed over before the separator is added, so they leave no
    // blank line.
    if (!piece) continue;
    if (!first) text += '\n';
    text += *piece;
    first = false;
  }
  return text;
}

// Without a `toolResult` the block still comes out, with empty content and no error.
Json tool_result(const Json& part) {
  std::string text;
  bool error = false;
  if (const Json* result = kit::json_member(part, "toolResult")) {
    const std::string* status = kit::json_string_member(*result, "status");
    error = status && *status == "error";
    // The status picks the source: "error" reads the result's own `error` text and ignores
    // `value`; any other status, or none, reads the content items.
    text = error ? string_or_empty(*result, "error") : result_text(*result);
  }
  return Json{{"content", std::move(text)},
              {"is_error", error},
              {"tool_use_id", string_or_empty(part, "id")},
              {"type", "tool_result"}};
}

}  // namespace

// The type string alone picks the block, and a part without one is dropped.
std::optional<Json> convert_content(const Json& part) {
  const std::string* type = kit::json_string_member(part, "type");
  if (!type) return std::nullopt;
  if (*type == "text") {
    const std::string* text = kit::json_string_member(part, "text");
    // Empty text gives no block, while the thinking and tool kinds below give one even when their
    // members are missing.
    if (!text || text->empty()) return std::nullopt;
    return Json{{"text", *text}, {"type", "text"}};
  }
  if (*type == "thinking")
    return Json{{"signature", string_or_empty(part, "signature")},
                {"thinking", string_or_empty(part, "thinking")},
                {"type", "thinking"}};
  if (*type == "redactedThinking") return Json{{"data", string_or_empty(part, "data")}, {"type", "redacted_thinking"}};
  if (*type == "toolRequest") return tool_use(part);
  if (*type == "toolResponse") return tool_result(part);
  return std::nullopt;
}

}  // namespace lorevane::providers::goose
