#pragma once
// Members of other assistants' JSON objects, looked up without throwing:
// a value that is no object, or lacks the key, has no member.
#include <initializer_list>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace lorevane::providers::kit {

inline const Json* json_member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// The member when it is a string.
inline const std::string* json_string_member(const Json& obj, std::string_view key) {
  const Json* v = json_member(obj, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The member of the first key in `keys` that `obj` has, whatever it holds:
// a present null or empty value decides, the later keys are not asked.
inline const Json* json_first_member(const Json& obj, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (const Json* v = json_member(obj, key)) return v;
  return nullptr;
}

}  // namespace lorevane::providers::kit
