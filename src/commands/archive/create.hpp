#pragma once
// Creating an archive: copies of chosen session logs (and their sub-agent
// logs) in a new folder of the store, its own manifest, and an entry at the
// end of the root manifest.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "commands/archive/store.hpp"

namespace lorevane::commands::archive {

struct CreateArchiveRequest {
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> session_file_paths;
  std::string source_provider;
  std::string source_project_path;
  std::string source_project_name;
  bool include_subagents = true;
};

// Only absolute `.jsonl` files inside `session_roots` are copied, and no link
// is followed on the way. Any failure removes the new archive's folder, so
// the store is as it was.
Result<ArchiveEntry> create_archive(const std::filesystem::path& archives, const CreateArchiveRequest& request,
                                    const std::vector<std::filesystem::path>& session_roots);

Result<Json> create_archive_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::archive
