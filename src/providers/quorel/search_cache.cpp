/*
 * Turns a folder and query into a hash key, and holds under it the hit lists one search found, one
 * record per file. An entry is built once, with its size and byte totals counted at the end.
 * Dropping a file builds a new entry that shares the remaining hit lists, and the cache swaps it
 * in for the old one.
 */
#include "providers/quorel/search_cache.hpp"

#include <algorithm>
#include <filesystem>

#include "utils/paths.hpp"
#include "utils/siphash.hpp"

namespace lorevane::providers::quorel {

std::uint64_t search_cache_key(std::string_view folder, std::string_view query) {
  std::string folded(query);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  utils::SipHasher13 h;
  h.write(folder);
  // The separator marks where the folder ends: without it, folder "ab" with query "c" would hash
  // like "a" with "bc".
  h.write_byte(0xFF);
  h.write(folded);
  h.write_byte(0xFF);
  return h.finish();
}

std::string_view FileHitPositions::made_uuid(std::size_t index) const {
  auto it = std::lower_bound(made_uuids.begin(), made_uuids.end(), index,
                             [](const auto& e, std::size_t i) { return e.first < i; });
  // The search stops at the first index not below the one asked for: with entries for 2 and 5,
  // asking for 3 lands on 5, so equality must be checked.
  return it != made_uuids.end() && it->first == index ? std::string_view(it->second) : std::string_view();
}

void FileHitPositions::find_newest() {
  newest_hit = 0;
  // Stamps compare as text, and the strict comparison keeps the earliest line on a tie.
  for (std::size_t i = 1; i < hits.size(); ++i)
    if (stamp(hits[i]) > stamp(hits[newest_hit])) newest_hit = i;
}

std::size_t FileHitPositions::bytes() const {
  std::size_t n = sizeof(*this) + hits.capacity() * sizeof(HitPosition) + texts.capacity();
  for (const auto& [i, u] : made_uuids) n += sizeof(i) + sizeof(u) + u.capacity();
  return n;
}

FolderHits::FolderHits(std::shared_ptr<const void> keep, std::vector<Record> records)
    : keep_(std::move(keep)), records_(std::move(records)) {
  count();
}

FolderHits FolderHits::owning(std::vector<std::pair<std::string, CachedFileHits>> files) {
  FolderHits out;
  // A short string holds its characters inside the string object, so a reallocation would leave
  // the earlier records' views dangling.
  out.owned_.reserve(files.size());
  out.records_.reserve(files.size());
  for (auto& [path, file] : files) {
    // Reserved above, so the views stay where the paths are.
    out.owned_.push_back(std::move(path));
    out.records_.push_back(Record{out.owned_.back(), std::move(file)});
  }
  out.count();
  return out;
}

void FolderHits::count() {
  size_ = 0;
  bytes_ = sizeof(*this) + records_.capacity() * sizeof(Record);
  for (const Record& r : records_) {
    if (!r.file.hits) continue;
    ++size_;
    bytes_ += r.path.size();
    // A list of no hits is shared by every file without any.
    if (!r.file.hits->hits.empty()) bytes_ += r.file.hits->bytes() + 2 * sizeof(long);
  }
}

const CachedFileHits* FolderHits::find(std::string_view path) const {
  for (const Record& r : records_)
    if (r.file.hits && r.path == path) return &r.file;
  return nullptr;
}

std::shared_ptr<const FolderHits> FolderHits::without(std::initializer_list<std::string_view> paths) const {
  auto copy = std::make_shared<FolderHits>();
  copy->keep_ = keep_;
  if (!owned_.empty()) {
    // A hand-made entry's views point into its own paths: copied with them.
    std::vector<std::pair<std::string, CachedFileHits>> files;
    for (const Record& r : records_) files.emplace_back(std::string(r.path), r.file);
    *copy = owning(std::move(files));
  } else {
    copy->records_ = records_;
  }
  // Blanked, not erased: with place 1 of three dropped, place 2 must still answer for the same
  // path.
  for (Record& r : copy->records_)
    for (std::string_view gone : paths)
      if (r.path == gone) r.file.hits = nullptr;
  copy->count();
  return copy;
}

SharedFolderHits SearchCache::lookup(std::uint64_t key) { return entries_.get(key).value_or(nullptr); }

bool SearchCache::store(std::uint64_t key, SharedFolderHits hits) {
  // Read before the call, since the move could empty `hits` first; `hits` must not be null.
  const std::size_t size = hits->bytes();
  return entries_.put(key, std::move(hits), size);
}

void SearchCache::forget_file(std::string_view path) {
  std::string given(path);
  // Records match by exact text, so both spellings are tried; if none resolves, only the given one
  // is.
  std::optional<std::filesystem::path> canonical = utils::real_path(std::filesystem::path(given));
  entries_.update_each([&](SharedFolderHits& hits) -> std::optional<std::size_t> {
    if (!hits->contains(given) && !(canonical && hits->contains(canonical->native()))) return std::nullopt;
    // A running search may hold the old entry: the cache gets a new one.
    hits = canonical ? hits->without({given, canonical->native()}) : hits->without({given});
    return hits->bytes();
  });
}

}  // namespace lorevane::providers::quorel
