#pragma once
// A least-recently-used map bounded by an entry count and a byte budget, safe
// to share between threads. The process's caches keep their entries in one of
// these, so that each has an explicit bound and they all evict by one rule.
// Values are handed out as copies: hold large values through shared_ptr, so a
// reader keeps its copy whole while the cache drops or replaces the entry.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace lorevane::utils {

template <class K, class V, class Hash = std::hash<K>>
class LruCache {
 public:
  explicit LruCache(std::size_t max_entries, std::size_t max_bytes = SIZE_MAX)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}
  LruCache(const LruCache&) = delete;
  LruCache& operator=(const LruCache&) = delete;

  // The value, which becomes the most recently used; none when absent.
  std::optional<V> get(const K& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  // Replaces or adds the entry as the most recently used, evicting the least
  // recently used ones until the count and the bytes fit. An entry larger than
  // the whole budget is not stored and the key's previous entry stays as it
  // was; returns whether it was stored.
  bool put(const K& key, V value, std::size_t bytes = 0) {
    std::lock_guard lock(mutex_);
    if (bytes > max_bytes_ || max_entries_ == 0) return false;
    if (auto it = index_.find(key); it != index_.end()) {
      // Out of the order while room is made, so that it is not evicted itself.
      bytes_ -= it->second->bytes;
      order_.erase(it->second);
      index_.erase(it);
    }
    while (!order_.empty() && (order_.size() >= max_entries_ || bytes_ + bytes > max_bytes_)) drop_last();
    order_.push_front(Entry{key, std::move(value), bytes});
    index_[key] = order_.begin();
    bytes_ += bytes;
    return true;
  }

  void erase(const K& key) {
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
      bytes_ -= it->second->bytes;
      order_.erase(it->second);
      index_.erase(it);
    }
  }

  // Lets `change(value)` rewrite every entry in place; it answers the entry's
  // new weight in bytes, or none when it left the entry as it was.
  void update_each(const std::function<std::optional<std::size_t>(V&)>& change) {
    std::lock_guard lock(mutex_);
    for (auto& entry : order_) {
      auto weight = change(entry.value);
      if (!weight) continue;
      bytes_ = bytes_ - entry.bytes + *weight;
      entry.bytes = *weight;
    }
  }

  void clear() {
    std::lock_guard lock(mutex_);
    order_.clear();
    index_.clear();
    bytes_ = 0;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }
  std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  struct Entry {
    K key;
    V value;
    std::size_t bytes;
  };
  void drop_last() {
    bytes_ -= order_.back().bytes;
    index_.erase(order_.back().key);
    order_.pop_back();
  }

  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<K, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace lorevane::utils
