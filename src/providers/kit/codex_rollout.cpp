#include "providers/kit/codex_rollout.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "providers/kit/images.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/text_screen.hpp"
#include "utils/json_fast.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kit::codex_rollout {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

using utils::json_fast::Element;
// A key counts only with the kind a step reads it as.
using kit::json_member;

std::optional<std::string> string_member(const Json& obj, std::string_view key) {
  const Json* v = json_member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

template <class Texts>
std::string join(const Texts& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The conversion reads its values through one of two views, so that it is
// written once: the dynamic value (what the item calls of the header are
// given) and the fast parser's element (a rollout's lines, read without a
// tree of each). A member is the one json_member finds; on the element the
// last of repeated keys, the one the dynamic value keeps.
class TreeValue {
 public:
  // The values it passes on are copied as they stand: the conversion sorts
  // their keys.
  static constexpr bool kSorted = false;
  explicit TreeValue(const Json& v) : v_(&v) {}
  static std::optional<TreeValue> of(const Json* v) { return v ? std::optional<TreeValue>(TreeValue(*v)) : std::nullopt; }
  std::optional<TreeValue> member(std::string_view key) const { return of(json_member(*v_, key)); }
  std::optional<std::string_view> text() const {
    if (!v_->is_string()) return std::nullopt;
    return std::string_view(v_->get_ref<const std::string&>());
  }
  bool is_array() const { return v_->is_array(); }
  bool is_object() const { return v_->is_object(); }
  template <class Fn>
  void each(Fn&& fn) const {
    if (v_->is_array())
      for (const Json& e : *v_) fn(TreeValue(e));
  }
  // A non-negative JSON integer, its low 32 bits.
  std::optional<std::uint32_t> count() const {
    if (v_->is_number_unsigned()) return static_cast<std::uint32_t>(v_->get<std::uint64_t>());
    if (v_->is_number_integer() && v_->get<std::int64_t>() >= 0)
      return static_cast<std::uint32_t>(v_->get<std::int64_t>());
    return std::nullopt;
  }
  Json json() const { return *v_; }

 private:
  const Json* v_;
};

class ElementValue {
 public:
  // What it passes on has its keys in byte order at every level already.
  static constexpr bool kSorted = true;
  explicit ElementValue(Element e) : e_(e) {}
  std::optional<ElementValue> member(std::string_view key) const {
    auto m = element_member(e_, key);
    return m ? std::optional<ElementValue>(ElementValue(*m)) : std::nullopt;
  }
  std::optional<std::string_view> text() const {
    std::string_view t;
    if (e_.get(t) != simdjson::SUCCESS) return std::nullopt;
    return t;
  }
  bool is_array() const { return e_.is_array(); }
  bool is_object() const { return e_.is_object(); }
  template <class Fn>
  void each(Fn&& fn) const {
    simdjson::dom::array items;
    if (e_.get(items) == simdjson::SUCCESS)
      for (Element e : items) fn(ElementValue(e));
  }
  std::optional<std::uint32_t> count() const {
    std::uint64_t u = 0;
    std::int64_t i = 0;
    if (e_.type() == simdjson::dom::element_type::UINT64 && e_.get(u) == simdjson::SUCCESS)
      return static_cast<std::uint32_t>(u);
    if (e_.type() == simdjson::dom::element_type::INT64 && e_.get(i) == simdjson::SUCCESS && i >= 0)
      return static_cast<std::uint32_t>(i);
    return std::nullopt;
  }
  Json json() const { return utils::json_fast::to_json(e_); }

 private:
  Element e_;
};

template <class V>
std::optional<std::string_view> text_member(const V& obj, std::string_view key) {
  auto v = obj.member(key);
  return v ? v->text() : std::nullopt;
}

template <class V>
std::optional<std::string> string_member(const V& obj, std::string_view key) {
  auto t = text_member(obj, key);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

template <class V>
std::optional<V> array_member(const V& obj, std::string_view key) {
  auto v = obj.member(key);
  return v && v->is_array() ? v : std::nullopt;
}

// The strings of an array joined with `sep`; its other items skipped.
template <class V>
std::string joined_strings(const V& array, std::string_view sep) {
  std::string out;
  bool first = true;
  array.each([&](const V& e) {
    auto t = e.text();
    if (!t) return;
    if (!first) out += sep;
    out += *t;
    first = false;
  });
  return out;
}

// Keys of the top level in byte order, the levels below holding theirs
// already (as values read from the element do).
Json top_keys_sorted(Json v) {
  if (!v.is_object()) return v;
  std::vector<std::pair<std::string, Json*>> members;
  members.reserve(v.size());
  for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), &it.value());
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(members.begin(), members.end(), by_key)) return v;
  std::stable_sort(members.begin(), members.end(), by_key);
  Json out = Json::object();
  for (auto& [key, value] : members) out.emplace(key, std::move(*value));
  return out;
}

// A value the record keeps, its keys in byte order at every level.
template <class V>
Json keys_sorted(Json v) {
  if constexpr (V::kSorted) return top_keys_sorted(std::move(v));
  else return sort_keys(v);
}

void add_members(Json&) {}
template <class Value, class... Rest>
void add_members(Json& out, const char* key, Value&& value, Rest&&... rest) {
  out.emplace(key, Json(std::forward<Value>(value)));
  add_members(out, std::forward<Rest>(rest)...);
}

