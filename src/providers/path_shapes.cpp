/*
 * Splits paths into components and compares them as text, and tells whether a path is itself a
 * link; only the link test reads the disk.
 */
#include "providers/path_shapes.hpp"

namespace lorevane::providers {
namespace fs = std::filesystem;

std::vector<std::string> path_components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    std::string s = c.string();
    // A trailing slash gives an empty last component; without it "/a/b/" and "/a/b" compare equal.
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

std::optional<std::vector<std::string>> relative_components(const fs::path& p, const fs::path& root) {
  auto pc = path_components(p);
  auto rc = path_components(root);
  if (pc.size() < rc.size()) return std::nullopt;
  // Whole components must match, so "/a/bc" is not below "/a/b".
  for (std::size_t i = 0; i < rc.size(); ++i)
    if (pc[i] != rc[i]) return std::nullopt;
  // Equal paths give an empty list, not nullopt.
  return std::vector<std::string>(pc.begin() + static_cast<long>(rc.size()), pc.end());
}

bool is_link_by_own_metadata(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_symlink(st);
}

}  // namespace lorevane::providers
