/*
 * Pins the exact text of compact JSON with sorted keys, since a change in key order, number form
 * or escaping would change the bytes.
 */
#include "providers/kit/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorevane::providers::kit {
namespace {

TEST(SortedCompactJson, KeysNumbersAndEscapes) {
  struct Case {
    Json value;
    std::string want;
  };
  Json inserted = Json::object();
  inserted["b"] = 1;
  // Keys sort by byte at each depth: "Z" (5A) before "z" (7A), and "é" (C3 A9) after the ASCII
  // keys.
  inserted["a"] = Json::array({true, nullptr, Json::object({{"z", 0}, {"Z", 0}})});
  inserted["\xc3\xa9"] = "";
  // Doubles keep a ".0" when whole and turn to an exponent between 1e15 and 1e16.
  for (const auto& c : std::vector<Case>{
           {inserted, R"({"a":[true,null,{"Z":0,"z":0}],"b":1,"é":""})"},
           {Json::object(), "{}"},
           {Json::array(), "[]"},
           {2.0, "2.0"},
           {-0.0, "-0.0"},
           {0.1, "0.1"},
           {1.5e-7, "1.5e-7"},
           {1e-5, "0.00001"},
           {1e15, "1000000000000000.0"},
           {1e16, "1e16"},
           {123456.789, "123456.789"},
           {-42, "-42"},
           {Json(18446744073709551615ull), "18446744073709551615"},
           {"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", R"("q\"b\\s/\b\f\n\r\t\u0001\u001f)" "\x7f\""},
       })
    EXPECT_EQ(sorted_compact_json(c.value), c.want) << c.want;
}

}  // namespace
}  // namespace lorevane::providers::kit
