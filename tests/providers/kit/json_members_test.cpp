/*
 * Checks member lookup that yields nothing for values other than objects, a string lookup that
 * also refuses other types, and a lookup over several keys.
 */
#include "providers/kit/json_members.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::kit {
namespace {

TEST(JsonMembers, OnlyObjectsHaveMembersAndOnlyStringsAreTexts) {
  const Json obj = Json::parse(R"({"s":"x","n":1,"z":null})");
  EXPECT_EQ(*json_member(obj, "n"), 1);
  EXPECT_TRUE(json_member(obj, "z"));
  EXPECT_FALSE(json_member(obj, "missing"));
  EXPECT_FALSE(json_member(Json::parse(R"(["s"])"), "s"));
  EXPECT_FALSE(json_member(Json("s"), "s"));
  EXPECT_EQ(*json_string_member(obj, "s"), "x");
  EXPECT_FALSE(json_string_member(obj, "n"));
  EXPECT_FALSE(json_string_member(obj, "z"));
}

TEST(JsonMembers, FirstPresentKeyDecidesWhateverItHolds) {
  const Json obj = Json::parse(R"({"a":null,"b":2,"c":3})");
  // Null counts as present, so "a" decides and "b" is not tried.
  EXPECT_TRUE(json_first_member(obj, {"a", "b"})->is_null());
  // The order of the keys asked for counts, not that of the object: "c" comes before "b" here.
  EXPECT_EQ(*json_first_member(obj, {"x", "c", "b"}), 3);
  EXPECT_FALSE(json_first_member(obj, {"x", "y"}));
  EXPECT_FALSE(json_first_member(Json::array({"a"}), {"a"}));
}

}  // namespace
}  // namespace lorevane::providers::kit
