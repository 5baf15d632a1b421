/*
 * Turns a stored conversation document into messages, and answers smaller questions about it: how
 * many messages, which user times, which first prompt. Two paths run over the same `history`
 * array. parse_messages, count_messages, user_time_range and first_prompt each parse the document
 * into a Json value; the first two go through for_each_message and the convert functions.
 * document_facts walks the fast parser's elements once and builds no message, so its two counting
 * helpers repeat the converters' conditions and must change together with them.
 */
#include "providers/kit/q_conversation.hpp"

#include <array>

#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/text.hpp"

namespace lorevane::providers::kit::q_conversation {
using records::QuorelMessage;

namespace {

// A document that does not parse becomes none, which history_of turns into a null pointer, so
// callers have one case for both a broken document and one without a history.
std::optional<Json> parse(std::string_view document) {
  auto parsed = parse_json_text(document);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// The history array of a document; none when it has none.
const Json* history_of(const std::optional<Json>& document) {
  // The pointer returned points into the document, so callers keep the parsed value in a local for
  // as long as they walk the history.
  if (!document) return nullptr;
  const Json* history = json_member(*document, "history");
  return history && history->is_array() ? history : nullptr;
}

// A member that counts only as an object: present whatever it holds, but
// nothing is found inside a value that is no object.
const Json* present(const Json& obj, std::string_view key) { return json_member(obj, key); }

// Missing, not a string and empty all give null, so one test covers the three. The string still
// belongs to `obj`.
const std::string* non_empty_string(const Json& obj, std::string_view key) {
  const std::string* s = json_string_member(obj, key);
  return s && !s->empty() ? s : nullptr;
}

// Members in byte order of their keys.
Json text_block(const std::string& text) {
  Json b = Json::object();
  b["text"] = text;
  b["type"] = "text";
  return b;
}

Json tool_result_block(std::string tool_use_id, std::string text) {
  Json b = Json::object();
  b["content"] = std::move(text);
  b["tool_use_id"] = std::move(tool_use_id);
  b["type"] = "tool_result";
  return b;
}

Json tool_use_block(std::string id, std::string name, Json input) {
  Json b = Json::object();
  b["id"] = std::move(id);
  b["input"] = std::move(input);
  b["name"] = std::move(name);
  b["type"] = "tool_use";
  return b;
}

// Session "abc", side "user" and index 2 give "abc-user-2".
std::string indexed_id(std::string_view session_id, std::string_view side, std::size_t index) {
  return std::string(session_id) + "-" + std::string(side) + "-" + std::to_string(index);
}

QuorelMessage message(std::string_view provider, std::string uuid, std::string_view session_id, std::string timestamp,
                      const char* side, std::vector<Json> blocks) {
  return records::new_quorel_message(std::string(provider), std::move(uuid), std::string(session_id),
                                     std::move(timestamp), side, std::string(side), Json(std::move(blocks)),
                                     std::nullopt);
}

template <class Fn>
void for_each_message(std::string_view provider, const Json& history, std::string_view session_id, Fn&& fn) {
  // The index counts entries, not messages, and both turns of an entry share it. If entry 0 gives
  // nothing, the user message of entry 1 still ends in "-user-1", so an id does not depend on what
  // other entries convert to.
  for (std::size_t i = 0; i < history.size(); ++i) {
    const Json& entry = history[i];
    if (const Json* user = present(entry, "user"))
      if (auto m = convert_user_turn(provider, *user, session_id, i)) fn(std::move(*m));
    if (const Json* assistant = present(entry, "assistant"))
      if (auto m = convert_assistant_turn(provider, *assistant, session_id, i)) fn(std::move(*m));
  }
}

// Looks at the time alone: a user turn that converts to no message still counts for the time
// range.
const std::string* user_time(const Json& entry) {
  const Json* user = present(entry, "user");
  return user ? non_empty_string(*user, "timestamp") : nullptr;
}

}  // namespace

std::vector<QuorelMessage> parse_messages(std::string_view provider, std::string_view document,
                                          std::string_view session_id) {
  std::vector<QuorelMessage> out;
  const auto parsed = parse(document);
  if (const Json* history = history_of(parsed))
    for_each_message(provider, *history, session_id, [&](QuorelMessage&& m) { out.push_back(std::move(m)); });
  return out;
}

std::optional<QuorelMessage> convert_user_turn(std::string_view provider, const Json& user,
                                               std::string_view session_id, std::size_t index) {
  // A missing time does not drop the turn; the message then carries an empty timestamp.
  const std::string* at = json_string_member(user, "timestamp");
  const Json* content = present(user, "content");
  if (!content) return std::nullopt;
  std::vector<Json> blocks;
  // The test is for the variant's presence, not for its text. With an empty `prompt` inside
  // `Prompt` and a `ToolUseResults` beside it, the second is not looked at, blocks stays empty and
  // the turn gives no message.
  if (const Json* prompt = present(*content, "Prompt")) {
    if (const std::string* text = non_empty_string(*prompt, "prompt")) blocks.push_back(text_block(*text));
  } else if (const Json* results = present(*content, "ToolUseResults")) {
    push_tool_results(blocks, *results);
  } else if (const Json* cancelled = present(*content, "CancelledToolUses")) {
    // Cancelled tool uses may carry both a new prompt and results: the prompt's block comes first,
    // and either one is enough for a message.
    if (const std::string* text = non_empty_string(*cancelled, "prompt")) blocks.push_back(text_block(*text));
    push_tool_results(blocks, *cancelled);
  } else {
    return std::nullopt;
  }
  if (blocks.empty()) return std::nullopt;
  return message(provider, indexed_id(session_id, "user", index), session_id, at ? *at : std::string(), "user",
                 std::move(blocks));
}

void push_tool_results(std::vector<Json>& blocks, const Json& holder) {
  const Json* results = json_member(holder, "tool_use_results");
  if (!results || !results->is_array()) return;
  // Each element gives a block even when its id or text is missing, with empty strings in their
  // place. some_elements relies on this when it only asks whether the array has an element.
  for (const Json& result : *results) {
    const std::string* id = json_string_member(result, "tool_use_id");
    std::string text;
    // The emptiness test must come before front(), which is undefined on an empty array.
    if (const Json* content = json_member(result, "content"); content && content->is_array() && !content->empty())
      if (const std::string* t = json_string_member(content->front(), "Text")) text = *t;
    blocks.push_back(tool_result_block(id ? *id : std::string(), std::move(text)));
  }
}

std::optional<QuorelMessage> convert_assistant_turn(std::string_view provider, const Json& assistant,
                                                    std::string_view session_id, std::size_t index) {
  std::vector<Json> blocks;
  const Json* variant = present(assistant, "Response");
  if (variant) {
    if (const std::string* text = non_empty_string(*variant, "content")) blocks.push_back(text_block(*text));
  } else if ((variant = present(assistant, "ToolUse"))) {
    if (const std::string* text = non_empty_string(*variant, "content")) blocks.push_back(text_block(*text));
    if (const Json* uses = json_member(*variant, "tool_uses"); uses && uses->is_array()) {
      for (const Json& use : *uses) {
        const std::string* id = json_string_member(use, "id");
        const std::string* name = json_string_member(use, "name");
        const Json* args = json_member(use, "args");
        // A tool use without a name is shown as "unknown", which the table does not hold and so
        // passes through unchanged; one without `args` gets an empty object as its input.
        blocks.push_back(tool_use_block(id ? *id : std::string(), map_tool_name(name ? *name : "unknown"),
                                        args ? *args : Json::object()));
      }
    }
  }
  if (!variant || blocks.empty()) return std::nullopt;
  const std::string* message_id = non_empty_string(*variant, "message_id");
  // The assistant message gets an empty timestamp, as this conversion reads no time from the turn.
  return message(provider, message_id ? *message_id : indexed_id(session_id, "asst", index), session_id,
                 std::string(), "assistant", std::move(blocks));
}

std::string map_tool_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kNames{{
      {"grep", "Grep"},
      {"read_file", "Read"},
      {"file_read", "Read"},
      {"web_fetch", "WebFetch"},
      {"write_file", "Write"},
      {"file_write", "Write"},
      {"web_search", "WebSearch"},
      {"create_file", "Write"},
      {"execute_bash", "Bash"},
      {"search_files", "Grep"},
      {"list_directory", "Glob"},
  }};
  // Several stored names may share one shown name: "read_file" and "file_read" both give "Read". A
  // name already in the shown form, such as "Read", matches no row and comes back as it is.
  for (const auto& [stored, shown] : kNames)
    if (name == stored) return std::string(shown);
  return std::string(name);
}

// Runs the real conversion and drops each message, so the count follows parse_messages by
// construction. Provider and session id may be empty here, since they do not decide whether a
// message is made.
std::size_t count_messages(std::string_view document) {
  std::size_t n = 0;
  const auto parsed = parse(document);
  if (const Json* history = history_of(parsed))
    for_each_message("", *history, "", [&](QuorelMessage&&) { ++n; });
  return n;
}

std::pair<std::optional<std::string>, std::optional<std::string>> user_time_range(std::string_view document) {
  const auto parsed = parse(document);
  const Json* history = history_of(parsed);
  if (!history) return {};
  std::size_t first = 0;
  while (first < history->size() && !user_time((*history)[first])) ++first;
  // Also ends the empty history, where size() - 1 below would wrap round to a huge index.
  if (first == history->size()) return {};
  // The walk back stops at `first` at the latest, an entry known to have a time, so both pointers
  // below are set. With times in entries 1 and 3 of five, first is 1 and last goes from 4 to 3;
  // with one time only, both are the same.
  std::size_t last = history->size() - 1;
  while (last > first && !user_time((*history)[last])) --last;
  return {*user_time((*history)[first]), *user_time((*history)[last])};
}

std::optional<std::string> first_prompt(std::string_view document, std::size_t max_chars) {
  const auto parsed = parse(document);
  const Json* history = history_of(parsed);
  if (!history) return std::nullopt;
  for (const Json& entry : *history) {
    const Json* user = present(entry, "user");
    const Json* content = user ? present(*user, "content") : nullptr;
    const Json* prompt = content ? present(*content, "Prompt") : nullptr;
    // A `prompt` that is no string is passed over and the search goes on, while an empty string
    // ends it and is returned.
    if (const std::string* text = prompt ? json_string_member(*prompt, "prompt") : nullptr)
      return cut_chars(*text, max_chars, std::string_view{});
  }
  return std::nullopt;
}

namespace {

bool non_empty_text(Element obj, std::string_view key) {
  auto text = element_string_member(obj, key);
  return text && !text->empty();
}

// A member that is an array with an element: each gives a block.
bool some_elements(Element obj, std::string_view key) {
  // size() is asked only after get() has succeeded, as `items` refers to no array before that.
  auto member = element_member(obj, key);
  simdjson::dom::array items;
  return member && member->get(items) == simdjson::SUCCESS && items.size() > 0;
}

// Whether convert_user_turn gives a message: whether it makes a block.
bool user_turn_counts(Element user) {
  // The variants are tried in the converter's order and the first one present returns at once.
  // Falling through to the next on an empty prompt would count a message that parse_messages does
  // not give.
  auto content = element_member(user, "content");
  if (!content) return false;
  if (auto prompt = element_member(*content, "Prompt")) return non_empty_text(*prompt, "prompt");
  if (auto results = element_member(*content, "ToolUseResults")) return some_elements(*results, "tool_use_results");
  if (auto cancelled = element_member(*content, "CancelledToolUses"))
    return non_empty_text(*cancelled, "prompt") || some_elements(*cancelled, "tool_use_results");
  return false;
}

// The same for convert_assistant_turn.
bool assistant_turn_counts(Element assistant) {
  // A `Response` without text returns false here even when a `ToolUse` stands beside it, as in the
  // converter.
  if (auto response = element_member(assistant, "Response")) return non_empty_text(*response, "content");
  if (auto uses = element_member(assistant, "ToolUse"))
    return non_empty_text(*uses, "content") || some_elements(*uses, "tool_uses");
  return false;
}

}  // namespace

DocumentFacts document_facts(const std::string& document, std::size_t prompt_chars) {
  DocumentFacts facts;
  // The result is not needed: for a text that is no JSON the callback does not run, and the facts
  // keep their defaults of 0 and none. Elements end with the callback, so every text kept is
  // copied into a string.
  with_json_element(document, [&](Element root) {
    auto history = element_member(root, "history");
    simdjson::dom::array entries;
    if (!history || history->get(entries) != simdjson::SUCCESS) return;
    for (Element entry : entries) {
      auto user = element_member(entry, "user");
      if (user) {
        if (user_turn_counts(*user)) ++facts.message_count;
        auto at = element_string_member(*user, "timestamp");
        if (at && !at->empty()) {
          // The first time is set once and the last is overwritten by each later one, so a single
          // time ends up as both. Times are taken in history order and are not compared.
          if (!facts.first_user_time) facts.first_user_time = std::string(*at);
          facts.last_user_time = std::string(*at);
        }
        // Tests whether a prompt was found, not whether it has text, so an empty first prompt is
        // kept and later ones do not replace it.
        if (!facts.first_prompt) {
          auto content = element_member(*user, "content");
          auto prompt = content ? element_member(*content, "Prompt") : std::nullopt;
          if (auto text = prompt ? element_string_member(*prompt, "prompt") : std::nullopt)
            facts.first_prompt = cut_chars(*text, prompt_chars, std::string_view{});
        }
      }
      if (auto assistant = element_member(entry, "assistant"); assistant && assistant_turn_counts(*assistant))
        ++facts.message_count;
    }
  });
  return facts;
}

}  // namespace lorevane::providers::kit::q_conversation
