#pragma once
// Pi and its variant oh-my-pi: where each keeps its sessions, and the shape
// of a session file for the file watcher.
#include <filesystem>
#include <optional>
#include <string>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::pi {

enum class Variant { Pi, Ompi };

// ~/.pi/agent/sessions or ~/.omp/agent/sessions; nothing only without a home.
inline constexpr BaseFolderRule kPiBaseFolder{{}, ".pi/agent/sessions", BaseFolderRule::Check::None};
inline constexpr BaseFolderRule kOmpiBaseFolder{{}, ".omp/agent/sessions", BaseFolderRule::Check::None};

std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx, Variant variant);
// That folder as text when it is an existing directory.
std::optional<std::string> watch_root(const ReaderContext& ctx, Variant variant);

// A file two levels below the Pi, else the oh-my-pi, sessions folder whose
// folder is no link: project that folder, session the file.
std::optional<Classification> classify_path(const ReaderContext& ctx, const std::filesystem::path& path);

const ProviderParts& pi_parts();
const ProviderParts& ompi_parts();

}  // namespace lorevane::providers::pi
