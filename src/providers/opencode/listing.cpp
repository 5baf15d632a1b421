/*
 * Lists projects, sessions and child sessions out of two stores under one base folder: the SQLite
 * database and the JSON files of the "storage" tree. The database is read first and wins: a
 * storage project or session is added only when its id has not been listed from there. Merged
 * lists are then sorted newest first by the text of last_modified. A database that does not open,
 * a failed query or an unreadable file does not fail the listing, which goes on with what could be
 * read. Child sessions come from the database alone.
 */
#include "providers/opencode/listing.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/opencode/rows.hpp"
#include "providers/opencode/store.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::opencode {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSessionOwnersSql = "SELECT project_id, id FROM session";

constexpr std::string_view kProjectsSql =
    "SELECT p.id, p.worktree, p.name, p.time_created, p.time_updated,\n"
    "(SELECT COUNT(*) FROM session s WHERE s.project_id = p.id) AS session_count\n"
    "FROM project p";

constexpr std::string_view kDirectoryGroupsSql =
    "SELECT s.directory AS directory,\n"
    "COUNT(*) AS session_count,\n"
    "MIN(s.time_created) AS first_created,\n"
    "MAX(s.time_updated) AS last_updated\n"
    "FROM session s\n"
    "WHERE s.project_id = ?1\n"
    "GROUP BY s.directory";

// No ORDER BY, as load_sessions_in sorts after adding the storage sessions. The child query below
// orders its rows because they are returned as read.
constexpr std::string_view kProjectSessionsSql =
    "SELECT s.id, s.title, s.time_created, s.time_updated, s.directory,\n"
    "                    (SELECT COUNT(*) FROM message m WHERE m.session_id = s.id) AS message_count\n"
    "             FROM session s\n"
    "             WHERE s.project_id = ?1";

constexpr std::string_view kChildSessionsSql =
    "SELECT s.id, s.title, s.time_created, s.time_updated,\n"
    "(SELECT COUNT(*) FROM message m WHERE m.session_id = s.id) AS message_count\n"
    "FROM session s\n"
    "WHERE s.parent_id = ?1 AND s.project_id = ?2\n"
    "ORDER BY s.time_created DESC";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_blank(const std::optional<std::string>& text) {
  return !text || utils::trim_unicode_whitespace(*text).empty();
}

// One unreadable storage folder leaves out only what it holds.
void log_skipped_folder(const fs::path& folder, const std::string& error) {
  utils::log::warn(kLogTarget, "Skipping unreadable storage folder {}: {}", folder.string(), error);
}

// The JSON files of a storage folder that is a real directory; none (and a
// log record) when it cannot be listed.
std::optional<std::vector<fs::path>> storage_records(const fs::path& folder) {
  if (!is_real_directory(folder)) return std::nullopt;
  auto files = json_file_paths(folder);
  if (!files) {
    log_skipped_folder(folder, files.error());
    return std::nullopt;
  }
  return std::move(files).value();
}

// A folder that is missing, not a real directory or unreadable counts as 0, without a log record.
std::uint64_t json_records_in_real_directory(const fs::path& folder) {
  if (!is_real_directory(folder)) return 0;
  auto count = count_json_files(folder);
  return count ? *count : 0;
}

std::optional<Json> storage_object(const fs::path& file) {
  auto value = kit::read_json_file(file);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(value).value();
}

// A missing member and one that is not a string both give an empty text, so callers need a single
// test for an unusable id.
std::string string_member(const Json& object, std::string_view key) {
  const std::string* v = kit::json_string_member(object, key);
  return v ? *v : std::string();
}

using SessionOwners = std::unordered_map<std::string, std::unordered_set<std::string>>;

// The session ids the database knows, by project. scan_projects_in uses them to tell which storage
// files are already in a project's count. The query's result is dropped, so after a failure the
// ids read before it still serve.
SessionOwners session_owners(kit::SqliteDb& db) {
  SessionOwners owners;
  (void)db.query(kSessionOwnersSql, {}, [&](const kit::SqlRow& row) {
    auto project = row.text(0);
    auto id = row.text(1);
    if (project && id && utils::is_valid_utf8(*project) && utils::is_valid_utf8(*id))
      owners[std::move(*project)].insert(std::move(*id));
    return true;
  });
  return owners;
}