// An object of the members given (key, value, key, value…) in that order,
// the values moved in: a braced list copies each member, built first as an
// array of two.
template <class... KeysAndValues>
Json object_of(KeysAndValues&&... members) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(sizeof...(members) / 2);
  add_members(out, std::forward<KeysAndValues>(members)...);
  return out;
}

Json array_of(Json item) {
  Json out = Json::array();
  out.push_back(std::move(item));
  return out;
}

Json text_block(std::string text) { return object_of("text", std::move(text), "type", "text"); }
Json thinking_block(std::string text) { return object_of("thinking", std::move(text), "type", "thinking"); }
template <class V>
Json tool_use_block(std::string id, std::string name, Json input) {
  return object_of("id", std::move(id), "input", keys_sorted<V>(std::move(input)), "name", std::move(name), "type",
                   "tool_use");
}

template <class V>
std::optional<Json> part_text(const V& part) {
  auto type = text_member(part, "type");
  if (!type) return std::nullopt;
  if (*type == "text" || *type == "input_text" || *type == "output_text")
    return text_block(string_member(part, "text").value_or(""));
  if (*type == "refusal") return text_block("[Refusal] " + string_member(part, "refusal").value_or("Refused"));
  if (*type == "input_image") {
    auto url = text_member(part, "image_url");
    if (!url || url->empty()) return std::nullopt;
    return Json{{"source", {{"type", "url"}, {"url", *url}}}, {"type", "image"}};
  }
  return std::nullopt;
}

template <class V>
std::optional<Json> message_content(const std::optional<V>& content) {
  if (!content || !content->is_array()) return std::nullopt;
  Json out = Json::array();
  content->each([&](const V& part) {
    if (auto block = part_text(part)) out.push_back(std::move(*block));
  });
  if (out.empty()) return std::nullopt;
  return out;
}

template <class V>
Json tool_arguments(const std::optional<V>& arguments) {
  if (!arguments) return Json::object();
  if (auto text = arguments->text()) {
    auto parsed = kit::parse_json_text(*text);
    return parsed ? std::move(parsed).value() : Json::object();
  }
  if (arguments->is_array() || arguments->is_object()) return arguments->json();
  return Json::object();
}

// A string output: the "output" member of the object it holds as JSON, else
// what follows the "Output:" line, else the text itself.
Json output_text(std::string_view text) {
  // Only the member taken is built as a value.
  std::optional<Json> output;
  kit::with_json_element(text, [&](Element value) {
    if (auto member = element_member(value, "output")) output = utils::json_fast::to_json(*member);
  });
  if (output) return std::move(*output);
  constexpr std::string_view kMarker = "\nOutput:\n";
  if (auto at = text.find(kMarker); at != std::string_view::npos) return std::string(text.substr(at + kMarker.size()));
  return std::string(text);
}

struct Converted {
  std::string type;
  std::optional<std::string> role;
  std::optional<Json> content;
  std::optional<std::string> model;
};

Converted assistant_with(Json block, const std::optional<std::string>& model) {
  return {"assistant", "assistant", array_of(std::move(block)), model};
}

template <class V>
std::optional<Converted> convert_payload(std::string_view type, const V& payload, const std::string& uuid,
                                         const std::optional<std::string>& model) {
  if (type == "message") {
    std::string role = string_member(payload, "role").value_or("user");
    bool is_user = role == "user";
    std::optional<std::string> with_model = role == "assistant" ? model : std::nullopt;
    return Converted{is_user ? "user" : "assistant", role, message_content(payload.member("content")), with_model};
  }
  if (type == "reasoning") {
    std::vector<std::string_view> texts;
    if (auto summary = array_member(payload, "summary"))
      summary->each([&](const V& e) {
        if (auto t = text_member(e, "text")) texts.push_back(*t);
      });
    std::string text = join(texts, "\n");
    if (text.empty()) {
      texts.clear();
      if (auto content = array_member(payload, "content"))
        content->each([&](const V& e) {
          if (text_member(e, "type") == "reasoning_text")
            if (auto t = text_member(e, "text")) texts.push_back(*t);
        });
      text = join(texts, "\n");
    }
    if (text.empty()) return std::nullopt;
    return assistant_with(thinking_block(std::move(text)), model);
  }
  if (type == "function_call") {
    std::string name = map_tool_name(text_member(payload, "name").value_or("unknown"));
    Json input = tool_arguments(payload.member("arguments"));
    normalize_bash_input(name, input);
    return assistant_with(tool_use_block<V>(string_member(payload, "call_id").value_or(""), name, std::move(input)),
                          model);
  }
  if (type == "custom_tool_call") {
    std::string name = string_member(payload, "name").value_or("custom_tool");
    auto given = payload.member("input");
    Json input = given ? given->json() : Json(nullptr);
    wrap_custom_tool_input(name, input);
    return assistant_with(tool_use_block<V>(string_member(payload, "call_id").value_or(uuid), name, std::move(input)),
                          model);
  }
  if (type == "local_shell_call") {
    std::string command;
    if (auto action = payload.member("action")) {
      if (auto cmd = action->member("command")) {
        if (auto t = cmd->text()) command = *t;
        else if (cmd->is_array()) command = joined_strings(*cmd, " ");
      }
    }
    return assistant_with(
        tool_use_block<V>(string_member(payload, "call_id").value_or(""), "Bash", Json{{"command", command}}), model);
  }
  if (type == "web_search_call") {
    std::string id = string_member(payload, "call_id").value_or(string_member(payload, "id").value_or(uuid));
    Json input = Json::object();
    auto action = payload.member("action");
    if (action && action->is_object()) {
      for (std::string_view key : {"query", "url", "pattern"})
        if (auto q = string_member(*action, key)) {
          input["query"] = std::move(*q);
          break;
        }
      if (auto queries = action->member("queries")) input["queries"] = queries->json();
      if (auto t = string_member(*action, "type")) input["action_type"] = std::move(*t);
    }
    return assistant_with(tool_use_block<V>(std::move(id), "WebSearch", std::move(input)), model);
  }
  if (type == "function_call_output" || type == "custom_tool_call_output") {
    auto output = payload.member("output");
    Json normalized = !output ? Json(nullptr) : output->text() ? output_text(*output->text()) : output->json();
    Json block = object_of("content", keys_sorted<V>(std::move(normalized)), "tool_use_id",
                           string_member(payload, "call_id").value_or(""), "type", "tool_result");
    return Converted{"user", "user", array_of(std::move(block)), std::nullopt};
  }
  return std::nullopt;
}

