#include "commands/session/search_cache.hpp"

#include <algorithm>
#include <filesystem>

#include "utils/paths.hpp"
#include "utils/siphash.hpp"

namespace lorevane::commands::session {

std::uint64_t search_cache_key(std::string_view folder, std::string_view query) {
  std::string folded(query);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  utils::SipHasher13 h;
  h.write(folder);
  h.write_byte(0xFF);
  h.write(folded);
  h.write_byte(0xFF);
  return h.finish();
}

std::string_view FileHitPositions::made_uuid(std::size_t index) const {
  auto it = std::lower_bound(made_uuids.begin(), made_uuids.end(), index,
                             [](const auto& e, std::size_t i) { return e.first < i; });
  return it != made_uuids.end() && it->first == index ? std::string_view(it->second) : std::string_view();
}

std::size_t FileHitPositions::bytes() const {
  std::size_t n = sizeof(*this) + hits.capacity() * sizeof(HitPosition) + texts.capacity();
  for (const auto& [i, u] : made_uuids) n += sizeof(i) + sizeof(u) + u.capacity();
  return n;
}

std::size_t folder_hits_bytes(const FolderHits& hits) {
  // A map node holds the pair, a next pointer and the cached hash; the
  // bucket array one pointer per bucket.
  constexpr std::size_t kNode = sizeof(FolderHits::value_type) + 2 * sizeof(void*);
  std::size_t n = sizeof(FolderHits) + hits.bucket_count() * sizeof(void*);
  for (const auto& [path, file] : hits) {
    n += kNode + (path.capacity() > 15 ? path.capacity() + 1 : 0);
    // A list of no hits is shared by every file without any.
    if (file.hits && !file.hits->hits.empty()) n += file.hits->bytes() + 2 * sizeof(long);
  }
  return n;
}

SharedFolderHits SearchCache::lookup(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->hits;
}

void SearchCache::evict_to_fit(std::size_t incoming) {
  while (!order_.empty() && (order_.size() >= capacity_ || bytes_ + incoming > byte_budget_)) {
    bytes_ -= order_.back().bytes;
    index_.erase(order_.back().key);
    order_.pop_back();
  }
}

bool SearchCache::store(std::uint64_t key, SharedFolderHits hits) {
  // Measured outside the lock: it walks every file of the entry.
  const std::size_t size = folder_hits_bytes(*hits);
  std::lock_guard lock(mutex_);
  if (size > byte_budget_) return false;
  if (auto it = index_.find(key); it != index_.end()) {
    // Out of the order while room is made, so that it is not evicted itself.
    bytes_ -= it->second->bytes;
    Entry entry{key, std::move(hits), size};
    order_.erase(it->second);
    index_.erase(it);
    evict_to_fit(size);
    order_.push_front(std::move(entry));
  } else {
    evict_to_fit(size);
    order_.push_front(Entry{key, std::move(hits), size});
  }
  index_[key] = order_.begin();
  bytes_ += size;
  return true;
}

void SearchCache::forget_file(std::string_view path) {
  std::lock_guard lock(mutex_);
  std::string given(path);
  std::optional<std::filesystem::path> canonical = utils::real_path(std::filesystem::path(given));
  for (auto& entry : order_) {
    if (!entry.hits->contains(given) && !(canonical && entry.hits->contains(canonical->native()))) continue;
    // A running search may hold the old map: the entry gets a new one.
    auto copy = std::make_shared<FolderHits>(*entry.hits);
    copy->erase(given);
    if (canonical) copy->erase(canonical->native());
    const std::size_t size = folder_hits_bytes(*copy);
    bytes_ = bytes_ - entry.bytes + size;
    entry.bytes = size;
    entry.hits = std::move(copy);
  }
}

std::size_t SearchCache::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

std::size_t SearchCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

SearchCache& search_cache() {
  static SearchCache cache;
  return cache;
}

void invalidate_search_cache(std::string_view path) { search_cache().forget_file(path); }

}  // namespace lorevane::commands::session
