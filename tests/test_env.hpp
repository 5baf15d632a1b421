#pragma once
// Sets (or removes) an environment variable for one test and puts the old
// value back afterwards; lowers a resource limit likewise.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lorevane {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Lowers the soft limit of `resource` for one test, so that writes and opens
// fail the way a full disk or an exhausted process would, even for root.
// A write beyond RLIMIT_FSIZE then fails with EFBIG instead of a signal.
class ScopedLimit {
 public:
  ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
    ::getrlimit(resource, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = soft;
    ::setrlimit(resource, &lowered);
    if (resource == RLIMIT_FSIZE) old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~ScopedLimit() {
    ::setrlimit(resource_, &old_);
    if (resource_ == RLIMIT_FSIZE) ::signal(SIGXFSZ, old_handler_);
  }
  // The lowest descriptor number free now: as an RLIMIT_NOFILE limit it
  // makes the next open fail with EMFILE.
  static rlim_t next_free_fd() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return static_cast<rlim_t>(fd);
  }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;

 private:
  int resource_;
  rlimit old_{};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace lorevane
