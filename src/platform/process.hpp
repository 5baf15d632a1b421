#pragma once
// Child processes, started with an argument vector through posix_spawnp:
// never a shell string, so no text from a log or the page can become a
// command of its own.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::platform {

struct SpawnOptions {
  std::optional<std::string> cwd;                          // absolute folder, or inherit
  std::vector<std::pair<std::string, std::string>> env;    // set or override
  std::vector<std::string> unset_env;                      // removed from the child's environment
  bool capture_stdout = false;                             // else /dev/null
  bool capture_stderr = false;                             // else /dev/null
  bool new_session = false;                                // detach from our terminal
};

// A spawned child. Destroying a still-running child kills and reaps it, so
// no process outlives an error path unless `detach` was called.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return out_fd_; }
  // Lets the child run on after this handle is gone.
  void detach();
  // The same, with a thread of its own that reaps the child when it ends,
  // for children started from a process that keeps running.
  void detach_reaped();

 private:
  friend Result<Child> spawn(const std::vector<std::string>&, const SpawnOptions&, int*);
  void reset();
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  friend struct ChildAccess;
};

// With `error_code`, a failure also leaves its errno there (ENOENT: no such
// program on PATH), for callers that try the next program.
Result<Child> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {},
                    int* error_code = nullptr);

struct RunOutput {
  int exit_code = -1;      // -1 when killed by a signal or the time limit
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs to completion, collecting output; kills the child at the time limit.
Result<RunOutput> run(const std::vector<std::string>& argv, const SpawnOptions& options,
                      std::chrono::milliseconds limit);

}  // namespace lorevane::platform
