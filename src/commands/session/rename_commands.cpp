/*
 * Renames sessions in the store of the provider they belong to. A path goes first by its scheme,
 * then by the provider that claims the file, and last to the fallback provider, and the chosen
 * row's rename hook does the work. Resetting a name takes the same route with an empty title,
 * while the OpenCode command calls its provider directly. The saved custom folders are read from
 * the metadata file each time.
 */
#include "commands/session/rename_commands.hpp"

#include <sys/stat.h>

#include "commands/metadata.hpp"
#include "providers/opencode/rename.hpp"
#include "providers/quorel/session_ids.hpp"

namespace lorevane::commands::session {
namespace fs = std::filesystem;
using namespace providers::quorel;

// Reads the file and not the cached user data. A missing folder or an unreadable file gives an
// empty list, so a rename can still go on without the extra folders.
std::vector<std::string> saved_custom_quorel_folders() {
  std::vector<std::string> out;
  auto folder = metadata::metadata_folder();
  if (!folder) return out;
  auto data = metadata::read_metadata_file(metadata::metadata_file_in(*folder));
  if (!data) return out;
  for (const auto& c : data->settings.custom_quorel_paths) out.push_back(c.path);
  return out;
}

std::vector<fs::path> native_rename_roots() {
  return rename_roots(providers::ReaderContext::process(), saved_custom_quorel_folders());
}

// ---------------------------------------------------------------------------
// Routing
// ---------------------------------------------------------------------------

namespace {

// With the app state's caches, so that the search forgets what a rename
// rewrote, and the extra folders as saved, read afresh on every rename.
providers::ReaderContext rename_context(App& app) {
  return providers::ReaderContext::process(app.managed<providers::ProcessCaches>(), saved_custom_quorel_folders());
}

}  // namespace

Result<SessionRenameResult> rename_native_title(std::string_view path, std::string_view title,
                                                const providers::ReaderContext& ctx,
                                                std::span<const providers::ProviderRow> rows) {
  // Gives null when the row has no parts, no hooks or no rename, so callers have a single pointer
  // to test.
  auto rename_hook = [&](const providers::ProviderRow& row) {
    auto* parts = row.parts_or_null();
    return parts && parts->hooks ? parts->hooks->rename : nullptr;
  };
  // Must come before the stat below, because a path with a provider's scheme need not name a file
  // on disk. A routed provider without a rename hook is an error and doesn't fall through to the
  // fallback.
  if (const auto* routed = providers::scheme_routed_row(path, rows)) {
    if (auto rename = rename_hook(*routed)) return rename(ctx, path, title);
    return Error(providers::unroutable_provider_error(routed->id, rows));
  }
  struct ::stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return rename_error(RenameError::SessionNotFound, path);
  // A file another provider claims (a Codex rollout) is renamed in its store;
  // every other file is the fallback provider's.
  auto renames = [](const providers::SessionHooks& hooks) { return hooks.rename != nullptr; };
  // The filter asks for owners that have a rename hook, which is why the hook is called here
  // without a null test.
  if (const auto* owner = providers::other_path_owner(path, ctx, rows, renames))
    return rename_hook(*owner)(ctx, path, title);
  const std::string_view fallback = providers::fallback_provider();
  auto* row = providers::find_row(fallback, rows);
  // The fallback's row may be absent from the given rows or lack the hook; both end in the error
  // below.
  if (auto rename = row ? rename_hook(*row) : nullptr) return rename(ctx, path, title);
  return Error(providers::unroutable_provider_error(fallback, rows));
}

Result<Json> rename_session_native_cmd(const Args& args, App& app) {
  auto path = args.required<std::string>("filePath");
  auto title = args.required<std::string>("newTitle");
  LRV_TRY_ASSIGN(auto result, rename_native_title(path, title, rename_context(app)));
  return to_json(result);
}

Result<Json> reset_session_native_name_cmd(const Args& args, App& app) {
  auto path = args.required<std::string>("filePath");
  // The empty title stands for the reset; what it does to the stored name is up to the provider's
  // hook.
  LRV_TRY_ASSIGN(auto result, rename_native_title(path, "", rename_context(app)));
  return to_json(result);
}

Result<Json> rename_opencode_session_title_cmd(const Args& args, App& app) {
  auto path = args.required<std::string>("sessionPath");
  auto title = args.required<std::string>("newTitle");
  LRV_TRY_ASSIGN(auto result, providers::opencode::rename_session_title(rename_context(app), path, title));
  return to_json(result);
}

}  // namespace lorevane::commands::session