template <class V>
std::optional<QuorelMessage> items_message(const V& payload, const std::string& session_id,
                                           const std::optional<std::string>& model, std::string_view line_timestamp,
                                           std::uint64_t& counter) {
  auto type = text_member(payload, "type");
  if (!type) return std::nullopt;
  ++counter;
  std::string uuid = string_member(payload, "id").value_or("codex-" + std::to_string(counter));
  std::string timestamp = string_member(payload, "created_at").value_or(std::string(line_timestamp));
  auto converted = convert_payload(*type, payload, uuid, model);
  if (!converted) return std::nullopt;
  return make_codex_message(std::move(uuid), session_id, std::move(timestamp), std::move(converted->type),
                            std::move(converted->role), std::move(converted->content), std::move(converted->model));
}

// A "message" item whose role is "user", missing, or no text.
template <class V>
bool is_user_item(const V& payload) {
  if (text_member(payload, "type") != "message") return false;
  auto role = text_member(payload, "role");
  return !role || *role == "user";
}

struct Counts {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  std::uint32_t cached = 0;
};

template <class V>
std::optional<std::uint32_t> count_of(const V& obj, std::string_view key) {
  auto v = obj.member(key);
  return v ? v->count() : std::nullopt;
}

template <class V>
std::optional<Counts> usable_counts(const V& payload) {
  auto info = payload.member("info");
  if (!info) return std::nullopt;
  for (std::string_view key : {"total_token_usage", "last_token_usage"}) {
    auto usage = info->member(key);
    if (!usage) continue;
    auto in = count_of(*usage, "input_tokens");
    auto out = count_of(*usage, "output_tokens");
    if (in && out) return Counts{*in, *out, count_of(*usage, "cached_input_tokens").value_or(0)};
  }
  return std::nullopt;
}

// The service tier service_tier_of finds, when it is a string.
template <class V>
std::optional<std::string> service_tier_text(const V& payload) {
  auto v = payload.member("service_tier");
  if (!v) v = payload.member("serviceTier");
  if (!v)
    if (auto usage = payload.member("usage")) v = usage->member("service_tier");
  auto text = v ? v->text() : std::nullopt;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::uint32_t floored_delta(std::uint32_t now, std::uint32_t before) { return now > before ? now - before : 0; }
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }
std::optional<std::uint32_t> saturating_add(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  if (!a || !b) return a ? a : b;
  return saturating_add(*a, *b);
}

bool is_foldable_tool_result(const QuorelMessage& m) {
  if (m.type != "user" || !m.content || !m.content->is_array() || m.content->empty()) return false;
  const Json& first = m.content->front();
  return string_member(first, "type") == "tool_result" && string_member(first, "tool_use_id");
}

bool holds_tool_use(const QuorelMessage& m, std::string_view id) {
  if (m.type != "assistant" || !m.content || !m.content->is_array()) return false;
  for (const auto& block : *m.content) {
    const std::string* type = kit::json_string_member(block, "type");
    const std::string* block_id = kit::json_string_member(block, "id");
    if (type && *type == "tool_use" && block_id && *block_id == id) return true;
  }
  return false;
}

// One message of the list: built, or light (only what later lines ask of
// it) when a pass wants few messages and its line is not among them.
struct Slot {
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t built = kNone;  // its index among ParseState::built
  std::size_t call = kNone;   // a light tool call: its index among ParseState::calls
  bool assistant = false;
  bool has_usage = false;
  // Its usage so far is only a count held for it: its own count adds to it.
  bool usage_held = false;
};

// A light tool call, built once a result that is wanted folds into it: from
// its line, the state before that line, the results folded so far and the
// usage it took.
struct LightCall {
  std::string tool_use_id;
  std::size_t line = 0;
  std::uint64_t counter = 0;
  std::optional<std::string> model;
  std::string session_id;
  std::vector<std::size_t> results;
  std::optional<records::TokenUsage> usage;
};

