#pragma once
// Finding a byte string in a large buffer. The passes over a whole session
// log look for short needles whose first byte is everywhere in JSON (a
// backslash, a quote): a scan on the first byte alone stops at each of
// them, and glibc's memmem is slow for needles of a few bytes. Here blocks
// of the buffer are tested on the needle's first and last bytes at once,
// so only places where both fit are compared in full.
#include <cstddef>
#include <string_view>

namespace lorevane::utils {

// The first place of `needle` in `hay`, or null; an empty needle is found
// at the start.
const char* find_bytes(std::string_view hay, std::string_view needle);

inline bool contains_bytes(std::string_view hay, std::string_view needle) {
  return find_bytes(hay, needle) != nullptr;
}

}  // namespace lorevane::utils
