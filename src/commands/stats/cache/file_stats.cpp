/*
 * Hands out a FileStats made from empty braces, nothing filled in.
 */
#include "commands/stats/cache/file_stats.hpp"

namespace lorevane::commands::stats::cache {

FileStats new_file_stats() { return FileStats{}; }

}  // namespace lorevane::commands::stats::cache
