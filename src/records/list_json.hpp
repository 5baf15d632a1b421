#pragma once
// A list of records is written as a JSON array of their objects, in order.
#include <vector>

#include "utils/json.hpp"

namespace lorevane::records {

template <class T>
Json to_json(const std::vector<T>& list) {
  Json a = Json::array();
  for (const auto& item : list) a.push_back(to_json(item));
  return a;
}

// The same from a list given up by its owner: each item is moved into its
// object where the item's conversion can take it.
template <class T>
Json to_json(std::vector<T>&& list) {
  Json a = Json::array();
  for (auto& item : list) a.push_back(to_json(std::move(item)));
  list.clear();
  return a;
}

}  // namespace lorevane::records
