#include "platform/trash.hpp"

#include <gio/gio.h>

#include <string>

namespace lorevane::platform {

Result<void> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  // GIO writes the `.trashinfo` record that lets the file manager restore it.
  gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return ok();
  std::string message = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return Error(std::move(message));
}

}  // namespace lorevane::platform
