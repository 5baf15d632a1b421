/*
 * Creates the empty result that a statistics pass then fills.
 */
#include "stats/cache/file_stats.hpp"

namespace lorevane::stats::cache {

FileStats new_file_stats() { return FileStats{}; }

}  // namespace lorevane::stats::cache
