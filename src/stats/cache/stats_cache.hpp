#pragma once
// The per-file statistics caches: for each session log, the result of one
// pass per counting mode, handed out again while the file's
// size and modification time (with nanoseconds) are those read before the
// pass. Keys are canonical paths, so a link and its target share an entry.
// Nothing is written to disk, nothing is evicted: a full cache (16,384
// files) computes further files on every call without storing them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "stats/cache/file_stats.hpp"
#include "stats/rules.hpp"
#include "utils/text_map.hpp"
#include "utils/time_format.hpp"

namespace lorevane::stats::cache {

using SharedFileStats = std::shared_ptr<const FileStats>;
using FilePassFn = std::optional<FileStats> (*)(const std::filesystem::path&, StatsMode);

// How the caller holds the path: as given (the cache resolves it), or
// already canonical, reached by a walk that follows no link under a
// canonical root (the cache then spares the resolution).
enum class PathForm : std::uint8_t { as_given, canonical };

class StatsCache {
 public:
  static constexpr std::size_t kCapacity = 16384;
  StatsCache(FilePassFn pass, std::size_t capacity = kCapacity) : pass_(pass), capacity_(capacity) {}

  // The stored result, or a new pass over `path` stored for later calls;
  // none when the pass cannot read the file. The lock is held only for the
  // lookup and the store, never while a file is read.
  SharedFileStats get(const std::filesystem::path& path, StatsMode mode, PathForm form = PathForm::as_given);

  std::size_t size() const;

 private:
  struct Stamp {
    std::uint64_t size = 0;
    utils::Instant modified;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    SharedFileStats slots[2];  // billing total, conversation only
  };

  SharedFileStats run_uncached(const std::filesystem::path& path, StatsMode mode) const;

  FilePassFn pass_;
  std::size_t capacity_;
  mutable std::mutex mutex_;
  utils::TextMap<Entry> entries_;
};

// The two caches of the statistics commands. The app state holds one in
// its reader caches (`ReaderContext::cache()`), so a command's calls share
// it and a test starts from empty ones.
struct StatsCaches {
  StatsCaches();
  // Results of the full pass (session statistics, comparison, project summary).
  StatsCache sessions;
  // Results of the light pass (global summary).
  StatsCache global_rows;
};

}  // namespace lorevane::stats::cache
