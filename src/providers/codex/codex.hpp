#pragma once
// Codex: the shape of its session logs for the file watcher.
#include <filesystem>
#include <optional>

#include "providers/registry.hpp"

namespace lorevane::providers::codex {

// A "rollout-*" file below any folder named sessions or archived_sessions:
// project "codex://watch", session the path. The base folder is not consulted.
std::optional<Classification> classify_path(const std::filesystem::path& path);

const ProviderParts& parts();

}  // namespace lorevane::providers::codex
