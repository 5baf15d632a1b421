#pragma once
// Relaunch after an update: a detached helper waits for this process to end
// and starts the same executable again; this process exits shortly after.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "app.hpp"

namespace lorevane::commands::update {

// The running program's executable. A binary replaced by an update reads
// back with " (deleted)" appended; the new file at the old path is meant.
Result<std::string> current_exe();

// The helper's argument vector: a fixed script that waits up to 30 s for
// `pid` to end, sleeps 300 ms and starts `exe` without arguments. The pid
// and the path travel as positional parameters, never inside the script.
std::vector<std::string> relaunch_helper_argv(pid_t pid, const std::string& exe);

// Starts the helper in its own session with no standard streams and lets
// it run on. The error is the system's text.
Result<void> start_relaunch_helper(pid_t pid, const std::string& exe);

// The command's work: start the helper for `exe`, then ask `app` to exit
// with code 0 after `delay` from a thread of its own.
Result<void> force_quit_and_relaunch(App& app, const Result<std::string>& exe, pid_t pid,
                                     std::chrono::milliseconds delay);

Result<Json> force_quit_and_relaunch_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::update
