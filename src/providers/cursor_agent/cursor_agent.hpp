#pragma once
// Cursor Agent: where it keeps its projects, and the chat titles it keeps
// apart from its transcripts.
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::cursor_agent {

// ~/.cursor/projects; nothing only without a home.
inline constexpr BaseFolderRule kBaseFolder{{}, ".cursor/projects", BaseFolderRule::Check::None};

// Chat folder name -> title, from `<chats>/<first level>/<chat folder>/meta.json`
// exactly, links never followed. Titles are trimmed; a blank or non-string
// title adds nothing, and of two chat folders of one name under different
// first-level folders the one visited later wins. Reports no error: the
// caller passes the chats folder only when it is a directory and not a link.
std::unordered_map<std::string, std::string> scan_chat_titles(std::filesystem::path chats);

// The entries directly inside `folder` in listing order, links not
// followed; entries that cannot be read are passed over.
template <class Fn>
void for_each_entry(const std::filesystem::path& folder, Fn&& fn) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) fn(*it);
}

// Whether `p` itself, not what a link leads to, is a directory.
inline bool is_real_directory(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::directory && !ec;
}

const ProviderParts& parts();

}  // namespace lorevane::providers::cursor_agent
