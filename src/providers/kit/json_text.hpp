#pragma once
// JSON text for stores that key a value by its written form (an id hashed
// over it) or show a value as text: compact, object keys in ascending byte
// order whatever order the value holds them in, integers in decimal, other
// numbers in the shortest form that reads back as the same double (a whole
// value keeps ".0": 2.0, 1e16 stays "1e16"), and strings with only the
// quotation mark, the backslash and control characters escaped.
#include <string>

#include "utils/json.hpp"

namespace lorevane::providers::kit {

std::string sorted_compact_json(const Json& v);

}  // namespace lorevane::providers::kit
