// The Gemini store: base folder, path checks, chat files, project and
// session rows.
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "providers/gemini/gemini.hpp"
#include "providers/gemini/internal.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::gemini {
namespace fs = std::filesystem;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kLogTarget = "lorevane_lib::providers::gemini";
// The threads that read chats side by side.
constexpr std::size_t kReadThreads = 8;

using kit::json_member;
using kit::json_string_member;

bool is_link(const fs::path& p) { return kit::is_link_by_own_metadata(p); }

// A folder by its own metadata: links and unreadable entries are not.
bool is_own_directory(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void merge_into(Json& root, const Json& object) {
  for (auto it = object.begin(); it != object.end(); ++it) root[it.key()] = it.value();
}

// One object line of the JSONL format; the first kind that matches decides.
// The chat writes a message again under its id as it grows (its tool calls
// come later): the last writing stands in the place of the first.
void apply_line(GeminiChat& chat, std::unordered_map<std::string, std::size_t>& places, Json&& line) {
  if (const Json* set = json_member(line, "$set"); set && set->is_object()) {
    merge_into(chat.root, *set);
    return;
  }
  // A rewind is kept out: the list is not cut back.
  if (json_member(line, "$rewindTo")) return;
  if (json_string_member(line, "sessionId") && json_string_member(line, "projectHash")) {
    merge_into(chat.root, line);
    return;
  }
  const std::string* id = json_string_member(line, "id");
  if (!id) return;
  const auto [place, first] = places.try_emplace(*id, chat.messages.size());
  if (first)
    chat.messages.push_back(std::move(line));
  else
    chat.messages[place->second] = std::move(line);
}

// The trimmed text of `.project_root`, unless it is a link, unreadable or blank.
std::optional<std::string> project_root_text(const fs::path& project) {
  const fs::path file = project / ".project_root";
  if (is_link(file)) return std::nullopt;
  auto text = read_text(file);
  if (!text) return std::nullopt;
  auto trimmed = utils::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The summaries of many chats, read side by side; none for a chat that
// does not read.
std::vector<std::optional<ChatSummary>> chat_summaries(const std::vector<fs::path>& files) {
  std::vector<std::optional<ChatSummary>> out;
  out.reserve(files.size());
  for (auto& summary : kit::parallel_map(files, read_chat_summary, kReadThreads))
    out.push_back(summary ? std::move(summary).value() : std::nullopt);
  return out;
}

// The modification time as message times are written; the chat's own time
// when the metadata cannot be read.
std::string modified_text(const fs::path& file, const std::string& fallback) {
  auto at = kit::file_mtime(file);
  if (!at) return fallback;
  return utils::format_iso_timestamp(at->seconds * 1000 + at->nanos / 1'000'000);
}

}  // namespace

Result<std::string> read_text(const fs::path& path) {
  auto bytes = kit::read_file_capped(path, kit::kMaxJsonFileBytes);
  if (!bytes) return Error(bytes.message());
  if (!kit::valid_utf8(*bytes)) return Error(std::string(kit::kNotUtf8));
  return std::move(bytes).value();
}

std::vector<fs::path> chat_files(const std::vector<kit::ListedEntry>& entries) {
  std::vector<fs::path> out;
  for (const auto& e : entries)
    if (is_chat_file(e)) out.push_back(e.path);
  return out;
}

bool is_unlinked_folder(const fs::path& path) { return !is_link(path) && utils::is_directory_followed(path); }

std::optional<fs::path> get_base_path(const ReaderContext& ctx) { return resolve_base_folder(kBaseFolder, ctx); }

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(*base),
                      utils::is_directory_followed(*base / "tmp")};
}

Result<fs::path> resolve_session_path(const ReaderContext& ctx, std::string_view path_text) {
  // The system reads a path only up to a NUL, which would name another file.
  if (utils::has_nul(path_text)) return Error("Invalid path: " + utils::io_error(EINVAL).message);
  // Relative paths resolve against the working folder; "" names nothing.
  auto real = kit::resolve_real_path(fs::path(std::string(path_text)));
  if (!real) return Error("Invalid path: " + real.message());
  auto base = get_base_path(ctx);
  if (!base) return Error("No Gemini base path");
  auto tmp = kit::resolve_real_path(*base / "tmp");
  if (!tmp) return Error("Cannot resolve Gemini tmp directory: " + tmp.message());
  if (!utils::path_is_within(*real, *tmp)) return Error("Path is outside Gemini data directory");
  return std::move(real).value();
}

bool is_chat_file(const kit::ListedEntry& entry) {
  if (entry.kind == fs::file_type::symlink) return false;
  if (!kit::is_entry_kind(entry.path, kit::EntryKind::File)) return false;
  const std::string name = entry.path.filename().string();
  if (!utils::is_valid_utf8(name) || !name.starts_with("session-")) return false;
  return kit::has_extension_ignoring_case(entry.path, "json") || kit::has_extension_ignoring_case(entry.path, "jsonl");
}

std::optional<GeminiChat> read_chat_file(std::string_view text) {
  if (auto whole = kit::parse_json_text(text); whole && whole->is_object()) {
    if (const Json* messages = json_member(*whole, "messages"); messages && messages->is_array()) {
      // The records are taken out of the root, which keeps the header keys.
      GeminiChat chat;
      chat.root = std::move(whole).value();
      chat.messages = std::move(chat.root["messages"].get_ref<Json::array_t&>());
      return chat;
    }
  }
  GeminiChat chat;
  std::unordered_map<std::string, std::size_t> places;  // message id to its place
  bool any_object = false;
  kit::for_each_json_value(
      text,
      [&](Json&& value) {
        if (!value.is_object()) return true;
        any_object = true;
        apply_line(chat, places, std::move(value));
        return true;
      },
      {.require_utf8 = false, .trim_unicode_space = true});
  if (!any_object) return std::nullopt;
  return chat;
}

