#include "utils/json_write.hpp"

#include "utils/json_parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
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

// The fast writer gives the library's bytes for every kind of value: each
// escape, non-ASCII text, every way UTF-8 can be broken (in values and in
// keys), the library's own float forms, binary values inside a tree, and a
// record's own text at the top and inside a tree.
TEST(AppendCompactJson, GivesTheLibrarysText) {
  auto library = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::string strings[] = {
      "",
      "plain",
      controls + "\x7f" + "\"\\/",
      "é ü 漢字 😀 \xf4\x8f\xbf\xbf",
      "overlong \xc0\x80 and \xe0\x80\x80",
      "surrogate \xed\xa0\x80 past the end \xf4\x90\x80\x80 \xf5",
      "lone continuation \x80\xbf",
      "cut at the end \xe6\xbc",
      "cut \xe6 in the middle",
      std::string(70000, 'x') + "\n" + std::string(70000, 'y') + "\xff",
  };
  Json keyed = Json::object();
  for (const auto& s : strings) keyed[s] = s;
  Json nested = Json::object();
  nested["floats"] = Json::array({0.1, 1.0, -0.0, 1e300, 5e-324, 123456789.125, std::nan(""),
                                  std::numeric_limits<double>::infinity()});
  nested["ints"] = Json::array({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(), 0,
                                -1, true, false, nullptr});
  nested["empty"] = Json::array({Json::object(), Json::array(), ""});
  nested["binary"] = Json::array({Json::binary({1, 2, 3}), Json::binary({})});
  std::vector<Json> cases = {keyed, nested, Json(), Json(42), Json(2.5), Json(Json::value_t::discarded)};
  for (const auto& s : strings) cases.push_back(Json::array({s}));
  for (const auto& v : cases) {
    std::string out = "prefix:";
    append_compact_json(out, v);
    EXPECT_EQ(out, "prefix:" + library(v)) << library(v).substr(0, 200);
  }
  // A record's text, or a number read as text, stands as written at any depth.
  const Json holding = Json::array({Json::object({{"n", raw_json("1e400")}}), raw_json(R"({"a":1})")});
  std::string held;
  append_compact_json(held, holding);
  EXPECT_EQ(held, R"([{"n":1e400},{"a":1}])");
  EXPECT_EQ(compact_json_text(holding), held);
  // Random bytes find what a list of cases forgets; the seed keeps the run repeatable.
  std::mt19937 rng(7);
  const char alphabet[] = {'a', '"', '\\', '\n', '\x01', '\x7f', '\x80', '\xbf', '\xc2', '\xc0', '\xe0',
                           '\xed', '\xef', '\xf0', '\xf4', '\xf5', '\xff', '\xa0', '\x90', '\x8f'};
  for (int round = 0; round < 5000; ++round) {
    std::string s(rng() % 12, ' ');
    for (char& c : s) c = alphabet[rng() % sizeof alphabet];
    std::string out;
    append_compact_json(out, Json(s));
    ASSERT_EQ(out, library(Json(s))) << testing::PrintToString(s);
    out.clear();
    append_json_string(out, s);
    ASSERT_EQ(out, library(Json(s))) << testing::PrintToString(s);
  }
  const std::string text = R"({"rate":1e-7})";
  std::string out;
  append_compact_json(out, raw_json(text));
  EXPECT_EQ(out, text);
}

// The indented text is the library's own, but for numbers kept as written,
// which stand as they were read wherever they sit.
TEST(PrettyJsonText, IsTheLibrarysIndentedTextWithNumbersAsWritten) {
  const std::string texts[] = {
      R"({"b":[1,2.5,{},[],"é\n\u0001",null,true],"a":{"z":{"y":[[]]}},"":-7})",
      R"([])",
      R"("top")",
      R"([{"k":[{"k":[0.1]}]}])",
  };
  for (const auto& text : texts) {
    const SortedJson v = SortedJson::parse(text);
    EXPECT_EQ(pretty_json_text(v), v.dump(2)) << text;
  }
  SortedJson kept;
  ASSERT_FALSE(utils::json_parse::parse(R"({"n":[1.10,12345678901234567890123,-0]})", kept,
                                        utils::json_parse::Numbers::AsWritten));
  EXPECT_EQ(pretty_json_text(kept), "{\n  \"n\": [\n    1.10,\n    12345678901234567890123,\n    -0\n  ]\n}");
  EXPECT_THROW(pretty_json_text(SortedJson::array({"bad \xff"})), SortedJson::exception);
}

}  // namespace
}  // namespace lorevane
