#pragma once
// Where readers look for stores that an assistant keeps inside each project
// folder, with no list of its own: the usual code folders under the home,
// then the home itself, each walked a few levels down, past hidden folders
// and dependency or build output.
#include <filesystem>
#include <string_view>
#include <vector>

#include "providers/context.hpp"

namespace lorevane::providers::kit {

// A start folder is depth 0; the walks go at most this many folders below.
inline constexpr int kHomeWalkDepth = 4;

// The existing ones of home's "client", "projects", "code", "src", "dev",
// "work" and "repos" (links followed), then home itself; none without a home.
std::vector<std::filesystem::path> home_walk_roots(const ReaderContext& ctx);

// Not hidden, and not "dist", "build", "target" or "node_modules" (exact
// case); an empty name is walked.
bool is_walked_folder_name(std::string_view name);

}  // namespace lorevane::providers::kit
