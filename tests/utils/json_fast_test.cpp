#include "utils/json_fast.hpp"

#include <gtest/gtest.h>

#include <string>

#include "utils/json.hpp"
#include "utils/json_parse.hpp"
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

// Every kind of value comes over as the dynamic parse reads it: strings
// with escapes and non-ASCII around the length a string keeps inline, keys
// of those lengths, numbers at the ends of each width, arrays of many
// lengths and of mixed values, and nesting up to the limit, past which both
// refuse the text.
TEST(JsonFastToJson, ValuesAsTheDynamicParseReadsThem) {
  std::string elements;
  for (int i = 0; i < 1000; ++i) elements += (i ? "," : "") + std::to_string(i * 7919);
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string texts[] = {
      R"(["", "a", "fifteen chars..", "sixteen chars...", "seventeen chars..", "\u0000\n\"\\\/\b\f\r\t"])",
      R"(["\u00e9\u6f22\ud83d\ude00", "\u2028\u2029", "caf\u00e9 ok", "日本語のテキストです。長めの文字列"])",
      R"({"fifteen chars..":1,"sixteen chars...":2,"a key well past the length kept inline":[3],"":{}})",
      R"([0,-0,-0.0,1e-7,1e21,1.7976931348623157e308,5e-324,9007199254740993,-9223372036854775808,)"
      R"(9223372036854775807,18446744073709551615,0.30000000000000004,true,false,null])",
      "[" + elements + "]",
      R"([[],[1],[1,2],{},[{}],[{"a":[{"b":[]}]},"x",2.5,[null,[true]]]])",
      R"({"list":[{"z":1,"y":[{"x":{"w":[1,2,3],"v":"s"}}]},{"u":[],"t":{}}],"after":"end"})",
      "[" + std::string("\"") + std::string(100000, 'x') + "\"]",
      nested(json_parse::kMaxDepth - 1),
      nested(json_parse::kMaxDepth),
      "{\"a\":" + nested(json_parse::kMaxDepth - 1) + "}",
      "{\"a\":" + nested(json_parse::kMaxDepth) + "}",
  };
  for (const auto& text : texts) {
    Json dynamic;
    const auto fault = json_parse::parse(text, dynamic);
    if (fault) {
      EXPECT_TRUE(fault->too_deep) << fault->reason;
      EXPECT_THROW(json_fast::to_json(json_fast::parse(text)), json_read::ReadError) << text.substr(0, 40);
      continue;
    }
    const Json fast = json_fast::to_json(json_fast::parse(text));
    EXPECT_EQ(fast, sort_keys(dynamic)) << text.substr(0, 80);
    EXPECT_EQ(fast.dump(), sort_keys(dynamic).dump()) << text.substr(0, 80);
  }
}

}  // namespace
}  // namespace lorevane::utils
