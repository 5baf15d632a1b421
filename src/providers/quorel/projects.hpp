#pragma once
// The primary provider's data folder (default, configured, picked, extra)
// and the scan of its projects.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"
#include "records/project.hpp"

namespace lorevane::providers::quorel {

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

}  // namespace lorevane::providers::quorel
