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

}  // namespace lorevane::records
