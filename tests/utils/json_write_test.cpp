#include "utils/json_write.hpp"

#include "utils/json_parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

std::string library_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A string is read in words and blocks of sixteen bytes, the last block
// overlapping the one before: every length up to a few blocks, with one byte
// that matters (an escape, a quote, non-ASCII, a byte that breaks UTF-8, a
// line separator) at every place, gives the library's text.
TEST(AppendCompactJson, EveryLengthWithAnOddByteAnywhere) {
  const std::string odd[] = {"\n", "\"", "\\", std::string(1, '\0'), "\x1f", "\x7f", "é", "\xff", "\xe2\x80\xa8",
                             "\xe2\x80\xa9", "\xf0\x9f\x98\x80", "\xc3"};
  for (std::size_t n = 0; n <= 50; ++n) {
    const std::string plain(n, 'k');
    std::string out;
    append_json_string(out, plain);
    ASSERT_EQ(out, library_text(Json(plain))) << n;
    for (const auto& b : odd)
      for (std::size_t at = 0; at <= n; ++at) {
        std::string s = plain;
        s.insert(at, b);
        out.clear();
        append_json_string(out, s);
        ASSERT_EQ(out, library_text(Json(s))) << testing::PrintToString(s);
        // Two of them: one found in a block, one in the last block's overlap.
        s.insert(s.size() - at, b);
        out.clear();
        append_compact_json(out, Json::object({{s, s}}));
        ASSERT_EQ(out, library_text(Json::object({{s, s}}))) << testing::PrintToString(s);
      }
  }
}

// Numbers as the library writes them: the shortest form of a double that
// reads back, integers of every width at their ends, no number for what is
// not finite; empty and deeply nested containers.
TEST(AppendCompactJson, NumbersAndShapesAsTheLibraryWritesThem) {
  const double doubles[] = {0.0, -0.0, 1e-7, 1e21, 1e22, 9007199254740993.0, 0.1 + 0.2, 1.7976931348623157e308,
                            5e-324, 2.2250738585072014e-308, -123456.789e-30, 1234567890123456789.0, 100.0,
                            std::nan(""), -std::numeric_limits<double>::infinity()};
  Json numbers = Json::array();
  for (double d : doubles) numbers.push_back(d);
  numbers.push_back(std::int64_t{9007199254740993});
  numbers.push_back(std::numeric_limits<std::int64_t>::min());
  numbers.push_back(std::numeric_limits<std::int64_t>::max());
  numbers.push_back(std::numeric_limits<std::uint64_t>::max());
  numbers.push_back(std::uint64_t{0});
  Json deep = Json::array();
  for (std::size_t i = 0; 2 * i < utils::json_parse::kMaxDepth; ++i) deep = Json::array({Json::object({{"d", deep}})});
  const Json cases[] = {numbers, Json::object(), Json::array(), Json::array({Json::object(), Json::array()}), deep,
                        Json(-0.0), Json(1e-7)};
  for (const auto& v : cases) {
    std::string out;
    append_compact_json(out, v);
    EXPECT_EQ(out, library_text(v)) << library_text(v).substr(0, 200);
  }
}

// The writer gathers its bytes before they reach the string: a run of
// values, some longer than what it gathers, escapes and a broken string
// right where a piece is handed over, and the library's own texts between
// them, is their texts joined, after what the string held before.
TEST(JsonTextWriter, ManyValuesInARowAreTheirTextsJoined) {
  std::vector<Json> values;
  for (std::size_t n : {700, 1300, 1900, 4000, 4095, 4096, 4097, 2047, 2048, 9000, 70000}) {
    values.emplace_back(std::string(n, 'a'));
    values.emplace_back(std::string(n, 'b') + "\n" + std::string(n % 17, 'c'));
    values.emplace_back(std::string(n, 'd') + "\xe2\x82");  // broken at the very end
    values.emplace_back(Json::object({{std::string(n % 40, 'k'), std::string(n, '"')}}));
  }
  values.emplace_back(Json::binary({1, 2}));
  values.emplace_back(raw_json(std::string(5000, '7')));
  values.emplace_back(0.25);
  std::string out = "before";
  std::string expected = out;
  JsonTextWriter writer(out);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Json& v = values[i];
    writer.value(v);
    writer.raw(',');
    writer.literal("true");
    expected += (raw_json_text(v) ? std::string(*raw_json_text(v)) : library_text(v)) + ",true";
    // Now and then a string only the library writes, which hands over what was gathered.
    if (i % 7 == 6) {
      writer.string("\xff");
      expected += library_text(Json("\xff"));
    }
  }
  writer.finish();
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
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
