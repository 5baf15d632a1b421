#pragma once
// The primary provider's data folder (default, configured, picked, extra),
// the scan of its projects, and a project's git log.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "records/project.hpp"

namespace lorevane::commands::project {

// `~/.quorel` when it exists (links followed); never reads QUOREL_CONFIG_DIR.
std::optional<std::string> default_quorel_dir();

// QUOREL_CONFIG_DIR trimmed, with a leading "~" or "~/" expanded, when it is
// absolute and passes the extra-folder check; the expanded text itself.
std::optional<std::string> quorel_config_dir();

// `~/.quorel` or an error text with its code before the first ':'.
Result<std::string> quorel_folder_path();

// A folder the user picked as the main folder: `.quorel` itself or a folder
// holding one, with a `projects` folder inside.
bool validate_quorel_folder(const std::filesystem::path& path);

// Whether the folder passes the extra-folder check.
bool validate_custom_quorel_dir(const std::filesystem::path& path);

// Whether a `quorelPath` from the page may be scanned: empty (the default
// folder), one of the known folders, or an absolute path without ".." that
// is not itself a link.
bool acceptable_scan_folder(std::string_view quorel_path);

// One row per project folder of `<folder>/projects` (the default folder for
// the empty text), newest first. Never fails: what cannot be read thins out
// the rows.
std::vector<records::QuorelProject> walk_quorel_projects(std::string_view quorel_path);

// The newest `limit` commits of the repository at `actual_path`; the empty
// list when git runs but fails there (no repository, for example).
Result<std::vector<records::GitCommit>> git_log(std::string_view actual_path, std::uint64_t limit);

Result<Json> get_quorel_folder_path_cmd(const Args& args, App& app);
Result<Json> detect_quorel_config_dir_cmd(const Args& args, App& app);
Result<Json> validate_quorel_folder_cmd(const Args& args, App& app);
Result<Json> validate_custom_quorel_dir_cmd(const Args& args, App& app);
Result<Json> scan_projects_cmd(const Args& args, App& app);
Result<Json> get_git_log_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::project
