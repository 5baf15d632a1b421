#include "utils/json_write.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace lorevane {
namespace {

// The streamed text must be byte for byte what the answer's `dump` gave
// before: compact, key order kept, non-ASCII as is, bad UTF-8 replaced.
TEST(WriteCompactJson, MatchesTheCompactDump) {
  Json ordered = Json::object();
  ordered["z"] = 1;
  ordered["a"] = Json::array({"é", nullptr, 2.5, Json::object({{"k", "line\nfeed \"q\""}})});
  const Json cases[] = {
      ordered,
      Json("bad \xff byte"),
      Json::object({{"content", std::string(100000, 'x') + "\xc3"}}),
      Json::array(),
  };
  for (const auto& v : cases) {
    std::ostringstream out;
    write_compact_json(out, v);
    EXPECT_EQ(out.str(), v.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  std::ostringstream out;
  write_compact_json(out, ordered);
  EXPECT_EQ(out.str(), R"({"z":1,"a":["é",null,2.5,{"k":"line\nfeed \"q\""}]})");
}

// A record's own text (the statistics write their floats in forms the
// library would change) passes every writer untouched.
TEST(RawJson, WritersCopyTheTextAsItStands) {
  const std::string text = R"({"rate":1e-7,"big":1.2345678901234568e16,"pct":66.66667,"one":100.0})";
  const Json raw = raw_json(text);
  EXPECT_EQ(compact_json_text(raw), text);
  std::ostringstream out;
  write_compact_json(out, raw);
  EXPECT_EQ(out.str(), text);
  ASSERT_TRUE(raw_json_text(raw));
  EXPECT_EQ(*raw_json_text(raw), text);
  EXPECT_EQ(answer_value(raw).at("pct"), 66.66667);
  // Through the library the same value would read otherwise.
  EXPECT_NE(Json::parse(text).dump(), text);
  EXPECT_FALSE(raw_json_text(Json::binary({1, 2})));
  EXPECT_EQ(answer_value(Json{{"a", 1}}), (Json{{"a", 1}}));
}

}  // namespace
}  // namespace lorevane
