/*
 * Converts the stored entries of a conversation into messages, one for one and in the same order.
 * convert_context unwraps an entry, settles its id, time and model, and lets the entry's kind
 * choose the tool, image or text builder; usage, cost and metadata are added afterwards. Fields
 * are looked up under several spellings, and where nothing fits the payload itself is often kept
 * as content. Nothing is stored between calls.
 */
#include "providers/forgecode/convert.hpp"

#include "providers/forgecode/messages.hpp"
#include "providers/forgecode/paths.hpp"
#include "providers/forgecode/store.hpp"
#include "providers/forgecode/usage.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/tool_calls.hpp"

namespace lorevane::providers::forgecode {

namespace {

using kit::json_first_member;
using kit::json_member;
using records::QuorelMessage;

// The role as written, not normalised. tool_message compares this form, while the text and image
// builders normalise it first.
std::optional<std::string> raw_role(const Json& p) { return first_string_field(p, {"role", "speaker", "author"}); }

// Blocks with their members in byte order of the keys.
Json text_block(std::string text) {
  Json b = Json::object();
  b["text"] = std::move(text);
  b["type"] = "text";
  return b;
}

Json tool_result_block(std::string tool_use_id, Json content, std::string name, bool is_error) {
  Json b = Json::object();
  b["content"] = std::move(content);
  b["is_error"] = is_error;
  b["name"] = std::move(name);
  b["tool_use_id"] = std::move(tool_use_id);
  b["type"] = "tool_result";
  return b;
}

Json image_block(Json source) {
  Json b = Json::object();
  b["source"] = std::move(source);
  b["type"] = "image";
  return b;
}

bool is_type(const Json& v, std::string_view type) {
  const std::string* t = kit::json_string_member(v, "type");
  return t && *t == type;
}

// A value that says something: empty texts, lists and objects and null do not.
bool is_usable(const Json& v) {
  // Numbers and booleans count whatever their value, so 0 and false are kept as content.
  if (v.is_boolean() || v.is_number()) return true;
  if (v.is_string()) return has_visible_text(v.get_ref<const std::string&>());
  if (v.is_array() || v.is_object()) return !v.empty();
  return false;
}

// The words must match exactly and numbers are ignored. {"is_error": false, "error": "failed"} is
// an error, since a no does not end the search; {"error": "disk full"} is not.
bool says_error(const Json* v) {
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (!v->is_string()) return false;
  const auto& s = v->get_ref<const std::string&>();
  return s == "true" || s == "error" || s == "failed";
}

// The first flag that says yes decides; an "error" that is a message text
// (not one of the words) is no flag.
bool tool_error(const Json& p) {
  return says_error(json_member(p, "is_error")) || says_error(json_member(p, "isError")) ||
         says_error(json_member(p, "error"));
}

// Falls back step by step, ending with the whole payload so that the message still shows
// something. {"content": "", "text": "hi"} has an unusable content and no raw content, so it gives
// "hi".
Json text_content(const Json& p) {
  const Json* first = json_first_member(p, {"content", "message", "body", "value"});
  if (first && is_usable(*first)) return *first;
  if (const Json* raw = json_first_member(p, {"raw_content", "rawContent"})) return *raw;
  if (auto text = payload_text(p)) return Json(std::move(*text));
  return p;
}

// What convert_context settles once per message and the three builders share.
struct Common {
  std::string uuid;
  std::string session_id;
  std::string timestamp;
  std::optional<std::string> model;
};

QuorelMessage build(const Common& c, std::string type, std::string role, Json content) {
  return records::new_quorel_message(std::string(kId), c.uuid, c.session_id, c.timestamp, std::move(type),
                                     std::move(role), std::move(content), c.model);
}

// Any role other than these two is typed as "user", while the message's role field keeps it.
std::string type_of_role(const std::string& role) {
  if (role == "assistant" || role == "system") return role;
  return "user";
}

QuorelMessage text_message(const Common& c, const Json& p) {
  std::string role = normalize_role(raw_role(p));
  std::vector<Json> uses;
  // Calls without a name give no block. If none gives one, the message is treated as plain text
  // below.
  if (const Json* calls = json_first_member(p, {"tool_calls", "toolCalls"}); calls && calls->is_array())
    for (const auto& call : *calls)
      if (auto block = tool_call_block(call)) uses.push_back(std::move(*block));
  Json content;
  if (!uses.empty()) {
    content = Json::array();
    // The text goes before the calls, and blank text is left out so that no empty block appears.
    if (auto text = payload_text(p); text && has_visible_text(*text)) content.push_back(text_block(std::move(*text)));
    for (auto& block : uses) content.push_back(std::move(block));
  } else {
    content = text_content(p);
  }
  // Has to run before content is moved into the message. It also finds a call that was already
  // part of the content when there was no separate list.
  auto tool_use = find_tool_call(content);
  std::string type = type_of_role(role);
  QuorelMessage m = build(c, std::move(type), std::move(role), std::move(content));
  m.stop_reason = first_string_field(p, {"stop_reason", "stopReason"});
  m.tool_use = std::move(tool_use);
  return m;
}

// The whole payload becomes the image's source, so its other fields are kept there.
QuorelMessage image_message(const Common& c, const Json& p) {
  std::string role = normalize_role(raw_role(p));
  std::string type = type_of_role(role);
  return build(c, std::move(type), std::move(role), Json::array({image_block(p)}));
}

QuorelMessage tool_message(const Common& c, const Json& p) {
  const auto role = raw_role(p);
  std::string name = first_string_field(p, {"name", "tool_name", "toolName"}).value_or("tool");
  // Without an id of its own the block takes the message's uuid, which contains the message index.
  std::string id = first_string_field(p, {"tool_use_id", "toolUseId", "id"}).value_or(c.uuid);
  // Stays null when no arguments are found, and the choice between call and result below depends
  // on that.
  Json input;
  if (const Json* v = json_first_member(p, {"input", "arguments", "args", "params"}))
    input = *v;
  else if (const Json* payload = json_member(p, "payload"))
    input = *payload;
  const Json* result = json_first_member(p, {"tool_result", "toolResult", "result", "output"});
  // Content stands in for the result only when none of the named result keys is present.
  if (!result) result = json_member(p, "content");

  // Decides between a result and a call. {"role": "assistant", "name": "ls", "output": "a"} is a
  // result, because it has output and no input; with "args" added it becomes a call.
  const bool is_result = role == "tool" || role == "user" || (result && input.is_null());
  if (is_result) {
    // Without a result the whole payload is used. The value is copied into the block and then
    // moved into tool_use_result, so both hold the same data.
    Json value = result ? *result : p;
    QuorelMessage m =
        build(c, "user", "user", Json::array({tool_result_block(std::move(id), value, std::move(name), tool_error(p))}));
    m.tool_use_result = std::move(value);
    return m;
  }
  Json content = Json::array();
  if (auto text = payload_text(p)) content.push_back(text_block(std::move(*text)));
  Json block = kit::tool_use_block(std::move(id), std::move(name), std::move(input));
  // Copied here and moved into tool_use below, so the content and the field describe the same
  // call.
  content.push_back(block);
  QuorelMessage m = build(c, "assistant", "assistant", std::move(content));
  m.tool_use = std::move(block);
  return m;
}

}  // namespace

std::vector<QuorelMessage> convert_conversation(std::string_view workspace_id, std::string_view conversation_id,
                                                std::span<const Json> messages, std::string_view created_at,
                                                std::string_view updated_at,
                                                const std::optional<std::string>& metrics) {
  std::vector<QuorelMessage> out;
  out.reserve(messages.size());
  // The position goes into the uuid, so skipping or reordering entries would change the ids of
  // those after them.
  for (std::size_t i = 0; i < messages.size(); ++i)
    out.push_back(convert_context(workspace_id, conversation_id, i, messages[i], created_at, updated_at));
  // Metrics belong to the conversation but are carried by its last message; with no messages they
  // are dropped.
  if (metrics && !out.empty())
    if (auto m = conversation_metrics(*metrics)) set_message_data(out.back(), "forgecodeMetrics", std::move(*m));
  return out;
}

QuorelMessage convert_context(std::string_view workspace_id, std::string_view conversation_id, std::size_t index,
                              const Json& message, std::string_view created_at, std::string_view updated_at) {
  const auto [kind, payload] = message_kind(message);
  // A copy, because wrapper fields are added to it. Where both have a key, the payload's own value
  // stays.
  Json p = *payload;
  // A wrapper keeps usage, time and cost beside the message it wraps.
  if (p.is_object() && message.is_object())
    for (std::string_view key : {"usage", "timestamp", "created_at", "createdAt", "time", "cost", "cost_usd", "costUSD"})
      if (!json_member(p, key))
        if (const Json* v = json_member(message, key)) put_in_key_order(p, key, *v);

  Common c;
  c.uuid = session_id_path(workspace_id, conversation_id) + "/message/" + std::to_string(index);
  c.session_id = std::string(conversation_id);
  // The payload's time wins, then the wrapper's. Failing both, the first message takes the
  // creation time and later ones the update time: created 10:00 and updated 10:30 give three
  // undated messages 10:00, 10:30 and 10:30.
  if (auto at = message_time(p))
    c.timestamp = std::move(*at);
  else if (auto outer = message_time(message))
    c.timestamp = std::move(*outer);
  else if (index == 0 && !created_at.empty())
    c.timestamp = std::string(created_at);
  else if (!updated_at.empty())
    c.timestamp = std::string(updated_at);
  else
    c.timestamp = std::string(created_at);
  c.model = first_string_field(p, {"model", "model_id", "modelId"});
  if (!c.model) c.model = first_string_field(message, {"model", "model_id", "modelId"});

  QuorelMessage m = kind == MessageKind::Tool    ? tool_message(c, p)
                    : kind == MessageKind::Image ? image_message(c, p)
                                                 : text_message(c, p);
  // Usage and cost are read from the copy, so the wrapper's fields must have been merged in by
  // now.
  m.usage = message_usage(p);
  m.cost_usd = message_cost(p);
  if (auto meta = message_metadata(p)) set_message_data(m, "forgecodeMessageMetadata", std::move(*meta));
  return m;
}

// Returns a copy of the first call found, in a list of blocks, in the object itself or in its list
// of calls. Once a list of calls is present it decides alone, even if none of its entries has a
// name.
std::optional<Json> find_tool_call(const Json& content) {
  if (content.is_array()) {
    for (const auto& element : content)
      if (element.is_object() && is_type(element, "tool_use")) return element;
    return std::nullopt;
  }
  if (!content.is_object()) return std::nullopt;
  if (is_type(content, "tool_use")) return content;
  if (const Json* calls = json_first_member(content, {"tool_calls", "toolCalls"}); calls && calls->is_array()) {
    for (const auto& call : *calls)
      if (auto block = tool_call_block(call)) return block;
    return std::nullopt;
  }
  // Handed back as stored, without being rebuilt as a block.
  if (const Json* use = json_first_member(content, {"tool_use", "toolUse"})) return *use;
  return std::nullopt;
}

std::optional<Json> tool_call_block(const Json& call) {
  auto name = first_string_field(call, {"name"});
  if (!name) return std::nullopt;
  // {"name": "Read"} without an id gets "tool-read", so two such calls of one tool share an id.
  std::string id = first_string_field(call, {"call_id", "callId", "id"}).value_or("tool-" + ascii_lower(*name));
  Json input = Json::object();
  if (const Json* v = json_first_member(call, {"arguments", "input", "args", "params"})) {
    // Arguments are stored as the JSON text of their value, as a rule.
    if (v->is_string()) {
      auto parsed = kit::parse_json_text(v->get_ref<const std::string&>());
      // The text "{\"path\": \"a\"}" becomes an object, while "ls -la" is not JSON and stays a
      // string. A call without arguments keeps the empty object.
      input = parsed ? std::move(parsed).value() : *v;
    } else {
      input = *v;
    }
  }
  return kit::tool_use_block(std::move(id), std::move(*name), std::move(input));
}

// A string "text" wins over "content". In a list the first element with a text is taken and later
// ones are not joined: texts "a" and "b" give "a". The result may be an empty string.
std::optional<std::string> payload_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return std::nullopt;
  if (const std::string* text = kit::json_string_member(value, "text")) return *text;
  const Json* content = json_member(value, "content");
  if (!content) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (content->is_array())
    for (const auto& element : *content)
      if (const std::string* text = kit::json_string_member(element, "text")) return *text;
  return std::nullopt;
}

}  // namespace lorevane::providers::forgecode
