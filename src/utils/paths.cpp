/*
 * Turns paths into printable text, tests their shape and builds the messages that show them. A
 * path shown in a message goes through path_to_string first, so ill-formed bytes in a file name do
 * not reach the text. The segment and containment tests work on text and components alone;
 * real_path is the one function here that asks the disk.
 */
#include "utils/paths.hpp"

#include <fmt/format.h>

#include <stdlib.h>

#include <memory>
#include <vector>

#include "utils/text.hpp"

namespace lorevane::utils {

std::string path_to_string(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

namespace {
bool is_sep(char c) { return c == '/' || c == '\\'; }
bool is_drive(std::string_view t) {
  return t.size() >= 2 && t[1] == ':' && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'));
}
}  // namespace

bool is_single_path_segment(std::string_view text) {
  if (text.empty()) return false;
  // A drive, verbatim or UNC prefix, or a root, is not a normal name.
  if (is_drive(text) || is_sep(text.front())) return false;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last byte so that a final component without a trailing separator is
  // closed too. Empty pieces are skipped: "abc//" gives just "abc".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_sep(text[i])) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // A "." after the first component is dropped by path parsing.
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && parts[i] == ".") continue;
    kept.push_back(parts[i]);
  }
  // "abc/." leaves one component and passes; "./abc" leaves two, since a leading "." is kept, and
  // fails.
  if (kept.size() != 1) return false;
  return kept[0] != "." && kept[0] != "..";
}

std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path) {
  std::string text = path_to_string(path);
  constexpr std::string_view unc = R"(\\?\UNC\)";
  constexpr std::string_view verbatim = R"(\\?\)";
  // The longer prefix must be tested first, as it also begins with the shorter one: \\?\UNC\srv\x
  // has to become \\srv\x, not UNC\srv\x.
  if (text.starts_with(unc)) return std::filesystem::path(R"(\\)" + text.substr(unc.size()));
  if (text.starts_with(verbatim)) return std::filesystem::path(text.substr(verbatim.size()));
  return path;
}

std::string quoted_path_text(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : path_to_string(path)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::optional<std::string> nul_refusal(std::string_view text, std::string_view what) {
  if (!has_nul(text)) return std::nullopt;
  return fmt::format("{} cannot contain NUL characters", what);
}

std::string canonicalize_error(const std::filesystem::path& path, std::string_view error) {
  return fmt::format("Failed to canonicalize {}: {}", path_to_string(path), error);
}

std::string canonicalize_projects_error(std::string_view error) {
  return fmt::format("Failed to canonicalize projects/: {}", error);
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Against "/a", the path "/a/b" gives "b", "/a" gives "." and "/ab" gives "../ab", so only the
  // last is outside. An empty result means that no relative path exists, as between an absolute
  // and a relative one.
  auto rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

bool path_is_within_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots) {
  for (const auto& root : roots)
    if (path_is_within(path, root)) return true;
  return false;
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  // realpath allocates the buffer when given null, so it is released with free. A null result runs
  // no deleter, which leaves errno untouched.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::filesystem::path(real.get());
}

}  // namespace lorevane::utils
