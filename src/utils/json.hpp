#pragma once
// The dynamic JSON value of the program. Answers keep the key order their
// records define, so the program's value type is the insertion-ordered one;
// `SortedJson` is there for values whose keys are written in byte order.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lorevane {
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// Copy of `v` with every object's keys in ascending byte order, recursively.
Json sort_keys(const Json& v);

// The elements of `array` that are strings, in order; the rest skipped.
std::vector<std::string> collect_json_strings(const Json& array);
}  // namespace lorevane
