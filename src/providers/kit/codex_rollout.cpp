#include "providers/kit/codex_rollout.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "providers/kit/images.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/text_screen.hpp"
#include "utils/json_fast.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kit::codex_rollout {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

// A key counts only with the kind a step reads it as.
using kit::json_member;

std::optional<std::string> string_member(const Json& obj, std::string_view key) {
  const Json* v = json_member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

const Json* array_member(const Json& obj, std::string_view key) {
  const Json* v = json_member(obj, key);
  return v && v->is_array() ? v : nullptr;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

Json text_block(std::string text) { return Json{{"text", std::move(text)}, {"type", "text"}}; }
Json thinking_block(std::string text) { return Json{{"thinking", std::move(text)}, {"type", "thinking"}}; }
Json tool_use_block(std::string id, std::string name, Json input) {
  return Json{{"id", std::move(id)}, {"input", sort_keys(input)}, {"name", std::move(name)}, {"type", "tool_use"}};
}

struct Converted {
  std::string type;
  std::optional<std::string> role;
  std::optional<Json> content;
  std::optional<std::string> model;
};

Converted assistant_with(Json block, const std::optional<std::string>& model) {
  return {"assistant", "assistant", Json::array({std::move(block)}), model};
}

std::optional<Converted> convert_payload(std::string_view type, const Json& payload, const std::string& uuid,
                                         const std::optional<std::string>& model) {
  if (type == "message") {
    std::string role = string_member(payload, "role").value_or("user");
    bool is_user = role == "user";
    std::optional<std::string> with_model = role == "assistant" ? model : std::nullopt;
    return Converted{is_user ? "user" : "assistant", role, convert_message_content(json_member(payload, "content")),
                     with_model};
  }
  if (type == "reasoning") {
    std::vector<std::string> texts;
    if (const Json* summary = array_member(payload, "summary"))
      for (const auto& e : *summary)
        if (auto t = string_member(e, "text")) texts.push_back(std::move(*t));
    std::string text = join(texts, "\n");
    if (text.empty()) {
      texts.clear();
      if (const Json* content = array_member(payload, "content"))
        for (const auto& e : *content)
          if (string_member(e, "type") == "reasoning_text")
            if (auto t = string_member(e, "text")) texts.push_back(std::move(*t));
      text = join(texts, "\n");
    }
    if (text.empty()) return std::nullopt;
    return assistant_with(thinking_block(std::move(text)), model);
  }
  if (type == "function_call") {
    std::string name = map_tool_name(string_member(payload, "name").value_or("unknown"));
    Json input = parse_tool_arguments(json_member(payload, "arguments"));
    normalize_bash_input(name, input);
    return assistant_with(tool_use_block(string_member(payload, "call_id").value_or(""), name, std::move(input)),
                          model);
  }
  if (type == "custom_tool_call") {
    std::string name = string_member(payload, "name").value_or("custom_tool");
    const Json* given = json_member(payload, "input");
    Json input = given ? *given : Json(nullptr);
    wrap_custom_tool_input(name, input);
    return assistant_with(tool_use_block(string_member(payload, "call_id").value_or(uuid), name, std::move(input)),
                          model);
  }
  if (type == "local_shell_call") {
    std::string command;
    if (const Json* action = json_member(payload, "action")) {
      if (const Json* cmd = json_member(*action, "command")) {
        if (cmd->is_string()) command = cmd->get<std::string>();
        else if (cmd->is_array()) command = join(collect_json_strings(*cmd), " ");
      }
    }
    return assistant_with(
        tool_use_block(string_member(payload, "call_id").value_or(""), "Bash", Json{{"command", command}}), model);
  }
  if (type == "web_search_call") {
    std::string id = string_member(payload, "call_id").value_or(string_member(payload, "id").value_or(uuid));
    Json input = Json::object();
    const Json* action = json_member(payload, "action");
    if (action && action->is_object()) {
      for (std::string_view key : {"query", "url", "pattern"})
        if (auto q = string_member(*action, key)) {
          input["query"] = *q;
          break;
        }
      if (const Json* queries = json_member(*action, "queries")) input["queries"] = *queries;
      if (auto t = string_member(*action, "type")) input["action_type"] = *t;
    }
    return assistant_with(tool_use_block(std::move(id), "WebSearch", std::move(input)), model);
  }
  if (type == "function_call_output" || type == "custom_tool_call_output") {
    const Json* output = json_member(payload, "output");
    Json block{{"content", sort_keys(normalize_tool_output(output ? *output : Json(nullptr)))},
               {"tool_use_id", string_member(payload, "call_id").value_or("")},
               {"type", "tool_result"}};
    return Converted{"user", "user", Json::array({std::move(block)}), std::nullopt};
  }
  return std::nullopt;
}

// A usable count: a non-negative JSON integer, its low 32 bits.
std::optional<std::uint32_t> count_of(const Json& obj, std::string_view key) {
  const Json* v = json_member(obj, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint32_t>(v->get<std::int64_t>());
  return std::nullopt;
}

struct Counts {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  std::uint32_t cached = 0;
};

std::optional<Counts> usable_counts(const Json& payload) {
  const Json* info = json_member(payload, "info");
  if (!info) return std::nullopt;
  for (std::string_view key : {"total_token_usage", "last_token_usage"}) {
    const Json* usage = json_member(*info, key);
    if (!usage) continue;
    auto in = count_of(*usage, "input_tokens");
    auto out = count_of(*usage, "output_tokens");
    if (in && out) return Counts{*in, *out, count_of(*usage, "cached_input_tokens").value_or(0)};
  }
  return std::nullopt;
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

// count_of and usable_counts on the DOM.
std::optional<std::uint32_t> dom_count(utils::json_fast::Element obj, std::string_view key) {
  utils::json_fast::Element v;
  if (!last_member(obj, key, v)) return std::nullopt;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  if (v.type() == simdjson::dom::element_type::UINT64 && v.get(u) == simdjson::SUCCESS)
    return static_cast<std::uint32_t>(u);
  if (v.type() == simdjson::dom::element_type::INT64 && v.get(i) == simdjson::SUCCESS && i >= 0)
    return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

std::optional<Counts> dom_counts(utils::json_fast::Element payload) {
  utils::json_fast::Element info, usage;
  if (!last_member(payload, "info", info)) return std::nullopt;
  for (std::string_view key : {"total_token_usage", "last_token_usage"}) {
    if (!last_member(info, key, usage)) continue;
    auto in = dom_count(usage, "input_tokens");
    auto out = dom_count(usage, "output_tokens");
    if (in && out) return Counts{*in, *out, dom_count(usage, "cached_input_tokens").value_or(0)};
  }
  return std::nullopt;
}

// service_tier_of on the DOM, when it is a string.
std::optional<std::string> dom_service_tier(utils::json_fast::Element payload) {
  utils::json_fast::Element v, usage;
  std::string_view text;
  const bool found = last_member(payload, "service_tier", v) || last_member(payload, "serviceTier", v) ||
                     (last_member(payload, "usage", usage) && last_member(usage, "service_tier", v));
  if (!found || v.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return std::string(text);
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

  QuorelMessage& push(QuorelMessage m) {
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

  std::optional<QuorelMessage> convert_line(std::size_t index, const std::string& sid,
                                            const std::optional<std::string>& with_model, std::uint64_t& count) const {
    auto value = kit::parse_json_text(utils::line_text(text, (*lines)[index]));
    if (!value) return std::nullopt;
    const Json* payload = json_member(*value, "payload");
    if (!payload) return std::nullopt;
    return parse_response_items(*payload, sid, with_model, string_member(*value, "timestamp").value_or(""), count);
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
      append_tool_result(*m, result->content->front());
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

  void add_converted(QuorelMessage m) {
    if (is_foldable_tool_result(m)) {
      const Json& block = m.content->front();
      std::string id = block["tool_use_id"].get<std::string>();
      if (Slot* target = fold_target(id)) {
        append_tool_result(build(*target), block);
        return;
      }
    }
    push(std::move(m));
  }

  QuorelMessage& add_event(std::string_view prefix, const std::string& timestamp, std::string type,
                           std::optional<std::string> role, std::optional<Json> content) {
    ++counter;
    return push(make_codex_message(std::string(prefix) + std::to_string(counter), session_id, timestamp,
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

  void token_count(const Json& payload) {
    auto counts = usable_counts(payload);
    if (!counts) return;
    take_counts(*counts, [&] {
      std::optional<std::string> tier;
      if (auto given = service_tier_of(payload); given && given->is_string()) tier = given->get<std::string>();
      return tier;
    });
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

  void event(const Json& payload, const std::string& timestamp) {
    auto type = string_member(payload, "type");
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
      auto text = string_member(payload, "text");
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
  void event_prompt(const Json& payload, const std::string& timestamp) {
    if (item_prompts) return;
    const std::string* text = kit::json_string_member(payload, "message");
    if (!text || text->empty()) return;
    note_event_prompt();
    start_turn();
    Json content = Json::array({text_block(*text)});
    if (const Json* images = array_member(payload, "images"))
      for (const auto& image : *images)
        if (image.is_string())
          if (auto source = kit::data_url_image_source(image.get_ref<const std::string&>()))
            content.push_back(Json{{"source", std::move(*source)}, {"type", "image"}});
    add_event("codex-user-", timestamp, "user", "user", std::move(content));
  }

  void compacted(const Json& payload, const std::string& timestamp) {
    const Json* history = array_member(payload, "replacement_history");
    auto& m = add_event("codex-compacted-", timestamp, "system", std::nullopt, Json("Conversation compacted"));
    m.subtype = "compact_boundary";
    m.level = "info";
    m.compact_metadata = Json{{"replacementHistoryCount", history ? history->size() : 0}, {"trigger", "compacted"}};
  }

  void line(const Json& value) {
    std::string timestamp = string_member(value, "timestamp").value_or("");
    auto type = string_member(value, "type");
    if (!type) return;
    const Json* payload = json_member(value, "payload");
    if (*type == "session_meta") {
      if (meta_seen) return;
      meta_seen = true;
      if (payload) session_id = string_member(*payload, "id").value_or("unknown");
    } else if (*type == "turn_context") {
      if (payload)
        if (auto m = string_member(*payload, "model")) model = std::move(m);
    } else if (*type == "response_item") {
      if (!payload) return;
      if (is_user_message_item(*payload)) {
        item_prompts = true;
        start_turn();
      }
      if (auto m = parse_response_items(*payload, session_id, model, timestamp, counter)) add_converted(std::move(*m));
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
    const auto counts = dom_counts(payload);
    if (!counts) return true;
    if (last_takes_usage() && slots.back().built != Slot::kNone) return false;
    take_counts(*counts, [&] { return dom_service_tier(payload); });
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

Json parse_tool_arguments(const Json* arguments) {
  if (!arguments) return Json::object();
  if (arguments->is_string()) {
    auto parsed = kit::parse_json_text(arguments->get<std::string>());
    return parsed ? std::move(parsed).value() : Json::object();
  }
  if (arguments->is_array() || arguments->is_object()) return *arguments;
  return Json::object();
}

void normalize_bash_input(std::string_view tool_name, Json& input) {
  if (tool_name != "Bash" || !input.is_object()) return;
  if (auto it = input.find("command"); it != input.end()) {
    if (it->is_array()) *it = join(collect_json_strings(*it), " ");
    return;
  }
  auto cmd = input.find("cmd");
  if (cmd == input.end()) return;
  if (cmd->is_string()) input["command"] = cmd->get<std::string>();
  else if (cmd->is_array()) input["command"] = join(collect_json_strings(*cmd), " ");
}

void wrap_custom_tool_input(std::string_view tool_name, Json& input) {
  if (input.is_object()) return;
  if (tool_name == "apply_patch") input = Json{{"patch", input.is_string() ? input.get<std::string>() : ""}};
  else input = Json{{"input", std::move(input)}};
}

Json normalize_tool_output(const Json& output) {
  if (!output.is_string()) return output;
  const std::string& text = output.get_ref<const std::string&>();
  if (auto parsed = kit::parse_json_text(text); parsed && parsed->is_object())
    if (auto it = parsed->find("output"); it != parsed->end()) return *it;
  constexpr std::string_view kMarker = "\nOutput:\n";
  if (auto at = text.find(kMarker); at != std::string::npos) return text.substr(at + kMarker.size());
  return output;
}

std::optional<Json> content_part_text(const Json& part) {
  auto type = string_member(part, "type");
  if (!type) return std::nullopt;
  if (*type == "text" || *type == "input_text" || *type == "output_text")
    return text_block(string_member(part, "text").value_or(""));
  if (*type == "refusal") return text_block("[Refusal] " + string_member(part, "refusal").value_or("Refused"));
  if (*type == "input_image") {
    auto url = string_member(part, "image_url");
    if (!url || url->empty()) return std::nullopt;
    return Json{{"source", {{"type", "url"}, {"url", *url}}}, {"type", "image"}};
  }
  return std::nullopt;
}

std::optional<Json> convert_message_content(const Json* content) {
  if (!content || !content->is_array()) return std::nullopt;
  Json out = Json::array();
  for (const auto& part : *content)
    if (auto block = content_part_text(part)) out.push_back(std::move(*block));
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<QuorelMessage> parse_response_items(const Json& payload, const std::string& session_id,
                                                  const std::optional<std::string>& model,
                                                  const std::string& line_timestamp, std::uint64_t& counter) {
  auto type = string_member(payload, "type");
  if (!type) return std::nullopt;
  ++counter;
  std::string uuid = string_member(payload, "id").value_or("codex-" + std::to_string(counter));
  std::string timestamp = string_member(payload, "created_at").value_or(line_timestamp);
  auto converted = convert_payload(*type, payload, uuid, model);
  if (!converted) return std::nullopt;
  return make_codex_message(std::move(uuid), session_id, std::move(timestamp), std::move(converted->type),
                            std::move(converted->role), std::move(converted->content), std::move(converted->model));
}

bool is_user_message_item(const Json& payload) {
  const std::string* type = kit::json_string_member(payload, "type");
  if (!type || *type != "message") return false;
  const std::string* role = kit::json_string_member(payload, "role");
  return !role || *role == "user";
}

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

void append_tool_result(QuorelMessage& message, const Json& block) {
  if (!message.content || !message.content->is_array()) message.content = Json::array();
  message.content->push_back(block);
}

Result<std::vector<QuorelMessage>> parse_rollout(const fs::path& path) {
  auto bytes = read_rollout(path);
  if (!bytes) return std::move(bytes).take_error();
  return parse_rollout_text(bytes->bytes(), path);
}

std::vector<QuorelMessage> parse_rollout_text(std::string_view text, const fs::path& path, const LineFilter* wanted) {
  ParseState state;
  state.session_id = session_id_from_path(path).value_or("");
  const auto lines = utils::split_lines_to_ranges(text);
  state.text = text;
  state.lines = &lines;
  utils::json_fast::LineParser parser;
  thread_local simdjson::dom::parser in_place;
  constexpr std::size_t kInPlaceBelow = std::size_t{8} << 20;
  auto read_line = [&](std::size_t i) {
    state.line_index = i;
    const std::string_view line = utils::line_text(text, lines[i]);
    if (!wanted) {
      if (auto value = kit::parse_json_text(line)) state.line(*value);
      return;
    }
    utils::json_fast::Element root;
    // The parser reads a little past a line's end: the rest of the text
    // serves, but the last lines are copied into a padded buffer.
    const bool room_after = text.size() - lines[i].end >= simdjson::SIMDJSON_PADDING;
    // A line the in-place parse refuses goes through the line parser too,
    // which reads what numbers no double holds leave of it.
    const bool parsed_in_place = room_after && line.size() < kInPlaceBelow &&
                                 in_place.parse(line.data(), line.size(), false).get(root) == simdjson::SUCCESS;
    if (!parsed_in_place && parser.parse(line, root) != simdjson::SUCCESS) return;
    if (!(*wanted)(line) && state.skim(root, i)) return;
    state.line(utils::json_fast::to_json(root));
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    read_line(i);
    if (!state.item_prompts || !state.before_event_prompts) continue;
    // Prompts were taken from events before the rollout showed it keeps
    // them as response items (the CLI writes the item first, so this is
    // rare): the lines since the first one taken are read again without.
    const std::size_t from = state.event_prompts_from;
    ParseState before = *state.before_event_prompts;
    state = std::move(before);
    for (std::size_t j = from; j <= i; ++j) read_line(j);
  }
  return state.take_messages();
}

}  // namespace lorevane::providers::kit::codex_rollout
