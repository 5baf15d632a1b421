#pragma once
// Path-shape tests the change classifiers of several stores share.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lorevane::providers {

// The non-empty components of `p`, root included.
std::vector<std::string> path_components(const std::filesystem::path& p);

// `p` relative to `root`, component by component; nothing when `p` is not below it.
std::optional<std::vector<std::string>> relative_components(const std::filesystem::path& p,
                                                            const std::filesystem::path& root);

// Whether `p` itself is a link; metadata that cannot be read says no.
bool is_link_by_own_metadata(const std::filesystem::path& p);

}  // namespace lorevane::providers
