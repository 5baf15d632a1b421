#pragma once
// The cache of the primary-provider message search: for each of
// the most recent queries, every session file's unfiltered hits together
// with the file's size and modification time when it was searched. A hit is
// kept as where its line lies and the texts it was given when found, not as
// a message: a common word's hits then fit, and the answer reads back only
// the lines it returns.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/message.hpp"
#include "utils/lru.hpp"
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
  // The hit with the newest stamp: a file whose newest hit is older than
  // the ones an answer holds is passed over whole.
  std::size_t newest_hit = 0;

  std::string_view stamp(const HitPosition& h) const {
    return std::string_view(texts).substr(static_cast<std::size_t>(h.stamp_at), h.stamp_length);
  }
  // The newest stamp of the hits; empty without hits.
  std::string_view newest() const { return hits.empty() ? std::string_view() : stamp(hits[newest_hit]); }
  // Sets `newest_hit` once the hits are all in.
  void find_newest();
  // The uuid made for hit `index`; empty when the line has its own.
  std::string_view made_uuid(std::size_t index) const;
  // Memory held, for the cache's bound.
  std::size_t bytes() const;
};

using HitList = std::shared_ptr<const FileHitPositions>;

struct CachedFileHits {
  std::uint64_t size = 0;
  std::optional<utils::Instant> modified;
  HitList hits;  // null: no record
};

// The hits of every session file of one walk, as one search left them,
// never changed once built: the cache and running searches share it. Each
// record stands at its path's place in the walk's listing and names its
// path by a view into that listing, which the entry keeps alive: a search
// over the same listing finds a file's record by its place, with no path
// copied, hashed or compared.
class FolderHits {
 public:
  struct Record {
    std::string_view path;
    CachedFileHits file;  // `file.hits` null: the place has no record
  };

  FolderHits() = default;
  // Records over paths that `keep` holds (a listing), one per place.
  FolderHits(std::shared_ptr<const void> keep, std::vector<Record> records);
  // Records that own their paths, in the given order (a hand-made entry).
  static FolderHits owning(std::vector<std::pair<std::string, CachedFileHits>> files);
  // Moved, the records' views still reach the same paths (a moved vector
  // keeps its elements where they are); a copy would not.
  FolderHits(FolderHits&&) = default;
  FolderHits& operator=(FolderHits&&) = default;
  FolderHits(const FolderHits&) = delete;
  FolderHits& operator=(const FolderHits&) = delete;

  // What the places refer to: the listing given, or null.
  const void* source() const { return keep_.get(); }
  // The record at `place`; null when there is none.
  const CachedFileHits* at_place(std::size_t place) const {
    return place < records_.size() && records_[place].file.hits ? &records_[place].file : nullptr;
  }
  const std::vector<Record>& records() const { return records_; }

  // The record of `path`, compared as given; null when there is none. A
  // scan of every record: for the few callers that do not know the place.
  const CachedFileHits* find(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path) != nullptr; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The same records without those of `paths`, sharing the rest.
  std::shared_ptr<const FolderHits> without(std::initializer_list<std::string_view> paths) const;

  // Memory held: the records, their paths and their hit lists.
  std::size_t bytes() const { return bytes_; }

 private:
  void count();

  std::shared_ptr<const void> keep_;
  std::vector<std::string> owned_;  // the paths of a hand-made entry
  std::vector<Record> records_;
  std::size_t size_ = 0;
  std::size_t bytes_ = 0;
};

using SharedFolderHits = std::shared_ptr<const FolderHits>;

// Key of a (folder text, query) pair. The query's ASCII letters are folded
// to lower case and nothing else, as the query matcher folds them: two
// queries share an entry only when they find the same lines.
std::uint64_t search_cache_key(std::string_view folder, std::string_view query);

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
  bool store(std::uint64_t key, SharedFolderHits hits);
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
