/*
 * Runs a body for the indexes below n on several threads and returns once the work is over.
 * run_indexed leaves the scheduling to TBB; for_each_shared starts threads of its own that draw
 * indexes from one atomic counter.
 */
#include "providers/kit/parallel.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace lorevane::providers::kit::detail {

void run_indexed(std::size_t n, std::size_t max_threads, const std::function<void(std::size_t)>& body) {
  auto loop = [&] {
    // One item per task: files differ widely in size.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
    });
  };
  if (max_threads == 0) {
    loop();
    return;
  }
  // The arena's limit includes the calling thread, which joins in through execute.
  tbb::task_arena arena(static_cast<int>(max_threads));
  arena.execute(loop);
}

}  // namespace lorevane::providers::kit::detail

namespace lorevane::providers::kit {

void for_each_shared(std::size_t n, std::size_t max_threads,
                     const std::function<void(std::size_t worker, std::size_t i)>& body) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  auto work = [&](std::size_t worker) {
    try {
      // Relaxed order is enough: the counter only has to give out distinct numbers, and the joins
      // make the workers' writes visible to the caller.
      for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
           i = next.fetch_add(1, std::memory_order_relaxed))
        body(worker, i);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      // Moving the counter to n stops further handing out; items already begun run to their end.
      next.store(n, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> pool;
  // With n = 3 and max_threads = 8 this is 3: two new threads and the caller.
  const std::size_t workers = std::min(std::max<std::size_t>(max_threads, 1), std::max<std::size_t>(n, 1));
  try {
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work, w);
  } catch (const std::system_error&) {
    // Fewer threads: the ones made and the caller's share the work.
  }
  work(0);
  // The threads use this frame's locals, so they must be joined before the rethrow leaves it.
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lorevane::providers::kit