// The database's projects in query order, the unnamed "global" one as one
// row per working folder.
std::vector<records::QuorelProject> database_projects(kit::SqliteDb& db) {
  // The project rows are gathered in full before the loop below runs further queries on the same
  // connection.
  std::vector<OpenCodeProjectRow> projects;
  (void)db.query(kProjectsSql, {}, [&](const kit::SqlRow& row) {
    if (auto p = project_row(row)) projects.push_back(std::move(*p));
    return true;
  });
  std::vector<records::QuorelProject> rows;
  for (const auto& project : projects) {
    // A global project that has a name stays one row. An unnamed one is split by folder, and the
    // `continue` then leaves out its plain row, so its sessions are not listed twice. With no
    // groups, because it has no sessions or the query failed, it falls through to the plain row.
    if (project.id == kGlobalProject && is_blank(project.name)) {
      std::vector<DirectoryGroup> groups;
      (void)db.query(kDirectoryGroupsSql, {project.id}, [&](const kit::SqlRow& row) {
        if (auto g = directory_group_row(row)) groups.push_back(std::move(*g));
        return true;
      });
      if (!groups.empty()) {
        for (const auto& group : merge_directory_groups(std::move(groups)))
          rows.push_back(directory_project_row(group, project));
        continue;
      }
    }
    rows.push_back(database_project(project));
  }
  return rows;
}

records::QuorelProject storage_project(const fs::path& storage, std::string id, std::string worktree) {
  // The id becomes a folder name here, so the caller must have checked that it is a single path
  // segment.
  const fs::path sessions = storage / "session" / id;
  records::QuorelProject p;
  // The name must be taken before `worktree` is moved into actual_path below.
  p.name = kit::last_component_text(worktree, kit::kUnknown);
  p.path = std::string(kScheme) + id;
  p.actual_path = std::move(worktree);
  p.session_count = json_records_in_real_directory(sessions);
  // Without a session time the project gets the current time, and so sorts among the newest.
  p.last_modified = latest_session_time(sessions).value_or(kit::now_text());
  p.provider = std::string(kOpenCode.id);
  p.storage_type = "json";
  return p;
}

records::QuorelSession storage_session(const fs::path& storage, const fs::path& file, std::string_view project_id,
                                       const Json& object, std::string id) {
  records::QuorelSession s;
  s.session_id = std::string(kScheme) + id;
  // The path uses the file's name while session_id uses the id inside the file; the two may
  // differ. File names can hold arbitrary bytes, hence the conversion to valid UTF-8.
  s.file_path = std::string(kScheme) + std::string(project_id) + "/" + utils::to_valid_utf8(file.stem().string());
  // Must come before `id` is moved into actual_session_id.
  s.message_count = json_records_in_real_directory(storage / "message" / id);
  s.actual_session_id = std::move(id);
  auto time = object.find("time");
  if (time != object.end() && time->is_object()) {
    if (auto created = kit::json_count_at(*time, "created")) s.first_message_time = format_millis(*created);
    auto updated = kit::json_count_at(*time, "updated");
    // With only "created" stored, both times are equal; with neither, both stay empty and so does
    // last_modified.
    s.last_message_time = updated ? format_millis(*updated) : s.first_message_time;
  }
  s.last_modified = s.last_message_time;
  if (auto title = object.find("title"); title != object.end() && title->is_string())
    s.summary = title->get<std::string>();
  s.provider = std::string(kOpenCode.id);
  s.storage_type = "json";
  return s;
}

}  // namespace

Result<ProjectKey> parse_project_key(std::string_view project_path) {
  std::string_view rest = project_path;
  if (rest.starts_with(kScheme)) rest.remove_prefix(kScheme.size());
  if (rest.size() == kDirectoryGroupPrefix.size() + 16 && rest.starts_with(kDirectoryGroupPrefix)) {
    std::string_view digits = rest.substr(kDirectoryGroupPrefix.size());
    if (std::all_of(digits.begin(), digits.end(), is_hex_digit))
      return ProjectKey{std::string(kGlobalProject), std::string(digits)};
  }
  // The id is later joined to the storage path as a folder name, so a text of several segments is
  // refused.
  if (!rest.empty() && utils::is_single_path_segment(rest)) return ProjectKey{std::string(rest), std::nullopt};
  return Error("Invalid OpenCode project path: " + std::string(project_path));
}

