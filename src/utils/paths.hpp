#pragma once
// Path helpers. Real file-system paths are POSIX; path texts that come from
// other programs' data may hold Windows paths, so the segment test accepts
// both separators.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorevane::utils {

// The path's text, ill-formed UTF-8 replaced by U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

// True when `text` names exactly one normal path component ("abc", "abc/"),
// false for "", ".", "..", "a/b", "C:", "\abc" and the like.
bool is_single_path_segment(std::string_view text);

// Component-wise prefix test of two normal paths; the root itself counts.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root);
// The same test against each of `roots`: true when any holds.
bool path_is_within_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);

// Canonical paths carry no verbatim prefix here (realpath gives plain
// paths); a path text that has one, from a Windows data file, loses it.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// Messages of the custom-folder check: "Failed to canonicalize {path}: {error}"
// and "Failed to canonicalize projects/: {error}".
std::string canonicalize_error(const std::filesystem::path& path, std::string_view error);
std::string canonicalize_projects_error(std::string_view error);

// The path's text (as path_to_string) in double quotes, its backslashes and
// quotes escaped by a backslash, as messages that quote a path show it.
std::string quoted_path_text(const std::filesystem::path& path);

// Whether a path text holds a NUL byte. The system reads a path only up to
// its first NUL, so such a text names another file than it shows: every
// path from the page or from a setting is refused when it holds one.
inline bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }
// "{what} cannot contain NUL characters" for such a text, else nothing.
std::optional<std::string> nul_refusal(std::string_view text, std::string_view what);

// realpath of the path; none on failure, with errno left as realpath set it.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace lorevane::utils
