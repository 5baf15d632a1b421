#pragma once
// The commands about the primary provider's data folder and its projects,
// and a project's git log.
#include <cstdint>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "records/project.hpp"

namespace lorevane::commands::project {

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
