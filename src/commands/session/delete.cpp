/*
 * Moves one session's log to the Trash once the path it was given has passed a row of checks. A
 * path that a provider claims by its scheme goes straight to that provider's hook; any other path
 * is checked first as text, then against the file system, and is moved last. After the move,
 * failures are written to the log and no longer returned, because the session file has already
 * left its place. The command at the end supplies the real roots, the Trash function and the
 * reader context.
 */
#include "commands/session/delete.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "commands/session/load_commands.hpp"
#include "platform/trash.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/session_ids.hpp"
#include "providers/registry.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "lorevane_lib::commands::session::delete";

// Null for a row without parts as well as for parts without hooks, so callers test one pointer
// before asking for a single hook.
const providers::SessionHooks* hooks_of(const providers::ProviderRow& row) {
  auto* parts = row.parts_or_null();
  return parts ? parts->hooks : nullptr;
}

bool inside_any(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) { return utils::path_is_within(path, r); });
}

Error outside() { return Error("Session path is outside the known session folders"); }

}  // namespace

Result<void> delete_session(std::string_view file_path, const std::vector<fs::path>& session_roots,
                            TrashMover mover, const providers::ReaderContext& ctx,
                            std::span<const providers::ProviderRow> rows) {
  if (const auto* routed = providers::scheme_routed_row(file_path, rows)) {
    auto* hooks = hooks_of(*routed);
    // A scheme whose row has no `remove` hook ends in an error here; such a path must not reach
    // the file checks below.
    if (hooks && hooks->remove) return hooks->remove(ctx, file_path);
    return Error(providers::unroutable_provider_error(routed->id, rows));
  }
  if (auto nul = utils::nul_refusal(file_path, "Session path")) return Error(std::move(*nul));
  const fs::path path{std::string(file_path)};
  if (!path.is_absolute()) return Error("Session path must be absolute");
  // A file named just `.jsonl` is refused here too: std::filesystem takes a leading dot as part of
  // the stem, so its extension is empty.
  if (path.extension() != ".jsonl") return Error("Only .jsonl session files can be deleted");
  const std::string id = path.stem().native();
  if (id.empty() || !utils::is_valid_utf8(id)) return Error("Invalid session filename");
  if (!is_plain_session_id(id)) return Error("Invalid session ID format");
  // Only sessions of the known folders: the page cannot send any file.
  const auto* owner = providers::other_path_owner(file_path, ctx, rows);
  // The raw path is searched for ".." because lexically_normal would fold it away:
  // `/r/link/../x.jsonl` becomes `/r/x.jsonl`, while the system follows the link first and may
  // reach another folder.
  if (!owner && (std::any_of(path.begin(), path.end(), [](const fs::path& p) { return p == ".."; }) ||
                 !inside_any(path.lexically_normal(), session_roots)))
    return outside();

  struct ::stat st {};
  // lstat describes a link itself; stat would report its target and the symlink test below could
  // not fire.
  if (::lstat(path.c_str(), &st) != 0) return Error(fmt::format("Session file not found: {}", file_path));
  if (S_ISLNK(st.st_mode)) return Error("Session file cannot be a symlink");
  if (!S_ISREG(st.st_mode)) return Error("Session target must be a regular .jsonl file");
  // A linked folder on the way must not lead elsewhere.
  auto folder = utils::real_path(path.parent_path());
  // The parent is resolved and the name joined back, so with `/r/p` linked to `/other`,
  // `/r/p/x.jsonl` is tested as `/other/x.jsonl`. A folder that cannot be resolved counts as
  // outside.
  if (!owner && (!folder || !inside_any(*folder / path.filename(), session_roots))) return outside();

  auto* hooks = owner ? hooks_of(*owner) : nullptr;
  // A record keyed by the file's content is found before the file goes.
  std::optional<Result<std::optional<std::string>>> record_key;
  if (hooks && hooks->remove && hooks->record_key) record_key.emplace(hooks->record_key(ctx, file_path));

  if (auto moved = mover(path); !moved)
    return Error(fmt::format("Failed to delete session file: Trash failed: {}", moved.error()));
  // The store's own record of the session goes only once the file is in the
  // Trash: a refused move leaves the session whole.
  if (hooks && hooks->remove) {
    Result<void> removed = ok();
    // Without a `record_key` hook the row gets the path itself, otherwise the key read before the
    // move. A lookup that succeeded without a key leaves `removed` at ok, so no hook runs and
    // nothing is logged.
    if (!record_key) removed = hooks->remove(ctx, file_path);
    else if (!*record_key) removed = Error(record_key->error());
    else if (const auto& key = record_key->value()) removed = hooks->remove(ctx, *key);
    if (!removed)
      utils::log::warn(kTarget, "{} thread-row cleanup failed for {}: {}", owner->search_warning, file_path,
                removed.error());
  }

  const fs::path companion = path.parent_path() / path.stem();
  // For `/r/p/abc.jsonl` this is `/r/p/abc`. As lstat does not follow links, a link to a folder
  // fails S_ISDIR and stays where it is.
  if (::lstat(companion.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (auto moved = mover(companion); !moved)
      utils::log::warn(kTarget, "Could not move session folder {} to the Trash: {}", utils::path_to_string(companion),
                moved.error());
  }
  return ok();
}

Result<Json> delete_session_cmd(const Args& args, App& app) {
  auto file_path = args.required<std::string>("filePath");
  // One list feeds both the allowed roots and the reader context, so the location check and the
  // owner lookup work from the same custom folders.
  auto folders = custom_quorel_folders(app);
  LRV_TRY(delete_session(file_path, allowed_session_roots(folders), platform::move_to_trash,
                         providers::ReaderContext::process(app.managed<providers::ProcessCaches>(), folders)));
  return Json(nullptr);
}

}  // namespace lorevane::commands::session
