#pragma once
// The random numbers of the bench drivers that write stores: splitmix64, so
// that the same arguments write the same bytes.
#include <cstddef>
#include <cstdint>

namespace lorevane::bench {

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

}  // namespace lorevane::bench
