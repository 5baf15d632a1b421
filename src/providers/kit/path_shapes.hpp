#pragma once
// Path-shape tests the change classifiers and readers of several stores
// share: components, a relative walk below a root, and the own-link test.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lorevane::providers::kit {

// The non-empty components of `p`, root included.
std::vector<std::string> path_components(const std::filesystem::path& p);

// `p` relative to `root`, component by component; nothing when `p` is not below it.
std::optional<std::vector<std::string>> relative_components(const std::filesystem::path& p,
                                                            const std::filesystem::path& root);

// Whether `p` itself is a link; metadata that cannot be read says no.
bool is_link_by_own_metadata(const std::filesystem::path& p);

// Component-wise prefix test; false without a base.
bool path_starts_with_base(const std::filesystem::path& path, const std::optional<std::filesystem::path>& base);
// Relative paths joined to the current folder; unchanged when it cannot be read.
std::filesystem::path absolute_path(const std::filesystem::path& path);
// Whether the extension of `path` is "." + `extension` (lower case) in any ASCII case.
bool has_extension_ignoring_case(const std::filesystem::path& path, std::string_view extension);
// Whether `text` holds `slash` or `backslash`.
bool contains_either(std::string_view text, std::string_view slash, std::string_view backslash);
// The text after `prefix` up to the first `stop` (or the end); none without the prefix.
std::optional<std::string_view> segment_after(std::string_view text, std::string_view prefix, std::string_view stop);

}  // namespace lorevane::providers::kit
