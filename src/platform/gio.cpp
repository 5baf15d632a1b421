/*
 * Opens the GIO library at run time and fills a table of function pointers from it. The first call
 * of `api` runs `load`, which looks up each function through `find`; the outcome, good or bad, is
 * kept for later calls.
 */
#include "platform/gio.hpp"

#include <dlfcn.h>

#include <string>

namespace lorevane::platform::gio {
namespace {

struct Loaded {
  Api api{};
  std::string error;  // empty when every function was found
};

// The field's own type `F` decides the cast, so a name must be paired with the field declared from
// that same function.
template <class F>
bool find(void* library, const char* name, F& to, std::string& error) {
  void* at = ::dlsym(library, name);
  if (!at) {
    error = std::string("GIO lacks ") + name;
    return false;
  }
  to = reinterpret_cast<F>(at);
  return true;
}

Loaded load() {
  Loaded out;
  // Kept loaded for the life of the process: GIO registers types and
  // threads of its own that cannot be unloaded.
  void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    out.error = std::string("GIO is not available: ") + (why ? why : "libgio-2.0.so.0 not found");
    return out;
  }
  Api& a = out.api;
  // The chain of lookups stops at the first missing function, which is the one `e` names.
  std::string& e = out.error;
  (void)(find(library, "g_file_new_for_path", a.file_new_for_path, e) &&
         find(library, "g_file_trash", a.file_trash, e) && find(library, "g_object_unref", a.object_unref, e) &&
         find(library, "g_clear_error", a.clear_error, e) &&
         find(library, "g_filename_to_uri", a.filename_to_uri, e) && find(library, "g_free", a.free, e) &&
         find(library, "g_bus_get_sync", a.bus_get_sync, e) &&
         find(library, "g_dbus_connection_call_sync", a.dbus_connection_call_sync, e) &&
         find(library, "g_variant_new", a.variant_new, e) && find(library, "g_variant_unref", a.variant_unref, e));
  return out;
}

}  // namespace

Result<const Api*> api() {
  static const Loaded loaded = load();
  // A partly filled table stays behind this check and is not handed out.
  if (!loaded.error.empty()) return Error{loaded.error};
  return &loaded.api;
}

}  // namespace lorevane::platform::gio
