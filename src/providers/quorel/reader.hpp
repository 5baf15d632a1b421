#pragma once
// The primary provider as a row of the reader table: detection, its
// projects, sessions and messages (read by the project and session loading
// of the commands), its search, and the classification of a changed log.
#include <filesystem>
#include <optional>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::quorel {

// `<home>/.quorel`, available when its `projects` is a directory (links
// followed). Neither QUOREL_CONFIG_DIR nor the extra folders count here.
// None without a home folder.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);

// A path below a folder named "projects" with at least two components
// after it: the project is the first of them, the session the path itself.
std::optional<Classification> classify_path(const std::filesystem::path& path);

const ProviderParts& parts();

}  // namespace lorevane::providers::quorel
