#include "utils/json_fast.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/json.hpp"
#include "utils/json_read.hpp"

namespace lorevane::utils {
namespace {

// `n` members "k<n-1>" .. "k0" (written in falling order) holding `value`.
std::string falling_members(int n, const std::string& value) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out += (out.empty() ? "\"k" : ",\"k") + std::to_string(i) + "\":" + value;
  return out;
}

// The fast parse's tree is the dynamic parse's with keys in byte order and
// the last of a repeated key kept, whatever the objects' sizes (a few
// members, or more than a short sort takes) and however they nest: an
// object's members are still its own after the objects inside it are read.
TEST(JsonFastToJson, SortedTreeOfTheDynamicParse) {
  const std::string small_inner = R"({"z":1,"a":{"y":[{"q":1,"b":2}],"c":3},"m":null})";
  const std::string big_inner = "{" + falling_members(40, R"({"w":1,"v":[2]})") + "}";
  const std::string texts[] = {
      R"({"b":1,"a":2,"b":3})",
      R"({"ab":1,"a":2,"b":{"d":4,"c":5},"a":6,"":7})",
      R"({"\u00e9":1,"e":2,"\u00e9":3,"z":4})",
      "{" + falling_members(17, "1") + ",\"k3\":\"again\"}",
      "{" + falling_members(30, small_inner) + "}",
      "{\"x\":" + big_inner + ",\"a\":" + big_inner + ",\"x\":" + small_inner + "}",
      "[" + small_inner + "," + big_inner + ",[],{}," + small_inner + "]",
      "{" + falling_members(5, big_inner) + ",\"k2\":0}",
  };
  for (const auto& text : texts) {
    const Json fast = json_fast::to_json(json_fast::parse(text));
    EXPECT_EQ(fast.dump(), sort_keys(json_read::parse_text(text)).dump()) << text;
  }
}

}  // namespace
}  // namespace lorevane::utils
