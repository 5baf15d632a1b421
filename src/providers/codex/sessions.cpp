#include "providers/codex/sessions.hpp"

#include "providers/codex/rollout.hpp"
#include "providers/codex/store.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/json_fast.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;
using utils::json_fast::Element;
using records::QuorelSession;

namespace {

// The member of an object, the last one when a key is repeated (as the
// message parse reads the line).
std::optional<Element> member(Element value, std::string_view key) {
  simdjson::dom::object obj;
  if (value.get(obj) != simdjson::SUCCESS) return std::nullopt;
  std::optional<Element> found;
  for (auto field : obj)
    if (field.key == key) found = field.value;
  return found;
}

std::optional<std::string_view> string_of(std::optional<Element> value) {
  std::string_view text;
  if (!value || value->get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

bool is_tool_call(std::string_view type) {
  return type == "function_call" || type == "web_search_call" || type == "local_shell_call" ||
         type == "custom_tool_call";
}

bool is_tool_output(std::string_view type) { return type == "function_call_output" || type == "custom_tool_call_output"; }

// What the "user_message" events add to a summary, kept apart until the
// end: they count only when no response item was the user's.
struct EventPrompts {
  std::uint64_t count = 0;
  std::string first_timestamp, last_timestamp;
  std::size_t first_line = 0, last_line = 0;
  std::optional<std::string> first_user_text;
};

struct SummaryPass {
  RolloutSummary out;
  SessionMetaReader folder;
  bool folder_settled = false;
  bool meta_seen = false;
  std::size_t line_index = 0;
  // The lines of out's first and last timestamps.
  std::size_t first_line = 0, last_line = 0;
  // A "message" item that converts into a user message was seen.
  bool item_prompts = false;
  EventPrompts events;

  void message(Element line, Element payload) {
    ++out.message_count;
    // `created_at` decides when present, even when it holds no usable text.
    auto created = member(payload, "created_at");
    auto stamp = created ? string_of(created) : string_of(member(line, "timestamp"));
    if (stamp && !stamp->empty()) {
      if (out.first_timestamp.empty()) {
        out.first_timestamp = std::string(*stamp);
        first_line = line_index;
      }
      out.last_timestamp = std::string(*stamp);
      last_line = line_index;
    }
    const auto role = string_of(member(payload, "role"));
    item_prompts = item_prompts || !role || *role == "user";
    if (out.first_user_text || role != "user") return;
    auto text = first_message_text(utils::json_fast::to_json(payload));
    if (text && !is_environment_context(*text)) out.first_user_text = std::move(text);
  }

  // A prompt kept as an event, read as the conversion takes it.
  void event(Element line, Element payload) {
    if (item_prompts || string_of(member(payload, "type")) != "user_message") return;
    auto text = string_of(member(payload, "message"));
    if (!text || text->empty()) return;
    ++events.count;
    if (auto stamp = string_of(member(line, "timestamp")); stamp && !stamp->empty()) {
      if (events.first_timestamp.empty()) {
        events.first_timestamp = std::string(*stamp);
        events.first_line = line_index;
      }
      events.last_timestamp = std::string(*stamp);
      events.last_line = line_index;
    }
    if (events.first_user_text) return;
    std::string cut = kit::cut_chars(*text, kFirstUserTextChars);
    if (!is_environment_context(cut)) events.first_user_text = std::move(cut);
  }

  void take_event_prompts() {
    if (item_prompts || events.count == 0) return;
    out.message_count += events.count;
    if (!events.first_timestamp.empty() && (out.first_timestamp.empty() || events.first_line < first_line))
      out.first_timestamp = std::move(events.first_timestamp);
    if (!events.last_timestamp.empty() && (out.last_timestamp.empty() || events.last_line > last_line))
      out.last_timestamp = std::move(events.last_timestamp);
    if (!out.first_user_text) out.first_user_text = std::move(events.first_user_text);
  }

  void line(Element value) {
    auto type = string_of(member(value, "type"));
    if (!type) return;
    auto payload = member(value, "payload");
    if (*type == "session_meta") {
      if (meta_seen) return;
      meta_seen = true;
      if (payload) out.session_id = std::string(string_of(member(*payload, "id")).value_or(""));
    } else if (*type == "turn_context") {
      if (!payload || out.model) return;
      if (auto model = string_of(member(*payload, "model"))) out.model = std::string(*model);
    } else if (*type == "response_item") {
      if (!payload) return;
      auto kind = string_of(member(*payload, "type"));
      if (!kind) return;
      if (*kind == "message") {
        message(value, *payload);
      } else if (is_tool_call(*kind)) {
        ++out.message_count;
        out.has_tool_use = true;
      } else if (is_tool_output(*kind)) {
        ++out.message_count;
      }
    } else if (*type == "event_msg") {
      if (payload) event(value, *payload);
    }
  }
};

}  // namespace

std::optional<std::string> first_message_text(const Json& payload) {
  const Json* content = kit::json_member(payload, "content");
  if (!content || !content->is_array()) return std::nullopt;
  for (const auto& part : *content) {
    const std::string* type = kit::json_string_member(part, "type");
    if (!type || (*type != "text" && *type != "input_text" && *type != "output_text")) continue;
    const std::string* text = kit::json_string_member(part, "text");
    if (!text) continue;
    return kit::cut_chars(*text, kFirstUserTextChars);
  }
  return std::nullopt;
}

bool is_environment_context(std::string_view text) {
  return utils::trim_unicode_whitespace(text).starts_with("<environment_context>");
}

Result<RolloutSummary> read_rollout_summary(const fs::path& path) {
  auto bytes = read_rollout(path);
  if (!bytes) return std::move(bytes).take_error();
  const std::string_view text = bytes->bytes();
  SummaryPass pass;
  utils::json_fast::LineParser parser;
  for (const auto& range : utils::split_lines_to_ranges(text)) {
    const std::string_view line = utils::line_text(text, range);
    if (!pass.folder_settled) pass.folder_settled = !pass.folder.read_meta_line(line);
    Element value;
    ++pass.line_index;
    if (parser.parse(line, value) != simdjson::SUCCESS) continue;
    pass.line(value);
  }
  pass.take_event_prompts();
  RolloutSummary out = std::move(pass.out);
  out.cwd = pass.folder.folder();
  if (out.session_id.empty()) out.session_id = session_id_from_path(path).value_or("");
  out.last_modified = out.last_timestamp.empty() ? file_modified_text(path) : out.last_timestamp;
  out.file_path = utils::path_to_string(path);
  return out;
}

std::optional<QuorelSession> session_row_from_rollout(const fs::path& rollout, std::string_view key,
                                                      const ThreadTitles& titles) {
  // The working folder alone usually ends at the first line, so rollouts of
  // other projects cost little.
  if (auto folder = read_session_meta(rollout); folder && *folder && **folder != key) return std::nullopt;
  auto summary = read_rollout_summary(rollout);
  if (!summary) return std::nullopt;
  if (summary->cwd.value_or(std::string(kUnknownProject)) != key) return std::nullopt;

  QuorelSession row;
  row.session_id = summary->file_path;
  row.actual_session_id = summary->session_id;
  row.file_path = summary->file_path;
  row.project_name = utils::to_valid_utf8(kit::last_component_text(key, ""));
  row.message_count = summary->message_count;
  row.first_message_time = std::move(summary->first_timestamp);
  row.last_message_time = std::move(summary->last_timestamp);
  row.last_modified = std::move(summary->last_modified);
  row.has_tool_use = summary->has_tool_use;
  row.has_errors = false;
  if (auto title = titles.find(summary->session_id); title != titles.end()) {
    row.summary = title->second;
    row.is_renamed = true;
  } else {
    row.summary = std::move(summary->first_user_text);
  }
  row.provider = std::string(kId);
  return row;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path, bool) {
  LRV_TRY_ASSIGN(auto dirs, session_dirs(ctx));
  const ThreadTitles titles = read_thread_titles(ctx);
  if (dirs.empty()) return std::vector<QuorelSession>{};
  std::string_view key = project_path;
  if (key.starts_with(kProjectPrefix)) key.remove_prefix(kProjectPrefix.size());

  std::vector<fs::path> rollouts;
  for (const auto& dir : dirs)
    for (auto& file : walk_rollouts(dir)) rollouts.push_back(std::move(file));
  auto rows = kit::parallel_map(rollouts, [&](const fs::path& file) -> Result<QuorelSession> {
    auto row = session_row_from_rollout(file, key, titles);
    if (!row) return Error("not in the project");
    return std::move(*row);
  });
  auto sessions = kit::successes(std::move(rows));
  kit::sort_newest_first_by_text(sessions, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return sessions;
}

}  // namespace lorevane::providers::codex