Result<std::vector<records::QuorelProject>> scan_projects_in(std::string_view base_path,
                                                             std::string_view database_file) {
  const fs::path base(base_path);
  if (utils::trim_unicode_whitespace(base_path).empty() || !base.is_absolute())
    return Error("OpenCode base path must be a non-empty absolute path");
  const fs::path storage = base / "storage";
  // A storage folder that is itself a link ends the scan with an empty list before the database is
  // opened, so its projects are left out too.
  if (kit::is_link_by_own_metadata(storage)) return std::vector<records::QuorelProject>{};

  SessionOwners owners;
  std::vector<records::QuorelProject> gathered;
  if (auto db = open_database(base, database_file)) {
    owners = session_owners(*db);
    gathered = database_projects(*db);
  }

  std::vector<records::QuorelProject> rows;
  std::unordered_set<std::string> listed;
  for (auto& row : gathered) {
    auto key = parse_project_key(row.path);
    // A project whose path does not parse is dropped, since load_sessions_in would refuse the same
    // path.
    if (!key) continue;
    if (!key->directory_key) {
      // Sessions only the storage tree knows count too.
      if (auto files = storage_records(storage / "session" / key->project_id)) {
        // Files are compared by name, without being opened. With 4 sessions in the database and
        // storage files a, b and c, of which the database owns a and b, the count becomes 5. With
        // no owners for the project, all its files are added.
        auto owned = owners.find(key->project_id);
        for (const auto& file : *files)
          if (owned == owners.end() || !owned->second.contains(file.stem().string())) ++row.session_count;
      }
    }
    // A row for a working folder enters the global project's id, so a storage record of that
    // project is not listed beside its folders.
    listed.insert(key->project_id);
    rows.push_back(std::move(row));
  }

  if (auto files = storage_records(storage / "project")) {
    for (const auto& file : *files) {
      auto object = storage_object(file);
      if (!object) continue;
      std::string id = string_member(*object, "id");
      if (id.empty() || !utils::is_single_path_segment(id) || listed.contains(id)) continue;
      rows.push_back(storage_project(storage, std::move(id), string_member(*object, "worktree")));
    }
  }

  kit::sort_newest_first_by_text(rows, [](const records::QuorelProject& p) -> const std::string& {
    return p.last_modified;
  });
  return rows;
}

Result<std::vector<records::QuorelSession>> load_sessions_in(const fs::path& base_path, std::string_view database_file,
                                                             std::string_view project_path) {
  LRV_TRY_ASSIGN(auto key, parse_project_key(project_path));
  const fs::path storage = base_path / "storage";

  std::vector<records::QuorelSession> rows;
  std::unordered_set<std::string> seen;
  if (auto db = open_database(base_path, database_file)) {
    (void)db->query(kProjectSessionsSql, {key.project_id}, [&](const kit::SqlRow& row) {
      if (auto s = session_row(row, key.project_id, key.directory_key)) rows.push_back(std::move(*s));
      return true;
    });
    // Only ids of rows that were kept are entered, so a session whose database row was refused can
    // still come from its storage file.
    for (const auto& s : rows) seen.insert(s.actual_session_id);
  }

  // A working folder of the "global" project lives in the database only.
  if (!key.directory_key) {
    if (auto files = storage_records(storage / "session" / key.project_id)) {
      for (const auto& file : *files) {
        auto object = storage_object(file);
        if (!object) continue;
        std::string id = string_member(*object, "id");
        if (!utils::is_single_path_segment(id) || seen.contains(id)) continue;
        rows.push_back(storage_session(storage, file, key.project_id, *object, std::move(id)));
      }
    }
  }

  kit::sort_newest_first_by_text(rows, [](const records::QuorelSession& s) -> const std::string& {
    return s.last_modified;
  });
  return rows;
}

// The parameters come as project, then parent, but the statement binds the parent first. With no
// database the list is empty, which a caller cannot tell from a session without children.
std::vector<OpenCodeChildSession> load_child_sessions(const fs::path& base_path, std::string_view database_file,
                                                      std::string_view project_id, std::string_view parent_id) {
  std::vector<OpenCodeChildSession> children;
  auto db = open_database(base_path, database_file);
  if (!db) return children;
  // A failure half-way keeps the rows read before it.
  (void)db->query(kChildSessionsSql, {std::string(parent_id), std::string(project_id)}, [&](const kit::SqlRow& row) {
    if (auto child = child_session_row(row)) children.push_back(std::move(*child));
    return true;
  });
  return children;
}

}  // namespace lorevane::providers::opencode
