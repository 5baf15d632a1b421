/*
 * Takes paths and path texts apart by component, prefix, extension and last name. Most of it works
 * on the text alone, while the link test, absolute_path and scheme_paths_equal ask the system. The
 * functions that return a string_view point into the text passed in, so that text must stay alive
 * as long as the result is used.
 */
#include "providers/kit/path_shapes.hpp"

#include "config/assets.hpp"
#include "providers/kit/text.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::kit {
namespace fs = std::filesystem;

std::vector<std::string> path_components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    std::string s = c.string();
    // A trailing slash yields an empty last component; dropping it makes "/a/b/" and "/a/b" give
    // the same list.
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

// "/s/a/b" below "/s" gives "a" and "b", and the root itself gives an empty list rather than
// nothing. Whole components are compared, so "/s2" is not below "/s". A ".." is compared as it
// stands, not resolved.
std::optional<std::vector<std::string>> relative_components(const fs::path& p, const fs::path& root) {
  auto pc = path_components(p);
  auto rc = path_components(root);
  if (pc.size() < rc.size()) return std::nullopt;
  for (std::size_t i = 0; i < rc.size(); ++i)
    if (pc[i] != rc[i]) return std::nullopt;
  return std::vector<std::string>(pc.begin() + static_cast<long>(rc.size()), pc.end());
}

bool is_link_by_own_metadata(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_symlink(st);
}

bool path_starts_with_base(const fs::path& path, const std::optional<fs::path>& base) {
  return base && utils::path_is_within(path, *base);
}

fs::path absolute_path(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? path : cwd / path;
}

bool has_extension_ignoring_case(const fs::path& path, std::string_view extension) {
  const std::string ext = path.extension().string();
  // The size test comes first: it rules out an empty extension before ext[0] is read. ".JSONL"
  // against "jsonl" passes with 6 = 5 + 1.
  if (ext.size() != extension.size() + 1 || ext[0] != '.') return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char c = ext[i + 1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

bool contains_either(std::string_view text, std::string_view slash, std::string_view backslash) {
  return text.find(slash) != std::string_view::npos || text.find(backslash) != std::string_view::npos;
}

std::optional<std::string_view> segment_after(std::string_view text, std::string_view prefix, std::string_view stop) {
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  // The stop is searched for after the prefix only. When it is missing, find gives npos and substr
  // keeps the whole rest.
  return text.substr(0, text.find(stop));
}

std::string_view first_path_segment(std::string_view text) { return text.substr(0, text.find('/')); }

std::string_view without_prefix(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::optional<std::string> file_name_lossy(std::string_view text) {
  std::string name = last_component_text(text, "");
  if (name.empty()) return std::nullopt;
  return utils::to_valid_utf8(name);
}

std::optional<std::string> decoded_last_component(std::string_view text) {
  auto name = file_name_lossy(text);
  if (!name) return std::nullopt;
  std::string decoded = config::percent_decode(*name);
  // Decoding can produce bytes that are not UTF-8; the name as written, already made valid, is
  // returned then.
  if (!utils::is_valid_utf8(decoded)) return name;
  std::string last = last_component_text(decoded, "");
  // A name such as "%2F" decodes to a bare separator with no last component, so the undecoded name
  // is kept.
  return last.empty() ? name : std::optional<std::string>(std::move(last));
}

std::string own_folder_name(std::string_view path) { return utils::last_path_component(path).value_or("Unknown"); }

bool scheme_paths_equal(std::string_view a, std::string_view b, std::string_view scheme) {
  // Equal texts match without touching the disk, so this holds for paths that do not exist too.
  if (a == b) return true;
  // The scheme is taken off each side separately, so a text with it can equal one without it.
  auto ra = utils::real_path(fs::path(std::string(without_prefix(a, scheme))));
  if (!ra) return false;
  auto rb = utils::real_path(fs::path(std::string(without_prefix(b, scheme))));
  return rb && *ra == *rb;
}

}  // namespace lorevane::providers::kit
