/*
 * This code looks up archived sessions and measures the store. Reading a session first turns the
 * id and file name into a checked path, then hands that path to the session loader together with
 * the app's caches. Measuring goes through the root manifest and walks each listed archive's
 * folder, adding up file sizes. Both commands get the store folder from archives_dir, while the
 * functions beneath them take it as a parameter.
 */
#include "commands/archive/browse.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "commands/session/load_commands.hpp"
#include "providers/quorel/load.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/tree_walk.hpp"

namespace lorevane::commands::archive {
namespace fs = std::filesystem;

namespace {

// Compares the text after the last dot, folding ASCII capitals only, so the result does not depend
// on the locale. "a.JSONL" passes; "a.jsonl.bak" fails because its extension is "bak", and
// ".jsonl" fails because nothing stands before the dot.
bool has_jsonl_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  constexpr std::string_view kJsonl = "jsonl";
  if (ext.size() != kJsonl.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kJsonl[i]) return false;
  }
  return true;
}

// Sums the files below the folder `dir` lists. Entries are read relative to
// their folder without following links, so nothing swapped in during the
// walk leads outside it; a folder that cannot be entered counts nothing.
std::uint64_t folder_bytes(utils::UniqueDir dir) {
  std::uint64_t total = 0;
  utils::TreeWalk walk(std::move(dir));
  while (const utils::TreeWalk::Step* step = walk.next()) {
    // End markers, entries that could not be read and links add nothing. The error test comes
    // before the mode is looked at, as a failed step has no mode to rely on.
    if (step->end || step->error != 0 || S_ISLNK(step->st.st_mode)) continue;
    // A folder's own size is left out and only its contents are added. What counts is the length
    // of each file, not the disk blocks it occupies.
    if (S_ISDIR(step->st.st_mode))
      (void)walk.enter();
    else
      total += static_cast<std::uint64_t>(step->st.st_size);
  }
  return total;
}

}  // namespace

Result<fs::path> archived_session_path(const fs::path& archives, std::string_view archive_id,
                                       std::string_view session_file_name) {
  // The id is validated before it becomes part of a path, and the name before the disk is touched.
  if (auto valid = validate_archive_id(archive_id); !valid) return Error("Invalid archive ID: " + valid.error());
  // The ".." test looks anywhere in the name, not just at whole components, so "a..jsonl" is
  // refused too.
  if (session_file_name.find_first_of("/\\") != std::string_view::npos ||
      session_file_name.find("..") != std::string_view::npos)
    return Error(fmt::format("Invalid session file name '{}': must not contain path separators or '..'",
                             session_file_name));
  if (!has_jsonl_extension(session_file_name))
    return Error(fmt::format("Invalid session file name '{}': must end with .jsonl", session_file_name));
  LRV_TRY_ASSIGN(auto folder, archive_dir_for_id(archives, archive_id));
  // The folders are checked from the outside in, so the error names the first level that is
  // missing. A false result means the folder is absent; other trouble is passed on as the check's
  // own error.
  LRV_TRY_ASSIGN(bool found, check_existing_dir(folder, "Archive directory"));
  if (!found) return Error(fmt::format("Archive not found: {}", archive_id));
  const fs::path sessions = folder / "sessions";
  LRV_TRY_ASSIGN(bool has_sessions, check_existing_dir(sessions, "Archive sessions directory"));
  if (!has_sessions) return Error("Archive sessions directory not found: " + utils::path_to_string(sessions));
  fs::path file = sessions / std::string(session_file_name);
  LRV_TRY(check_existing_file(file, "Archive session file"));
  return file;
}

Result<std::vector<records::QuorelMessage>> load_archive_session_messages(providers::quorel::SessionCaches& caches,
                                                                          const fs::path& archives,
                                                                          std::string_view archive_id,
                                                                          std::string_view session_file_name) {
  // The loader is given only a path that has passed all the checks of archived_session_path.
  LRV_TRY_ASSIGN(auto file, archived_session_path(archives, archive_id, session_file_name));
  return providers::quorel::load_session_chain_messages(caches, file);
}

Json to_json(const ArchiveStorageStats& stats) {
  Json rows = Json::array();
  for (const auto& r : stats.per_archive) {
    Json row = Json::object();
    row["archiveId"] = r.archive_id;
    row["archiveName"] = r.archive_name;
    row["sizeBytes"] = r.size_bytes;
    row["sessionCount"] = r.session_count;
    rows.push_back(std::move(row));
  }
  Json j = Json::object();
  j["totalBytes"] = stats.total_bytes;
  j["archiveCount"] = stats.archive_count;
  j["sessionCount"] = stats.session_count;
  j["perArchive"] = std::move(rows);
  return j;
}

// Opens the folder once and gives the handle to the walk, which works from that handle and not
// from the path.
std::uint64_t directory_size(const fs::path& folder) {
  utils::UniqueDir dir = utils::UniqueDir::open(folder);
  return dir ? folder_bytes(std::move(dir)) : 0;
}

Result<ArchiveStorageStats> get_archive_disk_usage(const fs::path& archives) {
  ArchiveStorageStats stats;
  struct stat st {};
  // A store folder that cannot be examined, such as one not created yet, gives a successful answer
  // with all figures at zero, and the manifest is not read.
  if (::stat(archives.c_str(), &st) != 0) return stats;
  LRV_TRY_ASSIGN(auto manifest, load_archive_manifest(archives));
  for (const auto& entry : manifest.archives) {
    // The size starts at 0 and stays there when the id is unusable or the folder is gone. The row
    // is still reported, with the session count the manifest recorded.
    ArchiveUsage row{entry.id, entry.name, 0, entry.session_count};
    // An id that is no plain folder name measures nothing outside the store.
    if (validate_archive_id(entry.id)) {
      struct stat own {};
      const fs::path folder = archives / entry.id;
      // lstat is used so that a link standing where the archive's folder should be is seen as a
      // link and measures 0, instead of the size of its target.
      if (::lstat(folder.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) row.size_bytes = directory_size(folder);
    }
    stats.total_bytes += row.size_bytes;
    stats.session_count += row.session_count;
    stats.per_archive.push_back(std::move(row));
  }
  // This equals the number of manifest entries, those measured as 0 included.
  stats.archive_count = stats.per_archive.size();
  return stats;
}

Result<Json> load_archive_session_messages_cmd(const Args& args, App& app) {
  auto id = args.required<std::string>("archiveId");
  auto name = args.required<std::string>("sessionFileName");
  LRV_TRY_ASSIGN(auto archives, archives_dir());
  // The caches come from the session commands, so archived files go through the same loader state
  // as live ones.
  LRV_TRY_ASSIGN(auto messages, load_archive_session_messages(session::session_caches(app), archives, id, name));
  return records::to_json(messages);
}

Result<Json> get_archive_disk_usage_cmd(const Args&, App&) {
  LRV_TRY_ASSIGN(auto archives, archives_dir());
  LRV_TRY_ASSIGN(auto stats, get_archive_disk_usage(archives));
  return to_json(stats);
}

}  // namespace lorevane::commands::archive
