/*
 * Turns inotify events on folder trees into debounced batches of changed paths. `create` opens an
 * inotify and a wake descriptor and starts one thread in `Impl::run`, which polls both, lets
 * `handle_events` note changed paths in `pending`, and has `flush` pass the ripe ones to the
 * handler on that same thread. `watch_recursive` works on the caller's thread and shares the
 * inotify descriptor, `dirs` and `roots` with the watch thread, the two containers under `mutex`.
 * The destructor signals the wake descriptor, which ends the loop.
 */
#include "platform/dir_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/process.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"

namespace lorevane::platform {
using utils::os_error_text;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr std::string_view kTarget = "lorevane_lib::platform::dir_watch";
// IN_ONLYDIR and IN_DONT_FOLLOW make adding a watch fail on a plain file or a link. IN_IGNORED and
// IN_Q_OVERFLOW, which `handle_events` tests for, arrive without being asked for here.
constexpr uint32_t kMask = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                           IN_ATTRIB | IN_DELETE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string add_watch_error(int err) {
  // The system's own text for ENOSPC speaks of a full device, which would mislead here.
  if (err == ENOSPC)
    return "inotify watch limit reached; raise fs.inotify.max_user_watches (" + os_error_text(err) + ")";
  return os_error_text(err);
}
}  // namespace

struct DebouncedWatcher::Impl {
  utils::UniqueFd inotify;
  utils::UniqueFd wake;
  std::chrono::milliseconds timeout;
  WatchHandler handler;
  std::thread thread;

  std::mutex mutex;  // guards the maps below (watch_recursive runs on the caller's thread)
  // Watch descriptor to folder path: an event carries only the descriptor and a name within that
  // folder, so the full path is rebuilt from here.
  std::unordered_map<int, fs::path> dirs;
  std::vector<fs::path> roots;

  // `first` bounds how long a busy path can be held back, `last` tells when it went quiet, and
  // `order` restores the order of first changes, which the path-sorted map loses.
  struct Pending {
    Clock::time_point first;
    Clock::time_point last;
    std::size_t order;
  };
  std::map<fs::path, Pending> pending;  // touched only on the watch thread
  std::size_t next_order = 0;

