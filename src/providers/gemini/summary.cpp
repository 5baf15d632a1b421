// A chat's summary read with the fast parser's document, keys picked out as
// they come, without the dynamic value of every record: the scan and the
// session lists read every chat of a store, and building whole records
// costs them several times the parse. A text the fast parse does not take
// as it stands (a number it cannot hold, deep nesting, a broken or odd
// line) is read the full way instead, so the answer is always the one that
// read_chat_file and summarize_chat give.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "providers/gemini/gemini.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/record_elements.hpp"

namespace lorevane::providers::gemini {
namespace {

using kit::Element;

// The header keys the summary reads, as the last writing left each: a text,
// or none for a key absent or of another kind (they read alike).
enum Field { kSessionId, kKind, kStartTime, kLastUpdated, kSummary, kFields };
constexpr std::array<std::string_view, kFields> kFieldKeys = {"sessionId", "kind", "startTime", "lastUpdated",
                                                              "summary"};

int field_of(std::string_view key) {
  for (int f = 0; f < kFields; ++f)
    if (kFieldKeys[static_cast<std::size_t>(f)] == key) return f;
  return -1;
}

struct Facts {
  std::array<std::optional<std::string>, kFields> fields;
  std::uint64_t message_count = 0;
  std::vector<bool> tool_calls;  // JSONL: each message's latest writing
  bool any_tool_calls = false;   // JSON
  std::unordered_map<std::string, std::size_t> places;

  void write(std::string_view key, Element value) {
    const int f = field_of(key);
    if (f < 0) return;
    std::string_view text;
    auto& slot = fields[static_cast<std::size_t>(f)];
    if (value.get(text) == simdjson::SUCCESS) slot.emplace(text);
    else slot.reset();
  }
  void message(std::string_view id, bool has_tool_calls) {
    const auto [place, first] = places.try_emplace(std::string(id), tool_calls.size());
    if (first) tool_calls.push_back(has_tool_calls);
    else tool_calls[place->second] = has_tool_calls;
  }

  ChatSummary summary() const {
    ChatSummary s;
    s.session_id = fields[kSessionId].value_or("");
    s.kind = fields[kKind].value_or("main");
    s.start_time = fields[kStartTime].value_or("");
    s.last_updated = fields[kLastUpdated].value_or("");
    s.summary = fields[kSummary];
    s.message_count = message_count + tool_calls.size();
    s.has_tool_calls = any_tool_calls;
    for (bool t : tool_calls) s.has_tool_calls = s.has_tool_calls || t;
    return s;
  }
};

bool is_filled_array(Element v) {
  simdjson::dom::array a;
  return v.get(a) == simdjson::SUCCESS && a.begin() != a.end();
}

// The last value of `key` in an object, as the dynamic value keeps it.
struct Last {
  std::string_view key;
  std::optional<Element> value;
};

void members(simdjson::dom::object obj, std::span<Last> wanted) {
  for (auto m : obj)
    for (Last& w : wanted)
      if (w.key == m.key) w.value = m.value;
}

bool has_tool_calls(Element record) {
  simdjson::dom::object obj;
  if (record.get(obj) != simdjson::SUCCESS) return false;
  Last calls[] = {{"toolCalls", std::nullopt}};
  members(obj, calls);
  return calls[0].value && is_filled_array(*calls[0].value);
}

void write_members(Facts& facts, simdjson::dom::object obj) {
  for (auto m : obj) facts.write(m.key, m.value);
}

bool is_string(const std::optional<Element>& v) { return v && v->is_string(); }

// One JSONL line object, as apply_line takes it.
void apply_line(Facts& facts, simdjson::dom::object line) {
  Last keys[] = {{"$set", std::nullopt},      {"$rewindTo", std::nullopt}, {"sessionId", std::nullopt},
                 {"projectHash", std::nullopt}, {"id", std::nullopt},       {"toolCalls", std::nullopt}};
  members(line, keys);
  auto& [set, rewind, session, hash, id, calls] = keys;
  simdjson::dom::object set_object;
  if (set.value && set.value->get(set_object) == simdjson::SUCCESS) return write_members(facts, set_object);
  if (rewind.value) return;
  if (is_string(session.value) && is_string(hash.value)) return write_members(facts, line);
  std::string_view message_id;
  if (id.value && id.value->get(message_id) == simdjson::SUCCESS)
    facts.message(message_id, calls.value && is_filled_array(*calls.value));
}

std::optional<ChatSummary> jsonl_summary(std::string_view text) {
  Facts facts;
  bool any_object = false;
  kit::for_each_record_element(text, {.require_utf8 = false, .trim_unicode_space = true}, [&](Element v) {
    simdjson::dom::object obj;
    if (v.get(obj) != simdjson::SUCCESS) return true;
    any_object = true;
    apply_line(facts, obj);
    return true;
  });
  if (!any_object) return std::nullopt;
  return facts.summary();
}

// The JSON format: the whole text is an object whose `messages` is an array.
std::optional<ChatSummary> document_summary(simdjson::dom::object root) {
  Facts facts;
  std::optional<Element> messages;
  for (auto m : root) {
    facts.write(m.key, m.value);
    if (m.key == "messages") messages = m.value;
  }
  simdjson::dom::array records;
  if (!messages || messages->get(records) != simdjson::SUCCESS) return std::nullopt;
  for (Element record : records) {
    ++facts.message_count;
    facts.any_tool_calls = facts.any_tool_calls || has_tool_calls(record);
  }
  return facts.summary();
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<ChatSummary> summarize_chat_text(std::string_view text) {
  // A first line that is a value of its own with more after it: the whole
  // text is no one value for any parser, so it is read as lines at once.
  std::size_t start = 0;
  while (start < text.size() && is_json_space(text[start])) ++start;
  const std::size_t end = std::min(text.find('\n', start), text.size());
  const std::string_view rest = text.substr(std::min(end + 1, text.size()));
  const bool more = std::any_of(rest.begin(), rest.end(), [](char c) { return !is_json_space(c); });
  if (more && kit::with_fast_json_element(text.substr(start, end - start), [](Element) {}))
    return jsonl_summary(text);
  std::optional<ChatSummary> summary;
  kit::with_json_element(text, [&](Element root) {
    simdjson::dom::object object;
    if (root.get(object) == simdjson::SUCCESS) summary = document_summary(object);
  });
  return summary ? summary : jsonl_summary(text);
}

}  // namespace lorevane::providers::gemini
