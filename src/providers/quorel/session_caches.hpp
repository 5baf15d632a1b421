#pragma once
// What the primary provider's session reading keeps between calls. One set
// lives in the app state's caches (the reader row and the command bodies
// reach the same one); a test makes its own and starts from empty.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "providers/quorel/chain.hpp"
#include "providers/quorel/page_index.hpp"
#include "providers/quorel/search_cache.hpp"
#include "providers/quorel/session_files.hpp"
#include "records/session_cache.hpp"
#include "utils/lru.hpp"

namespace lorevane::providers::quorel {

// Files that gave no session, with the (seconds, size) they had then, per
// project text, so that a page skips them while they stay unchanged even
// when the cache cannot be written.
class EmptySessionFileRegistry {
 public:
  bool holds(const std::string& project, const std::string& file, std::uint64_t seconds, std::uint64_t size);
  void record(const std::string& project, const std::string& file, std::uint64_t seconds, std::uint64_t size);
  void forget(const std::string& project, const std::string& file);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>>> projects_;
};

struct SessionCaches {
  // Folders whose superseded set is kept.
  static constexpr std::size_t kSupersededFolders = 1024;
  // Projects whose metadata cache is kept in memory, and their bytes.
  static constexpr std::size_t kMemoryCacheProjects = 512;
  static constexpr std::size_t kMemoryCacheBytes = std::size_t{256} << 20;

  SessionChainCache chains;  // kCapacity session paths, least recently used out
  SupersededCache superseded{kSupersededFolders};
  PageIndexCache page_index;  // kByteBudget bytes of line indexes
  SearchCache search;         // kCapacity queries within kByteBudget bytes
  EmptySessionFileRegistry empty_files;
  SessionListings listings;  // the last walks of a few projects folders
  // Set where nothing may be written under the assistants' folders (a
  // read-only server): each project's metadata cache then lives here, by
  // project path text, and its `.session_cache.json` is only read.
  std::atomic<bool> caches_in_memory{false};
  utils::LruCache<std::string, std::shared_ptr<const records::SessionMetadataCache>> memory_caches{
      kMemoryCacheProjects, kMemoryCacheBytes};
};

}  // namespace lorevane::providers::quorel