// Members of a DOM object the way the dynamic value has them: the last of
// repeated keys.
bool last_member(utils::json_fast::Element obj, std::string_view key, utils::json_fast::Element& out) {
  simdjson::dom::object members;
  if (obj.get(members) != simdjson::SUCCESS) return false;
  bool found = false;
  for (auto member : members)
    if (member.key == key) {
      out = member.value;
      found = true;
    }
  return found;
}

bool string_of(utils::json_fast::Element obj, std::string_view key, std::string_view& out) {
  utils::json_fast::Element v;
  return last_member(obj, key, v) && v.get_string().get(out) == simdjson::SUCCESS;
}

// Whether the texts joined by convert_payload's reasoning branch are not empty.
bool reasoning_has_text(utils::json_fast::Element payload) {
  auto joined_not_empty = [&](std::string_view key, bool only_reasoning_text) {
    utils::json_fast::Element list;
    simdjson::dom::array items;
    if (!last_member(payload, key, list) || list.get(items) != simdjson::SUCCESS) return false;
    std::size_t count = 0;
    bool some_text = false;
    for (auto e : items) {
      std::string_view type, text;
      if (only_reasoning_text && !(string_of(e, "type", type) && type == "reasoning_text")) continue;
      if (!string_of(e, "text", text)) continue;
      ++count;
      some_text = some_text || !text.empty();
    }
    return count > 1 || some_text;
  };
  return joined_not_empty("summary", false) || joined_not_empty("content", true);
}

struct ParseState {
  std::string session_id;
  std::optional<std::string> model;
  std::uint64_t counter = 0;
  Counts previous;
  // Older rollouts write a turn's first token count ahead of its reasoning
  // and reply: a count that comes before any assistant message of its turn
  // is held for the turn's first one, and dropped when the turn ends
  // without one.
  std::optional<Counts> held;
  std::optional<std::string> held_tier;
  bool turn_answered = false;
  bool meta_seen = false;
  std::vector<QuorelMessage> built;
  std::vector<Slot> slots;
  std::vector<LightCall> calls;
  // The text and its lines, for building a light tool call later.
  std::string_view text;
  const std::vector<utils::LineRange>* lines = nullptr;
  // The line being read.
  std::size_t line_index = 0;
  // A response item was the user's: the rollout holds its prompts there and
  // its "user_message" events only repeat them.
  bool item_prompts = false;
  // Until then the events' prompts are taken. The state before the first
  // one taken, and its line: a user's response item met later sends the
  // pass back there, to read on as if no event had been taken.
  std::shared_ptr<const ParseState> before_event_prompts;
  std::size_t event_prompts_from = 0;

  void note_event_prompt() {
    if (before_event_prompts) return;
    auto before = std::make_shared<ParseState>(*this);
    before->item_prompts = true;
    before_event_prompts = std::move(before);
    event_prompts_from = line_index;
  }

  QuorelMessage& push(QuorelMessage&& m) {
    Slot slot;
    slot.built = built.size();
    built.push_back(std::move(m));
    append(slot);
    return built.back();
  }

  // Every message joins the list here: the turn's first assistant message
  // takes the count held for it.
  void append(Slot slot) {
    slots.push_back(slot);
    Slot& last = slots.back();
    if (!(last.built != Slot::kNone ? built[last.built].type == "assistant" : last.assistant)) return;
    turn_answered = true;
    if (!held) return;
    give_usage(last, *held, std::move(held_tier));
    last.usage_held = true;
    held.reset();
    held_tier.reset();
  }

  void start_turn() {
    held.reset();
    held_tier.reset();
    turn_answered = false;
  }

  bool holds(const Slot& slot, std::string_view id) const {
    if (slot.built != Slot::kNone) return holds_tool_use(built[slot.built], id);
    return slot.call != Slot::kNone && calls[slot.call].tool_use_id == id;
  }

  Slot* fold_target(std::string_view id) {
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
      if (holds(*it, id)) return &*it;
    return nullptr;
  }

  // Line `index` as the element parse_json_text's value would give:
  // parsed where it lies when the text goes on past it for the parser's
  // padding (only the last lines are copied).
  template <class Fn>
  bool with_line(std::size_t index, Fn&& fn) const {
    const std::string_view line = utils::line_text(text, (*lines)[index]);
    if (text.size() - (*lines)[index].end >= simdjson::SIMDJSON_PADDING)
      return kit::with_json_element_in_place(line, fn);
    return kit::with_json_element(line, fn);
  }

  std::optional<QuorelMessage> convert_line(std::size_t index, const std::string& sid,
                                            const std::optional<std::string>& with_model, std::uint64_t& count) const {
    std::optional<QuorelMessage> out;
    with_line(index, [&](Element root) {
      const ElementValue value(root);
      if (auto payload = value.member("payload"))
        out = items_message(*payload, sid, with_model, text_member(value, "timestamp").value_or(""), count);
    });
    return out;
  }

  QuorelMessage& build(Slot& slot) {
    if (slot.built != Slot::kNone) return built[slot.built];
    LightCall& call = calls[slot.call];
    std::uint64_t count = call.counter;
    auto m = convert_line(call.line, call.session_id, call.model, count);
    // Its line converted before; only bytes changed under the mapping fail here.
    if (!m) throw std::runtime_error("a rollout line no longer converts");
    for (std::size_t line : call.results) {
      std::uint64_t unused = 0;
      auto result = convert_line(line, session_id, model, unused);
      if (!result || !result->content || result->content->empty())
        throw std::runtime_error("a rollout line no longer converts");
      append_tool_result(*m, std::move(result->content->front()));
    }
    m->usage = std::move(call.usage);
    call = LightCall{};
    slot.call = Slot::kNone;
    slot.built = built.size();
    built.push_back(std::move(*m));
    return built.back();
  }

