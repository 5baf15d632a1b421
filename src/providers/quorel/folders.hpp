#pragma once
// Where the primary provider keeps its data: `~/.quorel`, the folder named
// by QUOREL_CONFIG_DIR, the user's extra data folders, and the `projects`
// folders among them that session paths from the page may lie in.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "providers/context.hpp"

namespace lorevane::providers::quorel {

// `<home>/.quorel`, only when it exists; never QUOREL_CONFIG_DIR.
inline constexpr BaseFolderRule kBaseFolder{{}, ".quorel", BaseFolderRule::Check::Exists};

// `<home>/.quorel` as text when it exists (links followed).
std::optional<std::string> default_folder(const ReaderContext& ctx);

// QUOREL_CONFIG_DIR trimmed, with a leading "~" or "~/" expanded, when it is
// absolute and passes the extra-folder check; the expanded text itself.
std::optional<std::string> config_folder(const ReaderContext& ctx);

// The `projects` folders of the configured folder, of the context's extra
// folders and of `~/.quorel`, each as written and canonical.
std::vector<std::filesystem::path> session_roots(const ReaderContext& ctx);

}  // namespace lorevane::providers::quorel
