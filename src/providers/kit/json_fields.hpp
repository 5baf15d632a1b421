#pragma once
// Looking up fields of other assistants' JSON without throwing: a value that
// is not an object, a missing key and a value of another kind all read as
// nothing, which is how every reader treats them.
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace lorevane::providers::kit {

// The value of `key` when `obj` is an object holding it.
inline const Json* member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// The value of `key` when it is a string.
inline const std::string* string_at(const Json& obj, std::string_view key) {
  const Json* v = member(obj, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

}  // namespace lorevane::providers::kit
