/*
 * Connects the OpenCode store to the reader interface and maps file paths on disk to project and
 * session paths. The reader functions find the base folder from the context, then hand it with the
 * database file name to the listing and message functions, so no store data is parsed here. Path
 * classification takes two routes: storage tree files yield an exact project and session, database
 * files only a wildcard. The project of a session is kept in a cache on the context, which both
 * kinds of storage path share. The constant tables near the end gather these functions, and
 * parts() hands them out.
 */
#include "providers/opencode/opencode.hpp"

#include "providers/kit/path_shapes.hpp"
#include "providers/opencode/listing.hpp"
#include "providers/opencode/messages.hpp"
#include "providers/opencode/store.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers::opencode {
namespace fs = std::filesystem;

// Finds the project by probing session/<project>/<session_id>.json in each project folder under
// the storage root. Only a hit is cached, so a session whose file appears later is still found by
// a new scan.
std::optional<std::string> find_opencode_project(const ReaderContext& ctx, const fs::path& storage_root,
                                                 const std::string& session_id) {
  // The root is part of the key so that equal session ids in two stores stay apart;
  // remember_opencode_project must build the same key.
  std::string key = storage_root.string() + "::" + session_id;
  if (auto hit = ctx.cache().get<ProjectCache>().get(key)) return hit;
  std::error_code ec;
  fs::directory_iterator it(storage_root / "session", ec), end;
  // A missing or unreadable session folder sets the error code, which ends the loop and gives no
  // project instead of throwing.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    // The link itself is examined, not its target, so a symlinked project folder is skipped, as
    // the storage search does too.
    auto st = it->symlink_status(sec);
    if (sec || !fs::is_directory(st)) continue;
    std::string name = it->path().filename().string();
    if (!utils::is_single_path_segment(name)) continue;
    if (!fs::is_regular_file(it->path() / (session_id + ".json"), sec)) continue;
    remember_opencode_project(ctx, storage_root, session_id, name);
    return name;
  }
  return std::nullopt;
}

void remember_opencode_project(const ReaderContext& ctx, const fs::path& storage_root, const std::string& session_id,
                               const std::string& project_id) {
  ctx.cache().get<ProjectCache>().put(storage_root.string() + "::" + session_id, project_id);
}

std::optional<Classification> classify_storage_path(const ReaderContext& ctx, const fs::path& path) {
  auto comps = kit::path_components(path);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (comps[i] != "storage") continue;
    // Both the kind and one name after it must exist before they are indexed below.
    if (i + 2 >= comps.size()) return std::nullopt;
    const std::string& kind = comps[i + 1];
    if (kind != "session" && kind != "message") return std::nullopt;
    // The root includes the "storage" component itself, since the lookup appends "session" to it
    // and both branches use it in the cache key.
    fs::path root;
    for (std::size_t k = 0; k <= i; ++k) root /= comps[k];
    std::string project, session;
    if (kind == "session") {
      project = comps[i + 2];
      session = path.stem().string();
      if (!utils::is_single_path_segment(project) || !utils::is_single_path_segment(session)) return std::nullopt;
      // Spares a later message path of this session the folder scan.
      remember_opencode_project(ctx, root, session, project);
    } else {
      session = comps[i + 2];
      if (!utils::is_single_path_segment(session)) return std::nullopt;
      auto found = find_opencode_project(ctx, root, session);
      if (!found) return std::nullopt;
      project = *found;
    }
    return Classification{std::string(kScheme) + project, std::string(kScheme) + project + "/" + session};
  }
  return std::nullopt;
}

// One database holds many projects and its file name tells none of them, so the result is a
// wildcard. The scheme follows the file name, which is why Kilo's database is recognised here as
// well.
std::optional<Classification> classify_database_path(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.starts_with("opencode.")) return Classification{"opencode://*", "opencode://*"};
  if (name.starts_with("kilo.")) return Classification{"kilo://*", "kilo://*"};
  return std::nullopt;
}

namespace {
std::optional<Classification> classify(const ReaderContext& ctx, const fs::path& path, std::string_view extension) {
  if (extension == "json") return classify_storage_path(ctx, path);
  // In SQLite's write-ahead mode new commits reach the -wal file first, so that file counts as the
  // database too.
  if (extension == "db" || extension == "db-wal") return classify_database_path(path);
  return std::nullopt;
}
}  // namespace

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx, kOpenCode);
  if (!base) return Error(std::string(kOpenCode.base_not_found));
  return scan_projects_in(base->string(), kOpenCode.database_file);
}

Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path,
                                                          bool) {
  auto base = get_base_path(ctx, kOpenCode);
  if (!base) return Error(std::string(kOpenCode.not_found));
  return load_sessions_in(*base, kOpenCode.database_file, project_path);
}

Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  auto base = get_base_path(ctx, kOpenCode);
  if (!base) return Error(std::string(kOpenCode.not_found));
  return load_messages_in(*base, kOpenCode.database_file, session_path);
}

Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit) {
  auto base = get_base_path(ctx, kOpenCode);
  if (!base) return Error(std::string(kOpenCode.not_found));
  return search_in(*base, kOpenCode.database_file, query, limit);
}

// Without a base folder the result is an empty list, not an error as in the loaders above.
std::vector<OpenCodeChildSession> subagent_sessions(const ReaderContext& ctx, std::string_view project_id,
                                                    std::string_view session_id) {
  auto base = get_base_path(ctx, kOpenCode);
  if (!base) return {};
  return load_child_sessions(*base, kOpenCode.database_file, project_id, session_id);
}

namespace {
constexpr std::string_view kSchemes[] = {kScheme};

std::optional<ProviderInfo> detect_opencode(const ReaderContext& ctx) { return detect(ctx, kOpenCode); }

constexpr ReaderOps kReader{
    .detect = detect_opencode,
    .scan_projects = scan_projects,
    .load_sessions = load_sessions,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

constexpr SessionHooks kHooks{.child_sessions = subagent_sessions};

// "opencode://<project>/…" belongs to "opencode://<project>".
std::optional<std::string> stats_project_path(const ReaderContext&, std::string_view session_path) {
  return stats_project_of(kScheme, session_path);
}

std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  return project_name_fallback(kScheme, project_path);
}

// "opencode://<project>", one path segment.
std::optional<std::string> project_key_error(std::string_view key) {
  // The key must already begin with the scheme: the prefix is cut by length without being
  // compared, and substr throws on a shorter key.
  if (utils::is_single_path_segment(key.substr(kScheme.size()))) return std::nullopt;
  return "Invalid OpenCode project key: " + std::string(key);
}

constexpr StatsNaming kNaming{
    .project_path = stats_project_path, .project_scan = true, .project_fallback = project_fallback};
}  // namespace

std::string stats_project_of(std::string_view scheme, std::string_view session_path) {
  if (!session_path.starts_with(scheme)) return std::string(scheme) + "unknown";
  return std::string(scheme) + std::string(kit::first_path_segment(session_path.substr(scheme.size())));
}

std::string project_name_fallback(std::string_view scheme, std::string_view project_path) {
  return std::string(kit::without_prefix(project_path, scheme));
}

// Built once on the first call; the reference and the pointers in it stay valid because the tables
// they point to have static storage.
const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = std::nullopt,
                               .classify = classify,
                               .reader = &kReader,
                               .hooks = &kHooks,
                               .project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .stats_naming = &kNaming,
                               .recent_edits = EditsFolder::scanned,
                               .project_key_error = project_key_error};
  return p;
}

}  // namespace lorevane::providers::opencode
