#pragma once
// The cache of the primary-provider message search: for each of
// the most recent queries, every session file's unfiltered hits together
// with the file's size and modification time when it was searched. A hit is
// kept as where its line lies and the texts it was given when found, not as
// a message: a common word's hits then fit, and the answer reads back only
// the lines it returns.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/message.hpp"
#include "utils/lru.hpp"
#include "utils/text_map.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::quorel {

// One hit of a file: its line's bytes [offset, offset + length), and its
// timestamp text in the list's `texts`. A line without uuid was given one
// when found; `made_uuid` says it is in `made_uuids`, so a repeat answers
// with the same one.
struct HitPosition {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t stamp_at = 0;
  std::uint32_t stamp_length = 0;
  bool made_uuid = false;
};

struct FileHitPositions {
  // In line order. Lines too old for the answer of the search that found
  // them may be kept from the screen alone: reading one back checks it.
  std::vector<HitPosition> hits;
  std::string texts;
  std::vector<std::pair<std::size_t, std::string>> made_uuids;  // by hit index, ascending

  std::string_view stamp(const HitPosition& h) const {
    return std::string_view(texts).substr(static_cast<std::size_t>(h.stamp_at), h.stamp_length);
  }
  // The uuid made for hit `index`; empty when the line has its own.
  std::string_view made_uuid(std::size_t index) const;
  // Memory held, for the cache's bound.
  std::size_t bytes() const;
};

using HitList = std::shared_ptr<const FileHitPositions>;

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

// Memory held by one file of an entry: its node, path and hit list.
std::size_t folder_entry_bytes(const std::string& path, const CachedFileHits& file);
// Memory held by one entry, hit lists and paths included; `entries`, when
// given, is the sum of `folder_entry_bytes` over its files, already known.
std::size_t folder_hits_bytes(const FolderHits& hits, std::optional<std::size_t> entries = std::nullopt);

// A least-recently-used map from key to folder hits, with its own lock,
// bounded by a count of entries and by the bytes they hold.
class SearchCache {
 public:
  static constexpr std::size_t kCapacity = 64;
  static constexpr std::size_t kByteBudget = std::size_t{64} << 20;
  explicit SearchCache(std::size_t capacity = kCapacity, std::size_t byte_budget = kByteBudget)
      : entries_(capacity, byte_budget) {}

  // The entry, which becomes the most recently used; null when absent.
  SharedFolderHits lookup(std::uint64_t key);
  // Replaces or adds the entry as the most recently used, evicting the
  // least recently used ones until the count and the bytes fit. An entry
  // larger than the whole budget is not stored, and the key's previous
  // entry stays as it was; returns whether it was stored.
  // `entry_bytes`, when given, is the sum of `folder_entry_bytes` over the
  // entry's files, which then need not be walked again.
  bool store(std::uint64_t key, SharedFolderHits hits, std::optional<std::size_t> entry_bytes = std::nullopt);
  // Removes the path as given and its canonical form from every entry, so
  // that the next search of every cached query reads the file again; the
  // session rename calls it after rewriting a file.
  void forget_file(std::string_view path);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return entries_.bytes(); }

 private:
  utils::LruCache<std::uint64_t, SharedFolderHits> entries_;
};

}  // namespace lorevane::providers::quorel
