/*
 * Searches 16 start positions at a time where SSE2 is available, then finishes one position at a
 * time.
 */
#include "utils/byte_find.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorevane::utils {

const char* find_bytes(std::string_view hay, std::string_view needle) {
  const std::size_t k = needle.size();
  if (k == 0) return hay.data();
  if (k > hay.size()) return nullptr;
  if (k == 1) return static_cast<const char*>(std::memchr(hay.data(), needle.front(), hay.size()));
  const char* p = hay.data();
  // Places a match may start at: [0, last].
  const std::size_t last = hay.size() - k;
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i final = _mm_set1_epi8(needle.back());
  // Needs 16 starts within [0, last]: at + 15 <= last keeps the second load, which ends at byte at
  // + k + 14, inside `hay`.
  for (; at + 16 <= last + 1; at += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + k - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
      // Here k >= 2, so k - 2 cannot wrap; for k == 2 it compares nothing and matches.
      if (std::memcmp(p + at + bit + 1, needle.data() + 1, k - 2) == 0) return p + at + bit;
      // Clears the lowest set bit, so candidates are tried from left to right.
      mask &= mask - 1;
    }
  }
#endif
  for (; at <= last; ++at)
    if (p[at] == needle.front() && p[at + k - 1] == needle.back() && std::memcmp(p + at + 1, needle.data() + 1, k - 2) == 0)
      return p + at;
  return nullptr;
}

}  // namespace lorevane::utils
