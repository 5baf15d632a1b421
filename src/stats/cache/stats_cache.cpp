/*
 * Hands out per-file statistics, running the pass only when no stored result matches the file. A
 * call stamps the file, looks in the slot of its mode, runs the pass without the lock, then stores
 * what it got.
 */
#include "stats/cache/stats_cache.hpp"

#include <sys/stat.h>

#include "stats/cache/passes.hpp"
#include "utils/paths.hpp"

namespace lorevane::stats::cache {

SharedFileStats StatsCache::run_uncached(const std::filesystem::path& path, StatsMode mode) const {
  auto result = pass_(path, mode);
  if (!result) return nullptr;
  return std::make_shared<const FileStats>(std::move(*result));
}

SharedFileStats StatsCache::get(const std::filesystem::path& path, StatsMode mode, PathForm form) {
  std::optional<std::filesystem::path> canonical;
  if (form == PathForm::canonical) {
    canonical = path;
  } else {
    canonical = utils::real_path(path);
  }
  // The stamp is taken before the pass, so a file that grows during it is stored under its older
  // size and time, and the next call misses and reads it again.
  struct stat st {};
  if (!canonical || ::stat(canonical->c_str(), &st) != 0) return run_uncached(path, mode);
  const Stamp stamp{static_cast<std::uint64_t>(st.st_size),
                    utils::Instant{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}};
  const std::string& key = canonical->native();
  const auto slot = static_cast<std::size_t>(mode);
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end() && it->second.stamp == stamp && it->second.slots[slot])
      return it->second.slots[slot];
  }
  SharedFileStats fresh = run_uncached(path, mode);
  if (!fresh) return nullptr;
  std::lock_guard lock(mutex_);
  // The map is searched again because another thread may have filled or changed the entry while
  // the lock was free. Known files are refreshed even when the cache is full; capacity holds back
  // new keys only.
  if (auto it = entries_.find(key); it != entries_.end()) {
    Entry& e = it->second;
    // The other mode's result belongs to the file as it was.
    if (e.stamp != stamp) e = Entry{stamp, {}};
    e.slots[slot] = fresh;
  } else if (entries_.size() < capacity_) {
    Entry e{stamp, {}};
    e.slots[slot] = fresh;
    entries_.emplace(key, std::move(e));
  }
  return fresh;
}

std::size_t StatsCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

StatsCaches::StatsCaches() : sessions(&scan_session_file_stats), global_rows(&scan_global_file_rows) {}

}  // namespace lorevane::stats::cache
