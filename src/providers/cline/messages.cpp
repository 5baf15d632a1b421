// A task's `ui_messages.json` as messages: the extension's "say" and "ask"
// entries, each at most one message (or the result of a call in another),
// numbered by their place among the entries that have a type so that a
// message keeps its uuid however the file is read. The search walks the
// same files.
#include <algorithm>
#include <array>

#include "providers/cline/cline.hpp"
#include "providers/cline/cli.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/json_text.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/json_fast.hpp"
#include "utils/json_read.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::cline {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

constexpr std::size_t kToolResultChars = 2000;
constexpr std::string_view kToolResultMarker = "...(truncated)";

// Kinds of "say" entries that are bookkeeping, never shown.
constexpr std::array<std::string_view, 13> kSilentSays = {
    "info",
    "hook_status",
    "task_progress",
    "api_req_started",
    "api_req_retried",
    "api_req_finished",
    "deleted_api_reqs",
    "checkpoint_created",
    "hook_output_stream",
    "load_mcp_documentation",
    "shell_integration_warning",
    "conditional_rules_applied",
    "shell_integration_warning_with_suggestion",
};
constexpr std::array<std::string_view, 3> kAnswerAsks = {"followup", "plan_mode_respond", "act_mode_respond"};

struct ToolName {
  std::string_view extension;
  std::string_view message;
};
constexpr ToolName kToolNames[] = {
    {"readFile", "Read"},
    {"webFetch", "WebFetch"},
    {"webSearch", "WebSearch"},
    {"searchFiles", "Grep"},
    {"listFilesTopLevel", "Glob"},
    {"listFilesRecursive", "Glob"},
    {"listCodeDefinitionNames", "Glob"},
    {"newFileCreated", "Write"},
    {"editedExistingFile", "Write"},
    {"fileDeleted", "Write"},
};

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names)
    if (n == value) return true;
  return false;
}

std::string string_member_or_empty(const Json& obj, std::string_view key) {
  const auto* s = kit::json_string_member(obj, key);
  return s ? *s : std::string();
}

// Block members in byte order, as the kit writes its blocks.
Json text_block(std::string text) { return Json{{"text", std::move(text)}, {"type", "text"}}; }

Json fenced(std::string_view info, std::string_view body) {
  return text_block("```" + std::string(info) + "\n" + std::string(body) + "\n```");
}

std::string command_call_id(std::string_view uuid) { return "cline_cmd_" + std::string(uuid); }

Json tool_blocks(const std::string& text, const std::string& uuid) {
  auto parsed = kit::parse_json_text(text);
  const Json tool = parsed ? std::move(parsed).value() : Json();
  const auto* name = kit::json_string_member(tool, "tool");
  const std::string id = "cline_tool_" + uuid;
  Json blocks = Json::array();
  blocks.push_back(kit::tool_use_block(id, map_tool_name(name ? *name : "unknown"),
                                       Json{{"path", string_member_or_empty(tool, "path")}}));
  if (const auto* content = kit::json_string_member(tool, "content"))
    blocks.push_back(Json{{"content", truncate_text(*content, kToolResultChars, kToolResultMarker)},
                          {"tool_use_id", id},
                          {"type", "tool_result"}});
  if (const auto* diff = kit::json_string_member(tool, "diff")) blocks.push_back(fenced("diff", *diff));
  return blocks;
}

// What a "say" entry shows: the message type, its role and its content;
// none when it shows nothing.
struct Shown {
  std::string type;
  std::optional<std::string> role;
  Json content;
  bool error = false;
};

std::optional<Shown> said(const Json& entry, const std::string& text, const std::string& uuid) {
  const std::string kind = string_member_or_empty(entry, "say");
  auto assistant = [](Json content) { return Shown{"assistant", "assistant", std::move(content)}; };
  if (kind == "tool") return assistant(tool_blocks(text, uuid));
  if (kind == "reasoning") {
    const auto* reasoning = kit::json_string_member(entry, "reasoning");
    const std::string& r = reasoning ? *reasoning : text;
    if (r.empty()) return std::nullopt;
    return assistant(Json::array({Json{{"thinking", r}, {"type", "thinking"}}}));
  }
  if (is_one_of(kind, kSilentSays) || text.empty()) return std::nullopt;
  if (kind == "user_feedback" || kind == "user_feedback_diff")
    return Shown{"user", "user", Json::array({text_block(text)})};
  if (kind == "error") return Shown{"system", std::nullopt, Json::array({text_block(text)}), true};
  if (kind == "command")
    return assistant(Json::array({kit::tool_use_block(command_call_id(uuid), "Bash", Json{{"command", text}})}));
  if (kind == "command_output") return assistant(Json::array({fenced("", text)}));
  // "text", "completion_result" and every kind not named above.
  return assistant(Json::array({text_block(text)}));
}

