// Elements of a Zed thread's `messages` as the system's messages.
#include <algorithm>

#include "providers/kit/json_members.hpp"
#include "providers/kit/json_text.hpp"
#include "providers/kit/text.hpp"
#include "providers/zed/zed.hpp"

namespace lorevane::providers::zed {

namespace {

using kit::json_member;
using kit::json_string_member;

// A member that is missing or not a string becomes an empty text, so the blocks built from it keep
// the same set of keys.
std::string string_or_empty(const Json& obj, std::string_view key) {
  const std::string* s = json_string_member(obj, key);
  return s ? *s : std::string();
}

// Block members are written in byte order, as every block of the readers.
Json text_block(std::string text) { return Json{{"text", std::move(text)}, {"type", "text"}}; }
// The source's `text` moves to the key `thinking`. Unlike a text block, a thinking block is kept
// even when its text is empty.
Json thinking_block(const Json& from) {
  return Json{{"signature", string_or_empty(from, "signature")},
              {"thinking", string_or_empty(from, "text")},
              {"type", "thinking"}};
}

// In an item, `Text` is the string itself while `Mention` is an object whose `content` holds the
// string. Both end up as plain text blocks, and items of other kinds drop out.
void user_blocks(const Json& user, Json& blocks) {
  const Json* content = json_member(user, "content");
  if (!content || !content->is_array()) return;
  for (const Json& item : *content) {
    if (const std::string* text = json_string_member(item, "Text")) {
      if (!text->empty()) blocks.push_back(text_block(*text));
    } else if (const Json* mention = json_member(item, "Mention")) {
      const std::string* text = json_string_member(*mention, "content");
      if (text && !text->empty()) blocks.push_back(text_block(*text));
    }
  }
}

// The first key that matches decides the block. None comes back for an empty `Text` and for an
// unknown kind, and convert_thread then leaves the item out without an error.
std::optional<Json> agent_block(const Json& item) {
  if (const std::string* text = json_string_member(item, "Text")) {
    if (text->empty()) return std::nullopt;
    return text_block(*text);
  }
  if (const Json* thinking = json_member(item, "Thinking")) return thinking_block(*thinking);
  if (const std::string* redacted = json_string_member(item, "RedactedThinking"))
    return Json{{"data", *redacted}, {"type", "redacted_thinking"}};
  if (const Json* use = json_member(item, "ToolUse")) {
    const std::string* name = json_string_member(*use, "name");
    // A call with neither `input` nor `raw_input` gets an empty object, and one without a name
    // gets kUnknown, so a tool_use block has its four keys in either case.
    const Json* input = kit::json_first_member(*use, {"input", "raw_input"});
    return Json{{"id", string_or_empty(*use, "id")},
                {"input", input ? *input : Json::object()},
                {"name", name ? *name : std::string(kit::kUnknown)},
                {"type", "tool_use"}};
  }
  return std::nullopt;
}

// Reads the flat form, in which a `type` member names the kind instead of the key. The caller has
// already checked that `segments` is an array.
void segment_blocks(const Json& segments, Json& blocks) {
  for (const Json& segment : segments) {
    const std::string* type = json_string_member(segment, "type");
    if (!type) continue;
    if (*type == "thinking") {
      blocks.push_back(thinking_block(segment));
    } else if (*type == "text") {
      const std::string* text = json_string_member(segment, "text");
      if (text && !text->empty()) blocks.push_back(text_block(*text));
    }
  }
}

}  // namespace

// Tried in order: a bare string, a text member, an image, and last the whole piece as JSON. So
// {"Text":"ok"} gives ok, while {"n":1} comes back as its own JSON text. The literal "[image]" is
// also listed in conversion_text_may_hold in store.cpp, and the two must stay equal for the search
// to find it.
std::string tool_result_text(const Json& piece) {
  if (piece.is_string()) return piece.get<std::string>();
  if (const Json* text = kit::json_first_member(piece, {"Text", "text"}); text && text->is_string())
    return text->get<std::string>();
  if (json_member(piece, "Image") || json_member(piece, "image")) return "[image]";
  return kit::sorted_compact_json(piece);
}

Json tool_result_block(std::string_view key, const Json& value) {
  // Only a boolean true marks an error; a missing flag or one of another type counts as false.
  const Json* error = json_member(value, "is_error");
  std::string text;
  if (const Json* content = json_member(value, "content")) {
    if (content->is_string()) {
      text = content->get<std::string>();
    } else if (content->is_array()) {
      for (const Json& piece : *content) {
        std::string part = tool_result_text(piece);
        // Empty pieces are skipped before the separator is added, so "a", "", "b" join to two
        // lines with no blank one between them.
        if (part.empty()) continue;
        if (!text.empty()) text += '\n';
        text += part;
      }
    } else {
      // A lone object is treated like one piece of an array. Other values are written as JSON, so
      // the number 5 becomes the text "5".
      text = content->is_object() ? tool_result_text(*content) : kit::sorted_compact_json(*content);
    }
  }
  return Json{{"content", std::move(text)},
              {"is_error", error && error->is_boolean() && error->get<bool>()},
              {"tool_use_id", std::string(key)},
              {"type", "tool_result"}};
}

records::QuorelMessage build_message(std::string_view thread_id, std::size_t position, std::string_view timestamp,
                                     std::string_view role, Json blocks, std::string_view suffix) {
  // Thread "t" at position 3 gives "t-3", and with the suffix "-tr" it gives "t-3-tr".
  std::string uuid = std::string(thread_id) + "-" + std::to_string(position) + std::string(suffix);
  return records::new_quorel_message(std::string(kId), std::move(uuid), std::string(thread_id), std::string(timestamp),
                                     std::string(role), std::string(role), std::move(blocks), std::nullopt);
}

// Three shapes are tried in turn: `User`, `Agent`, then a flat element with `role` and `segments`.
// The first that matches ends the work, and an element that yields no blocks adds no message.
void convert_thread(const Json& element, std::string_view thread_id, std::size_t position, std::string_view timestamp,
                    std::vector<records::QuorelMessage>& out) {
  Json blocks = Json::array();
  if (const Json* user = json_member(element, "User")) {
    user_blocks(*user, blocks);
    if (!blocks.empty()) out.push_back(build_message(thread_id, position, timestamp, "user", std::move(blocks)));
    return;
  }
  if (const Json* agent = json_member(element, "Agent")) {
    if (const Json* content = json_member(*agent, "content"); content && content->is_array())
      for (const Json& item : *content)
        if (auto block = agent_block(item)) blocks.push_back(std::move(*block));
    if (!blocks.empty()) out.push_back(build_message(thread_id, position, timestamp, "assistant", std::move(blocks)));
    // Tool results are handled apart from the agent's own blocks, so they are still written when
    // the agent's content came out empty.
    const Json* results = json_member(*agent, "tool_results");
    if (!results || !results->is_object() || results->empty()) return;
    // By their keys, not by the order of the calls they answer.
    std::vector<std::pair<std::string_view, const Json*>> entries;
    // The entries only point into `element` and copy nothing, so they are valid just as long as it
    // is unchanged.
    for (auto it = results->begin(); it != results->end(); ++it) entries.emplace_back(it.key(), &it.value());
    // The comparison is by bytes, so "call_10" comes before "call_2".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json result_blocks = Json::array();
    for (const auto& [key, value] : entries) result_blocks.push_back(tool_result_block(key, *value));
    // Results go out under the role "user". They share the position of the assistant message, and
    // the suffix keeps the two uuids apart.
    out.push_back(build_message(thread_id, position, timestamp, "user", std::move(result_blocks), "-tr"));
    return;
  }
  const std::string* role = json_string_member(element, "role");
  const Json* segments = json_member(element, "segments");
  if (!role || !segments || !segments->is_array()) return;
  segment_blocks(*segments, blocks);
  // Any role other than "assistant" is written as "user", so a role such as "system" does not
  // reach the output.
  if (!blocks.empty())
    out.push_back(build_message(thread_id, position, timestamp, *role == "assistant" ? "assistant" : "user",
                                std::move(blocks)));
}

}  // namespace lorevane::providers::zed
