#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds): a fast
// keyed 64-bit hash, for cache keys that must be the same in every run.
#include <cstdint>
#include <string_view>

namespace lorevane::utils {

class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  void write_byte(std::uint8_t b) { write(std::string_view(reinterpret_cast<const char*>(&b), 1)); }
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  unsigned ntail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace lorevane::utils
