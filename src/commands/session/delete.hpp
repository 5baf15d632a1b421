#pragma once
// Deleting a session on the user's request: its log and the folder beside it
// that bears its name (sub-agent logs) go to the Trash, where the user can
// still get them back. Nothing is ever deleted for good.
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "providers/registry.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::session {

using TrashMover = Result<void> (*)(const std::filesystem::path&);

// Checks, in order: a path of a session scheme a row takes by its scheme
// (`scheme_routed_row`) goes to that row's `remove` hook; absolute;
// ".jsonl"; an id of letters, digits, "-" and "_"; inside one of
// `session_roots` by its text and by its folder's canonical path, unless
// another row's store owns it; present ("Session file not found: <path as
// sent>"); not a link; a regular file. Then the file goes to the Trash
// through `mover` (its failure fails the delete and leaves the file), then
// the owning row's `remove` hook clears the store's record of it (a failure
// is only logged), then the companion folder goes when it is a real folder
// (a failure there is only logged).
Result<void> delete_session(std::string_view file_path, const std::vector<std::filesystem::path>& session_roots,
                            TrashMover mover, const providers::ReaderContext& ctx = {},
                            std::span<const providers::ProviderRow> rows = providers::provider_rows());

Result<Json> delete_session_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
