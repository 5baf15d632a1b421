#pragma once
// The per-file and per-session work of the statistics on the work-stealing
// pool: one task per item, each with its own state; the answers keep the
// items' order. TBB stays in the .cpp.
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lorevane::stats {

// Calls body(i) for every i below n, one task per index, and returns when all are done.
void run_on_pool(std::size_t n, const std::function<void(std::size_t)>& body);

// `count(item)` for every item, in the items' order; absent where it gave nothing.
template <class T, class Item, class Count>
std::vector<std::optional<T>> map_on_pool(const std::vector<Item>& items, Count count) {
  std::vector<std::optional<T>> slots(items.size());
  run_on_pool(items.size(), [&](std::size_t i) { slots[i] = count(items[i]); });
  return slots;
}

// The present answers only, in the items' order.
template <class T, class Item, class Count>
std::vector<T> present_on_pool(const std::vector<Item>& items, Count count) {
  std::vector<std::optional<T>> slots = map_on_pool<T>(items, std::move(count));
  std::vector<T> out;
  out.reserve(slots.size());
  for (auto& slot : slots)
    if (slot) out.push_back(std::move(*slot));
  return out;
}

}  // namespace lorevane::stats
