#pragma once
// The process-wide cache of the primary-provider message search: for each of
// the most recent queries, every session file's unfiltered hits together
// with the file's size and modification time when it was searched.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/message.hpp"
#include "utils/text_map.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::session {

using HitList = std::shared_ptr<const std::vector<records::QuorelMessage>>;

struct CachedFileHits {
  std::uint64_t size = 0;
  std::optional<utils::Instant> modified;
  HitList hits;
};

// Session file path (compared as given) to its hits. Never changed once
// stored: the cache and running searches share it.
using FolderHits = utils::TextMap<CachedFileHits>;
using SharedFolderHits = std::shared_ptr<const FolderHits>;

// Key of a (folder text, query) pair. The query's ASCII letters are folded
// to lower case and nothing else, as the query matcher folds them: two
// queries share an entry only when they find the same lines.
std::uint64_t search_cache_key(std::string_view folder, std::string_view query);

// A least-recently-used map from key to folder hits, with its own lock.
class SearchCache {
 public:
  static constexpr std::size_t kCapacity = 64;
  explicit SearchCache(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // The entry, which becomes the most recently used; null when absent.
  SharedFolderHits lookup(std::uint64_t key);
  // Replaces or adds the entry as the most recently used, evicting the
  // least recently used one when full.
  void store(std::uint64_t key, SharedFolderHits hits);
  // Removes the path as given and its canonical form from every entry.
  void forget_file(std::string_view path);
  std::size_t size() const;

 private:
  struct Entry {
    std::uint64_t key;
    SharedFolderHits hits;
  };
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index_;
};

// The one cache of the process, made on first use.
SearchCache& search_cache();

// Makes the next search of every cached query read `path` again; the
// session rename calls it after rewriting a file.
void invalidate_search_cache(std::string_view path);

}  // namespace lorevane::commands::session
