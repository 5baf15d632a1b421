/*
 * Restarts the program by handing the start to a separate shell process and then ending this one.
 * The command looks up the executable's path, spawns the helper with that path and this process's
 * pid, and then sets a detached timer that asks the app to exit. The order matters: if the path
 * lookup or the spawn fails, an error comes back, no exit is requested and the program keeps
 * running.
 */
#include "commands/update.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "platform/process.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"

namespace lorevane::commands::update {
namespace {

constexpr std::string_view kTarget = "lorevane_lib::commands::update";
constexpr std::string_view kDeletedSuffix = " (deleted)";

// $1 = pid to wait for, $2 = executable. 300 polls of 100 ms = 30 s.
constexpr const char* kHelperScript =
    "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 300 ]; do sleep 0.1; i=$((i+1)); done; "
    "sleep 0.3; exec \"$2\"";

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Result<std::string> current_exe() {
  char buf[PATH_MAX + 1];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n < 0) return Error{utils::os_error_text(errno)};
  std::string path(buf, static_cast<std::size_t>(n));
  // The suffix is cut only when no file bears the full name, so a program really called "x
  // (deleted)" keeps it.
  if (path.ends_with(kDeletedSuffix) && !exists(path)) path.resize(path.size() - kDeletedSuffix.size());
  return path;
}

std::vector<std::string> relaunch_helper_argv(pid_t pid, const std::string& exe) {
  // With sh -c the first word after the script becomes $0, so the pid lands in $1 and the path in
  // $2.
  return {"sh", "-c", kHelperScript, "lorevane-relaunch", std::to_string(pid), exe};
}

Result<void> start_relaunch_helper(pid_t pid, const std::string& exe) {
  platform::SpawnOptions options;
  options.new_session = true;
  auto child = platform::spawn(relaunch_helper_argv(pid, exe), options);
  if (!child) return std::move(child).take_error();
  child->detach();
  return ok();
}

Result<void> force_quit_and_relaunch(App& app, const Result<std::string>& exe, pid_t pid,
                                     std::chrono::milliseconds delay) {
  if (!exe) return Error{"current_exe failed: " + exe.error()};
  utils::log::info(kTarget, "[updater] force_quit_and_relaunch ppid={} exe={}", pid, *exe);
  utils::log::info(kTarget, "[updater] spawning relaunch helper");
  if (auto started = start_relaunch_helper(pid, *exe); !started) {
    std::string text = "failed to spawn relaunch helper: " + started.error();
    utils::log::error(kTarget, "[updater] {}", text);
    return Error{text};
  }
  utils::log::info(kTarget, "[updater] scheduling app.exit(0) in {}ms", delay.count());
  try {
    // The thread holds a reference, so app must outlive the delay; the caller gets its result
    // without waiting for the exit.
    std::thread([&app, delay] {
      std::this_thread::sleep_for(delay);
      app.request_exit(0);
    }).detach();
  } catch (const std::system_error& e) {
    // The helper is already waiting; without the timer, exit at once rather
    // than leave a relaunch pending behind a running program.
    utils::log::error(kTarget, "[updater] cannot start the exit timer: {}", e.what());
    app.request_exit(0);
  }
  return ok();
}

Result<Json> force_quit_and_relaunch_cmd(const Args&, App& app) {
  LRV_TRY(force_quit_and_relaunch(app, current_exe(), ::getpid(), std::chrono::milliseconds(200)));
  return Json(nullptr);
}

}  // namespace lorevane::commands::update
