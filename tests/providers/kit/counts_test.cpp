/*
 * Checks how wide counts are narrowed to 32 bits, by dropping high bits or by stopping at the
 * maximum, and which JSON values are taken as counts at all.
 */
#include "providers/kit/counts.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::kit {
namespace {

// For 5000000000 the low bits are 5000000000 - 4294967296 = 705032704, while saturation gives
// 4294967295.
TEST(Counts, LowBitsOrSaturationOfWideValues) {
  struct Case {
    std::uint64_t n;
    std::uint32_t low, saturated;
  };
  const Case cases[] = {
      {0, 0, 0},
      {4294967295u, 4294967295u, 4294967295u},
      {4294967296u, 0, 4294967295u},
      {5000000000u, 705032704u, 4294967295u},
      {UINT64_MAX, 4294967295u, 4294967295u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(low32(c.n), c.low) << c.n;
    EXPECT_EQ(saturate32(c.n), c.saturated) << c.n;
  }
  // The true sum, 4294967300, would wrap to 4 in 32 bits.
  EXPECT_EQ(saturating_add32(4294967290u, 10), 4294967295u);
  EXPECT_EQ(saturating_add32(10, 5), 15u);
}

// A count must be a non-negative integer, so 5.0 and 1e3 don't qualify. `big` is a valid count but
// exceeds the signed 64-bit range.
TEST(Counts, OnlyJsonIntegersCount) {
  const Json doc = Json::parse(
      R"({"int": 7, "neg": -3, "big": 18446744073709551615, "float": 5.0, "exp": 1e3, "text": "7", "null": null,
          "bool": true})");
  struct Case {
    const char* key;
    std::optional<std::uint64_t> count;
    std::optional<std::int64_t> integer;
  };
  const Case cases[] = {
      {"int", 7, 7},
      {"neg", std::nullopt, -3},
      {"big", UINT64_MAX, std::nullopt},
      {"float", std::nullopt, std::nullopt},
      {"exp", std::nullopt, std::nullopt},
      {"text", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"bool", std::nullopt, std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_count_at(doc, c.key), c.count) << c.key;
    // `at` throws on a missing key, so `absent` is tested only through `json_count_at`.
    if (doc.contains(c.key)) EXPECT_EQ(json_integer(doc.at(c.key)), c.integer) << c.key;
  }
  EXPECT_EQ(json_count_at(Json::array(), "int"), std::nullopt);
  EXPECT_EQ(json_low32_at(doc, "int"), 7u);
  EXPECT_EQ(json_low32_at(doc, "big"), 0xFFFFFFFFu);
  EXPECT_EQ(json_low32_at(Json::parse(R"({"n": 4294967301})"), "n"), 5u);
  EXPECT_EQ(json_low32_at(doc, "neg"), std::nullopt);
}

}  // namespace
}  // namespace lorevane::providers::kit