ChatSummary summarize_chat(const GeminiChat& chat) {
  ChatSummary s;
  s.session_id = string_or(chat.root, "sessionId", "");
  s.kind = string_or(chat.root, "kind", "main");
  s.start_time = string_or(chat.root, "startTime", "");
  s.last_updated = string_or(chat.root, "lastUpdated", "");
  if (const std::string* summary = json_string_member(chat.root, "summary")) s.summary = *summary;
  s.message_count = chat.messages.size();
  s.has_tool_calls = std::any_of(chat.messages.begin(), chat.messages.end(), [](const Json& m) {
    const Json* calls = json_member(m, "toolCalls");
    return calls && calls->is_array() && !calls->empty();
  });
  return s;
}

std::optional<ChatSummary> read_chat_summary(const fs::path& file) {
  auto text = read_text(file);
  if (!text) return std::nullopt;
  return summarize_chat_text(*text);
}

Result<std::vector<QuorelProject>> scan_tmp_folder(const fs::path& base) {
  const std::string base_text = utils::path_to_string(base);
  const std::string_view trimmed = utils::trim_unicode_whitespace(base_text);
  if (trimmed.empty() || !kit::is_absolute_text(trimmed))
    return Error("Gemini base path must be a non-empty absolute path");
  const fs::path tmp = base / "tmp";
  // A linked tmp is not scanned.
  if (!is_own_directory(tmp)) return std::vector<QuorelProject>{};
  // One unreadable entry costs only itself, not the whole scan.
  auto entries = kit::list_entries(tmp, [](const fs::path& p, const std::string& error) {
    utils::log::warn(kLogTarget, "Skipping unreadable entry of the Gemini tmp folder {}: {}", utils::path_to_string(p),
                     error);
  });
  if (!entries) return Error("Failed to read tmp dir: " + entries.message());
  // Every project's chats first, so that all of them are read side by side.
  struct Project {
    const kit::ListedEntry* entry;
    std::size_t first, end;  // its chats in `files`
  };
  std::vector<Project> projects;
  std::vector<fs::path> files;
  for (const auto& entry : *entries) {
    if (entry.kind == fs::file_type::symlink || !utils::is_directory_followed(entry.path)) continue;
    const fs::path chats = entry.path / "chats";
    if (!is_unlinked_folder(chats)) continue;
    auto listed = kit::list_entries(chats);
    if (!listed) continue;
    const std::size_t first = files.size();
    for (auto& file : chat_files(*listed)) files.push_back(std::move(file));
    projects.push_back({&entry, first, files.size()});
  }
  const auto summaries = chat_summaries(files);
  std::vector<QuorelProject> rows;
  for (const auto& project : projects) {
    const kit::ListedEntry& entry = *project.entry;
    kit::SessionTotals totals;
    for (std::size_t i = project.first; i < project.end; ++i) {
      const auto& summary = summaries[i];
      if (!summary || summary->is_subagent()) continue;
      totals.add(summary->message_count, summary->last_updated);
    }
    if (totals.session_count == 0) continue;
    const std::string folder = utils::path_to_string(entry.path);
    rows.push_back(kit::project_row({.name = utils::to_valid_utf8(entry.path.filename().string()),
                                     .path = std::string(kScheme) + folder,
                                     .actual_path = project_root_text(entry.path).value_or(folder)},
                                    std::move(totals), {.provider = kId, .storage_type = "json"}));
  }
  return rows;
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Could not determine Gemini base path");
  return scan_tmp_folder(*base);
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  std::string_view rest = project_path;
  // "gemini://" alone keeps its scheme and fails resolution as it stands.
  if (rest.size() > kScheme.size() - 1 && rest.starts_with(kScheme)) rest.remove_prefix(kScheme.size());
  auto folder = resolve_session_path(ctx, rest);
  if (!folder) return Error(folder.error());
  const fs::path chats = *folder / "chats";
  if (!is_unlinked_folder(chats)) return std::vector<QuorelSession>{};
  const std::string project_name = utils::to_valid_utf8(folder->filename().string());
  auto listed = kit::list_entries(chats);
  if (!listed) return Error("Failed to read chats dir: " + listed.message());
  auto files = chat_files(*listed);
  std::stable_sort(files.begin(), files.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename().native() > b.filename().native(); });
  auto summaries = chat_summaries(files);
  std::vector<QuorelSession> rows;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& file = files[i];
    auto& summary = summaries[i];
    if (!summary || summary->is_subagent()) continue;
    QuorelSession s;
    s.session_id = utils::path_to_string(file);
    s.actual_session_id = summary->session_id;
    s.file_path = s.session_id;
    s.project_name = project_name;
    s.message_count = summary->message_count;
    s.first_message_time = summary->start_time;
    s.last_message_time = summary->last_updated;
    s.last_modified = modified_text(file, summary->last_updated);
    s.has_tool_use = summary->has_tool_calls;
    s.summary = std::move(summary->summary);
    s.provider = std::string(kId);
    s.storage_type = "json";
    rows.push_back(std::move(s));
  }
  return rows;
}

}  // namespace lorevane::providers::gemini
