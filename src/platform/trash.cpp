#include "platform/trash.hpp"

#include <string>

#include "platform/gio.hpp"

namespace lorevane::platform {

Result<void> move_to_trash(const std::filesystem::path& path) {
  LRV_TRY_ASSIGN(const gio::Api* g, gio::api());
  GFile* file = g->file_new_for_path(path.c_str());
  GError* error = nullptr;
  // GIO writes the `.trashinfo` record that lets the file manager restore it.
  gboolean moved = g->file_trash(file, nullptr, &error);
  g->object_unref(file);
  if (moved) return ok();
  std::string message = error && error->message ? error->message : "unknown error";
  g->clear_error(&error);
  return Error(std::move(message));
}

}  // namespace lorevane::platform