  void push_light(bool assistant) {
    Slot slot;
    slot.assistant = assistant;
    append(slot);
  }

  void add_converted(QuorelMessage&& m) {
    if (is_foldable_tool_result(m)) {
      Json& block = m.content->front();
      std::string id = block["tool_use_id"].get<std::string>();
      if (Slot* target = fold_target(id)) {
        append_tool_result(build(*target), std::move(block));
        return;
      }
    }
    push(std::move(m));
  }

  QuorelMessage& add_event(std::string_view prefix, std::string_view timestamp, std::string type,
                           std::optional<std::string> role, std::optional<Json> content) {
    ++counter;
    return push(make_codex_message(std::string(prefix) + std::to_string(counter), session_id, std::string(timestamp),
                                   std::move(type), std::move(role), std::move(content), std::nullopt));
  }

  // Whether the last message is an assistant's without usage of its own:
  // the one a token count gives its usage to.
  bool last_takes_usage() const {
    if (slots.empty()) return false;
    const Slot& last = slots.back();
    if (last.built != Slot::kNone)
      return built[last.built].type == "assistant" && (!built[last.built].usage || last.usage_held);
    return last.assistant && (!last.has_usage || last.usage_held);
  }

  template <class V>
  void token_count(const V& payload) {
    auto counts = usable_counts(payload);
    if (!counts) return;
    take_counts(*counts, [&] { return service_tier_text(payload); });
  }

  // The delta of `counts` from the previous ones goes to the last message,
  // or is held while the turn has no assistant message yet; either way the
  // counts are the next delta's base.
  template <class Tier>
  void take_counts(const Counts& counts, Tier tier) {
    Counts delta = counts;
    if (previous.input != 0 || previous.output != 0)
      delta = {floored_delta(counts.input, previous.input), floored_delta(counts.output, previous.output),
               floored_delta(counts.cached, previous.cached)};
    if (last_takes_usage()) {
      give_usage(slots.back(), delta, tier());
    } else if (!turn_answered && (delta.input != 0 || delta.output != 0 || delta.cached != 0)) {
      if (held)
        delta = {saturating_add(held->input, delta.input), saturating_add(held->output, delta.output),
                 saturating_add(held->cached, delta.cached)};
      held = delta;
      held_tier = tier();
    }
    previous = counts;
  }

  // A delta as the slot's usage, added to a held count it took.
  void give_usage(Slot& slot, const Counts& delta, std::optional<std::string> tier) {
    records::TokenUsage usage;
    usage.input_tokens = floored_delta(delta.input, delta.cached);
    usage.output_tokens = delta.output;
    usage.cache_read_input_tokens = delta.cached;
    usage.service_tier = std::move(tier);
    // A light message keeps it only when it may be built later.
    std::optional<records::TokenUsage>* kept = slot.built != Slot::kNone ? &built[slot.built].usage
                                               : slot.call != Slot::kNone ? &calls[slot.call].usage
                                                                          : nullptr;
    if (kept && slot.usage_held && *kept) {
      records::TokenUsage& sum = **kept;
      sum.input_tokens = saturating_add(sum.input_tokens, usage.input_tokens);
      sum.output_tokens = saturating_add(sum.output_tokens, usage.output_tokens);
      sum.cache_read_input_tokens = saturating_add(sum.cache_read_input_tokens, usage.cache_read_input_tokens);
      sum.service_tier = std::move(usage.service_tier);
    } else if (kept) {
      *kept = std::move(usage);
    }
    slot.has_usage = true;
    slot.usage_held = false;
  }

  template <class V>
  void event(const V& payload, std::string_view timestamp) {
    auto type = text_member(payload, "type");
    if (!type) return;
    std::string turn_id = string_member(payload, "turn_id").value_or("");
    if (*type == "token_count") {
      token_count(payload);
      return;
    }
    if (*type == "turn_aborted" || *type == "task_started" || *type == "task_complete") start_turn();
    if (*type == "turn_aborted") {
      std::string text = "[Turn Aborted] reason: " + string_member(payload, "reason").value_or("unknown") +
                         ", turn: " + turn_id;
      auto& m = add_event("codex-abort-", timestamp, "system", std::nullopt, Json::array({text_block(text)}));
      m.subtype = "turn_aborted";
      m.level = "warning";
    } else if (*type == "task_started" || *type == "task_complete") {
      bool started = *type == "task_started";
      auto& m = add_event("codex-event-", timestamp, "progress", std::nullopt, std::nullopt);
      m.data = Json{{"message", started ? "Task started" : "Task completed"},
                    {"status", started ? "started" : "completed"},
                    {"taskId", turn_id},
                    {"type", "waiting_for_task"}};
      m.tool_use_id = string_member(payload, "turn_id");
    } else if (*type == "agent_reasoning") {
      auto text = text_member(payload, "text");
      if (!text) return;
      std::string_view trimmed = utils::trim_unicode_whitespace(*text);
      if (trimmed.empty()) return;
      add_event("codex-event-", timestamp, "assistant", "assistant",
                Json::array({thinking_block(std::string(trimmed))}));
    } else if (*type == "context_compacted") {
      auto& m = add_event("codex-event-", timestamp, "system", std::nullopt, Json("Context compacted"));
      m.subtype = "microcompact_boundary";
      m.level = "info";
      m.microcompact_metadata = Json{{"trigger", "context_compacted"}};
    } else if (*type == "user_message") {
      event_prompt(payload, timestamp);
    }
  }

