#include "app.hpp"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lorevane {

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------
const Json* Args::find(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::string Args::argument_error(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::string Args::missing(std::string_view key) const {
  return argument_error(key, fmt::format("command {} missing required key {}", command_, key));
}

// ---------------------------------------------------------------------------
// App
// ---------------------------------------------------------------------------
namespace {

// Threads started as work arrives, never more than `max_threads`, and kept
// once started. A headless run of one command starts the few threads it
// uses instead of the whole pool, whose start and end cost more than a
// small command itself.
class ElasticPool {
 public:
  explicit ElasticPool(std::size_t max_threads) : max_(max_threads) {}
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;
  ~ElasticPool() { join(); }

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // Work nobody idle can take gets a thread of its own while the bound
    // allows: a task that waits for one it posted must not wait forever.
    if (queue_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { run(); });
    ready_.notify_one();
  }

  // Runs what was posted, then ends the threads.
  void join() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

struct App::Pools {
  ElasticPool runtime;
  ElasticPool blocking;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t in_flight = 0;
  bool blocking_ran = false;  // since the allocator was last trimmed
  static unsigned runtime_threads() { return std::max(4u, std::thread::hardware_concurrency()); }
  Pools() : runtime(runtime_threads()), blocking(64) {}
};

App::App() : pools_(std::make_unique<Pools>()) {}

App::~App() {
  join();
  // Managed state (a running watcher, say) may still call back into the
  // listeners and into state made before it: end it while they exist, newest
  // first, each outside the lock so that its last callbacks can still reach
  // the rest.
  for (;;) {
    std::shared_ptr<void> doomed;
    {
      std::lock_guard lock(managed_mutex_);
      if (managed_order_.empty()) break;
      auto it = managed_.find(managed_order_.back());
      managed_order_.pop_back();
      if (it == managed_.end()) continue;
      doomed = std::move(it->second);
      managed_.erase(it);
    }
    doomed.reset();
  }
  pools_->runtime.join();
  pools_->blocking.join();
}

int App::listen(EventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  int id = next_listener_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void App::unlisten(int id) {
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

void App::emit(std::string_view event, const Json& payload) {
  std::vector<EventListener> copy;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, l] : listeners_) copy.push_back(l);
  }
  for (const auto& l : copy) l(event, payload);
}

void App::set_exit_handler(std::function<void(int)> handler) {
  std::lock_guard lock(exit_mutex_);
  exit_handler_ = std::move(handler);
}

void App::request_exit(int code) {
  std::function<void(int)> handler;
  {
    std::lock_guard lock(exit_mutex_);
    handler = exit_handler_;
  }
  if (handler)
    handler(code);
  else
    std::exit(code);
}

void App::spawn(Mode mode, std::function<void()> work) {
  {
    std::lock_guard lock(pools_->mutex);
    ++pools_->in_flight;
  }
  auto task = [this, mode, work = std::move(work)] {
    work();
    bool trim = false;
    {
      std::lock_guard lock(pools_->mutex);
      if (mode == Mode::Blocking) pools_->blocking_ran = true;
      if (--pools_->in_flight == 0) {
        trim = std::exchange(pools_->blocking_ran, false);
        pools_->idle.notify_all();
      }
    }
    // Blocking bodies (searches, exports) free large blocks in whichever of
    // the allocator's per-thread arenas they ran; once nothing runs, hand
    // the freed pages back, or a long-lived server keeps its peak for good.
    if (trim && trim_after_blocking_) ::malloc_trim(0);
  };
  if (mode == Mode::Blocking)
    pools_->blocking.post(std::move(task));
  else
    pools_->runtime.post(std::move(task));
}

void App::join() {
  std::unique_lock lock(pools_->mutex);
  pools_->idle.wait(lock, [this] { return pools_->in_flight == 0; });
}

}  // namespace lorevane
