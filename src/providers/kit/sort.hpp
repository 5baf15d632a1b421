#pragma once
// Newest first, the two ways readers sort rows: by their time texts
// compared byte by byte, or by the instants the texts name (readable ones
// first, the rest by text) with utils::NewestFirst. Both sorts are stable:
// equal keys keep the listing order.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "utils/time_format.hpp"

namespace lorevane::providers::kit {

// `key(row)` gives the time text; greater texts first.
template <class Row, class Key>
void sort_newest_first_by_text(std::vector<Row>& rows, Key key) {
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    return std::string_view(key(a)) > std::string_view(key(b));
  });
}

// `key(row)` gives the time text; later instants first, unreadable texts
// after them, greater text first.
template <class Row, class Key>
void sort_newest_first_by_instant(std::vector<Row>& rows, Key key) {
  // Each text is read once, not at every comparison.
  std::vector<utils::NewestFirst> keys;
  keys.reserve(rows.size());
  for (const Row& row : rows) {
    std::string_view text = key(row);
    keys.push_back(utils::NewestFirst{utils::parse_rfc3339(text), text});
  }
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

}  // namespace lorevane::providers::kit
