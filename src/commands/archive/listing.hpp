#pragma once
// Where the archive store lies, and the list of its archives. Listing moves
// archives whose id is a bare UUID to an id made from their name, once.
#include <filesystem>

#include "app.hpp"
#include "commands/archive/store.hpp"

namespace lorevane::commands::archive {

// The root manifest. With `migrate`, entries with a bare UUID id and a name
// that has a slug move to "<slug>_<first 8 of the UUID>": folder, per-archive
// `archiveId` and root entry together; when saving fails the folders go
// back. Without bare UUID ids nothing is written and no lock is taken.
Result<ArchiveManifest> list_archives(const std::filesystem::path& archives, bool migrate);

Result<Json> get_archive_base_path_cmd(const Args& args, App& app);
Result<Json> list_archives_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::archive
