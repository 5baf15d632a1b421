/*
 * Finds Crush databases on disk, opens them read-only and sums each one up as a project row. The
 * walk goes down from the home roots, bounded by depth, by a limit on finds and by the folder
 * names the kit allows, and its sorted result feeds detection, the project scan and the check of a
 * folder named by the page. That check walks again on each call, so the cost of opening one
 * project includes a walk. Scan rows are made in parallel, each on its own connection, and a
 * database that yields no row is left out without failing the scan.
 */
#include <sys/stat.h>

#include <algorithm>

#include "providers/crush/crush.hpp"
#include "providers/kit/home_walk.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/sort.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::crush {
namespace fs = std::filesystem;
using records::QuorelProject;

namespace {

constexpr std::int64_t kSecondsUpTo = 1'000'000'000'000;
// The threads of the project scan; each row opens its own connection.
constexpr std::size_t kScanThreads = 8;

// What lstat says of the entry itself; metadata that cannot be read is no link.
bool is_link(const fs::path& p) {
  // lstat is needed because stat would report on the link's target and never show a link.
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_file_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// `<folder>/.crush/crush.db` when it is a regular file and not a link.
std::optional<fs::path> db_in(const fs::path& folder) {
  fs::path db = folder / ".crush" / "crush.db";
  if (!is_file_followed(db) || is_link(db)) return std::nullopt;
  return db;
}

std::string not_found(std::string_view project) { return "Crush DB not found for project: " + std::string(project); }

// Reads the first row only: returning false stops the query. failed is set anew on each call, so a
// caller must look at it before the next one; a value that is no integer leaves the result empty
// without setting it.
std::optional<std::int64_t> single_integer(kit::SqliteDb& db, std::string_view sql, bool& failed) {
  std::optional<std::int64_t> value;
  auto ran = db.query(sql, {}, [&](const kit::SqlRow& row) {
    value = row.integer(0);
    return false;
  });
  failed = !ran;
  return value;
}

}  // namespace

void find_dbs_in_dir(const fs::path& folder, std::vector<fs::path>& found, std::size_t limit, int depth) {
  // Roots start at depth 0 and a folder at exactly kHomeWalkDepth is still searched, but nothing
  // below it is.
  if (depth > kit::kHomeWalkDepth || found.size() >= limit) return;
  // Also covers the start folders, which do not pass the link test in the loop below. Not entering
  // links keeps a link to a parent folder from leading the walk in circles.
  if (is_link(folder)) return;
  // Finding a database does not end the descent, so a project nested inside another is found as
  // well.
  if (auto db = db_in(folder)) found.push_back(std::move(*db));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be listed ends only its own branch; finds made so far stay.
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (found.size() >= limit) return;
    const fs::path& entry = it->path();
    if (!utils::is_directory_followed(entry) || is_link(entry)) continue;
    if (!kit::is_walked_folder_name(utils::path_to_string(entry.filename()))) continue;
    find_dbs_in_dir(entry, found, limit, depth + 1);
  }
}

std::vector<fs::path> find_projects(const ReaderContext& ctx, std::size_t limit) {
  std::vector<fs::path> found;
  for (const fs::path& root : kit::home_walk_roots(ctx)) {
    if (found.size() >= limit) break;
    find_dbs_in_dir(root, found, limit, 0);
  }
  // path::compare goes component by component.
  std::stable_sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
  // unique drops only neighbours, so it depends on the sort above. Repeats can arise when one
  // start folder lies inside another.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

Result<fs::path> db_path_for_project(const ReaderContext& ctx, std::string_view project) {
  // Looking at the named folder first spares the whole walk when there is no database in it.
  auto db = db_in(fs::path(std::string(project)));
  if (!db) return Error(not_found(project));
  // Only a database the walk finds is opened: the page's text names a
  // folder, and any folder could hold a file of that name.
  const fs::path wanted = canonical_or_self(*db);
  for (const fs::path& known : find_projects(ctx, kMaxDatabases))
    if (canonical_or_self(known) == wanted) return *db;
  return Error(not_found(project));
}

Result<kit::SqliteDb> open_db(const fs::path& path) {
  // The kit sets the busy timeout as it opens; a failure there reads as one
  // to open.
  auto db = kit::SqliteDb::open_read_only(path, kit::kBusyTimeout, kLogTarget);
  if (!db) return Error("Failed to open Crush DB: " + db.error());
  return std::move(db).value();
}

std::optional<std::string> project_dir_of(const fs::path& db_path) {
  // Two levels go: "/home/u/app/.crush/crush.db" gives "/home/u/app".
  if (!db_path.has_parent_path() || !db_path.parent_path().has_parent_path()) return std::nullopt;
  return utils::path_to_string(db_path.parent_path().parent_path());
}

std::string time_text(std::optional<std::int64_t> stored) {
  if (!stored || *stored <= 0) return {};
  // 1'700'000'000 is taken as seconds and multiplied, 1'700'000'000'000 is kept as milliseconds.
  // Exactly 10^12 still counts as seconds, and the product is at most 10^15, so it cannot
  // overflow.
  return utils::format_iso_timestamp(*stored > kSecondsUpTo ? *stored : *stored * 1000);
}

std::optional<QuorelProject> project_row(const fs::path& db_path) {
  auto folder = project_dir_of(db_path);
  if (!folder) return std::nullopt;
  auto db = open_db(db_path);
  if (!db) return std::nullopt;
  bool failed = false;
  auto sessions = single_integer(*db, "SELECT COUNT(*) FROM sessions", failed);
  if (failed || !sessions) return std::nullopt;
  // Only the session count decides whether there is a row. If this query or the next one fails,
  // the project is still listed, with 0 messages or no time.
  auto messages = single_integer(*db, "SELECT COUNT(*) FROM messages", failed);
  auto latest = single_integer(*db, "SELECT MAX(updated_at) FROM sessions", failed);
  if (*sessions <= 0) return std::nullopt;
  QuorelProject p;
  const std::string name = utils::path_to_string(fs::path(*folder).filename());
  // The root folder "/" has no last name, so its whole text serves as the name.
  p.name = name.empty() ? *folder : name;
  p.path = std::string(kScheme) + *folder;
  p.actual_path = *folder;
  p.session_count = static_cast<std::uint64_t>(*sessions);
  p.message_count = messages && *messages > 0 ? static_cast<std::uint64_t>(*messages) : 0;
  p.last_modified = time_text(latest);
  p.provider = std::string(kId);
  p.storage_type = "sqlite";
  return p;
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  // A limit of 1 ends the walk at the first find. The database is not opened, so one without
  // sessions is detected too, though the scan lists no project for it.
  auto found = find_projects(ctx, 1);
  if (found.empty()) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(found.front().parent_path()),
                      true};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto rows = kit::parallel_map(find_projects(ctx, kMaxDatabases), project_row, kScanThreads);
  std::vector<QuorelProject> projects;
  for (auto& row : rows)
    if (row && *row) projects.push_back(std::move(**row));
  // Empty times are the smallest texts, so they come last.
  kit::sort_newest_first_by_text(projects, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return projects;
}

}  // namespace lorevane::providers::crush
