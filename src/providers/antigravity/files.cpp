/*
 * Sorts directory entries by their own type and by the extension of their name, without opening a
 * file.
 */
#include "providers/antigravity/files.hpp"

#include <algorithm>
#include <system_error>

#include "utils/text.hpp"

namespace lorevane::providers::antigravity {

bool is_own_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(path, ec);
  return !ec && st.type() == std::filesystem::file_type::regular;
}

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  auto dot = name.rfind('.');
  // A name that ends in a dot passes and gives an empty extension, so "notes." yields an empty
  // string rather than none.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!utils::is_valid_utf8(ext)) return std::nullopt;
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return ext;
}

}  // namespace lorevane::providers::antigravity