  // A prompt the rollout keeps only as an event: its text, then its images
  // that are data addresses of a kind the page shows.
  template <class V>
  void event_prompt(const V& payload, std::string_view timestamp) {
    if (item_prompts) return;
    auto text = text_member(payload, "message");
    if (!text || text->empty()) return;
    note_event_prompt();
    start_turn();
    Json content = Json::array({text_block(std::string(*text))});
    if (auto images = array_member(payload, "images"))
      images->each([&](const V& image) {
        if (auto address = image.text())
          if (auto source = kit::data_url_image_source(*address))
            content.push_back(Json{{"source", std::move(*source)}, {"type", "image"}});
      });
    add_event("codex-user-", timestamp, "user", "user", std::move(content));
  }

  template <class V>
  void compacted(const V& payload, std::string_view timestamp) {
    std::size_t replaced = 0;
    if (auto history = array_member(payload, "replacement_history")) history->each([&](const V&) { ++replaced; });
    auto& m = add_event("codex-compacted-", timestamp, "system", std::nullopt, Json("Conversation compacted"));
    m.subtype = "compact_boundary";
    m.level = "info";
    m.compact_metadata = Json{{"replacementHistoryCount", replaced}, {"trigger", "compacted"}};
  }

  template <class V>
  void line(const V& value) {
    const std::string_view timestamp = text_member(value, "timestamp").value_or("");
    auto type = text_member(value, "type");
    if (!type) return;
    auto payload = value.member("payload");
    if (*type == "session_meta") {
      if (meta_seen) return;
      meta_seen = true;
      if (payload) session_id = string_member(*payload, "id").value_or("unknown");
    } else if (*type == "turn_context") {
      if (payload)
        if (auto m = string_member(*payload, "model")) model = std::move(m);
    } else if (*type == "response_item") {
      if (!payload) return;
      if (is_user_item(*payload)) {
        item_prompts = true;
        start_turn();
      }
      if (auto m = items_message(*payload, session_id, model, timestamp, counter)) add_converted(std::move(*m));
    } else if (*type == "event_msg") {
      if (payload) event(*payload, timestamp);
    } else if (*type == "compacted") {
      if (payload) compacted(*payload, timestamp);
    }
  }

  // A line that is not wanted, read from the DOM for its effect on the
  // list alone, the way line() would change it. False when it has to be
  // converted after all: events that always make a message, token counts
  // that give a built message its usage, and a result whose call is built.
  // Nothing changes before that answer.
  bool skim(utils::json_fast::Element root, std::size_t index) {
    std::string_view type;
    if (!string_of(root, "type", type)) return true;
    utils::json_fast::Element payload;
    const bool has_payload = last_member(root, "payload", payload);
    if (type == "response_item") return !has_payload || skim_item(payload, index);
    if (type == "event_msg") return !has_payload || skim_event(payload);
    std::string_view value;
    if (type == "turn_context") {
      if (has_payload && string_of(payload, "model", value)) model = std::string(value);
    } else if (type == "session_meta") {
      if (meta_seen) return true;
      meta_seen = true;
      if (has_payload) session_id = string_of(payload, "id", value) ? std::string(value) : "unknown";
    }
    return type != "compacted";
  }

  bool skim_event(utils::json_fast::Element payload) {
    std::string_view type, text;
    if (!string_of(payload, "type", type)) return true;
    if (type == "agent_reasoning") {
      if (string_of(payload, "text", text) && !utils::trim_unicode_whitespace(text).empty()) {
        ++counter;
        push_light(true);
      }
      return true;
    }
    if (type == "token_count") return skim_token_count(payload);
    if (type == "user_message") {
      if (!item_prompts && string_of(payload, "message", text) && !text.empty()) {
        note_event_prompt();
        start_turn();
        ++counter;
        push_light(false);
      }
      return true;
    }
    return type != "turn_aborted" && type != "task_started" && type != "task_complete" && type != "context_compacted";
  }

  // Counts read as the base of the next delta, and as the usage of a light
  // message that takes one (kept with a tool call that may be built later).
  bool skim_token_count(utils::json_fast::Element payload) {
    const ElementValue value(payload);
    const auto counts = usable_counts(value);
    if (!counts) return true;
    if (last_takes_usage() && slots.back().built != Slot::kNone) return false;
    take_counts(*counts, [&] { return service_tier_text(value); });
    return true;
  }