std::optional<Shown> asked(const Json& entry, const std::string& text) {
  const auto* kind = kit::json_string_member(entry, "ask");
  if (!kind || text.empty()) return std::nullopt;
  // Output the extension asked about while the command ran, shown as the
  // output it said; in a task it is the result of the call before it.
  if (*kind == "command_output") return Shown{"assistant", "assistant", Json::array({fenced("", text)})};
  if (!is_one_of(*kind, kAnswerAsks)) return std::nullopt;
  return Shown{"user", "user", Json::array({text_block(text)})};
}


// Whether the entry is of `type` ("say" or "ask") and its kind, the member
// of that name, is `kind`.
bool is_entry(const Json& entry, std::string_view type, std::string_view kind) {
  const auto* t = kit::json_string_member(entry, "type");
  const auto* k = kit::json_string_member(entry, type);
  return t && *t == type && k && *k == kind;
}

// A task's file, refused when the task folder or the file is a link or the
// file is no regular file.
std::optional<fs::path> ui_messages_file(const fs::path& extension_dir, const std::string& task_id) {
  const fs::path task_dir = extension_dir / "tasks" / task_id;
  fs::path file = task_dir / "ui_messages.json";
  std::error_code ec;
  if (kit::is_link_by_own_metadata(task_dir) || kit::is_link_by_own_metadata(file) ||
      !fs::is_regular_file(file, ec))
    return std::nullopt;
  return file;
}

// A tool entry's text as the conversion reads it: only the tool's string
// members, its content cut past what the message keeps. Outputs and file
// contents are most of a task file; they are then neither built whole nor
// parsed twice. A text that is no JSON value stays as it is.
std::string tool_text_read(std::string_view text) {
  constexpr std::array<std::string_view, 4> kRead = {"tool", "path", "content", "diff"};
  Json read = Json::object();
  const bool parsed = kit::with_json_element(text, [&](kit::Element tool) {
    std::array<std::string_view, kRead.size()> found;
    std::array<bool, kRead.size()> given{};
    simdjson::dom::object obj;
    if (tool.get(obj) == simdjson::SUCCESS)
      for (auto member : obj)
        for (std::size_t k = 0; k < kRead.size(); ++k)
          if (member.key == kRead[k]) given[k] = member.value.get(found[k]) == simdjson::SUCCESS;
    for (std::size_t k = 0; k < kRead.size(); ++k) {
      if (!given[k]) continue;
      // One character past the cut keeps the mark the cut adds.
      read[kRead[k]] =
          kRead[k] == "content" ? kit::cut_chars(found[k], kToolResultChars + 1, "") : std::string(found[k]);
    }
  });
  return parsed ? kit::sorted_compact_json(read) : std::string(text);
}

// The members of an entry that the conversion reads, each the last of its
// key as the dynamic value keeps it. A bookkeeping entry's text is left
// out, as nothing shows it: requests carry whole conversations.
Json read_members(simdjson::dom::element entry) {
  simdjson::dom::object obj;
  if (entry.get(obj) != simdjson::SUCCESS) return Json();
  constexpr std::array<std::string_view, 6> kRead = {"type", "ts", "text", "say", "ask", "reasoning"};
  enum { kType, kTs, kText, kSay };
  std::array<std::optional<simdjson::dom::element>, kRead.size()> found;
  for (auto member : obj)
    for (std::size_t k = 0; k < kRead.size(); ++k)
      if (member.key == kRead[k]) found[k] = member.value;
  std::string_view type, say, text;
  const bool said = found[kType] && found[kType]->get(type) == simdjson::SUCCESS && type == "say" && found[kSay] &&
                    found[kSay]->get(say) == simdjson::SUCCESS;
  if (said && is_one_of(say, kSilentSays)) found[kText].reset();
  Json out = Json::object();
  for (std::size_t k = 0; k < kRead.size(); ++k) {
    if (!found[k]) continue;
    if (k == kText && said && say == "tool" && found[k]->get(text) == simdjson::SUCCESS)
      out[kRead[k]] = tool_text_read(text);
    else
      out[kRead[k]] = utils::json_fast::to_json(*found[k]);
  }
  return out;
}

const kit::JsonFileTexts& ui_messages_texts() {
  static const kit::JsonFileTexts texts{
      .link = "", .read_failed = "Failed to read ui_messages: ", .parse_failed = "Failed to parse ui_messages: "};
  return texts;
}

