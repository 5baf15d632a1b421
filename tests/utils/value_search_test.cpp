/*
 * Checks the case-insensitive text search through JSON values and the Unicode lower-casing of
 * text.
 */
#include "utils/value_search.hpp"

#include <gtest/gtest.h>

#include "utils/text.hpp"

namespace lorevane::utils {
namespace {

TEST(JsonValueContains, Cases) {
  struct Case {
    Json value;
    std::string needle;
    bool want;
  };
  // Strings are searched at any depth, but not keys or numbers. Just the value is lower-cased, so
  // the needle must come in lower case already: "ÄBC" does not find itself. An empty needle still
  // needs a string to match, hence false for the array.
  const Case cases[] = {
      {Json::object({{"title", "Hello"}}), "hello", true},
      {Json::object({{"title", "Hello"}}), "title", false},
      {Json::array({1, true, nullptr}), "", false},
      {"", "", true},
      {"ÄBC", "äbc", true},
      {"ÄBC", "ÄBC", false},
      {Json::parse(R"({"a":[{"b":{"c":["x","deep NEEDLE"]}}]})"), "needle", true},
      {Json::parse(R"({"needle":1})"), "needle", false},
      {42, "4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_value_contains(c.value, c.needle), c.want) << c.value.dump();
}

TEST(ToLowerUnicode, FullMappings) {
  EXPECT_EQ(to_lower_unicode("ABC def"), "abc def");
  EXPECT_EQ(to_lower_unicode("ÄÖÜ ΣΑΣ"), "äöü σας");  // final sigma
  EXPECT_EQ(to_lower_unicode("İ"), "i̇");              // one character becomes two
}

}  // namespace
}  // namespace lorevane::utils
