#pragma once
// Counter arithmetic for offsets and counts taken from the page, which may be
// as large as the type allows.
#include <cstdint>
#include <limits>

namespace lorevane::utils {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace lorevane::utils
