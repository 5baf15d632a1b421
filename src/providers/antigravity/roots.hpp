#pragma once
// The token monitor's root folders: the agent's own data folder below the
// home, else an editor extension's storage that holds a monitor state, and
// the root that governs a given path. Nothing here fails; a missing or
// unreadable folder only narrows the answer.
#include <filesystem>
#include <optional>
#include <vector>

#include "providers/context.hpp"

namespace lorevane::providers::antigravity {

// The state file a root or editor monitor folder holds.
inline constexpr std::string_view kStateFileName = "monitor-state.json";

// ~/.gemini/antigravity whether it exists or not; none without a home.
std::optional<std::filesystem::path> home_root_dir(const ReaderContext& ctx);

// Every <roaming>/<editor>/User/globalStorage/<extension> that holds a
// monitor-state.json (a file or folder, links followed). Editor, storage and
// extension folders that are links are passed over. Sorted by editor and
// extension name, so the first is the same on every call.
std::vector<std::filesystem::path> find_editor_monitor_dirs(const ReaderContext& ctx);

// The home root when it exists, else the first editor monitor folder, else
// the home root as a path that does not exist.
std::optional<std::filesystem::path> get_root_dir(const ReaderContext& ctx);

// The home root when `path` lies in it (compared by components; neither
// needs to exist), else the nearest folder at or above `path` (its parent
// when `path` is no folder) that holds a request cache.
std::optional<std::filesystem::path> find_root_for_path(const ReaderContext& ctx, const std::filesystem::path& path);

// root/.token-monitor/rpc-cache/v1; touches no file.
std::filesystem::path token_monitor_cache_dir(const std::filesystem::path& root);

}  // namespace lorevane::providers::antigravity
