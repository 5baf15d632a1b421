#include "commands/session/delete.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "commands/session/load.hpp"
#include "commands/session/session_ids.hpp"
#include "platform/trash.hpp"
#include "providers/registry.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::commands::session {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "lorevane_lib::commands::session::delete";

// ForgeCode conversations are rows of its database, deleted by its reader,
// which is not part of this build.
Result<void> delete_forgecode_conversation(std::string_view /*path*/) {
  return Error(providers::unroutable_provider_error("forgecode"));
}

bool inside_any(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) { return utils::path_is_within(path, r); });
}

Error outside() { return Error("Session path is outside the known session folders"); }

}  // namespace

Result<void> delete_session(std::string_view file_path, const std::vector<fs::path>& session_roots,
                            TrashMover mover) {
  if (is_forgecode_session_path(file_path)) return delete_forgecode_conversation(file_path);
  const fs::path path{std::string(file_path)};
  if (!path.is_absolute()) return Error("Session path must be absolute");
  if (path.extension() != ".jsonl") return Error("Only .jsonl session files can be deleted");
  const std::string id = path.stem().native();
  if (id.empty() || !utils::is_valid_utf8(id)) return Error("Invalid session filename");
  if (!is_plain_session_id(id)) return Error("Invalid session ID format");
  // Only sessions of the known folders: the page cannot send any file.
  if (std::any_of(path.begin(), path.end(), [](const fs::path& p) { return p == ".."; }) ||
      !inside_any(path.lexically_normal(), session_roots))
    return outside();

  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Error(fmt::format("Session file not found: {}", file_path));
  if (S_ISLNK(st.st_mode)) return Error("Session file cannot be a symlink");
  if (!S_ISREG(st.st_mode)) return Error("Session target must be a regular .jsonl file");
  // A linked folder on the way must not lead elsewhere.
  auto folder = utils::real_path(path.parent_path());
  if (!folder || !inside_any(*folder / path.filename(), session_roots)) return outside();

  if (auto moved = mover(path); !moved)
    return Error(fmt::format("Failed to delete session file: Trash failed: {}", moved.error()));

  const fs::path companion = path.parent_path() / path.stem();
  if (::lstat(companion.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (auto moved = mover(companion); !moved)
      log::warn(kTarget, "Could not move session folder {} to the Trash: {}", utils::path_to_string(companion),
                moved.error());
  }
  return ok();
}

Result<Json> delete_session_cmd(const Args& args, App& app) {
  auto file_path = args.required<std::string>("filePath");
  LRV_TRY(delete_session(file_path, allowed_session_roots(custom_quorel_folders(app)), platform::move_to_trash));
  return Json(nullptr);
}

}  // namespace lorevane::commands::session
