#pragma once
// The case-insensitive test every provider search applies to JSON values.
#include <string_view>

#include "utils/json.hpp"

namespace lorevane::utils {

// Whether some string inside `value` (array elements, object values; never
// keys) contains `needle` once lower-cased with full Unicode lower-casing.
// The needle is used as given: callers lower-case the query once.
bool json_value_contains(const Json& value, std::string_view needle);

// Lower-cases `text` and tests for `needle`.
bool lowered_contains(std::string_view text, std::string_view needle);

}  // namespace lorevane::utils
