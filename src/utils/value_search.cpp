/*
 * Searches the strings of a JSON value depth first, stopping at the first match.
 */
#include "utils/value_search.hpp"

#include "utils/text.hpp"

namespace lorevane::utils {

bool lowered_contains(std::string_view text, std::string_view needle) {
  return to_lower_unicode(text).find(needle) != std::string::npos;
}

bool json_value_contains(const Json& value, std::string_view needle) {
  switch (value.type()) {
    case Json::value_t::string:
      return lowered_contains(value.get_ref<const std::string&>(), needle);
    case Json::value_t::array:
    case Json::value_t::object:
      // Iterating an object yields its values, so keys are never tested. Numbers, booleans and
      // null never match.
      for (const auto& e : value) {
        if (json_value_contains(e, needle)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace lorevane::utils