  bool skim_item(utils::json_fast::Element payload, std::size_t index) {
    std::string_view type, value;
    if (!string_of(payload, "type", type)) return true;
    auto call_id_or = [&](std::string fallback) {
      return string_of(payload, "call_id", value) ? std::string(value) : std::move(fallback);
    };
    // The id parse_response_items gives a payload without one.
    auto uuid = [&] { return string_of(payload, "id", value) ? std::string(value) : "codex-" + std::to_string(counter + 1); };
    if (type == "function_call_output" || type == "custom_tool_call_output") {
      Slot* target = fold_target(call_id_or(""));
      if (target && target->built != Slot::kNone) return false;
      ++counter;
      if (target) calls[target->call].results.push_back(index);
      else push_light(false);
      return true;
    }
    std::optional<std::string> call;
    if (type == "function_call" || type == "local_shell_call") call = call_id_or("");
    else if (type == "custom_tool_call" || type == "web_search_call") call = call_id_or(uuid());
    if (call) {
      Slot slot;
      slot.assistant = true;
      slot.call = calls.size();
      calls.push_back(LightCall{std::move(*call), index, counter, model, session_id, {}, std::nullopt});
      append(slot);
    } else if (type == "message") {
      // A missing role, or one that is no text, is the user's.
      const bool users = !(string_of(payload, "role", value) && value != "user");
      item_prompts = item_prompts || users;
      if (users) start_turn();
      push_light(!users);
    } else if (type == "reasoning") {
      if (reasoning_has_text(payload)) push_light(true);
    }
    ++counter;
    return true;
  }

  std::vector<QuorelMessage> take_messages() {
    // Every message built, in the list's order: a pass that wants them all.
    bool in_order = built.size() == slots.size();
    for (std::size_t i = 0; in_order && i < slots.size(); ++i) in_order = slots[i].built == i;
    if (in_order) return std::move(built);
    std::vector<QuorelMessage> out;
    out.reserve(built.size());
    for (const Slot& slot : slots)
      if (slot.built != Slot::kNone) out.push_back(std::move(built[slot.built]));
    return out;
  }
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

QuorelMessage make_codex_message(std::string uuid, std::string session_id, std::string timestamp, std::string type,
                                 std::optional<std::string> role, std::optional<Json> content,
                                 std::optional<std::string> model) {
  std::optional<Json> tool_use;
  if (type == "assistant" && content && content->is_array())
    for (const auto& block : *content)
      if (string_member(block, "type") == "tool_use") {
        tool_use = block;
        break;
      }
  auto m = records::new_quorel_message(std::string(kCodexId), std::move(uuid), std::move(session_id), std::move(timestamp),
                                       std::move(type), std::move(role), Json(nullptr), std::move(model));
  m.content = std::move(content);
  m.tool_use = std::move(tool_use);
  return m;
}

std::string map_tool_name(std::string_view name) {
  if (name == "shell" || name == "exec_command" || name == "write_stdin") return "Bash";
  return std::string(name);
}

Json parse_tool_arguments(const Json* arguments) { return tool_arguments(TreeValue::of(arguments)); }

void normalize_bash_input(std::string_view tool_name, Json& input) {
  if (tool_name != "Bash" || !input.is_object()) return;
  if (auto it = input.find("command"); it != input.end()) {
    if (it->is_array()) *it = joined_strings(TreeValue(*it), " ");
    return;
  }
  auto cmd = input.find("cmd");
  if (cmd == input.end()) return;
  if (cmd->is_string()) input["command"] = cmd->get<std::string>();
  else if (cmd->is_array()) input["command"] = joined_strings(TreeValue(*cmd), " ");
}

void wrap_custom_tool_input(std::string_view tool_name, Json& input) {
  if (input.is_object()) return;
  if (tool_name == "apply_patch") input = Json{{"patch", input.is_string() ? input.get<std::string>() : ""}};
  else input = Json{{"input", std::move(input)}};
}

Json normalize_tool_output(const Json& output) {
  return output.is_string() ? output_text(output.get_ref<const std::string&>()) : output;
}

std::optional<Json> content_part_text(const Json& part) { return part_text(TreeValue(part)); }

std::optional<Json> convert_message_content(const Json* content) { return message_content(TreeValue::of(content)); }

std::optional<QuorelMessage> parse_response_items(const Json& payload, const std::string& session_id,
                                                  const std::optional<std::string>& model,
                                                  const std::string& line_timestamp, std::uint64_t& counter) {
  return items_message(TreeValue(payload), session_id, model, line_timestamp, counter);
}

bool is_user_message_item(const Json& payload) { return is_user_item(TreeValue(payload)); }

std::optional<UserLine> user_message_line(std::string_view line) {
  thread_local utils::json_fast::LineParser parser;
  utils::json_fast::Element root, payload;
  if (parser.parse(line, root) != simdjson::SUCCESS) return std::nullopt;
  std::string_view type, kind, text;
  if (!string_of(root, "type", type) || !last_member(root, "payload", payload)) return std::nullopt;
  if (type == "response_item") {
    // As is_user_message_item: a role that is missing or no text is the user's.
    if (!string_of(payload, "type", kind) || kind != "message") return std::nullopt;
    if (string_of(payload, "role", text) && text != "user") return std::nullopt;
    if (string_of(payload, "created_at", text)) return UserLine{std::string(text), false};
  } else if (type != "event_msg" || !string_of(payload, "type", kind) || kind != "user_message") {
    return std::nullopt;
  }
  return UserLine{string_of(root, "timestamp", text) ? std::string(text) : std::string(), type == "event_msg"};
}

bool conversion_text_may_hold(std::string_view query) {
  // Lower-cased, what the conversion above writes of its own. Pieces it
  // joins (command words, reasoning texts, the aborted turn's text) are
  // joined with spaces, line feeds and commas.
  constexpr std::string_view kOwnTexts[] = {
      "text", "thinking", "tool_use", "tool_result", "image", "url", "bash", "websearch", "unknown", "custom_tool",
      "[refusal] ", "refused", "[turn aborted] reason: ", ", turn: ", "context compacted", "conversation compacted",
      "codex-"};
  if (query.empty() || query.find_first_of(" ,\n") != std::string_view::npos) return true;
  if (some_text_holds(kOwnTexts, query)) return true;
  // Made-up ids, "codex-" and the counter: an end of "codex-", then digits.
  constexpr std::string_view kIdPrefix = "codex-";
  for (std::size_t cut = 0; cut <= std::min(query.size(), kIdPrefix.size()); ++cut) {
    if (!kIdPrefix.ends_with(query.substr(0, cut))) continue;
    const std::string_view rest = query.substr(cut);
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  }
  return false;
}

std::optional<std::string> session_id_from_path(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string stem = path.stem().string();
  if (!utils::is_valid_utf8(stem)) return std::nullopt;
  if (stem.ends_with(".jsonl")) stem.resize(stem.size() - 6);
  if (stem.size() < 36) return std::nullopt;
  std::string_view tail = std::string_view(stem).substr(stem.size() - 36);
  // A UUID shape is all ASCII, so a tail that starts inside a character fails below.
  for (std::size_t i = 0; i < tail.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? tail[i] != '-' : !is_hex(tail[i])) return std::nullopt;
  }
  return std::string(tail);
}

