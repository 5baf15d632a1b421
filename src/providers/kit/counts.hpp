#pragma once
// Token and message counts taken from other assistants' JSON. The stores
// disagree on wide values, so both conversions are here: some keep the low
// 32 bits of a wider integer, others stop at the 32-bit maximum.
#include <cstdint>
#include <limits>
#include <optional>

#include "utils/json.hpp"

namespace lorevane::providers::kit {

inline constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

inline std::uint32_t low32(std::uint64_t n) { return static_cast<std::uint32_t>(n); }
inline std::uint32_t saturate32(std::uint64_t n) { return static_cast<std::uint32_t>(n > kMax32 ? kMax32 : n); }
inline std::uint32_t saturating_add32(std::uint32_t a, std::uint32_t b) {
  return saturate32(std::uint64_t{a} + b);
}

// A JSON integer of either sign; floats (5.0, 1e3), strings of digits and
// every other kind give none.
inline std::optional<std::int64_t> json_integer(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// A non-negative JSON integer (up to 2^64 - 1); anything else gives none.
inline std::optional<std::uint64_t> json_count(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

// The count of member `key` of object `obj`; none when absent or no count.
inline std::optional<std::uint64_t> json_count_at(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  return it == obj.end() ? std::nullopt : json_count(*it);
}

// The low 32 bits of the count of member `key`; none as json_count_at.
inline std::optional<std::uint32_t> json_low32_at(const Json& obj, std::string_view key) {
  auto n = json_count_at(obj, key);
  if (!n) return std::nullopt;
  return low32(*n);
}

}  // namespace lorevane::providers::kit
