#pragma once
// The display-free parts of the desktop program's start-up: the managed
// state, the configuration thread with its own stack, and what the running
// instance does when a later start hands over its arguments.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "lib.hpp"

namespace lorevane::startup {

constexpr int kStartupFailureExit = 101;
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `work` on a new thread with a stack of `stack_bytes`, named `name`,
// and waits for it. Errors: "unable to create thread with 8MiB stack" (for
// that size) when the thread cannot start, or the text of what `work` threw.
Result<void> run_on_own_stack(std::size_t stack_bytes, const char* name, const std::function<void()>& work);

// Registers the managed state in start-up order; the hint is fixed here.
void register_managed_state(App& app, std::optional<cli::SessionHint> hint);

// Removes the temporary files that saves of processes no longer running
// left in the user-data folder, once they are a minute old.
void remove_stale_user_data_files();

// The main window, as the hand-over needs it.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
};

// A later start's arguments reached the running instance: bring `main`
// (when there is one) forward and send its hint, if any, as
// "cli-session-hint". The working folder is not used. Never throws.
void single_instance_callback(App& app, MainWindow* main, const std::vector<std::string>& args,
                              const std::string& cwd);

}  // namespace lorevane::startup
