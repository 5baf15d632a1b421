#pragma once
// The commands that read a primary-provider session's messages, and what
// the session commands take from the app state.
#include <filesystem>
#include <string>
#include <vector>

#include "app.hpp"

namespace lorevane::providers::quorel {
struct SessionCaches;
}

namespace lorevane::commands::session {

// The folders a session path from the page may be read from: those the
// primary provider's reader allows and the program's archives, whose copies
// the archive view opens and exports. Nothing is ever written below them on
// the reader's behalf.
std::vector<std::filesystem::path> readable_session_roots(const std::vector<std::string>& custom_folders);

// The user's extra data folders: the cached user data, else the file.
std::vector<std::string> custom_quorel_folders(App& app);

// The app state's session caches, shared with the primary provider's reader.
providers::quorel::SessionCaches& session_caches(App& app);

Result<Json> load_session_messages_cmd(const Args& args, App& app);
Result<Json> load_session_messages_paginated_cmd(const Args& args, App& app);
Result<void> load_session_messages_paginated_text(const Args& args, App& app, std::string& out);
Result<Json> get_session_message_count_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
