/*
 * Hands links and files to the desktop. `open_uri` runs xdg-open and turns its failures into
 * errors. `reveal_in_folder` checks the path, asks the file manager over D-Bus to show it, and
 * falls back to opening a folder through `open_uri`.
 */
#include "platform/opener.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/gio.hpp"
#include "platform/process.hpp"

namespace lorevane::platform {

Result<void> open_uri(std::string_view uri) {
  SpawnOptions options;
  options.capture_stderr = true;
  auto out = run({"xdg-open", std::string(uri)}, options, std::chrono::seconds(30));
  if (!out) return std::move(out).take_error();
  if (out->timed_out) return Error{"xdg-open did not finish in time"};
  if (out->exit_code != 0) {
    std::string detail = out->err;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (detail.empty()) return Error{fmt::format("xdg-open exited with status {}", out->exit_code)};
    return Error{fmt::format("xdg-open exited with status {}: {}", out->exit_code, detail)};
  }
  return ok();
}

namespace {

bool has_dotdot(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Compares whole parts, so "/a/.." is caught but "/a/..b" passes.
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string file_uri(const gio::Api& g, const std::string& path) {
  gchar* uri = g.filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  // A failed conversion gives null, which `g_free` accepts; the caller sees an empty string.
  g.free(uri);
  return out;
}

bool show_items_over_dbus(const gio::Api& g, const std::string& uri) {
  GDBusConnection* bus = g.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // The "^as" format takes a null-terminated array of strings.
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g.dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g.variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g.object_unref(bus);
  // No reply covers both a missing service and one that does not answer within 5000 ms.
  if (!reply) return false;
  g.variant_unref(reply);
  return true;
}

}  // namespace

Result<void> reveal_in_folder(const std::string& path) {
  if (!path.starts_with('/') || has_dotdot(path)) return Error{fmt::format("Invalid path: {}", path)};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Error{fmt::format("Path does not exist: {}", path)};
  LRV_TRY_ASSIGN(const gio::Api* g, gio::api());
  std::string uri = file_uri(*g, path);
  if (uri.empty()) return Error{fmt::format("Invalid path: {}", path)};
  if (show_items_over_dbus(*g, uri)) return ok();
  // "/a/b" gives "/a". For "/a" the last slash is at 0, so the minimum of 1 keeps "/" instead of
  // an empty string. A link to a folder is not a folder to lstat, so its parent is opened.
  std::string folder = S_ISDIR(st.st_mode) ? path : path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
  return open_uri(file_uri(*g, folder));
}

}  // namespace lorevane::platform
