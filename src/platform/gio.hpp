#pragma once
// GIO, loaded the first time a caller needs it. Only the Trash and the file
// manager use it, on explicit actions; linked in, it and the ten libraries
// it pulls in would be loaded and relocated at every start of every
// program, headless one-command runs included.
#include <gio/gio.h>

#include "utils/result.hpp"

namespace lorevane::platform::gio {

// The GIO functions the platform layer calls, with their own types.
struct Api {
  decltype(&::g_file_new_for_path) file_new_for_path;
  decltype(&::g_file_trash) file_trash;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_clear_error) clear_error;
  decltype(&::g_filename_to_uri) filename_to_uri;
  decltype(&::g_free) free;
  decltype(&::g_bus_get_sync) bus_get_sync;
  decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
  decltype(&::g_variant_new) variant_new;
  decltype(&::g_variant_unref) variant_unref;
};

// The functions, loaded once per process; the loader's error text when
// the library or one of them is missing.
Result<const Api*> api();

}  // namespace lorevane::platform::gio
