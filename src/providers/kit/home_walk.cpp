/*
 * Picks the folders a walk starts from and tells which folder names it enters. The code folders
 * come before the home that holds them, so a folder such as "src" is a start itself and also lies
 * below the last start.
 */
#include "providers/kit/home_walk.hpp"

#include <algorithm>
#include <array>

#include "utils/fs.hpp"

namespace lorevane::providers::kit {
namespace fs = std::filesystem;

namespace {
constexpr std::array<std::string_view, 7> kRootNames = {"client", "projects", "code", "src", "dev", "work", "repos"};
constexpr std::array<std::string_view, 4> kSkippedFolders = {"dist", "build", "target", "node_modules"};
}  // namespace

std::vector<fs::path> home_walk_roots(const ReaderContext& ctx) {
  std::vector<fs::path> roots;
  if (!ctx.home) return roots;
  for (std::string_view name : kRootNames)
    if (fs::path p = *ctx.home / name; utils::is_directory_followed(p)) roots.push_back(std::move(p));
  roots.push_back(*ctx.home);
  return roots;
}

bool is_walked_folder_name(std::string_view name) {
  // Settled first, because front() on an empty view is undefined.
  if (name.empty()) return true;
  if (name.front() == '.') return false;
  return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) == kSkippedFolders.end();
}

}  // namespace lorevane::providers::kit
