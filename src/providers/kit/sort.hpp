#pragma once
// Newest first, the two ways readers sort rows: by their time texts
// compared byte by byte, or by the instants the texts name (readable ones
// first, the rest by text) with utils::NewestFirst. Both sorts are stable:
// equal keys keep the listing order.
#include <algorithm>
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
  auto order = [&](const Row& row) {
    std::string_view text = key(row);
    return utils::NewestFirst{utils::parse_rfc3339(text), text};
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return order(a) < order(b); });
}

}  // namespace lorevane::providers::kit