std::optional<Json> service_tier_of(const Json& payload) {
  for (std::string_view key : {"service_tier", "serviceTier"})
    if (const Json* v = json_member(payload, key)) return *v;
  if (const Json* usage = json_member(payload, "usage"))
    if (const Json* v = json_member(*usage, "service_tier")) return *v;
  return std::nullopt;
}

void append_tool_result(QuorelMessage& message, Json block) {
  if (!message.content || !message.content->is_array()) message.content = Json::array();
  message.content->push_back(std::move(block));
}

Result<std::vector<QuorelMessage>> parse_rollout(const fs::path& path) {
  auto bytes = read_rollout(path);
  if (!bytes) return std::move(bytes).take_error();
  return parse_rollout_text(bytes->bytes(), path);
}

namespace {

// The pass over a rollout's lines: `read_line(state, index, line)` reads one
// into the state.
template <class ReadLine>
std::vector<QuorelMessage> read_lines(std::string_view text, const fs::path& path, ReadLine&& read_line) {
  ParseState state;
  state.session_id = session_id_from_path(path).value_or("");
  const auto lines = utils::split_lines_to_ranges(text);
  state.text = text;
  state.lines = &lines;
  auto read = [&](std::size_t i) {
    state.line_index = i;
    read_line(state, i, utils::line_text(text, lines[i]));
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    read(i);
    if (!state.item_prompts || !state.before_event_prompts) continue;
    // Prompts were taken from events before the rollout showed it keeps
    // them as response items (the CLI writes the item first, so this is
    // rare): the lines since the first one taken are read again without.
    const std::size_t from = state.event_prompts_from;
    ParseState before = *state.before_event_prompts;
    state = std::move(before);
    for (std::size_t j = from; j <= i; ++j) read(j);
  }
  return state.take_messages();
}

}  // namespace

std::vector<QuorelMessage> parse_rollout_text(std::string_view text, const fs::path& path, const LineFilter* wanted) {
  if (!wanted)
    return read_lines(text, path, [](ParseState& state, std::size_t i, std::string_view) {
      // About a message a line: their moves as the list grows cost more.
      if (i == 0) state.built.reserve(state.lines->size());
      state.with_line(i, [&](Element root) { state.line(ElementValue(root)); });
    });
  utils::json_fast::LineParser parser;
  thread_local simdjson::dom::parser in_place;
  constexpr std::size_t kInPlaceBelow = std::size_t{8} << 20;
  return read_lines(text, path, [&](ParseState& state, std::size_t i, std::string_view line) {
    utils::json_fast::Element root;
    // The parser reads a little past a line's end: the rest of the text
    // serves, but the last lines are copied into a padded buffer.
    const bool room_after = text.size() - (*state.lines)[i].end >= simdjson::SIMDJSON_PADDING;
    // A line the in-place parse refuses goes through the line parser too,
    // which reads what numbers no double holds leave of it.
    const bool parsed_in_place = room_after && line.size() < kInPlaceBelow &&
                                 in_place.parse(line.data(), line.size(), false).get(root) == simdjson::SUCCESS;
    if (!parsed_in_place && parser.parse(line, root) != simdjson::SUCCESS) return;
    if (!(*wanted)(line) && state.skim(root, i)) return;
    state.line(ElementValue(root));
  });
}

std::vector<QuorelMessage> parse_rollout_values(std::string_view text, const fs::path& path) {
  return read_lines(text, path, [](ParseState& state, std::size_t, std::string_view line) {
    if (auto value = kit::parse_json_text(line)) state.line(TreeValue(*value));
  });
}

}  // namespace lorevane::providers::kit::codex_rollout
