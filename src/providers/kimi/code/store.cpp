/*
 * Finds Kimi Code sessions on disk and turns them into project rows, session rows, messages and
 * search hits. The sessions folder holds "wd_" workspace folders, and these hold "session_"
 * folders, each with a state file and an event log. Project and session lists both go through
 * read_session_summary, which replays the whole log, so a row costs as much as reading its
 * session. Paths handed in by a caller pass resolve_store_path before anything below them is read.
 * Only load_messages passes a blob folder to the replay.
 */
#include "providers/kimi/code/store.hpp"

#include <algorithm>

#include "providers/kimi/kimi.hpp"
#include "providers/kimi/code/replay.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kimi::code {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kTitleChars = 200;

// is_regular_file follows links, so a link is refused first by its own metadata. A failed lookup
// counts as not regular.
bool is_regular_not_link(const fs::path& p) {
  if (kit::is_link_by_own_metadata(p)) return false;
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A file of ours that must be a regular file and not a link, read as JSON.
std::optional<Json> read_plain_json(const fs::path& p) {
  if (!is_regular_not_link(p)) return std::nullopt;
  auto v = kit::read_json_file(p);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

// Empty for a path that ends in a separator, as "/a/b/" does, and for "..". Callers read an empty
// result as having no usable id.
std::string last_component(const fs::path& p) {
  fs::path name = p.filename();
  if (name.empty() || name == "..") return {};
  return utils::to_valid_utf8(name.string());
}

// Gives the real folders whose names start with the prefix. A folder that cannot be opened gives
// an empty list, and an error on the way ends the walk with what was found so far.
std::vector<fs::path> list_dirs(const fs::path& folder, std::string_view prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // is_directory follows links, so linked folders need the second test to be left out. A failed
    // check skips this entry alone.
    if (!it->is_directory(entry_ec) || entry_ec || it->is_symlink(entry_ec)) continue;
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !utils::is_valid_utf8(name)) continue;
    out.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes results repeatable, and it is the order that
  // ties keep in the later stable sorts.
  std::stable_sort(out.begin(), out.end());
  return out;
}

// Puts the latest first. Equal times compare false both ways, as a sort requires.
bool newer(const auto& a, const auto& b) { return a.last_modified > b.last_modified; }

std::string utf8_text(const fs::path& p) { return utils::to_valid_utf8(p.string()); }

// Session rows of one workspace in folder order.
std::vector<records::QuorelSession> session_rows(const fs::path& workspace) {
  std::vector<records::QuorelSession> rows;
  for (const auto& dir : list_session_dirs(workspace)) {
    // A session without a regular log, or whose log gives no messages, has no summary and so no
    // row.
    if (auto summary = read_session_summary(dir)) rows.push_back(build_session_row(*summary));
  }
  return rows;
}

// A title from the state file wins if something is left after trimming. Otherwise the first user
// message supplies it, and a session with neither has none.
std::optional<std::string> title_of(const std::optional<Json>& state,
                                    const std::vector<records::QuorelMessage>& messages) {
  std::string title;
  if (state && state->is_object()) {
    if (auto it = state->find("title"); it != state->end() && it->is_string()) {
      title = std::string(utils::trim_unicode_whitespace(it->get_ref<const std::string&>()));
    }
  }
  if (title.empty()) {
    auto first_user = std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m.type == "user"; });
    if (first_user != messages.end() && first_user->content && first_user->content->is_array()) {
      for (const auto& el : *first_user->content) {
        if (!el.is_object()) continue;
        auto t = el.find("text");
        if (t == el.end() || !t->is_string()) continue;
        title = std::string(utils::trim_unicode_whitespace(t->get_ref<const std::string&>()));
        // The first block with a string "text" decides, even when it is blank: the title is then
        // empty and later blocks or messages are not tried.
        break;
      }
    }
  }
  if (title.empty()) return std::nullopt;
  return kit::cut_chars(title, kTitleChars);
}

std::string entry_point_of(const std::optional<Json>& state) {
  if (state && state->is_object()) {
    auto custom = state->find("custom");
    // Only the presence of the key counts; its value is not looked at.
    if (custom != state->end() && custom->is_object() && custom->contains("vscode_legacy_approval")) {
      return "kimi-code-vscode";
    }
  }
  return "kimi-code-cli";
}

