#include "app.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <utility>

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
struct App::Pools {
  asio::thread_pool runtime;
  asio::thread_pool blocking;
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
  // listeners: end it while they exist.
  decltype(managed_) doomed;
  {
    std::lock_guard lock(managed_mutex_);
    doomed.swap(managed_);
  }
  doomed.clear();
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
    if (trim) ::malloc_trim(0);
  };
  if (mode == Mode::Blocking)
    asio::post(pools_->blocking, std::move(task));
  else
    asio::post(pools_->runtime, std::move(task));
}

void App::join() {
  std::unique_lock lock(pools_->mutex);
  pools_->idle.wait(lock, [this] { return pools_->in_flight == 0; });
}

}  // namespace lorevane
