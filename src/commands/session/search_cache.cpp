#include "commands/session/search_cache.hpp"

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

SharedFolderHits SearchCache::lookup(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->hits;
}

void SearchCache::store(std::uint64_t key, SharedFolderHits hits) {
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(key); it != index_.end()) {
    it->second->hits = std::move(hits);
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  if (order_.size() >= capacity_ && !order_.empty()) {
    index_.erase(order_.back().key);
    order_.pop_back();
  }
  order_.push_front(Entry{key, std::move(hits)});
  index_[key] = order_.begin();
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
    entry.hits = std::move(copy);
  }
}

std::size_t SearchCache::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

SearchCache& search_cache() {
  static SearchCache cache;
  return cache;
}

void invalidate_search_cache(std::string_view path) { search_cache().forget_file(path); }

}  // namespace lorevane::commands::session
