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
// The text before the first "/", the whole text when it has none.
std::string_view first_path_segment(std::string_view text);
// The text after `prefix`, or the whole text when it does not begin so.
std::string_view without_prefix(std::string_view text, std::string_view prefix);

// The last component of a path text ("/" and "\" both separate, trailing
// separators ignored), invalid UTF-8 replaced; none for a text without one
// ("", "/", "..").
std::optional<std::string> file_name_lossy(std::string_view text);
// The last component percent-decoded when that gives valid UTF-8, then the
// last component of the decoded text when it has a non-empty one; else the
// undecoded name. A folder named after an encoded path is named after that
// path's final folder. None for a text without a last component.
std::optional<std::string> decoded_last_component(std::string_view text);
// The folder's own name (its last component) when it is valid UTF-8, else "Unknown".
std::string own_folder_name(std::string_view path);
// Byte-equal texts, or, each without a leading `scheme`, paths whose
// canonical forms are equal; false when either cannot be made canonical.
bool scheme_paths_equal(std::string_view a, std::string_view b, std::string_view scheme);

}  // namespace lorevane::providers::kit
