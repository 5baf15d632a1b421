/*
 * Checks that looking up a field gives a null pointer, not an exception, when the key is missing
 * or the value is no object.
 */
#include "providers/kit/json_fields.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::kit {
namespace {

TEST(JsonFields, FieldsOfAnyValue) {
  const Json obj = {{"s", "text"}, {"n", 5}, {"z", nullptr}};
  EXPECT_EQ(*member(obj, "n"), 5);
  // A key holding null is present: the pointer is set and leads to a null value.
  EXPECT_TRUE(member(obj, "z") && member(obj, "z")->is_null());
  EXPECT_EQ(member(obj, "missing"), nullptr);
  EXPECT_EQ(*string_at(obj, "s"), "text");
  for (const char* key : {"n", "z", "missing"}) EXPECT_EQ(string_at(obj, key), nullptr) << key;
  for (const Json& other : {Json::array({"s"}), Json("s"), Json(nullptr)}) {
    EXPECT_EQ(member(other, "s"), nullptr) << other.dump();
    EXPECT_EQ(string_at(other, "s"), nullptr) << other.dump();
  }
}

}  // namespace
}  // namespace lorevane::providers::kit
