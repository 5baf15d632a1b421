/*
 * Hands indices to TBB with a grain of 1; a range may still hold several, hence the inner loop.
 */
#include "stats/pool.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace lorevane::stats {

void run_on_pool(std::size_t n, const std::function<void(std::size_t)>& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
  });
}

}  // namespace lorevane::stats