// The entries of a task file's text (a string read whole is parsed where
// it lies), as much of each as the conversion reads.
template <class Text>
Result<Json> parse_ui_messages(const Text& text) {
  std::optional<Json> entries;
  kit::with_json_element(text, [&](kit::Element root) {
    simdjson::dom::array items;
    if (root.get(items) != simdjson::SUCCESS) return;
    entries.emplace(Json::array());
    for (kit::Element item : items) entries->push_back(read_members(item));
  });
  if (entries) return std::move(*entries);
  // No array: the whole reading words why.
  auto whole = kit::parse_json_text(text);
  if (!whole) return Error(ui_messages_texts().parse_failed + whole.error());
  return Error(ui_messages_texts().parse_failed + utils::json_read::invalid_type(*whole, "a sequence"));
}

// The entries of one task file.
Result<Json> read_ui_messages(const fs::path& extension_dir, const std::string& task_id) {
  const auto file = ui_messages_file(extension_dir, task_id);
  if (!file) return Error("UI messages file not found for task " + task_id);
  auto bytes = kit::read_file_capped(*file, kit::kMaxJsonFileBytes);
  if (!bytes) return Error(ui_messages_texts().read_failed + bytes.message());
  if (!kit::valid_utf8(*bytes)) return Error(ui_messages_texts().read_failed + std::string(kit::kNotUtf8));
  return parse_ui_messages(*bytes);
}

// Whether the conversion's own texts could hold the lowered query, whatever
// a task's bytes say: the block kinds and tool names, the ids it gives
// calls ("cline_cmd_cline-7"), the fences around commands' output and diffs,
// and the mark after a cut tool result, where the query may run on from the
// result's text into the mark.
bool conversion_text_may_hold(std::string_view lowered) {
  if (lowered.empty() || lowered.find_first_of("`\n") != std::string_view::npos) return true;
  constexpr std::string_view kOwnTexts[] = {"text", "thinking", "tool_use", "tool_result", "bash", "read", "webfetch",
                                            "websearch", "grep", "glob", "write", "unknown", "diff"};
  if (kit::some_text_holds(kOwnTexts, lowered)) return true;
  const std::size_t digits = lowered.find_last_not_of("0123456789") + 1;
  const std::string_view head = lowered.substr(0, digits);
  for (std::string_view prefix : {"cline_cmd_cline-", "cline_tool_cline-"})
    if (digits < lowered.size() ? prefix.ends_with(head) : prefix.find(lowered) != std::string_view::npos)
      return true;
  for (std::size_t k = 1; k <= std::min(lowered.size(), kToolResultMarker.size()); ++k)
    if (kToolResultMarker.starts_with(lowered.substr(lowered.size() - k))) return true;
  return kToolResultMarker.find(lowered) != std::string_view::npos;
}

struct SearchedTask {
  const fs::path* dir;
  std::string id;
  std::string project;
  std::optional<std::string> prompt;
};

// The messages of one task, for the search; none for a task whose bytes
// cannot give a hit, which is not parsed.
std::vector<QuorelMessage> task_messages(const SearchedTask& task, const kit::TextScreen* screen) {
  const auto file = ui_messages_file(*task.dir, task.id);
  if (!file) return {};
  const kit::ThreadFileBytes read(*file);
  const auto& bytes = read.bytes();
  if (!bytes || bytes->size() > kit::kMaxJsonFileBytes) return {};
  if (screen && !screen->some_message_may_hold(*bytes)) return {};
  if (!kit::valid_utf8(*bytes)) return {};
  auto entries = parse_ui_messages(*bytes);
  if (!entries) return {};
  auto messages = convert_task(*entries, task.id, task.prompt);
  for (auto& m : messages) m.project_name = task.project;
  return messages;
}

}  // namespace

std::string map_tool_name(std::string_view name) {
  for (const ToolName& t : kToolNames)
    if (t.extension == name) return std::string(t.message);
  return std::string(name);
}

std::optional<QuorelMessage> convert_ui_messages(const Json& entry, std::string_view task_id,
                                                 std::uint64_t& counter) {
  const auto* type = kit::json_string_member(entry, "type");
  if (!type) return std::nullopt;
  ++counter;
  const std::string uuid = "cline-" + std::to_string(counter);
  const std::string text = string_member_or_empty(entry, "text");
  std::optional<Shown> shown;
  if (*type == "say") shown = said(entry, text, uuid);
  else if (*type == "ask") shown = asked(entry, text);
  if (!shown) return std::nullopt;
  auto m = records::new_quorel_message(std::string(kId), uuid, std::string(task_id),
                                       millis_timestamp(ts_millis(entry)), std::move(shown->type),
                                       std::move(shown->role), std::move(shown->content), std::nullopt);
  if (shown->error) {
    m.subtype = "error";
    m.level = "error";
  }
  return m;
}

