#pragma once
// Cursor Agent: where it keeps its projects, and the chat titles it keeps
// apart from its transcripts.
#include <filesystem>
#include <string>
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

const ProviderParts& parts();

}  // namespace lorevane::providers::cursor_agent
