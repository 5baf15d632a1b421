#include "platform/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/gio.hpp"
#include "platform/known_folders.hpp"
#include "utils/fs.hpp"

namespace lorevane::platform {
namespace fs = std::filesystem;

namespace {

// The Trash folders a file of this device can have gone to: the home Trash
// and the two of the volume's top folder.
std::vector<fs::path> trash_folders(const fs::path& original, dev_t device) {
  std::vector<fs::path> out;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') out.emplace_back(fs::path(data) / "Trash");
  else if (auto home = home_dir()) out.push_back(*home / ".local/share/Trash");
  // The volume's top folder: the last one up from the file on its device.
  fs::path top = original.parent_path();
  for (fs::path up = top.parent_path(); !up.empty() && up != top; up = top.parent_path()) {
    struct ::stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  const std::string uid = std::to_string(::getuid());
  out.push_back(top / ".Trash" / uid);
  out.push_back(top / (".Trash-" + uid));
  return out;
}

// The name the moved entry has in `trash`/files, found by its identity.
std::optional<std::string> trashed_name(const fs::path& trash, const struct ::stat& before) {
  utils::UniqueDir files = utils::UniqueDir::open(trash / "files");
  if (!files) return std::nullopt;
  while (const dirent* e = files.next()) {
    if (e->d_ino != before.st_ino) continue;
    struct ::stat st {};
    if (::fstatat(files.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == before.st_dev &&
        st.st_ino == before.st_ino)
      return std::string(e->d_name);
  }
  return std::nullopt;
}

// A record the file manager can restore from: it names the original path.
bool info_written(const fs::path& info) {
  auto text = utils::read_regular_file(info);
  return text && text->starts_with("[Trash Info]\n") && text->find("\nPath=") != std::string::npos;
}

}  // namespace

Result<void> confirm_trash_info(const fs::path& original, const struct ::stat& before) {
  for (const auto& trash : trash_folders(original, before.st_dev)) {
    auto name = trashed_name(trash, before);
    if (!name) continue;
    const fs::path info = trash / "info" / (*name + ".trashinfo");
    if (info_written(info)) return ok();
    // Without its record the Trash cannot say where the entry came from:
    // it goes back where it was.
    const fs::path moved = trash / "files" / *name;
    if (int err = utils::rename_no_replace(moved, original); err != 0)
      return Error(fmt::format("the Trash information of {} could not be written, and the entry stays in the Trash as {}: {}",
                               original.string(), moved.string(), utils::os_error_text(err)));
    ::unlink(info.c_str());
    return Error(fmt::format("the Trash information of {} could not be written; it was left where it was",
                             original.string()));
  }
  // Not found where the Trash keeps entries of this volume: nothing to check.
  return ok();
}

Result<void> move_to_trash(const fs::path& path) {
  struct ::stat before {};
  const bool known = ::lstat(path.c_str(), &before) == 0;
  LRV_TRY_ASSIGN(const gio::Api* g, gio::api());
  GFile* file = g->file_new_for_path(path.c_str());
  GError* error = nullptr;
  // GIO writes the `.trashinfo` record that lets the file manager restore
  // it, but a failure to write it does not fail the move (on a full volume
  // the record stays empty): the record is checked afterwards.
  gboolean moved = g->file_trash(file, nullptr, &error);
  g->object_unref(file);
  if (moved) return known ? confirm_trash_info(path, before) : ok();
  std::string message = error && error->message ? error->message : "unknown error";
  g->clear_error(&error);
  return Error(std::move(message));
}

}  // namespace lorevane::platform
