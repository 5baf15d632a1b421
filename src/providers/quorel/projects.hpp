#pragma once
// The primary provider's data folder (default, configured, picked, extra)
// and the scan of its projects.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/project.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

// `~/.quorel` or an error text with its code before the first ':'.
Result<std::string> quorel_folder_path();

// A folder the user picked as the main folder: `.quorel` itself or a folder
// holding one, with a `projects` folder inside.
bool validate_quorel_folder(const std::filesystem::path& path);

// Whether the folder passes the extra-folder check.
bool validate_custom_quorel_dir(const std::filesystem::path& path);

// Whether a `quorelPath` from the page may be scanned: empty (the default
// folder), one of the folders the context finds itself (the default and the
// configured one), or an absolute path without ".." that is not itself a
// link.
bool acceptable_scan_folder(const ReaderContext& ctx, std::string_view quorel_path);

// The folder a `quorelPath` from the page names: the context's default
// folder for the empty text (none without one).
std::optional<std::string> named_or_default_folder(const ReaderContext& ctx, std::string_view quorel_path);

// One row per project folder of `<folder>/projects`, newest first; none for
// the empty text. Never fails: what cannot be read thins out the rows.
std::vector<records::QuorelProject> walk_quorel_projects(std::string_view quorel_path);

}  // namespace lorevane::providers::quorel
