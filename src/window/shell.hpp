#pragma once
// The desktop window on GTK 3 and WebKitGTK: the app's URI scheme serving
// the embedded page, the bridge between the page and the command table,
// navigation policy, and the window half of the page-side services.
#include <memory>

#include "config/app_config.hpp"
#include "lib.hpp"
#include "platform/single_instance.hpp"

namespace lorevane::window {

// Builds the main window and runs the event loop until it ends; answers the
// process exit code. `server` (may be null) starts serving later starts once
// the window exists.
int run_window(App& app, const config::AppContext& context, platform::InstanceServer* server);

}  // namespace lorevane::window
