#pragma once
// Mistral Vibe: where it keeps its sessions, and the shape of a session
// folder for the file watcher.
#include <filesystem>
#include <optional>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::vibe {

// VIBE_HOME (relative to the current folder), else ~/.vibe; only when it exists.
inline constexpr BaseFolderRule kBaseFolder{{"VIBE_HOME"}, ".vibe", BaseFolderRule::Check::ExistsCanonical};

// `meta.json` or `messages.jsonl` of a folder directly below
// `<base>/logs/session`: project "vibe://" and the working directory its
// meta file names, session the folder.
std::optional<Classification> classify_path(const ReaderContext& ctx, const std::filesystem::path& path);

const ProviderParts& parts();

}  // namespace lorevane::providers::vibe
