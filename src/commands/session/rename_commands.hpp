#pragma once
// Renaming a session in its assistant's store: the route to the provider
// whose store holds it, and the commands.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "providers/context.hpp"
#include "providers/quorel/rename.hpp"
#include "providers/registry.hpp"

namespace lorevane::commands::session {

using records::SessionRenameResult;

// The user's extra data folders as saved in the user-data file, straight
// from disk: the check goes by what was saved, not by changes still held in
// memory.
std::vector<std::string> saved_custom_quorel_folders();

// The data folders whose `projects` logs a rename command may rewrite.
std::vector<std::filesystem::path> native_rename_roots();

// The route by store, through the providers' session hooks: a virtual path
// a row takes by its scheme to that row; then an existing file (else "Session file not
// found: <path>") to the first other row whose store owns it, else to the
// primary provider's row.
Result<SessionRenameResult> rename_native_title(std::string_view path, std::string_view title,
                                                const providers::ReaderContext& ctx,
                                                std::span<const providers::ProviderRow> rows =
                                                    providers::provider_rows());

Result<Json> rename_session_native_cmd(const Args& args, App& app);
Result<Json> reset_session_native_name_cmd(const Args& args, App& app);
// The title in an OpenCode session's storage file.
Result<Json> rename_opencode_session_title_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
