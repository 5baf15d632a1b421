// A chat store's conversations, and what each becomes: a session row and
// its messages.
#include <array>

#include "providers/kit/json_members.hpp"
#include "providers/kit/json_text.hpp"
#include "providers/kit/text.hpp"
#include "providers/trae/trae.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::trae {
using records::QuorelMessage;
using records::QuorelSession;

namespace {

constexpr std::size_t kSummaryChars = 80;

// The order is the precedence: `extract_conversations` takes the first of these keys that holds an
// array or an object, and skips one that holds a plain value.
constexpr std::array<std::string_view, 4> kListKeys = {"list", "sessions", "conversations", "entries"};
constexpr std::array<std::string_view, 5> kMessageKeys = {"messages", "conversation", "history", "list", "bubbles"};
constexpr std::array<std::string_view, 6> kEntryTextKeys = {"content", "text", "message", "body", "prompt", "response"};
// Every one of these keys that gives text adds a line of its own, in this order, whereas among
// `kEntryTextKeys` the first that gives text ends the search.
constexpr std::array<std::string_view, 5> kPlanItemKeys = {"thought", "toolName", "result", "content", "text"};

// The text of the member `key`, when it is present and gives a non-empty one.
std::optional<std::string> member_text(const Json& obj, std::string_view key) {
  const Json* v = kit::json_member(obj, key);
  if (!v) return std::nullopt;
  auto text = value_text(*v);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The result points into `entry`, so it holds only while `entry` lives. A missing step on the way,
// or a `planItems` that is no array, gives null.
const Json* plan_items(const Json& entry) {
  const Json* task = kit::json_member(entry, "agentTaskContent");
  const Json* guideline = task ? kit::json_member(*task, "guideline") : nullptr;
  const Json* items = guideline ? kit::json_member(*guideline, "planItems") : nullptr;
  return items && items->is_array() ? items : nullptr;
}

// A title that isn't blank is returned as stored, neither trimmed nor cut; only message text goes
// through `summarize_text`. A user entry without text is passed over for the next one, and the id
// is the last resort.
std::string summary_of(const TraeConversation& c) {
  if (c.title && !utils::trim_unicode_whitespace(*c.title).empty()) return *c.title;
  for (const Json& entry : c.messages) {
    const std::string* role = kit::json_string_member(entry, "role");
    if (!role || *role != "user") continue;
    if (auto text = extract_content_text(entry)) return summarize_text(*text);
  }
  return c.id;
}

}  // namespace

// Takes the store by value because the conversations are moved out of it; `source` points at the
// store itself or at one of its members. When the list is an object, its member names are dropped,
// so each value must carry its own id.
std::vector<TraeConversation> extract_conversations(Json store) {
  std::vector<Json> candidates;
  Json* source = nullptr;
  if (store.is_array()) {
    source = &store;
  } else if (store.is_object()) {
    for (std::string_view key : kListKeys) {
      auto it = store.find(key);
      if (it != store.end() && (it->is_array() || it->is_object())) {
        source = &*it;
        // An empty list ends the search too: {"list": [], "sessions": [...]} gives no
        // conversations.
        break;
      }
    }
  }
  std::vector<TraeConversation> out;
  if (!source) return out;
  // An object's members come in the order the JSON reader keeps them: the
  // ascending byte order of their names.
  for (auto& value : *source)
    if (auto c = extract_conversation(std::move(value))) out.push_back(std::move(*c));
  return out;
}

std::optional<TraeConversation> extract_conversation(Json candidate) {
  if (!candidate.is_object()) return std::nullopt;
  const Json* id = kit::json_first_member(candidate, {"id", "sessionId", "key"});
  if (!id || !id->is_string()) return std::nullopt;
  TraeConversation c;
  c.id = id->get<std::string>();
  // A title that is not a string leaves `title` unset without refusing the conversation;
  // `summary_of` then looks to the messages.
  if (const Json* title = kit::json_first_member(candidate, {"title", "name"}); title && title->is_string())
    c.title = title->get<std::string>();
  for (std::string_view key : kMessageKeys) {
    auto it = candidate.find(key);
    if (it == candidate.end() || !it->is_array()) continue;
    // The first key holding an array decides, even when it is empty: with "messages": [] a filled
    // "history" is not tried and the candidate is dropped.
    if (it->empty()) return std::nullopt;
    c.messages.reserve(it->size());
    for (Json& entry : *it) c.messages.push_back(std::move(entry));
    return c;
  }
  return std::nullopt;
}

// An object gives its `data.summary` first, then its own `summary`, `content` or `text`, provided
// that member is a string. Whatever has none of these, numbers and arrays included, becomes its
// JSON text, so only null gives none.
std::optional<std::string> value_text(const Json& node) {
  if (node.is_null()) return std::nullopt;
  if (node.is_string()) return node.get<std::string>();
  if (node.is_object()) {
    if (const Json* data = kit::json_member(node, "data"))
      if (const std::string* s = kit::json_string_member(*data, "summary")) return *s;
    for (std::string_view key : {"summary", "content", "text"})
      if (const std::string* s = kit::json_string_member(node, key)) return *s;
  }
  return kit::sorted_compact_json(node);
}

// Joins one direct text with all plan item texts, one per line. An entry with "text": "a", "body":
// "b" and one plan item with "thought": "t" and "result": "r" gives "a\nt\nr"; "b" is left out
// because "text" comes before "body".
std::optional<std::string> extract_content_text(const Json& entry) {
  std::vector<std::string> parts;
  for (std::string_view key : kEntryTextKeys)
    if (auto text = member_text(entry, key)) {
      parts.push_back(std::move(*text));
      break;
    }
  if (const Json* items = plan_items(entry))
    for (const Json& item : *items)
      for (std::string_view key : kPlanItemKeys)
        if (auto text = member_text(item, key)) parts.push_back(std::move(*text));
  if (parts.empty()) return std::nullopt;
  std::string joined = std::move(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) joined += "\n" + parts[i];
  return joined;
}

// Roles are matched byte for byte, and any other role gives none, which makes
// `conversation_to_messages` skip the entry.
std::optional<std::string> map_role(const Json& entry) {
  const std::string* role = kit::json_string_member(entry, "role");
  if (!role) return std::nullopt;
  if (*role == "user") return "user";
  if (*role == "assistant" || *role == "ai" || *role == "model") return "assistant";
  return std::nullopt;
}

std::string summarize_text(std::string_view text) {
  // Words are collapsed before the cut, so the limit applies to the collapsed text.
  return kit::cut_chars(kit::collapse_words(text), kSummaryChars, kit::Ellipsis::Char);
}

QuorelSession conversation_to_session(const TraeConversation& conversation, std::string_view workspace_id,
                                      std::string_view project_name) {
  QuorelSession s;
  s.session_id = std::string(kScheme) + std::string(workspace_id) + "#" + conversation.id;
  s.actual_session_id = conversation.id;
  s.file_path = s.session_id;
  s.project_name = std::string(project_name);
  // Counts the stored entries, including those `conversation_to_messages` leaves out.
  s.message_count = conversation.messages.size();
  s.summary = summary_of(conversation);
  s.provider = std::string(kId);
  s.storage_type = "sqlite";
  return s;
}

std::vector<QuorelMessage> conversation_to_messages(const TraeConversation& conversation) {
  std::vector<QuorelMessage> out;
  for (std::size_t n = 0; n < conversation.messages.size(); ++n) {
    const Json& entry = conversation.messages[n];
    auto role = map_role(entry);
    if (!role) continue;
    auto text = extract_content_text(entry);
    if (!text || text->empty()) continue;
    Json content = Json::array({Json{{"type", "text"}, {"text", std::move(*text)}}});
    // The id uses the entry's place in the stored list, not in the output: if entry 1 of "c9" is
    // skipped, the ids run "c9-0", "c9-2", and a message's id doesn't depend on which entries
    // before it were left out.
    out.push_back(records::new_quorel_message(std::string(kId), conversation.id + "-" + std::to_string(n),
                                              conversation.id, "", *role, role, std::move(content), std::nullopt));
  }
  return out;
}

}  // namespace lorevane::providers::trae
