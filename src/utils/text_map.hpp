#pragma once
// Maps and sets keyed by owned text that are looked up by a view, so a pass
// that meets the same names on every line builds a key only when a name is
// new.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace lorevane::utils {

// Hashes a key held as a string or looked up as a view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The entry of `key`, created from `V{}` when missing; the key is copied
// only then.
template <class V>
V& text_map_entry(TextMap<V>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), V{}).first;
  return it->second;
}

}  // namespace lorevane::utils
