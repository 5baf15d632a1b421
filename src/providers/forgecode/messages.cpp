/*
 * Picks the kind, role, ids and text fields out of message JSON whose layout varies, and attaches
 * extras to a converted message. The readers try their alternatives in a fixed order and end in a
 * default or in nothing. They share one way of writing numbers, so an id stored as 7 and one
 * stored as "7" come out alike. Extras pass through put_in_key_order, so the order in which they
 * are added does not show in the result.
 */
#include "providers/forgecode/messages.hpp"

#include "providers/kit/json_members.hpp"
#include "utils/float_format.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::forgecode {

namespace {

// Integers as their digits, floats in the shortest form that reads back.
std::string number_text(const Json& n) {
  if (n.is_number_float()) {
    std::string out;
    utils::append_shortest_f64(out, n.get<double>());
    return out;
  }
  return n.dump();
}

// The order of the tests decides for a value with several of these members: text wins over tool,
// and tool over image. The payload is a pointer, not a copy, so the message must outlive the
// result.
std::optional<KindAndPayload> by_member(const Json& v, std::string_view text, std::string_view tool,
                                        std::string_view image) {
  if (const Json* p = kit::json_member(v, text)) return KindAndPayload{MessageKind::Text, p};
  if (const Json* p = kit::json_member(v, tool)) return KindAndPayload{MessageKind::Tool, p};
  if (const Json* p = kit::json_member(v, image)) return KindAndPayload{MessageKind::Image, p};
  return std::nullopt;
}

}  // namespace

bool has_visible_text(std::string_view text) { return !utils::trim_unicode_whitespace(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

KindAndPayload message_kind(const Json& message) {
  if (const Json* inner = kit::json_member(message, "message"))
    if (auto found = by_member(*inner, "text", "tool", "image")) return *found;
  // Also reached when there is a "message" member that holds none of the three lower-case names.
  if (auto found = by_member(message, "Text", "Tool", "Image")) return *found;
  if (const std::string* type = kit::json_string_member(message, "type")) {
    const std::string lowered = ascii_lower(*type);
    if (lowered == "image") return {MessageKind::Image, &message};
    if (lowered == "tool") return {MessageKind::Tool, &message};
  }
  return {MessageKind::Text, &message};
}

// " Assistant " gives "assistant", "TOOL" gives "user", and an absent role is treated like an
// empty one.
std::string normalize_role(const std::optional<std::string>& role) {
  const std::string_view trimmed = utils::trim_unicode_whitespace(role ? std::string_view(*role) : "");
  if (trimmed.empty()) return "user";
  std::string lowered = ascii_lower(trimmed);
  return lowered == "tool" ? "user" : lowered;
}

std::optional<std::string> first_string_field(const Json& value, std::initializer_list<std::string_view> keys) {
  // The order of `keys` decides, not the order in the object. For the keys "id" and "name", {"id":
  // [], "name": 5} gives "5".
  for (std::string_view key : keys) {
    const Json* v = kit::json_member(value, key);
    if (!v) continue;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return number_text(*v);
  }
  return std::nullopt;
}

void collect_conversation_ids(const Json& value, std::set<std::string>& ids) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // Blankness is only tested; the id goes in untrimmed, so " a" and "a" stay two ids.
    if (has_visible_text(text)) ids.insert(text);
  } else if (value.is_number()) {
    ids.insert(number_text(value));
  } else if (value.is_array()) {
    for (const auto& element : value) collect_conversation_ids(element, ids);
  } else if (value.is_object()) {
    // The members are collected recursively, so an id may itself be an array or object: [3, "3",
    // {"id": ["a"]}] adds "3" and "a".
    for (std::string_view key : {"id", "conversation_id", "conversationId"})
      if (const Json* v = kit::json_member(value, key)) collect_conversation_ids(*v, ids);
  }
}

void put_in_key_order(Json& obj, std::string_view key, Json value) {
  if (auto it = obj.find(key); it != obj.end()) {
    *it = std::move(value);
    return;
  }
  // A new key needs a place in the middle, so the object is rebuilt: adding "b" to "a" and "c"
  // copies "a", writes "b", then copies "c". Values are moved out on the way, and `obj` is whole
  // again only after the final assignment.
  Json out = Json::object();
  bool placed = false;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!placed && std::string_view(it.key()) > key) {
      out[std::string(key)] = std::move(value);
      placed = true;
    }
    out[it.key()] = std::move(it.value());
  }
  // No existing key was greater, or the object was empty, so the new key goes last.
  if (!placed) out[std::string(key)] = std::move(value);
  obj = std::move(out);
}

void set_message_data(records::QuorelMessage& message, std::string_view key, Json value) {
  if (!message.data || !message.data->is_object()) message.data = Json::object();
  put_in_key_order(*message.data, key, std::move(value));
}

}  // namespace lorevane::providers::forgecode
