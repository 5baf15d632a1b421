/*
 * Runs work on a thread with a chosen stack size, registers start-up state and handles a later
 * start's arguments. An exception thrown by the work is caught on its thread, kept as text and
 * returned to the waiting caller as an error.
 */
#include "startup.hpp"

#include <pthread.h>

#include <exception>

#include "commands/metadata.hpp"
#include "utils/log.hpp"

namespace lorevane::startup {
namespace {

// Lives on the caller's stack. The thread writes the outcome and the caller reads it only after
// the join, so no lock is needed.
struct ThreadWork {
  const std::function<void()>* work = nullptr;
  std::string error;
  bool failed = false;
};

void* thread_main(void* p) {
  auto* w = static_cast<ThreadWork*>(p);
  // An exception leaving a thread's entry function would end the whole process.
  try {
    (*w->work)();
  } catch (const std::exception& e) {
    w->failed = true;
    w->error = e.what();
  } catch (...) {
    w->failed = true;
    w->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

Result<void> run_on_own_stack(std::size_t stack_bytes, const char* name, const std::function<void()>& work) {
  std::string cannot = stack_bytes == kContextStackBytes ? "unable to create thread with 8MiB stack"
                                                         : "unable to create thread";
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Error{cannot};
  ThreadWork w;
  w.work = &work;
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &w);
  // Runs on success and failure alike; a thread already started does not depend on the attributes.
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error{cannot};
  // The result is ignored: Linux refuses names longer than 15 characters, and the work still runs.
  pthread_setname_np(thread, name);
  // The thread borrows `w` and `work`, so returning before it ends would leave it with dangling
  // pointers.
  pthread_join(thread, nullptr);
  if (w.failed) return Error{w.error};
  return ok();
}

void register_managed_state(App& app, std::optional<cli::SessionHint> hint) {
  // The user-data cache starts empty; the file is read on the first load.
  app.managed<commands::metadata::MetadataState>();
  app.managed<cli::StartupSessionHint>().hint = std::move(hint);
  // The file-watcher slot joins here once the watcher exists.
}

void remove_stale_user_data_files() {
  if (auto folder = commands::metadata::metadata_folder())
    commands::metadata::remove_stale_temp_files(*folder, std::chrono::minutes(1));
}

void single_instance_callback(App& app, MainWindow* main, const std::vector<std::string>& args,
                              const std::string& /*cwd*/) {
  try {
    if (main) {
      // Guarded apart from the focus call, so a failure here stops neither that nor the hint.
      try {
        main->unminimize();
      } catch (...) {
      }
      try {
        main->focus();
      } catch (...) {
      }
    }
    if (auto hint = cli::parse_startup_session_hint(args)) {
      Json payload = cli::to_json(*hint);
      utils::log::debug("lorevane_lib", "cli-session-hint {}", payload.dump());
      try {
        app.emit("cli-session-hint", payload);
      } catch (...) {
      }
    }
  } catch (...) {
    utils::log::error("lorevane_lib", "single_instance callback panicked; argv dropped");
  }
}

}  // namespace lorevane::startup
