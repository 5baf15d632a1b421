// The desktop program: start-up in its fixed order, then the window's event
// loop on the main thread.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "cli.hpp"
#include "config/app_config.hpp"
#include "export/exporter.hpp"
#include "lib.hpp"
#include "window/shell.hpp"
#include "platform/single_instance.hpp"
#include "startup.hpp"

namespace {

std::string working_folder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lorevane;
  std::vector<std::string> args(argv, argv + argc);
  // Export runs alone: no instance lock, no context, no window.
  if (cli::wants_export(args)) return exporter::run_cli_export(args, std::cout, std::cerr);

  std::optional<cli::SessionHint> hint = cli::parse_startup_session_hint(args);

  // Single instance comes first: a later start hands its arguments to the
  // running one and ends before it builds anything of its own.
  std::unique_ptr<platform::InstanceServer> server;
  auto dir = platform::instance_dir(env("XDG_RUNTIME_DIR"));
  if (dir) {
    auto acquired = platform::acquire_single_instance(*dir, {args, working_folder()});
    if (!acquired) {
      std::fprintf(stderr, "lorevane: %s\n", acquired.error().c_str());
      return 1;
    }
    if (!*acquired) return 0;
    server = std::move(*acquired);
  } else {
    std::fprintf(stderr, "lorevane: single instance unavailable: %s\n", dir.error().c_str());
  }

  App app;
  startup::register_managed_state(app, std::move(hint));
  startup::remove_stale_user_data_files();

  std::optional<config::AppContext> context;
  auto built = startup::run_on_own_stack(startup::kContextStackBytes, "app-context", [&] {
    auto c = config::generate_context();
    if (!c) throw std::runtime_error(c.error());
    context = std::move(*c);
  });
  if (!built) {
    if (built.error() == "unable to create thread with 8MiB stack")
      std::fprintf(stderr, "%s\n", built.error().c_str());
    else
      std::fprintf(stderr, "generated application context failed during creation: %s\n", built.error().c_str());
    return startup::kStartupFailureExit;
  }

  g_set_prgname("lorevane");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "failed to build the application: cannot open the display\n");
    return startup::kStartupFailureExit;
  }
  return window::run_window(app, *context, server.get());
}
