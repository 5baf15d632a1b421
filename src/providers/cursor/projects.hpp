#pragma once
// Cursor's projects: one per editor workspace whose composers have content,
// and one ("Cursor") for the composers of no workspace. A project path is
// "cursor://" and either a workspace's storage folder or
// "workspace/<id>"; when the global database names no composer the
// workspaces' own (older) composer lists give the rows instead.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/context.hpp"
#include "providers/cursor/store.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::cursor {

inline constexpr std::string_view kDisplayName = "Cursor";
inline constexpr std::string_view kWorkspacePrefix = "workspace/";
inline constexpr std::string_view kUnassignedPath = "cursor://workspace/unassigned";
inline constexpr std::string_view kStorageType = "sqlite";
inline constexpr std::string_view kMustBeAbsolute = "Cursor workspace path must be absolute";
inline constexpr std::string_view kOutsideStorage = "Cursor workspace path is outside workspaceStorage";

// `<base>/workspaceStorage`.
std::filesystem::path workspace_storage_root(const std::filesystem::path& base);

// The storage folder of workspace `id` when it is a folder of its own
// there: `id` one plain name (no separator, not "." or ".."), and the entry
// a directory that is no link. Ids come from the database; one that would
// lead elsewhere names no storage folder.
std::optional<std::filesystem::path> storage_folder_of(const std::filesystem::path& base, std::string_view id);

// A storage-folder path from the page, checked before anything in it is
// opened: absolute (else kMustBeAbsolute), and a directory that is no link
// whose canonical form lies directly below the canonical workspaceStorage
// (else kOutsideStorage, also without a base folder). The canonical folder.
Result<std::filesystem::path> checked_storage_folder(const ReaderContext& ctx, std::string_view folder_text);

// The last component of the folder a storage folder's workspace.json
// names (a Windows folder text too); none when it names none, or a folder
// without one.
std::optional<std::string> storage_folder_name(const std::filesystem::path& storage);

// A project path without its optional "cursor://".
std::string_view without_scheme(std::string_view path);

// The id of an id path ("workspace/<id>..." after the optional scheme, the
// id ending at the next "/"), not normalised; none for a storage-folder path.
std::optional<std::string_view> workspace_id_of_path(std::string_view path);

// The global database's composers, or none when the database file is
// missing. Fails with "Failed to open Cursor global DB: " or
// "Query failed: " and the database's text.
Result<std::optional<std::vector<ComposerRow>>> global_composer_rows(const std::filesystem::path& base);

// Available when `<base>/globalStorage/state.vscdb` is a regular file.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);

// The workspace rows, greatest `last_modified` first. Fails with
// "Cursor not found", or the global database's open or query error; the
// fallback fails only when workspaceStorage cannot be listed.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);

// One row of the fallback: a storage folder (no link) whose workspace.json
// names a folder and whose database lists composers. None for a folder
// that gives no row; an error (which the scan logs) for one that cannot be
// read or whose database fails.
Result<std::optional<records::QuorelProject>> scan_workspace_folder(const std::filesystem::path& folder);

// The display name the statistics give a project path: the id of an id
// path ("Cursor" for the unassigned bucket), else the last component of the
// folder a storage folder's workspace.json names. None for a storage folder
// that fails `checked_storage_folder`.
std::optional<std::string> read_workspace_json(const ReaderContext& ctx, std::string_view project_path);

// For the statistics: ("<project name> [cursor]", messages from the
// conversation headers) per composer with at least one message, in the
// database's order. Empty without a global database; no fallback.
Result<std::vector<std::pair<std::string, std::vector<records::QuorelMessage>>>> scan_projects_with_stats(
    const ReaderContext& ctx);

}  // namespace lorevane::providers::cursor