  // Adds watches on `dir` and below; files found are reported when `report`.
  Result<void> add_tree(const fs::path& dir, bool report, Clock::time_point now) {
    {
      // The folder is watched before it is listed, so a file created in between shows up in the
      // listing or as an event. The lock ends before the recursion below, since this mutex cannot
      // be taken twice by one thread.
      std::lock_guard lock(mutex);
      int wd = inotify_add_watch(inotify.get(), dir.c_str(), kMask);
      if (wd < 0) return Error{add_watch_error(errno)};
      dirs[wd] = dir;
    }
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      // Does not follow links, so a link to a folder counts as a file and cannot lead the walk
      // into a loop.
      auto st = it->symlink_status(sec);
      if (sec) continue;
      if (fs::is_directory(st)) {
        auto sub = add_tree(it->path(), report, now);
        if (!sub) utils::log::warn(kTarget, "cannot watch {}: {}", it->path().string(), sub.error());
      } else if (report) {
        touch(it->path(), now);
      }
    }
    return ok();
  }

  void touch(const fs::path& p, Clock::time_point now) {
    // A path already pending keeps its `first` and `order`; only `last` moves. A file seen both by
    // a walk and by an event is therefore reported once per batch.
    auto [it, inserted] = pending.try_emplace(p, Pending{now, now, next_order});
    if (inserted)
      ++next_order;
    else
      it->second.last = now;
  }

  void handle_events(Clock::time_point now) {
    alignas(inotify_event) char buf[64 * 1024];
    while (true) {
      // The descriptor is non-blocking, so reading goes on until the queue is empty and read
      // fails, which ends the loop.
      ssize_t n = ::read(inotify.get(), buf, sizeof buf);
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        // Records vary in length because the name follows the header. Stepping on before the
        // record is handled lets every `continue` below move to the next one.
        p += sizeof(inotify_event) + ev->len;
        if (ev->mask & IN_Q_OVERFLOW) {
          utils::log::warn(kTarget, "change queue overflowed; walking the watched folders again");
          std::vector<fs::path> copy;
          {
            std::lock_guard lock(mutex);
            // Copied so that the mutex is free again when `add_tree` takes it. Walking a folder
            // that is still watched yields its old descriptor, so `dirs` gains no second entry for
            // it.
            copy = roots;
          }
          for (const auto& r : copy) {
            auto res = add_tree(r, true, now);
            if (!res) utils::log::warn(kTarget, "cannot watch {} again: {}", r.string(), res.error());
          }
          continue;
        }
        fs::path dir;
        {
          std::lock_guard lock(mutex);
          auto it = dirs.find(ev->wd);
          if (it == dirs.end()) continue;
          // The kernel has dropped this watch, for instance because the folder was deleted, so its
          // entry goes too.
          if (ev->mask & IN_IGNORED) {
            dirs.erase(it);
            continue;
          }
          dir = it->second;
        }
        if (ev->len == 0) continue;  // the folder itself
        fs::path path = dir / ev->name;
        if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
          // Files may land in a new folder before its watch exists: report them.
          auto res = add_tree(path, true, now);
          if (!res) utils::log::warn(kTarget, "cannot watch {}: {}", path.string(), res.error());
          continue;
        }
        // Other changes to a sub-folder, such as its deletion, are not reported as paths.
        if (ev->mask & IN_ISDIR) continue;
        touch(path, now);
      }
    }
  }

  void flush(Clock::time_point now, bool all) {
    std::vector<std::pair<std::size_t, fs::path>> ready;
    for (auto it = pending.begin(); it != pending.end();) {
      bool quiet = now - it->second.last >= timeout;
      // With a timeout of 500 ms, a path is ripe after 500 ms without a change, or 2000 ms after
      // its first one if it never rests.
      bool overdue = now - it->second.first >= 4 * timeout;
      if (all || quiet || overdue) {
        ready.emplace_back(it->second.order, it->first);
        // Once erased, a path that changes again starts over with a new `first` and a later
        // `order`.
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    if (ready.empty()) return;
    std::sort(ready.begin(), ready.end());
    WatchBatch batch;
    for (auto& [o, p] : ready) batch.paths.push_back(std::move(p));
    // Runs without the mutex held, so the handler may call `watch_recursive`. No events are read
    // until it returns.
    handler(batch);
  }

  void run() {
    // Quiet paths cause no events, so the loop must wake by itself to find them. A timeout of 500
    // ms gives a tick of 100 ms; one of 30 ms would give 6 and is raised to 10.
    auto tick = std::max(std::chrono::milliseconds(10), timeout / 5);
    while (true) {
      pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      int r = ::poll(fds, 2, static_cast<int>(tick.count()));
      if (r < 0 && errno != EINTR) {
        // A failed poll ends the watch: the handler gets one batch with only the error, and the
        // thread stops.
        handler(WatchBatch{{}, os_error_text(errno)});
        return;
      }
      if (fds[1].revents & POLLIN) return;  // stopped: later batches are dropped
      auto now = Clock::now();
      if (r > 0 && (fds[0].revents & POLLIN)) handle_events(now);
      flush(now, false);
    }
  }
};

DebouncedWatcher::DebouncedWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<DebouncedWatcher>> DebouncedWatcher::create(std::chrono::milliseconds timeout,
                                                                   WatchHandler handler) {
  auto impl = std::make_unique<Impl>();
  impl->inotify = utils::UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!impl->inotify) return Error{os_error_text(errno)};
  impl->wake = utils::UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wake) return Error{os_error_text(errno)};
  impl->timeout = timeout;
  impl->handler = std::move(handler);
  // The Impl stays at the same heap address when its owner moves, so the thread can keep this
  // pointer. The thread starts last because it uses the fields set above at once.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<DebouncedWatcher>(new DebouncedWatcher(std::move(impl)));
}

DebouncedWatcher::~DebouncedWatcher() {
  uint64_t one = 1;
  if (::write(impl_->wake.get(), &one, sizeof one) < 0) {
    // The eventfd cannot fail for a single write; nothing else to do.
  }
  if (impl_->thread.joinable()) {
    if (impl_->thread.get_id() == std::this_thread::get_id())
      impl_->thread.detach();  // dropped from inside its own handler
    else
      impl_->thread.join();
  }
}

Result<void> DebouncedWatcher::watch_recursive(const fs::path& root) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->roots.push_back(root);
  }
  // Files already present are not changes; only later ones are reported.
  // `pending` belongs to the watch thread, so nothing is reported from here.
  {
    // Held from adding the watch until `dirs` knows its descriptor. Otherwise the watch thread
    // could read an event for the new descriptor, find no folder and drop it.
    std::lock_guard lock(impl_->mutex);
    int wd = inotify_add_watch(impl_->inotify.get(), root.c_str(), kMask);
    if (wd < 0) {
      impl_->roots.pop_back();
      return Error{add_watch_error(errno)};
    }
    impl_->dirs[wd] = root;
  }
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!fs::is_directory(it->symlink_status(sec)) || sec) continue;
    std::lock_guard lock(impl_->mutex);
    int wd = inotify_add_watch(impl_->inotify.get(), it->path().c_str(), kMask);
    if (wd < 0) {
      // At the watch limit further folders would fail as well, so the caller is told. Another
      // failure, such as a folder that has just vanished, costs only that folder.
      if (errno == ENOSPC) return Error{add_watch_error(errno)};
      continue;
    }
    impl_->dirs[wd] = it->path();
  }
  return ok();
}

}  // namespace lorevane::platform
