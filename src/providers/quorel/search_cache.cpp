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

std::size_t folder_entry_bytes(const std::string& path, const CachedFileHits& file) {
  // A map node holds the pair, a next pointer and the cached hash.
  constexpr std::size_t kNode = sizeof(FolderHits::value_type) + 2 * sizeof(void*);
  std::size_t n = kNode + (path.capacity() > 15 ? path.capacity() + 1 : 0);
  // A list of no hits is shared by every file without any.
  if (file.hits && !file.hits->hits.empty()) n += file.hits->bytes() + 2 * sizeof(long);
  return n;
}

std::size_t folder_hits_bytes(const FolderHits& hits, std::optional<std::size_t> entries) {
  // The bucket array holds one pointer per bucket.
  std::size_t n = sizeof(FolderHits) + hits.bucket_count() * sizeof(void*);
  if (entries) return n + *entries;
  for (const auto& [path, file] : hits) n += folder_entry_bytes(path, file);
  return n;
}

SharedFolderHits SearchCache::lookup(std::uint64_t key) { return entries_.get(key).value_or(nullptr); }

bool SearchCache::store(std::uint64_t key, SharedFolderHits hits, std::optional<std::size_t> entry_bytes) {
  // Measured outside the lock: without the sum it walks every file of the entry.
  const std::size_t size = folder_hits_bytes(*hits, entry_bytes);
  return entries_.put(key, std::move(hits), size);
}

void SearchCache::forget_file(std::string_view path) {
  std::string given(path);
  std::optional<std::filesystem::path> canonical = utils::real_path(std::filesystem::path(given));
  entries_.update_each([&](SharedFolderHits& hits) -> std::optional<std::size_t> {
    if (!hits->contains(given) && !(canonical && hits->contains(canonical->native()))) return std::nullopt;
    // A running search may hold the old map: the entry gets a new one.
    auto copy = std::make_shared<FolderHits>(*hits);
    copy->erase(given);
    if (canonical) copy->erase(canonical->native());
    const std::size_t size = folder_hits_bytes(*copy);
    hits = std::move(copy);
    return size;
  });
}

}  // namespace lorevane::providers::quorel
