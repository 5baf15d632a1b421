#include "commands/archive/listing.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "utils/fs.hpp"
#include "utils/paths.hpp"

namespace lorevane::commands::archive {
namespace fs = std::filesystem;

namespace {

bool exists_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

struct Move {
  std::string old_id;
  std::string new_id;
};

bool is_link(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The id an entry would move to, when it may move: none when it keeps its
// id (silently; it is tried again on the next listing).
std::optional<std::string> migration_target(const fs::path& archives, const ArchiveEntry& entry) {
  if (!is_uuid_id(entry.id)) return std::nullopt;
  std::string slug = slugify_archive_name(entry.name);
  if (slug.empty()) return std::nullopt;
  std::string new_id = slug + "_" + entry.id.substr(0, 8);
  if (!validate_archive_id(new_id)) return std::nullopt;
  if (!exists_followed(archives / entry.id) || exists_followed(archives / new_id)) return std::nullopt;
  return new_id;
}

// Moves what can be moved. A manifest that is a link could not be rewritten
// (nothing is written through a link) and would keep the old id: that
// refuses the whole migration before anything moves.
Result<std::vector<Move>> migrate_ids(const fs::path& archives, ArchiveManifest& manifest) {
  for (const auto& entry : manifest.archives)
    if (migration_target(archives, entry) && is_link(archives / entry.id / kArchiveManifestName))
      return Error(fmt::format("Failed to migrate archive {}: its {} is a symbolic link", entry.id, kArchiveManifestName));
  std::vector<Move> moves;
  for (auto& entry : manifest.archives) {
    auto new_id = migration_target(archives, entry);
    if (!new_id) continue;
    const fs::path to = archives / *new_id;
    // A folder that took the new name after the check is never replaced.
    if (utils::rename_no_replace(archives / entry.id, to) != 0) continue;
    (void)rewrite_archive_manifest_file(to / kArchiveManifestName, *new_id, std::nullopt);
    moves.push_back({entry.id, *new_id});
    entry.id = std::move(*new_id);
  }
  return moves;
}

void undo_moves(const fs::path& archives, const std::vector<Move>& moves) {
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const fs::path moved = archives / it->new_id;
    const fs::path back = archives / it->old_id;
    if (!exists_followed(moved) || exists_followed(back)) continue;
    if (utils::rename_no_replace(moved, back) != 0) continue;
    (void)rewrite_archive_manifest_file(back / kArchiveManifestName, it->old_id, std::nullopt);
  }
}

bool has_uuid_ids(const ArchiveManifest& m) {
  return std::any_of(m.archives.begin(), m.archives.end(), [](const ArchiveEntry& e) { return is_uuid_id(e.id); });
}

}  // namespace

Result<ArchiveManifest> list_archives(const fs::path& archives, bool migrate) {
  LRV_TRY_ASSIGN(auto manifest, load_archive_manifest(archives));
  if (!migrate || !has_uuid_ids(manifest)) return manifest;
  // Another writer may have changed the manifest before the lock was ours.
  LRV_TRY_ASSIGN(auto lock, StoreLock::acquire(archives));
  LRV_TRY_ASSIGN(manifest, load_archive_manifest(archives));
  LRV_TRY_ASSIGN(auto moves, migrate_ids(archives, manifest));
  if (moves.empty()) return manifest;
  if (auto saved = save_archive_manifest(archives, manifest); !saved) {
    undo_moves(archives, moves);
    return Error("Failed to save migrated archive manifest (rollback attempted): " + saved.error());
  }
  return manifest;
}

Result<Json> get_archive_base_path_cmd(const Args&, App&) {
  LRV_TRY_ASSIGN(auto archives, archives_dir());
  return Json(utils::path_to_string(archives));
}

Result<Json> list_archives_cmd(const Args&, App& app) {
  LRV_TRY_ASSIGN(auto archives, archives_dir());
  // A read-only server lists the store as it is.
  LRV_TRY_ASSIGN(auto manifest, list_archives(archives, !app.read_only()));
  return to_json(manifest);
}

}  // namespace lorevane::commands::archive
