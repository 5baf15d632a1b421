/*
 * Reads and saves the assistant's settings and MCP server files, in the home folder and in
 * projects. Each save ends in `write_json_checked`, which parses the text, writes a temporary file
 * and then swaps it in. Files whose other members must survive go through `update_json_file`,
 * which reads, changes and replaces, and starts over if the file changed meanwhile. The functions
 * that take `save_lock` call only ones that do not take it. A project path is validated first, and
 * a save also asks the `known` test whether the project is one the scan found.
 */
#include "commands/quorel_settings.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>

#include "commands/session/load_commands.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "providers/quorel/folders.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/projects.hpp"
#include "records/view_reader.hpp"
#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/json_write.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::quorel_settings {
namespace {

namespace fs = std::filesystem;
using utils::os_error_text;
using utils::path_to_string;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Saves of this program are applied one at a time, so two of them never
// share a temporary file or undo each other's read-modify-write. The
// assistant's own writes are caught by the file stamps instead.
std::mutex& save_lock() {
  // Made on the first call and shared by the whole process. It is not recursive, so code that
  // holds it must use the `_unlocked` functions; calling `write_json_atomic` from there would lock
  // twice.
  static std::mutex lock;
  return lock;
}

Result<Path> home_file(std::initializer_list<std::string_view> parts) {
  auto home = platform::home_dir();
  if (!home) return Error("Could not find home directory");
  Path out = *home;
  for (auto part : parts) out /= std::string(part);
  return out;
}

// The form two spellings of one folder share: resolved when it exists,
// else normalised without a trailing separator.
Path comparable(const Path& path) {
  if (auto real = utils::real_path(path)) return *real;
  // Normalising keeps a trailing separator: "/a/b/../c/" becomes "/a/c/", which has no file name,
  // so its parent "/a/c" is used. The root "/" is left as it is.
  Path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

// What identifies a file's content on disk without reading it.
struct Stamp {
  // Stays false, with the other fields zero, when `stat` fails. Two stamps of an absent file are
  // therefore equal, and a file that appears between them is noticed.
  bool present = false;
  dev_t device = 0;
  // A file swapped in by rename normally has another inode, so the change shows even when the size
  // is the same.
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const Path& path) {
  struct stat st {};
  // Follows links, so the stamp describes the file whose content would be read, not the link.
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// `vetoed` is no failure: the target still has its content, and the caller may read it again and
// retry.
enum class Written { done, vetoed };

// write_json_atomic with a last look before the replace: `unchanged` may
// veto it, and the temporary file is then removed.
Result<Written> write_json_checked(const Path& target, std::string_view content,
                                   const std::function<bool()>& unchanged) {
  // The parse only refuses text that is not JSON and its result is dropped. What gets written is
  // `content` itself, with its own layout and key order.
  try {
    (void)utils::json_read::parse_sorted_text(content);
  } catch (const utils::json_read::ReadError& e) {
    return Error(fmt::format("Invalid JSON content: {}", e.what()));
  }
  if (Path parent = target.parent_path(); !parent.empty()) {
    std::error_code ec;
    // Lets a first save work in a project that has no `.quorel` folder yet.
    fs::create_directories(parent, ec);
    if (ec) return Error(fmt::format("Failed to create parent directory: {}", os_error_text(ec.value())));
  }
  // Settings and MCP files hold keys and tokens: a new one is the user's
  // alone, and one replaced keeps the mode (and owner) it had.
  utils::ReplaceOptions options;
  options.new_mode = 0600;
  options.links = utils::LinkTarget::replace;
  LRV_TRY_ASSIGN(auto replacement,
                 utils::Replacement::begin(target, utils::temp_path_beside(target, "json.tmp").filename().native(), options));
  LRV_TRY(replacement.write(content));
  // Asked after the temporary file is fully written, which leaves only the replace between this
  // look and the swap. An empty function means no look at all.
  if (unchanged && !unchanged()) return Written::vetoed;
  LRV_TRY(replacement.commit());
  return Written::done;
}

// The caller must hold `save_lock`. Without an `unchanged` function nothing can veto the write, so
// the `Written` value carries no news and is dropped.
Result<void> write_json_unlocked(const Path& target, std::string_view content) {
  LRV_TRY(write_json_checked(target, content, {}));
  return ok();
}

Result<void> write_project_file_unlocked(const Path& root, const Path& target, std::string_view content) {
  Path parent = target.parent_path();
  // Must come before the walk below, which expects a relative path that leads down from `root` and
  // not out of it through "..".
  if (parent.empty() || !utils::path_is_within(parent, root))
    return Error("Settings file is not inside the project directory");
  Path built = root;
  // With root "/p" and target "/p/.quorel/settings.json" the loop looks at "/p/.quorel". For
  // "/p/.mcp.json" the relative path is ".", which is skipped, so there is no folder to look at.
  for (const auto& part : parent.lexically_relative(root)) {
    if (part.empty() || part == ".") continue;
    built /= part;
    struct stat st {};
    // A folder that does not exist yet is created by the write.
    if (::lstat(built.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return Error(fmt::format("Refusing to write through a symlink: {}", path_to_string(built)));
  }
  return write_json_unlocked(target, content);
}

// System calls such as `lstat` stop at a NUL, so the path they use would be shorter than the one
// that was checked.
Result<void> check_project_text(std::string_view text, std::string_view what) {
  if (auto nul = utils::nul_refusal(text, what)) return Error(std::move(*nul));
  return ok();
}

// Gathers the projects of the default folder, the configured folder and the user's extra folders.
// Rows without an absolute path are left out, and each root is stored in its `comparable` form, so
// a lookup must convert its path the same way.
std::set<Path> scan_project_roots(App& app) {
  std::vector<std::string> folders;
  const auto ctx = providers::ReaderContext::process();
  if (auto d = providers::quorel::default_folder(ctx)) folders.push_back(*d);
  if (auto d = providers::quorel::config_folder(ctx)) folders.push_back(*d);
  // The check yields the `projects` folder inside the custom one, while the walk wants the folder
  // above it, hence the parent. Custom folders that fail the check add nothing.
  for (const auto& custom : session::custom_quorel_folders(app))
    if (auto projects = utils::validate_custom_quorel_path(custom))
      folders.push_back(path_to_string(projects->parent_path()));
  std::set<Path> roots;
  // A folder named twice is walked twice, but the set keeps each root once.
  for (const auto& folder : folders)
    for (const auto& row : providers::quorel::walk_quorel_projects(folder))
      if (Path actual{row.actual_path}; actual.is_absolute()) roots.insert(comparable(actual));
  return roots;
}

// ---- MCP sources -----------------------------------------------------------

// A source's value, or nothing when it cannot be located, read or parsed.
std::optional<SortedJson> read_source(const Result<Path>& path) {
  if (!path) return std::nullopt;
  // A missing file comes back as "{}" and so gives an empty object, not nothing. A caller that has
  // to tell the two apart checks for the file first.
  auto text = read_settings_text(*path);
  if (!text) return std::nullopt;
  try {
    return utils::json_read::parse_sorted_text(*text);
  } catch (const utils::json_read::ReadError&) {
    return std::nullopt;
  }
}

// Takes null and returns null for a value that is no object or lacks the key, so lookups can be
// nested without checks between them. The pointer refers into `value` and is good only while that
// lives unchanged.
const SortedJson* member(const SortedJson* value, const std::string& key) {
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// An absent member and one stored as null look the same to the page.
Json or_null(const SortedJson* value) { return value ? Json(*value) : Json(nullptr); }

// An MCP file read for the listing: its `mcpServers`, else its whole value.
Json mcp_file_servers(const Result<Path>& path) {
  // Without the existence check a missing file would be listed as an empty object instead of null.
  if (!path || !utils::exists_followed(*path)) return nullptr;
  auto value = read_source(path);
  if (!value) return nullptr;
  if (const auto* servers = member(&*value, "mcpServers")) return Json(*servers);
  return Json(*value);
}

// Turns the serialiser's exception into an error, so a value that cannot be written as text ends
// the save before a temporary file is begun.
Result<std::string> pretty(const SortedJson& value, std::string_view serialize_error) {
  try {
    return pretty_json_text(value);
  } catch (const SortedJson::exception& e) {
    return Error(fmt::format("{}{}", serialize_error, e.what()));
  }
}

// Null counts as empty, which also covers a member that indexing has just created. A list, text or
// number is refused, because making it an object would discard what the user has there.
Result<void> make_object(SortedJson& value, const Path& file, std::string_view what) {
  if (value.is_null()) value = SortedJson::object();
  if (!value.is_object())
    return Error(fmt::format("Refusing to overwrite {}: {} is not a JSON object", path_to_string(file), what));
  return ok();
}

using records::view::bind;
using C = MCPServerConfig;
// Ties each JSON key to its member for `parse_mcp_server_map`. A new member is read only once it
// has a `bind` here and the count 6 is raised with it.
constexpr records::view::Record<C, 6> kServer{"struct MCPServerConfig", bind<&C::command>("command"),
                                              bind<&C::args>("args"),       bind<&C::env>("env"),
                                              bind<&C::type>("type"),       bind<&C::url>("url"),
                                              bind<&C::description>("description")};

}  // namespace

Result<Path> user_settings_path() { return home_file({".quorel", "settings.json"}); }
Result<Path> user_mcp_file_path() { return home_file({".quorel", ".mcp.json"}); }
// This file lies beside the `.quorel` folder, not inside it.
Result<Path> quorel_json_path() { return home_file({".quorel.json"}); }

// Only works out the path: whether the project is known is left to the save. For the project "/p"
// the scope "local" gives "/p/.quorel/settings.local.json".
Result<Path> settings_path_for_scope(std::string_view scope, const std::optional<std::string>& project_path) {
  if (scope == "user") return user_settings_path();
  if (scope == "project" || scope == "local") {
    if (!project_path) return Error(fmt::format("project_path required for '{}' scope", scope));
    LRV_TRY_ASSIGN(Path root, validate_project_path(*project_path));
    return root / ".quorel" / (scope == "project" ? "settings.json" : "settings.local.json");
  }
  if (scope == "managed") return Error("Managed settings are only available on macOS");
  return Error(fmt::format("Invalid scope: {}", scope));
}

Result<Path> validate_project_path(std::string_view project_path) {
  LRV_TRY(check_project_text(project_path, "Project path"));
  Path path{std::string(project_path)};
  if (!path.is_absolute()) return Error("Project path must be absolute");
  // Compared part by part, so a folder called "a..b" passes while "/a/../b" is refused.
  for (const auto& part : path)
    if (part == "..") return Error("Project path cannot contain '..' components");
  // A path that does not exist cannot be resolved and is returned as written. One that exists has
  // its links followed, so a link to "/data/p" yields "/data/p".
  if (!utils::exists_followed(path)) return path;
  errno = 0;
  auto real = utils::real_path(path);
  if (!real) return Error(fmt::format("Failed to canonicalize path: {}", os_error_text(errno)));
  return *real;
}

// The key is built from the validated root, so a project opened through a link finds the entry of
// the real folder.
Result<std::string> quorel_json_project_key(std::string_view project_path) {
  LRV_TRY_ASSIGN(Path root, validate_project_path(project_path));
  return path_to_string(utils::strip_verbatim_prefix(root));
}

Result<std::string> read_settings_text(const Path& file) {
  // A missing file counts as an empty object, which lets a first save start from nothing. A file
  // that is there but cannot be read is an error, so an update stops instead of replacing it.
  if (!utils::exists_followed(file)) return std::string("{}");
  auto text = utils::read_utf8_file(file);
  if (!text) return Error(fmt::format("Failed to read settings file: {}", text.error()));
  return std::move(*text);
}

Result<SortedJson> read_json_for_update(const Path& file) {
  LRV_TRY_ASSIGN(std::string text, read_settings_text(file));
  std::string_view body = text;
  // The mark is cut off because it is no part of the JSON value; a file holding only the mark or
  // blanks then counts as an empty object.
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  if (utils::trim_unicode_whitespace(body).empty()) return SortedJson::object();
  try {
    // Every number is kept as written: the file goes back with its other
    // values byte for byte.
    return utils::json_read::parse_sorted_text(body, utils::json_parse::Numbers::AsWritten);
  } catch (const utils::json_read::ReadError& e) {
    return Error(fmt::format("Refusing to overwrite {}: it is not valid JSON ({}). Fix or remove the file and try again.",
                             path_to_string(file), e.what()));
  }
}

// Replaces the whole file with `content`. To change one member and keep the others, use
// `update_json_file`.
Result<void> write_json_atomic(const Path& target, std::string_view content) {
  std::lock_guard lock(save_lock());
  return write_json_unlocked(target, content);
}

Result<void> write_project_settings_file(const Path& root, const Path& target, std::string_view content) {
  std::lock_guard lock(save_lock());
  return write_project_file_unlocked(root, target, content);
}

// `change` may run up to three times, each time on a freshly read value, so it must not rely on
// what an earlier run did. The lock is held throughout, including the retries.
Result<void> update_json_file(const Path& file, const JsonChange& change, std::string_view serialize_error) {
  constexpr int kTries = 3;
  std::lock_guard lock(save_lock());
  for (int attempt = 0; attempt < kTries; ++attempt) {
    // Taken before the read: a write that lands between the two makes the later comparison fail
    // and costs one more try. The other order would accept the old content and undo that write.
    Stamp before = stamp_of(file);
    LRV_TRY_ASSIGN(SortedJson value, read_json_for_update(file));
    LRV_TRY(change(value));
    LRV_TRY_ASSIGN(std::string text, pretty(value, serialize_error));
    LRV_TRY_ASSIGN(Written written, write_json_checked(file, text, [&] { return stamp_of(file) == before; }));
    // Only a veto leads to another try; each error above returns at once. After the third veto the
    // file is left as the other writer made it.
    if (written == Written::done) return ok();
  }
  return Error(fmt::format("{} changed while saving; try again", path_to_string(file)));
}

KnownProject scanned_projects(App& app) {
  // Copies of the returned function share one scan through this pointer, and the inner optional
  // separates "not scanned yet" from "scanned, none found". The scan waits for the first question,
  // so a save to the user's own files does not pay for it.
  auto roots = std::make_shared<std::optional<std::set<Path>>>();
  // `app` is held by reference, so the function must not outlive it.
  return [&app, roots](const Path& root) {
    if (!*roots) *roots = scan_project_roots(app);
    return (*roots)->contains(comparable(root));
  };
}

std::string unknown_project_error(std::string_view project_path) {
  return fmt::format("Project path is not a known project: {}", project_path);
}

Result<std::string> get_settings_by_scope(std::string_view scope, const std::optional<std::string>& project_path) {
  LRV_TRY_ASSIGN(Path file, settings_path_for_scope(scope, project_path));
  return read_settings_text(file);
}

Result<void> save_settings(std::string_view scope, std::string_view content,
                           const std::optional<std::string>& project_path, const KnownProject& known) {
  if (scope == "managed") return Error("Cannot modify managed settings (read-only)");
  LRV_TRY_ASSIGN(Path file, settings_path_for_scope(scope, project_path));
  // The user's own file belongs to no project, so it is written without asking `known`.
  if (scope == "user") return write_json_atomic(file, content);
  // `settings_path_for_scope` has already failed for a missing project path or an unknown scope,
  // so the optional holds a value here.
  LRV_TRY_ASSIGN(Path root, validate_project_path(*project_path));
  if (!known(root)) return Error(unknown_project_error(*project_path));
  return write_project_settings_file(root, file, content);
}

Json get_all_settings(const std::optional<std::string>& project_path) {
  // Each file is handled alone, so one that cannot be read becomes null without hiding the others.
  // The page receives the text unparsed, and a missing file shows as "{}".
  auto text_or_null = [](const Result<Path>& file) -> Json {
    if (!file) return nullptr;
    auto text = read_settings_text(*file);
    return text ? Json(*text) : Json(nullptr);
  };
  Json out = Json::object();
  out["user"] = text_or_null(user_settings_path());
  out["project"] = project_path ? text_or_null(settings_path_for_scope("project", project_path)) : Json(nullptr);
  out["local"] = project_path ? text_or_null(settings_path_for_scope("local", project_path)) : Json(nullptr);
  out["managed"] = nullptr;
  return out;
}

// ---- MCP sources -----------------------------------------------------------

Result<std::map<std::string, MCPServerConfig>> parse_mcp_server_map(std::string_view text) {
  if (auto fault = utils::json_read::leading_mark_fault(text)) return Error(*fault);
  LRV_TRY_ASSIGN(auto list, records::view::read_text_map(text, kServer.spec));
  std::map<std::string, MCPServerConfig> out;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    // One server that does not fit the record fails the whole map; no partial result is returned.
    LRV_TRY_ASSIGN(auto config, kServer.fill(list.items[i]));
    // Should a name occur twice in the list, the later configuration wins.
    out.insert_or_assign(list.keys[i], std::move(config));
  }
  return out;
}

Json get_mcp_servers() {
  SortedJson servers = SortedJson::object();
  // Overwrites by name, so the order of the two sources below decides. With a and b in the
  // settings and b and c in the MCP file, the result is a from the settings and b and c from the
  // MCP file. An entry is replaced whole, not merged.
  auto put_all = [&](const SortedJson& from) {
    for (auto it = from.begin(); it != from.end(); ++it) servers[it.key()] = it.value();
  };
  if (auto settings = read_source(user_settings_path())) {
    if (const auto* list = member(&*settings, "mcpServers"); list && list->is_object()) put_all(*list);
  }
  if (auto file = read_source(user_mcp_file_path()); file && file->is_object()) {
    if (const auto* list = member(&*file, "mcpServers")) {
      if (list->is_object()) put_all(*list);
    } else {
      // Without an `mcpServers` member the file's top level is itself taken as the server map. If
      // the member exists but is no object, the file adds nothing.
      put_all(*file);
    }
  }
  Json out = Json::object();
  out["servers"] = Json(servers);
  return out;
}

// Unlike `get_mcp_servers`, keeps the sources apart, so the page can show where a server comes
// from. A source that cannot be read is null and does not fail the call.
Json get_all_mcp_servers(const std::optional<std::string>& project_path) {
  Json out = Json::object();
  auto settings = read_source(user_settings_path());
  out["userSettings"] = or_null(member(settings ? &*settings : nullptr, "mcpServers"));
  out["userMcpFile"] = mcp_file_servers(user_mcp_file_path());
  out["projectMcpFile"] = nullptr;
  if (project_path)
    if (auto root = validate_project_path(*project_path)) out["projectMcpFile"] = mcp_file_servers(*root / ".mcp.json");

  std::optional<SortedJson> home_json;
  if (auto file = quorel_json_path(); file && utils::exists_followed(*file)) home_json = read_source(file);
  const SortedJson* home = home_json ? &*home_json : nullptr;
  out["userQuorelJson"] = or_null(member(home, "mcpServers"));
  out["localQuorelJson"] = nullptr;
  // Goes down through `projects`, the project's key and `mcpServers`; a gap at one of these steps
  // gives null.
  if (project_path && home)
    if (auto key = quorel_json_project_key(*project_path))
      out["localQuorelJson"] = or_null(member(member(member(home, "projects"), *key), "mcpServers"));
  return out;
}

Result<void> save_mcp_servers(std::string_view source, std::string_view servers_text,
                              const std::optional<std::string>& project_path, const KnownProject& known) {
  // Parsed before `source` is looked at, so bad JSON is refused for each source alike and before
  // any file is touched.
  SortedJson servers;
  try {
    servers = utils::json_read::parse_sorted_text(servers_text);
  } catch (const utils::json_read::ReadError& e) {
    return Error(fmt::format("Invalid MCP servers JSON: {}", e.what()));
  }
  auto set_top = [&](const Path& file) {
    // `servers` may be held by reference because `update_json_file` runs the change before this
    // function returns; the path is copied into the function.
    return [&servers, file](SortedJson& value) -> Result<void> {
      LRV_TRY(make_object(value, file, "its top-level value"));
      value["mcpServers"] = servers;
      return ok();
    };
  };
  // The two MCP files are written whole as this object, so their other top-level members are not
  // kept. The remaining sources share their file with other data and change only their own member.
  SortedJson mcp_file = SortedJson::object();
  mcp_file["mcpServers"] = servers;

  if (source == "user_mcp") {
    LRV_TRY_ASSIGN(Path file, user_mcp_file_path());
    LRV_TRY_ASSIGN(std::string text, pretty(mcp_file, "Failed to serialize MCP config: "));
    return write_json_atomic(file, text);
  }
  if (source == "project_mcp") {
    if (!project_path) return Error("project_path required for project_mcp source");
    LRV_TRY_ASSIGN(Path root, validate_project_path(*project_path));
    if (!known(root)) return Error(unknown_project_error(*project_path));
    LRV_TRY_ASSIGN(std::string text, pretty(mcp_file, "Failed to serialize MCP config: "));
    return write_project_settings_file(root, root / ".mcp.json", text);
  }
  if (source == "user_settings") {
    LRV_TRY_ASSIGN(Path file, user_settings_path());
    return update_json_file(file, set_top(file), "Failed to serialize settings: ");
  }
  if (source == "user_quorel_json") {
    LRV_TRY_ASSIGN(Path file, quorel_json_path());
    return update_json_file(file, set_top(file), "Failed to serialize quorel.json: ");
  }
  if (source == "local_quorel_json") {
    if (!project_path) return Error("project_path required for local_quorel_json source");
    // The same key function serves the readers, so what is stored here is found again by
    // `get_all_mcp_servers`.
    LRV_TRY_ASSIGN(std::string key, quorel_json_project_key(*project_path));
    LRV_TRY_ASSIGN(Path root, validate_project_path(*project_path));
    if (!known(root)) return Error(unknown_project_error(*project_path));
    LRV_TRY_ASSIGN(Path file, quorel_json_path());
    auto change = [&](SortedJson& value) -> Result<void> {
      LRV_TRY(make_object(value, file, "its top-level value"));
      // Indexing creates a missing member as null, which `make_object` then turns into an object.
      // Each level has to be an object before the next is indexed. For "/p" the servers end up at
      // `projects`, "/p", `mcpServers`, and other projects stay as they were.
      SortedJson& projects = value["projects"];
      LRV_TRY(make_object(projects, file, "its `projects` member"));
      SortedJson& entry = projects[key];
      LRV_TRY(make_object(entry, file, fmt::format("the entry of {} under `projects`", key)));
      entry["mcpServers"] = servers;
      return ok();
    };
    return update_json_file(file, change, "Failed to serialize quorel.json: ");
  }
  return Error(fmt::format("Invalid source: {}", source));
}

Result<Json> get_quorel_json_config(const std::optional<std::string>& project_path) {
  LRV_TRY_ASSIGN(Path file, quorel_json_path());
  // These defaults are the full answer when the file is missing; the path is still given. A file
  // that exists but does not parse is an error here, while `get_all_mcp_servers` reports it as
  // null.
  Json out = Json::object();
  out["raw"] = Json::object();
  out["mcpServers"] = nullptr;
  out["projectSettings"] = nullptr;
  out["filePath"] = path_to_string(file);
  if (!utils::exists_followed(file)) return out;
  LRV_TRY_ASSIGN(std::string text, read_settings_text(file));
  SortedJson value;
  try {
    value = utils::json_read::parse_sorted_text(text);
  } catch (const utils::json_read::ReadError& e) {
    return Error(fmt::format("Failed to parse quorel.json: {}", e.what()));
  }
  out["mcpServers"] = or_null(member(&value, "mcpServers"));
  if (project_path)
    if (auto key = quorel_json_project_key(*project_path))
      out["projectSettings"] = or_null(member(member(&value, "projects"), *key));
  out["raw"] = Json(value);
  return out;
}

// ---- commands ----------------------------------------------------------------

Result<Json> get_settings_by_scope_cmd(const Args& args, App&) {
  auto scope = args.required<std::string>("scope");
  auto project_path = args.optional<std::string>("projectPath");
  LRV_TRY_ASSIGN(std::string text, get_settings_by_scope(scope, project_path));
  // The page gets the file's text as one JSON string, not the parsed settings.
  return Json(std::move(text));
}

Result<Json> save_settings_cmd(const Args& args, App& app) {
  auto scope = args.required<std::string>("scope");
  auto content = args.required<std::string>("content");
  auto project_path = args.optional<std::string>("projectPath");
  LRV_TRY(save_settings(scope, content, project_path, scanned_projects(app)));
  return Json(nullptr);
}

Result<Json> get_all_settings_cmd(const Args& args, App&) {
  return get_all_settings(args.optional<std::string>("projectPath"));
}

Result<Json> get_mcp_servers_cmd(const Args&, App&) { return get_mcp_servers(); }

Result<Json> get_all_mcp_servers_cmd(const Args& args, App&) {
  return get_all_mcp_servers(args.optional<std::string>("projectPath"));
}

Result<Json> save_mcp_servers_cmd(const Args& args, App& app) {
  auto source = args.required<std::string>("source");
  // The servers arrive as JSON text and are parsed in `save_mcp_servers`, so a malformed value
  // gives that function's error and not an argument error.
  auto servers = args.required<std::string>("servers");
  auto project_path = args.optional<std::string>("projectPath");
  LRV_TRY(save_mcp_servers(source, servers, project_path, scanned_projects(app)));
  return Json(nullptr);
}

Result<Json> get_quorel_json_config_cmd(const Args& args, App&) {
  return get_quorel_json_config(args.optional<std::string>("projectPath"));
}

}  // namespace lorevane::commands::quorel_settings
