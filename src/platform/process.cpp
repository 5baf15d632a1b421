/*
 * Starts child processes and collects their output. `spawn` prepares the environment, arguments
 * and descriptors, starts the program and returns a move-only handle that owns the pid and the
 * read ends of the pipes. `run` builds on it: it polls the pipes until both end or the deadline
 * passes, then waits for the exit status. While the handle's pid is positive, destroying the
 * handle kills and reaps that process, so code that has reaped it must first set the pid to -1.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "utils/fs.hpp"

extern char** environ;

namespace lorevane::platform {
using utils::os_error_text;

namespace {
// Ties the destroy call to scope, so each early return in `spawn` releases the actions too.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};
}  // namespace

Child::Child(Child&& o) noexcept : pid_(o.pid_), out_fd_(o.out_fd_), err_fd_(o.err_fd_) {
  o.pid_ = -1;
  o.out_fd_ = o.err_fd_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    reset();
    pid_ = o.pid_;
    out_fd_ = o.out_fd_;
    err_fd_ = o.err_fd_;
    o.pid_ = -1;
    o.out_fd_ = o.err_fd_ = -1;
  }
  return *this;
}

Child::~Child() { reset(); }

// Leaves every field at -1, so a second call does nothing. The kill comes before the blocking
// wait, which would otherwise last as long as the child does. The `pid_ > 0` test matters because
// `kill` with -1 signals every process we may signal.
void Child::reset() {
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
  out_fd_ = err_fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

void Child::detach() {
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
  out_fd_ = err_fd_ = -1;
  pid_ = -1;
}

void Child::detach_reaped() {
  // Copied first because `detach` clears the field. The thread captures the number and not the
  // handle, which may be gone before the child ends.
  pid_t pid = pid_;
  detach();
  if (pid <= 0) return;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// `run` is no friend of `Child`; through this it reads the stderr descriptor and clears the pid
// after reaping.
struct ChildAccess {
  static int& err_fd(Child& c) { return c.err_fd_; }
  static pid_t& pid(Child& c) { return c.pid_; }
};

Result<Child> spawn(const std::vector<std::string>& argv, const SpawnOptions& options, int* error_code) {
  if (error_code) *error_code = 0;
  if (argv.empty()) {
    if (error_code) *error_code = EINVAL;
    return Error{"empty command"};
  }

  // Environment: ours, with the overrides applied.
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  // Removal comes before the overrides, so a name in both lists ends up set: unsetting `LANG` and
  // setting `LANG=C` gives the child `LANG=C`.
  for (const auto& k : options.unset_env) env.erase(k);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> env_strings;
  env_strings.reserve(env.size());
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once `env_strings` is complete, since they point into its strings and
  // must stay valid until the spawn call.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& s : args) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  FileActions fa;
  utils::UniqueFd out_r, out_w, err_r, err_w;
  posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
  if (options.capture_stdout) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      if (error_code) *error_code = errno;
      return Error{os_error_text(errno)};
    }
    out_r.reset(p[0]);
    out_w.reset(p[1]);
    // The copy on descriptor 1 stays open across exec, while both original pipe ends close there
    // because of O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&fa.fa, out_w.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(&fa.fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.capture_stderr) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      if (error_code) *error_code = errno;
      return Error{os_error_text(errno)};
    }
    err_r.reset(p[0]);
    err_w.reset(p[1]);
    posix_spawn_file_actions_adddup2(&fa.fa, err_w.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&fa.fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa.fa, options.cwd->c_str());

  SpawnAttr attr;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  // A blocked mask and ignored signals pass through exec, so the child gets an empty mask and
  // default handling whatever this process has set.
  posix_spawnattr_setsigmask(&attr.attr, &empty);
  posix_spawnattr_setsigdefault(&attr.attr, &all);
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr.attr, flags);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, cargv[0], &fa.fa, &attr.attr, cargv.data(), envp.data());
  // The error number is the return value here; `errno` is not consulted.
  if (rc != 0) {
    if (error_code) *error_code = rc;
    return Error{os_error_text(rc)};
  }

  // The read ends of the pipes stay with the handle.
  Child child;
  child.pid_ = pid;
  // Only the read ends are released. Our write ends close on return; if they stayed open, the
  // reader would never see end of file.
  if (options.capture_stdout) child.out_fd_ = out_r.release();
  if (options.capture_stderr) child.err_fd_ = err_r.release();
  return child;
}

Result<RunOutput> run(const std::vector<std::string>& argv, const SpawnOptions& options,
                      std::chrono::milliseconds limit) {
  auto spawned = spawn(argv, options);
  if (!spawned) return std::move(spawned).take_error();
  Child child = std::move(spawned).value();
  RunOutput out;

  int fds[2] = {child.stdout_fd(), ChildAccess::err_fd(child)};
  std::string* sinks[2] = {&out.out, &out.err};
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  // A slot is -1 when its stream is not captured or has ended, so with no capture at all the loop
  // is skipped.
  while (fds[0] >= 0 || fds[1] >= 0) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      out.timed_out = true;
      break;
    }
    pollfd pfd[2];
    int n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        pfd[n] = {fds[i], POLLIN, 0};
        which[n++] = i;
      }
    // The cast drops fractions, so with 0.4 ms left it gives 0 and `poll` would spin; adding 1
    // makes it wait 1 ms.
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    int r = ::poll(pfd, n, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    for (int k = 0; k < n; ++k) {
      // A hang-up can arrive with data still in the pipe, so it leads to a read as well; the
      // stream ends only when `read` returns 0 or fails.
      if (!(pfd[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(pfd[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[which[k]]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[which[k]] = -1;  // closed by the handle later
      }
    }
  }

  pid_t pid = child.pid();
  if (out.timed_out) return out;  // the handle kills and reaps the child
  int status = 0;
  // Output is closed; wait for the exit within what is left of the limit.
  while (true) {
    // Does not block, because a child may close its output and keep running, and the limit must
    // still hold.
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      // The pid is free for reuse once reaped, so the handle must forget it or its destructor
      // could kill an unrelated process.
      ChildAccess::pid(child) = -1;
      if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
      return out;
    }
    if (w < 0 && errno != EINTR) {
      ChildAccess::pid(child) = -1;
      return out;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      out.timed_out = true;
      return out;
    }
    ::usleep(2000);
  }
}

}  // namespace lorevane::platform
