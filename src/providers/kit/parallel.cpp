#include "providers/kit/parallel.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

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
  tbb::task_arena arena(static_cast<int>(max_threads));
  arena.execute(loop);
}

}  // namespace lorevane::providers::kit::detail