std::vector<QuorelMessage> convert_task(const Json& entries, std::string_view task_id,
                                        const std::optional<std::string>& prompt) {
  std::vector<QuorelMessage> out;
  if (!entries.is_array()) return out;
  std::uint64_t counter = 0;
  bool prompt_met = !prompt;
  std::optional<std::size_t> command;  // the message of the last command call
  for (const Json& entry : entries) {
    auto m = convert_ui_messages(entry, task_id, counter);
    if (!m) continue;
    if (command && is_entry(entry, "ask", "command_output")) {
      QuorelMessage& call = out[*command];
      call.content->push_back(Json{{"content", string_member_or_empty(entry, "text")},
                                   {"tool_use_id", command_call_id(call.uuid)},
                                   {"type", "tool_result"}});
      continue;
    }
    if (!prompt_met && is_entry(entry, "say", "text") && string_member_or_empty(entry, "text") == *prompt) {
      m->type = "user";
      m->role = "user";
      prompt_met = true;
    }
    if (is_entry(entry, "say", "command")) command = out.size();
    out.push_back(std::move(*m));
  }
  return out;
}

std::optional<std::string> item_prompt(const Json& item) {
  const auto* task = kit::json_string_member(item, "task");
  return task ? std::optional<std::string>(*task) : std::nullopt;
}

std::optional<std::string> task_prompt(const fs::path& extension_dir, std::string_view task_id) {
  auto read_whole = [&]() -> std::optional<std::string> {
    for (const Json& item : read_task_history(extension_dir))
      if (const auto* id = kit::json_string_member(item, "id"); id && *id == task_id) return item_prompt(item);
    return std::nullopt;
  };
  // Only the first of the index's places is read here; an index it does not
  // give as a filled array is read whole.
  const fs::path path = extension_dir / "state" / "taskHistory.json";
  std::error_code ec;
  if (kit::is_link_by_own_metadata(path) || !fs::is_regular_file(path, ec)) return read_whole();
  auto bytes = kit::read_file_capped(path, kit::kMaxJsonFileBytes);
  if (!bytes || !kit::valid_utf8(*bytes)) return read_whole();
  // Each member the last of its key, as the dynamic value keeps it.
  std::optional<std::optional<std::string>> prompt;  // none: read the index whole
  kit::with_json_element(*bytes, [&](kit::Element root) {
    simdjson::dom::array items;
    if (root.get(items) != simdjson::SUCCESS || items.begin() == items.end()) return;
    prompt.emplace();
    for (kit::Element item : items) {
      std::string_view text;
      const auto id = kit::element_member(item, "id");
      if (!id || id->get(text) != simdjson::SUCCESS || text != task_id) continue;
      if (const auto task = kit::element_string_member(item, "task")) prompt->emplace(*task);
      return;
    }
  });
  return prompt ? *prompt : read_whole();
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  if (session_path.starts_with(kSdkScheme)) {
    auto sessions = get_base_path(ctx);
    if (!sessions) return Error("Cline session store not found");
    return load_cli_messages(*sessions, session_path.substr(kSdkScheme.size()));
  }
  LRV_TRY_ASSIGN(auto split, parse_cline_path(session_path));
  auto& [dir, task_id] = split;
  if (!dir.is_absolute()) return Error("Cline base path must be absolute");
  if (!is_valid_task_id(task_id)) return Error("Invalid task ID: " + task_id);
  LRV_TRY(check_extension_dir(ctx, dir));
  LRV_TRY_ASSIGN(auto entries, read_ui_messages(dir, task_id));
  return convert_task(entries, task_id, task_prompt(dir, task_id));
}

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  if (hits.full()) return std::move(hits).take();
  const auto dirs = discovered_extension_dirs(ctx);
  std::vector<SearchedTask> tasks;
  for (const auto& dir : dirs) {
    for (const Json& item : read_task_history(dir.path)) {
      const auto* id = kit::json_string_member(item, "id");
      if (!id || !is_valid_task_id(*id)) continue;
      const auto workspace = item_workspace(item);
      tasks.push_back({&dir.path, *id, workspace ? workspace_name(*workspace) : std::string(), item_prompt(item)});
    }
  }
  // Without the screen (a query the literal engine refuses) every task is
  // parsed, and every one passes it for a query the conversion's own texts
  // could hold.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  const kit::TextScreen* screening = screen ? &*screen : nullptr;
  // Tasks are read side by side and their hits taken in index order.
  kit::offer_file_messages(hits, tasks.size(), [&](std::size_t i) { return task_messages(tasks[i], screening); });
  if (hits.full()) return std::move(hits).take();
  if (auto sessions = get_base_path(ctx)) search_cli_sessions(*sessions, hits);
  return std::move(hits).take();
}

}  // namespace lorevane::providers::cline