// One scan answers two questions. With `errors` false any "tool_use" block is enough; with it true
// there must be a "tool_result" whose "is_error" is the boolean true, so a missing flag is no
// error.
bool has_block(const records::QuorelMessage& m, bool errors) {
  if (!m.content || !m.content->is_array()) return false;
  for (const auto& b : *m.content) {
    if (!b.is_object()) continue;
    auto type = b.find("type");
    if (type == b.end() || !type->is_string()) continue;
    if (!errors && *type == "tool_use") return true;
    if (errors && *type == "tool_result") {
      auto e = b.find("is_error");
      if (e != b.end() && e->is_boolean() && e->get<bool>()) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  return resolve_base_folder(kimi::kCodeBaseFolder, ctx);
}

// None when the folder is missing or is itself a link, which callers treat as a store without
// sessions.
std::optional<fs::path> sessions_root(const fs::path& base) {
  fs::path root = base / "sessions";
  if (kit::is_link_by_own_metadata(root)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::nullopt;
  return root;
}

std::vector<fs::path> list_workspace_dirs(const fs::path& root) { return list_dirs(root, "wd_"); }
std::vector<fs::path> list_session_dirs(const fs::path& workspace) { return list_dirs(workspace, "session_"); }

// Maps workspace folder names to project roots. The file lies beside the sessions folder: for
// "base/sessions" it is "base/workspaces.json". A missing or malformed file gives an empty map,
// and an entry without a non-empty string "root" is skipped while the others stay.
std::map<std::string, std::string> read_workspace_roots(const fs::path& root) {
  std::map<std::string, std::string> roots;
  fs::path folder = root.has_parent_path() ? root.parent_path() : root;
  auto doc = read_plain_json(folder / "workspaces.json");
  if (!doc || !doc->is_object()) return roots;
  auto ws = doc->find("workspaces");
  if (ws == doc->end() || !ws->is_object()) return roots;
  for (const auto& [name, value] : ws->items()) {
    if (!value.is_object()) continue;
    auto r = value.find("root");
    if (r == value.end() || !r->is_string() || r->get_ref<const std::string&>().empty()) continue;
    roots.emplace(name, r->get<std::string>());
  }
  return roots;
}

std::optional<Json> read_session_state(const fs::path& session) { return read_plain_json(session / "state.json"); }

// Joins the three names one at a time and tests each stage, because a link at "agents" or "main"
// would go unseen if only the final path were tested. The session folder itself is not tested
// here, and a returned path need not exist.
std::optional<fs::path> agent_file_path(const fs::path& session, std::string_view a, std::string_view b,
                                        std::string_view c) {
  fs::path p = session;
  for (std::string_view name : {a, b, c}) {
    p /= std::string(name);
    if (kit::is_link_by_own_metadata(p)) return std::nullopt;
  }
  return p;
}

// Gives the real path of a folder inside the sessions root, or an error that says which check
// failed. `kind` only words these errors.
Result<fs::path> resolve_store_path(const fs::path& base, std::string_view path, std::string_view kind) {
  std::string k(kind);
  if (!kit::is_absolute_text(path)) return Error("Kimi Code " + k + " path must be absolute");
  fs::path p{std::string(path)};
  // This has to look at the path as given: once it is resolved, a link can no longer be told from
  // its target.
  if (kit::is_link_by_own_metadata(p) || !kit::is_entry_kind(p, kit::EntryKind::Directory)) {
    return Error("Kimi Code " + k + " path is not a directory");
  }
  // Both sides are resolved before they are compared. If only one were, a link above the store, or
  // ".." in the path, would make the two texts differ in ways that say nothing about where the
  // folder is.
  auto root = kit::resolve_real_path(base / "sessions");
  if (!root) return Error("Failed to resolve Kimi Code sessions root: " + root.message());
  auto real = kit::resolve_real_path(p);
  if (!real) return Error("Failed to resolve Kimi Code " + k + " path: " + real.message());
  if (!utils::path_is_within(*real, *root)) return Error("Kimi Code " + k + " path is outside the sessions directory");
  return *real;
}

// The time for records that stand before the log's first valid time: "createdAt" in milliseconds
// if usable, else the log file's modification time, else an empty text.
std::string session_start_time(const std::optional<Json>& state, const fs::path& log) {
  if (state && state->is_object()) {
    if (auto it = state->find("createdAt"); it != state->end()) {
      if (auto ms = kit::json_count(*it); ms && *ms <= static_cast<std::uint64_t>(INT64_MAX)) {
        if (auto text = kit::millis_text(static_cast<std::int64_t>(*ms))) return *text;
      }
    }
  }
  return kit::file_mtime_text(log).value_or("");
}

namespace {

struct SessionLog {
  fs::path log;
  std::string id;
};

// A session's event log and id: none without a regular log (no link on the
// way) or a folder name.
std::optional<SessionLog> session_log(const fs::path& session) {
  auto log = agent_file_path(session, "agents", "main", "wire.jsonl");
  std::error_code ec;
  if (!log || !fs::is_regular_file(*log, ec)) return std::nullopt;
  std::string id = last_component(session);
  if (id.empty()) return std::nullopt;
  return SessionLog{std::move(*log), std::move(id)};
}

// The messages a summary gives, for a search: the log is read once, and
// when `screen` is set and its bytes cannot give a hit nothing is replayed.
std::vector<records::QuorelMessage> searched_messages(const fs::path& session, const kit::TextScreen* screen,
                                                      kit::ReadBuffer& buffer) {
  auto found = session_log(session);
  if (!found) return {};
  auto bytes = read_event_log(found->log, buffer);
  // The screen comes before the state file is read, so a session that cannot match costs one log
  // read and no replay. Without a screen each log that can be read is replayed.
  if (!bytes || (screen && !screen->some_message_may_hold(*bytes))) return {};
  std::string start = session_start_time(read_session_state(session), found->log);
  // No blob folder, as in a summary: the log holds every byte of the content.
  return parse_event_text(*bytes, std::nullopt, found->id, start);
}

}  // namespace

std::optional<KimiCodeSessionSummary> read_session_summary(const fs::path& session) {
  auto found = session_log(session);
  if (!found) return std::nullopt;
  // These names refer into `found`, so the id may be moved out only after the replay has used it.
  auto& [log, id] = *found;
  auto state = read_session_state(session);
  std::string start = session_start_time(state, log);
  // No blob folder: a summary never opens an image.
  auto messages = parse_event_log(log, std::nullopt, id, start);
  // Keeps front() and back() below valid, and means that a summary has at least one message.
  if (messages.empty()) return std::nullopt;
  KimiCodeSessionSummary s;
  s.id = std::move(id);
  s.folder = session;
  s.first_time = messages.front().timestamp;
  s.last_time = messages.back().timestamp;
  // The title is taken while the messages are still here; they are moved into the summary at the
  // end.
  s.title = title_of(state, messages);
  s.entry_point = entry_point_of(state);
  s.messages = std::move(messages);
  return s;
}

// The row is built from the summary alone, without touching the disk. Its modification time is the
// last message's time, not the log file's, so copying a store does not change the order of its
// sessions.
records::QuorelSession build_session_row(const KimiCodeSessionSummary& s) {
  records::QuorelSession row;
  row.session_id = s.id;
  row.actual_session_id = s.id;
  row.file_path = utf8_text(s.folder);
  row.message_count = s.messages.size();
  row.first_message_time = s.first_time;
  row.last_message_time = s.last_time;
  row.last_modified = s.last_time;
  row.has_tool_use = std::any_of(s.messages.begin(), s.messages.end(), [](const auto& m) { return has_block(m, false); });
  row.has_errors = std::any_of(s.messages.begin(), s.messages.end(), [](const auto& m) { return has_block(m, true); });
  row.summary = s.title;
  row.provider = "kimi";
  row.storage_type = "jsonl";
  row.entrypoint = s.entry_point;
  return row;
}

// The first session in the given order with a string "cwd" decides. Sessions without a readable
// state are passed over.
std::optional<std::string> first_state_cwd(const std::vector<fs::path>& sessions) {
  for (const auto& dir : sessions) {
    auto state = read_session_state(dir);
    if (!state || !state->is_object()) continue;
    if (auto it = state->find("cwd"); it != state->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// Stops at the first session folder and opens no log, which keeps it cheap. It can therefore be
// true where scan_projects lists nothing, for instance when the logs hold no messages.
bool detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return false;
  auto root = sessions_root(*base);
  if (!root) return false;
  for (const auto& ws : list_workspace_dirs(*root)) {
    if (!list_session_dirs(ws).empty()) return true;
  }
  return false;
}

std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx) {
  std::vector<records::QuorelProject> projects;
  auto base = get_base_path(ctx);
  if (!base) return projects;
  auto root = sessions_root(*base);
  if (!root) return projects;
  auto roots = read_workspace_roots(*root);
  for (const auto& ws : list_workspace_dirs(*root)) {
    auto rows = session_rows(ws);
    // A workspace whose sessions give no rows is not listed as a project.
    if (rows.empty()) continue;
    std::string key = last_component(ws);
    std::string project_root;
    // The project root comes from workspaces.json if the folder is named there, else from a
    // session's recorded working folder, else it is the folder name itself, so that the project
    // has something to show.
    if (auto it = roots.find(key); it != roots.end()) {
      project_root = it->second;
    } else if (auto cwd = first_state_cwd(list_session_dirs(ws))) {
      project_root = *cwd;
    } else {
      project_root = key;
    }
    kit::SessionTotals totals;
    for (const auto& r : rows) totals.add(r.message_count, r.last_modified);
    std::string name = kit::last_component_text(project_root, key);
    // `path` is the scheme and the workspace folder in the store, while `actual_path` is the
    // project the sessions worked on.
    projects.push_back(kit::project_row(
        {.name = std::move(name), .path = std::string(kimi::kCodeScheme) + utf8_text(ws), .actual_path = project_root},
        std::move(totals), {.provider = kimi::kId, .storage_type = "jsonl", .git_info = true}));
  }
  // Workspaces with equal times stay in folder order.
  std::stable_sort(projects.begin(), projects.end(), newer<records::QuorelProject, records::QuorelProject>);
  return projects;
}

// A missing base folder gives an empty list, but a path that fails the checks is an error.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view workspace) {
  std::vector<records::QuorelSession> rows;
  auto base = get_base_path(ctx);
  if (!base) return rows;
  auto resolved = resolve_store_path(*base, workspace, "workspace");
  if (!resolved) return std::move(resolved).take_error();
  rows = session_rows(*resolved);
  std::stable_sort(rows.begin(), rows.end(), newer<records::QuorelSession, records::QuorelSession>);
  return rows;
}

// True for any folder resolve_store_path accepts; neither its name nor a log in it is looked at.
bool is_session_path(const ReaderContext& ctx, std::string_view session) {
  auto base = get_base_path(ctx);
  return base && resolve_store_path(*base, session, "session");
}

Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Kimi Code root not found");
  auto resolved = resolve_store_path(*base, session, "session");
  if (!resolved) return std::move(resolved).take_error();
  std::string id = last_component(*resolved);
  if (id.empty()) return Error("Kimi Code session path has no directory name");
  auto log = agent_file_path(*resolved, "agents", "main", "wire.jsonl");
  // A link on the way to the log gives an empty list, not an error, the same answer as for a
  // missing log.
  if (!log) return std::vector<records::QuorelMessage>{};
  auto state = read_session_state(*resolved);
  std::string start = session_start_time(state, *log);
  // If this path goes through a link there is no blob folder: the messages still load, but no blob
  // file is opened for them.
  auto blobs = agent_file_path(*resolved, "agents", "main", "blobs");
  return parse_event_log(*log, blobs, id, start);
}

// Goes through workspaces and sessions in folder order and stops as soon as the collector says it
// is done, so with a small limit the hits are the first ones met, not the latest.
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::size_t limit) {
  auto base = get_base_path(ctx);
  if (!base) return {};
  auto root = sessions_root(*base);
  if (!root) return {};
  kit::SearchHits hits(query, limit, kit::ZeroLimit::FirstHit);
  // A session whose log cannot give a hit is not replayed. Without the
  // screen (a query the literal engine refuses) every one is, and every one
  // passes it for a query the conversion's own texts could hold.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  // A null pointer stands for having no screen; it refers to `screen`, which lives until the
  // search ends.
  const kit::TextScreen* screening = screen ? &*screen : nullptr;
  // One log at a time is held, in memory kept from one to the next.
  kit::ReadBuffer buffer;
  auto roots = read_workspace_roots(*root);
  for (const auto& ws : list_workspace_dirs(*root)) {
    std::string key = last_component(ws);
    auto it = roots.find(key);
    // Hits carry the last part of the project root as their project name, or the folder name when
    // workspaces.json has no entry. The states' "cwd" is not asked here, so this name can differ
    // from the one in scan_projects.
    std::string display = it != roots.end() ? kit::last_component_text(it->second, key) : key;
    for (const auto& dir : list_session_dirs(ws)) {
      // The messages are a temporary that the loop keeps alive, so each can be moved into the
      // collector.
      for (auto& m : searched_messages(dir, screening, buffer))
        if (hits.offer(std::move(m), display)) return std::move(hits).take();
    }
  }
  return std::move(hits).take();
}

}  // namespace lorevane::providers::kimi::code
