#pragma once
// OpenCode's projects and the sessions of one project, from the database
// first and then from the `storage` tree for what the database does not
// list. Both take the base folder and the database file name, so that the
// Kilo variant runs them on its own store.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/opencode/rows.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::opencode {

inline constexpr std::string_view kGlobalProject = "global";
inline constexpr std::string_view kDirectoryGroupPrefix = "global-dir-";

// What a project path names: a project id, and for a working folder of the
// "global" project its 16-digit directory key.
struct ProjectKey {
  std::string project_id;
  std::optional<std::string> directory_key;
  bool operator==(const ProjectKey&) const = default;
};

// "opencode://<id>", "opencode://global-dir-<16 hex digits>" or either
// without the scheme; the id one plain path component.
Result<ProjectKey> parse_project_key(std::string_view project_path);

// Every project of the store, newest first by `last_modified` text. The
// "global" project without a name shows one row per working folder.
Result<std::vector<records::QuorelProject>> scan_projects_in(std::string_view base_path,
                                                             std::string_view database_file);

// The sessions of one project, newest first by `last_modified` text (the
// empty text last).
Result<std::vector<records::QuorelSession>> load_sessions_in(const std::filesystem::path& base_path,
                                                             std::string_view database_file,
                                                             std::string_view project_path);

// The sessions of project `project_id` whose parent is `parent_id`, newest
// created first, from the database alone (the storage tree records no
// parents); empty without a database or on any failure.
std::vector<OpenCodeChildSession> load_child_sessions(const std::filesystem::path& base_path,
                                                      std::string_view database_file, std::string_view project_id,
                                                      std::string_view parent_id);

}  // namespace lorevane::providers::opencode
