/*
 * Replays a session's event log in file order into a list of context records and turns what is
 * left at the end into messages. parse_event_text and parse_event_log differ in how they get their
 * lines; both feed a Replay through replay_line and end in messages_of. Order matters, because a
 * record takes the latest time and model seen before it, and undo, clear and compaction remove
 * records already built. An assistant step stays open while its parts and tool calls arrive, and
 * messages that come while a call still waits for its result are held back until the results are
 * in.
 */
#include "providers/kimi/code/replay.hpp"

#include <algorithm>
#include <fstream>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kimi::code {
namespace fs = std::filesystem;
namespace {

using kit::json_member;

std::optional<std::string> text_member(const Json& obj, std::string_view key) {
  const std::string* text = kit::json_string_member(obj, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool is_blank(std::string_view text) { return utils::trim_unicode_whitespace(text).empty(); }

// Whether a block may make a step disappear: blank text or unencrypted blank thinking.
bool blank_block(const Json& block) {
  // A part that carries raw tool output counts as content even if its text is empty, and so does
  // anything whose kind cannot be read: in doubt the step is kept.
  if (!block.is_object() || block.contains(kToolOutputKey)) return false;
  auto type = text_member(block, "type");
  if (!type) return false;
  if (*type == "text") {
    auto t = text_member(block, "text");
    return t && is_blank(*t);
  }
  if (*type == "thinking" || *type == "think") {
    if (block.contains("encrypted")) return false;
    // Recorded parts name the text "think" and converted blocks "thinking", so both keys are read.
    // A block without a string there is not blank and keeps its step.
    auto t = text_member(block, block.contains("think") ? "think" : "thinking");
    return t && is_blank(*t);
  }
  return false;
}

std::optional<std::string> origin_text(const ContextRecord& r, std::string_view key) {
  return r.origin ? text_member(*r.origin, key) : std::nullopt;
}

// Decides where undo may cut. A user record without an origin kind counts as typed by the user; a
// skill or plugin command counts only with the trigger "user-slash", so one with another trigger
// or none belongs to the turn already running.
bool starts_user_turn(const ContextRecord& r) {
  if (r.role != "user") return false;
  auto kind = origin_text(r, "kind");
  if (!kind || *kind == "user") return true;
  if (*kind == "skill_activation" || *kind == "plugin_command") return origin_text(r, "trigger") == "user-slash";
  return false;
}

// Between two lines these rules hold: at most one record has open_step set, since a new step first
// finishes the old one, and held_ has records only while pending_ has ids. Code that empties
// pending_ must therefore also move or drop held_.
class Replay {
 public:
  Replay(const std::optional<fs::path>& blob_dir, std::string initial_time)
      : blob_dir_(blob_dir), time_(std::move(initial_time)) {}

  // Time and model are state that outlives the line. A line of an unknown type still moves the
  // clock, and it is read before the dispatch so that a record built from this line carries the
  // line's own time.
  void apply(const Json& line) {
    if (!line.is_object()) return;
    if (const Json* t = json_member(line, "time")) {
      // The count is unsigned, so the upper bound is tested before the cast; a larger value would
      // turn negative. An unusable time leaves the previous one standing.
      if (auto ms = kit::json_count(*t); ms && *ms <= static_cast<std::uint64_t>(INT64_MAX)) {
        if (auto text = kit::millis_text(static_cast<std::int64_t>(*ms))) time_ = *text;
      }
    }
    auto type = text_member(line, "type");
    if (!type) return;
    if (*type == "llm.request" || *type == "profile.bind") {
      if (auto m = text_member(line, "modelAlias")) {
        model_ = m;
      } else if (auto m2 = text_member(line, "model")) {
        model_ = m2;
      }
    } else if (*type == "usage.record") {
      usage(line);
    } else if (*type == "context.undo") {
      undo(line);
    } else if (*type == "context.clear") {
      drop_all();
    } else if (*type == "context.append_message") {
      append_message(line);
    } else if (*type == "context.apply_compaction") {
      compaction(line);
    } else if (*type == "context.append_loop_event") {
      if (const Json* event = json_member(line, "event")) loop_event(*event);
    }
  }

  // Closes the current step and is harmless to call when none is open. It runs at step.begin, at
  // step.end and once more before the messages are built, so a log that stops in the middle of a
  // step is closed the same way.
  void finish_step() {
    // Each call still waiting gets a failed result with the fixed text, in call order, so that no
    // tool use is left without an answer.
    for (const auto& id : pending_) {
      ContextRecord r = plain("tool");
      r.content.push_back(tool_output_part(std::string(kInterruptedResult)));
      r.tool_call_id = id;
      r.is_error = true;
      context_.push_back(std::move(r));
    }
    pending_.clear();
    // The step is looked up after the results above are appended, because push_back may move the
    // vector's storage and leave an earlier pointer dangling.
    if (auto* step = open_step()) {
      bool empty = step->tool_calls.empty();
      // A step with no tool calls and nothing but blank blocks, or no blocks at all, gives no
      // record. One tool call or one block with text is enough to keep it.
      for (const auto& b : step->content) empty = empty && blank_block(b);
      if (empty) {
        // The pointer's distance from the start of the storage is the record's index, which gives
        // the iterator to erase. No pointer into context_ may be used after this.
        context_.erase(context_.begin() + (step - context_.data()));
      } else {
        step->open_step = false;
      }
    }
    // Held messages go last, behind the interrupted results they had to wait for.
    move_held();
  }

  std::vector<ContextRecord>& context() { return context_; }

 private:
  ContextRecord plain(std::string role) const {
    ContextRecord r;
    r.role = std::move(role);
    r.time = time_;
    return r;
  }

  // Searches from the back through every role, because tool results can already stand behind the
  // step that is still open. The pointer holds only until context_ next changes its size.
  ContextRecord* open_step() {
    for (auto it = context_.rbegin(); it != context_.rend(); ++it) {
      if (it->open_step) return &*it;
    }
    return nullptr;
  }

  void move_held() {
    for (auto& r : held_) context_.push_back(std::move(r));
    held_.clear();
  }

  // With two calls waiting, the first result releases nothing; the second empties pending_ and
  // lets the held messages follow both results.
  void release_held_records() {
    if (pending_.empty()) move_held();
  }

  void drop_all() {
    context_.clear();
    pending_.clear();
    held_.clear();
  }

  // Tokens go to the latest assistant record, whether its step is open or closed, and several
  // usage lines add up: outputs of 100 and then 50 give 150. A kind that was never reported stays
  // unset rather than 0.
  void usage(const Json& line) {
    const Json* u = json_member(line, "usage");
    if (!u || context_.empty()) return;
    ContextRecord* target = nullptr;
    for (auto it = context_.rbegin(); it != context_.rend(); ++it) {
      if (it->role == "assistant") {
        target = &*it;
        break;
      }
    }
    if (!target) return;
    if (!target->usage) target->usage.emplace();
    auto add = [&](std::string_view key, std::optional<std::uint32_t>& field) {
      auto n = kit::json_count_at(*u, key);
      if (!n) return;
      std::uint32_t v = kit::low32(*n);
      field = field ? kit::saturating_add32(*field, v) : v;
    };
    add("inputOther", target->usage->input_tokens);
    add("output", target->usage->output_tokens);
    add("inputCacheRead", target->usage->cache_read_input_tokens);
    add("inputCacheCreation", target->usage->cache_creation_input_tokens);
  }

  // Removes the last `count` user turns with everything after them; a missing or unreadable count
  // means 1. With records u1, a1, u2, a2 a count of 1 cuts at index 2 and leaves u1, a1. A count
  // above the number of turns cuts at the oldest turn found.
  void undo(const Json& line) {
    std::uint64_t count = 1;
    if (const Json* c = json_member(line, "count")) {
      if (auto n = kit::json_count(*c)) count = *n;
    }
    if (count == 0 || context_.empty()) return;
    std::optional<std::size_t> cut;
    for (std::size_t i = context_.size(); i-- > 0;) {
      const auto& r = context_[i];
      auto kind = origin_text(r, "kind");
      if (kind == "injection") continue;
      // A compaction summary is a barrier: if it is reached before the count is used up, the whole
      // undo is dropped and context, pending calls and held messages stay as they were.
      if (kind == "compaction_summary") return;
      if (!starts_user_turn(r)) continue;
      std::size_t at = i;
      if (r.message_id) {
        // Injected records directly before the prompt that name its id as their owner belong to
        // that turn, so the cut moves back over them. The first record that does not match ends
        // the walk.
        while (at > 0) {
          const auto& prev = context_[at - 1];
          if (origin_text(prev, "kind") != "injection" || origin_text(prev, "ownerPromptId") != r.message_id) break;
          --at;
        }
      }
      cut = at;
      if (--count == 0) break;
    }
    if (!cut) return;
    context_.erase(context_.begin() + static_cast<std::ptrdiff_t>(*cut), context_.end());
    // The calls and held messages came after the cut, so they go with the removed turns; a later
    // result for such a call finds no id and is ignored.
    pending_.clear();
    held_.clear();
  }

  void append_message(const Json& line) {
    const Json* msg = json_member(line, "message");
    if (!msg) return;
    auto role = text_member(*msg, "role");
    if (!role || role->empty()) return;
    ContextRecord r = plain(*role);
    r.model = model_;
    if (const Json* c = json_member(*msg, "content")) {
      // String content is wrapped as one text block, so later code sees the same block list as for
      // array content.
      if (c->is_string()) {
        Json block = Json::object();
        block["text"] = *c;
        block["type"] = "text";
        r.content.push_back(std::move(block));
      } else if (c->is_array()) {
        for (const auto& part : *c) r.content.push_back(convert_part(part, blob_dir_));
      }
    }
    if (const Json* calls = json_member(*msg, "toolCalls"); calls && calls->is_array()) {
      for (const auto& call : *calls) r.tool_calls.push_back(convert_tool_call(call));
    }
    r.tool_call_id = text_member(*msg, "toolCallId");
    r.message_id = text_member(*msg, "id");
    if (const Json* e = json_member(*msg, "isError"); e && e->is_boolean()) r.is_error = e->get<bool>();
    if (const Json* o = json_member(*msg, "origin")) r.origin = *o;
    // While a call waits, the message is parked so that it cannot come between the tool use and
    // its result.
    if (pending_.empty()) {
      context_.push_back(std::move(r));
    } else {
      held_.push_back(std::move(r));
    }
  }

  void compaction(const Json& line) {
    // The presence of "contextSummary" decides which key is read, not whether its value is usable.
    // The summary is then a string, or the first element of "content" with a string "text".
    const Json* value = line.contains("contextSummary") ? json_member(line, "contextSummary") : json_member(line, "summary");
    std::optional<std::string> text;
    if (value && value->is_string()) {
      text = value->get<std::string>();
    } else if (value && value->is_object()) {
      if (const Json* content = json_member(*value, "content"); content && content->is_array()) {
        for (const auto& el : *content) {
          if ((text = text_member(el, "text"))) break;
        }
      }
    }
    // The old context goes even when no usable summary follows. The text was copied out before,
    // and the new record, if there is one, becomes the only one.
    drop_all();
    if (!text || is_blank(*text)) return;
    ContextRecord r = plain("user");
    Json block = Json::object();
    block["text"] = std::string(kCompactionHeading) + *text;
    block["type"] = "text";
    r.content.push_back(std::move(block));
    // This kind is what undo looks for as its barrier.
    r.origin = Json{{"kind", "compaction_summary"}};
    context_.push_back(std::move(r));
  }

  void loop_event(const Json& event) {
    auto type = text_member(event, "type");
    if (!type) return;
    if (*type == "step.begin") {
      finish_step();
      ContextRecord r = plain("assistant");
      r.model = model_;
      r.open_step = true;
      context_.push_back(std::move(r));
    } else if (*type == "step.end") {
      finish_step();
    } else if (*type == "tool.call") {
      std::string id = text_member(event, "toolCallId").value_or("");
      const Json* args = json_member(event, "args");
      Json block = kit::tool_use_block(id, text_member(event, "name").value_or("tool"), args ? *args : Json::object());
      // The id is noted even when no step is open; a missing id is noted as the empty string. The
      // call then waits like any other until its result or the end of the step.
      pending_.push_back(id);
      if (auto* step = open_step()) step->tool_calls.push_back(std::move(block));
    } else if (*type == "tool.result") {
      auto id = text_member(event, "toolCallId");
      // A result is taken only for a call that is waiting, which drops a second result for the
      // same call and results that arrive after an undo or a clear.
      if (!id || std::find(pending_.begin(), pending_.end(), *id) == pending_.end()) return;
      // Removes every copy of the id, so one result answers calls that were recorded twice under
      // it.
      std::erase(pending_, *id);
      const Json* result = json_member(event, "result");
      const Json* output = result ? json_member(*result, "output") : nullptr;
      ContextRecord r = plain("tool");
      r.content.push_back(tool_output_part(output ? *output : Json(nullptr)));
      r.tool_call_id = *id;
      if (const Json* e = result ? json_member(*result, "isError") : nullptr; e && e->is_boolean()) {
        r.is_error = e->get<bool>();
      }
      context_.push_back(std::move(r));
      release_held_records();
    } else if (*type == "content.part") {
      const Json* part = json_member(event, "part");
      if (!part) return;
      // A part that arrives while no step is open is dropped.
      if (auto* step = open_step()) step->content.push_back(convert_part(*part, blob_dir_));
    }
  }

  // A reference, not a copy: the caller's optional must outlive the Replay, as the parameters of
  // both parse functions do.
  const std::optional<fs::path>& blob_dir_;
  std::string time_;
  std::optional<std::string> model_;
  std::vector<ContextRecord> context_;
  // Ids of calls without a result yet, in the order of the calls.
  std::vector<std::string> pending_;
  std::vector<ContextRecord> held_;
};

// One line of the log into the replay; false when a line that is not UTF-8
// ends the log.
bool replay_line(Replay& replay, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!utils::is_valid_utf8(line)) return false;
  if (is_blank(line)) return true;
  kit::for_each_line_record(line, [&](Json&& value) {
    replay.apply(value);
    return true;
  });
  return true;
}

std::vector<records::QuorelMessage> messages_of(Replay& replay, const std::string& session_id) {
  std::vector<records::QuorelMessage> messages;
  // Must come before the loop, or an unfinished step would lack its interrupted results and held
  // messages would be lost. The index passed on counts records that give no message too, so
  // positions can have gaps.
  replay.finish_step();
  auto& context = replay.context();
  for (std::size_t i = 0; i < context.size(); ++i) {
    if (auto m = build_message(context[i], i, session_id)) messages.push_back(std::move(*m));
  }
  return messages;
}

bool is_plain_log(const fs::path& log) {
  // The link test has to come first, since is_regular_file follows a link and would answer for its
  // target.
  if (kit::is_link_by_own_metadata(log)) return false;
  std::error_code ec;
  return fs::is_regular_file(log, ec);
}

}  // namespace

bool conversion_text_may_hold(std::string_view lowered) {
  if (lowered.empty()) return true;
  // Lower-cased, the texts the conversion writes whole: block kinds (the
  // name "tool" a call without one gets is inside "tool_use"), and the
  // result of an interrupted call.
  constexpr std::string_view kOwnTexts[] = {"text", "thinking", "image", "base64", "url", "tool_use", "tool_result"};
  if (kit::some_text_holds(kOwnTexts, lowered)) return true;
  if (utils::to_lower_unicode(kInterruptedResult).find(lowered) != std::string::npos) return true;
  // The summary's heading stands before the log's text: the query may start
  // anywhere in it and go on into that text.
  const std::string heading = utils::to_lower_unicode(kCompactionHeading);
  // Both directions count. "context" lies inside the heading; "summary]\n\nfix" starts with the
  // heading's tail "summary]\n\n" and goes on into the log's text.
  for (std::size_t at = 0; at < heading.size(); ++at) {
    const std::string_view rest = std::string_view(heading).substr(at);
    if (rest.starts_with(lowered) || lowered.starts_with(rest)) return true;
  }
  return false;
}

// The view points into the buffer, so it is good only until the buffer is filled again or
// destroyed.
std::optional<std::string_view> read_event_log(const fs::path& log, kit::ReadBuffer& buffer) {
  if (!is_plain_log(log)) return std::nullopt;
  auto bytes = kit::read_file_reusing(log, buffer);
  if (!bytes) return std::nullopt;
  return *bytes;
}

std::vector<records::QuorelMessage> parse_event_text(std::string_view text, const std::optional<fs::path>& blob_dir,
                                                     const std::string& session_id, const std::string& initial_time) {
  Replay replay(blob_dir, initial_time);
  while (!text.empty()) {
    const std::string_view line = utils::take_line(text);
    if (!replay_line(replay, line)) break;
  }
  return messages_of(replay, session_id);
}

std::vector<records::QuorelMessage> parse_event_log(const fs::path& log, const std::optional<fs::path>& blob_dir,
                                                    const std::string& session_id, const std::string& initial_time) {
  if (!is_plain_log(log)) return {};
  // Sequential through a small buffer: logs can be large and are never held whole.
  char buffer[8192];
  std::ifstream in;
  // The buffer is set before the file is opened, because a library may ignore it afterwards, and
  // declared before the stream so that it outlives it.
  in.rdbuf()->pubsetbuf(buffer, sizeof buffer);
  in.open(log, std::ios::binary);
  if (!in) return {};
  Replay replay(blob_dir, initial_time);
  std::string line;
  while (std::getline(in, line)) {
    if (!replay_line(replay, line)) break;
  }
  return messages_of(replay, session_id);
}

}  // namespace lorevane::providers::kimi::code
