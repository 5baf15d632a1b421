#pragma once
// Small readers of ForgeCode's stored messages, which come in the shapes of
// several ForgeCode versions: the kind of a message and the value that
// carries it, its role, a field that may hold a string or a number, the
// conversation ids it names, and the message's `data` extras. Pure
// functions over JSON values; none fails.
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::forgecode {

enum class MessageKind { Text, Tool, Image };

struct KindAndPayload {
  MessageKind kind;
  const Json* payload;  // inside the message, or the message itself
};

// A wrapper's "message" member with a "text", "tool" or "image" member
// first, then the message's own "Text", "Tool" or "Image", then a string
// "type" (ASCII case ignored); text when nothing says otherwise.
KindAndPayload message_kind(const Json& message);

// Trimmed, ASCII lower case, "user" when empty; "tool" reads as "user".
std::string normalize_role(const std::optional<std::string>& role);

// The first of `keys` whose member is a string (even empty) or a number
// (as its JSON text); other members are passed over.
std::optional<std::string> first_string_field(const Json& value, std::initializer_list<std::string_view> keys);

// Adds the ids `value` names: non-blank strings as they are, numbers as
// their JSON text, each element of an array, and an object's "id",
// "conversation_id" and "conversationId" by the same rules.
void collect_conversation_ids(const Json& value, std::set<std::string>& ids);

// Puts `key` into the message's `data` object, keys kept in byte order; a
// `data` that is no object is replaced by one.
void set_message_data(records::QuorelMessage& message, std::string_view key, Json value);

// `obj` with `key` set: an existing member keeps its place, a new one goes
// before the first greater key, so an object in byte order stays so.
void put_in_key_order(Json& obj, std::string_view key, Json value);

// Whether `text` has a character that is not Unicode white space.
bool has_visible_text(std::string_view text);

// ASCII letters lowered; every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace lorevane::providers::forgecode
