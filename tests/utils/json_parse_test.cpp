#include "utils/json_parse.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <random>
#include <string>

#include "utils/json_read.hpp"
#include "utils/json_write.hpp"

namespace lorevane::utils::json_parse {
namespace {

// What the library's own parse gives, or none where it refuses the text.
template <class J>
std::optional<J> library_parse(const std::string& text, bool* out_of_range = nullptr) {
  try {
    return J::parse(text);
  } catch (const typename J::out_of_range&) {
    if (out_of_range) *out_of_range = true;
  } catch (const typename J::exception&) {
  }
  return std::nullopt;
}

// Random documents of every kind of token, written with the escapes,
// spacing and number forms a log can hold.
class Documents {
 public:
  explicit Documents(unsigned seed) : rng_(seed) {}

  std::string next() {
    std::string out;
    value(out, 0);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void space(std::string& out) {
    static const char* kSpaces[] = {"", "", " ", "\n", "\t", "\r\n  "};
    out += kSpaces[pick(6)];
  }

  void string(std::string& out) {
    static const char* kPieces[] = {"a", "Z", " ", "é", "漢", "🙂", "\\n", "\\\"", "\\\\", "\\/", "\\b", "\\f",
                                    "\\r", "\\t", "\\u0041", "\\u00e9", "\\u0000", "\\ud83d\\ude42", "\\u001F",
                                    "\x7f", "key", "\\uFFFF"};
    out += '"';
    for (int i = pick(6); i > 0; --i) out += kPieces[pick(std::size(kPieces))];
    out += '"';
  }

  void number(std::string& out) {
    static const char* kNumbers[] = {"0", "-0", "7", "-12", "3.25", "-0.0", "1e3", "1E-2", "2.5e+10", "1e-320",
                                     "4.9e-324", "1e-400", "9223372036854775807", "9223372036854775808",
                                     "-9223372036854775808", "18446744073709551615", "123456789.123456789",
                                     "0.1", "1.7976931348623157e308", "100000000000000000000000"};
    out += kNumbers[pick(std::size(kNumbers))];
  }

  void value(std::string& out, int depth) {
    const int kind = depth > 6 ? pick(4) : pick(6);
    space(out);
    switch (kind) {
      case 0: string(out); break;
      case 1: number(out); break;
      case 2: {
        static const char* kLiterals[] = {"true", "false", "null"};
        out += kLiterals[pick(3)];
        break;
      }
      case 3: out += pick(2) ? "[]" : "{}"; break;
      case 4: {
        out += '[';
        for (int i = pick(4); i >= 0; --i) {
          value(out, depth + 1);
          if (i > 0) out += ',';
        }
        out += ']';
        break;
      }
      default: {
        out += '{';
        for (int i = pick(4); i >= 0; --i) {
          space(out);
          // Few key names, so that keys repeat.
          out += "\"k" + std::to_string(pick(3)) + '"';
          space(out);
          out += ':';
          value(out, depth + 1);
          if (i > 0) out += ',';
        }
        out += '}';
      }
    }
    space(out);
  }

  std::mt19937 rng_;
};

template <class J>
void expect_same_as_library(const std::string& text) {
  J ours;
  const auto fault = parse(text, ours);
  bool out_of_range = false;
  const auto theirs = library_parse<J>(text, &out_of_range);
  if (out_of_range) return;  // a number the library cannot hold; held apart below
  ASSERT_EQ(!fault, theirs.has_value()) << text << (fault ? " : " + fault->reason : "");
  if (theirs) {
    // The texts compare types, key order and every digit.
    EXPECT_EQ(ours.dump(), theirs->dump()) << text;
    EXPECT_EQ(ours, *theirs) << text;
  }
}

TEST(JsonParse, EqualsTheLibraryOnDocumentsAndTheirMutants) {
  Documents docs(20261218);
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = docs.next();
    expect_same_as_library<Json>(text);
    expect_same_as_library<SortedJson>(text);
    // One byte dropped, doubled or replaced: both parsers must agree on
    // whether it is still JSON, and on what it holds.
    for (int m = 0; m < 4 && !text.empty(); ++m) {
      std::string mutant = text;
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
      static const char kBytes[] = {'"', '\\', ',', ':', '[', ']', '{', '}', '-', '.', 'e', '0', ' ', 'x', '\x01',
                                    '\xc3', '\xff'};
      switch (m % 3) {
        case 0: mutant.erase(at, 1); break;
        case 1: mutant.insert(at, 1, mutant[at]); break;
        default: mutant[at] = kBytes[std::uniform_int_distribution<std::size_t>(0, sizeof kBytes - 1)(rng)];
      }
      expect_same_as_library<Json>(mutant);
    }
  }
}

TEST(JsonParse, TokensAtTheEdges) {
  struct Case {
    std::string text;
    const char* written;  // the value written back compactly; null: refused
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{\"a\":1}", R"({"a":1})"},
      {"-0", "0"},
      {"[1e-400,-1e-400]", "[0.0,-0.0]"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {R"({"b":2,"a":1,"b":3})", R"({"b":3,"a":1})"},
      {R"("\ud83d\ude42")", "\"🙂\""},
      {R"("\ud83d")", nullptr},
      {R"("\ude42")", nullptr},
      {"\"a\x01\"", nullptr},
      {"\"\xc3\x28\"", nullptr},
      {"[1,]", nullptr},
      {"01", nullptr},
      {"1.", nullptr},
      {"{\"a\" 1}", nullptr},
      {"", nullptr},
      {"  ", nullptr},
      {"[1] x", nullptr},
      {"tru", nullptr},
  };
  for (const auto& c : cases) {
    Json v;
    const auto fault = parse(c.text, v);
    if (!c.written) {
      EXPECT_TRUE(fault) << c.text;
      EXPECT_TRUE(v.is_null()) << c.text;
      continue;
    }
    ASSERT_FALSE(fault) << c.text << ": " << fault->reason;
    EXPECT_EQ(v.dump(), c.written) << c.text;
  }
}

// A number beyond any double stays as written, its neighbours are read, and
// a typed reader refuses it like any other wrong type.
TEST(JsonParse, NumbersNoDoubleHoldsStayTheirText) {
  Json v;
  ASSERT_FALSE(parse(R"({"x":1e400,"y":-2E+999,"keep":"yes","n":[5]})", v));
  EXPECT_EQ(v.at("keep"), "yes");
  EXPECT_EQ(v.at("n"), Json::array({5}));
  ASSERT_TRUE(raw_json_text(v.at("x")));
  EXPECT_EQ(*raw_json_text(v.at("x")), "1e400");
  EXPECT_EQ(*raw_json_text(v.at("y")), "-2E+999");
  EXPECT_FALSE(v.at("x").is_number());
  EXPECT_THROW(json_read::read<double>(v.at("x")), json_read::ReadError);
  EXPECT_THROW(json_read::read<std::uint64_t>(v.at("x")), json_read::ReadError);
  // Written back, the text is the text read.
  EXPECT_EQ(compact_json_text(v), R"({"x":1e400,"y":-2E+999,"keep":"yes","n":[5]})");
  // And read back, the same value.
  EXPECT_EQ(answer_value(v.at("x")), v.at("x"));

  SortedJson sorted;
  ASSERT_FALSE(parse(R"({"b":1e400,"a":0})", sorted));
  EXPECT_EQ(sorted.begin().key(), "a");
  EXPECT_TRUE(sorted.at("b").is_binary());
}

// For the fast parser, which refuses such numbers with their record: only
// numbers outside both 64 bits and a double change, strings never.
TEST(JsonParse, NumbersHeldForTheFastParser) {
  struct Case {
    std::string text;
    std::optional<std::string> held;
  };
  const Case cases[] = {
      {R"({"a":1,"b":-9223372036854775808,"c":18446744073709551615,"d":1.5e300,"e":1e-400})", std::nullopt},
      {R"({"a":1e400,"b":[-2E+999,3]})", R"({"a":"1e400","b":["-2E+999",3]})"},
      {R"({"n":18446744073709551617})", R"({"n":1.8446744073709552e+19})"},
      {R"([-9223372036854775809])", R"([-9.223372036854776e+18])"},
      {R"({"s":"1e400 and \"1e400\" stay","x":1e400})", R"({"s":"1e400 and \"1e400\" stay","x":"1e400"})"},
      {R"({"bad":01,"x":1e400)", R"({"bad":01,"x":"1e400")"},  // the rest is the parser's to refuse
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_numbers_held(c.text), c.held) << c.text;
    if (!c.held || c.text.starts_with(R"({"bad")")) continue;
    // What the dynamic parse reads in the original, it reads in the rewrite,
    // but for the strings that stand for numbers no double holds.
    Json before, after;
    ASSERT_FALSE(parse(c.text, before));
    ASSERT_FALSE(parse(*c.held, after));
    EXPECT_FALSE(holds_number_text(after));
    if (!holds_number_text(before)) EXPECT_EQ(before, after) << c.text;
  }
}

void* parse_on_small_stack(void* text) {
  Json v;
  auto fault = parse(*static_cast<std::string*>(text), v);
  return new std::optional<Fault>(std::move(fault));
}

// Depth costs no stack: a document a hundred thousand levels deep, with or
// without an error after it, is refused on a thread of 256 KiB.
TEST(JsonParse, DeepNestingIsRefusedWithoutRecursion) {
  const std::size_t n = 100000;
  const std::string balanced = std::string(n, '[') + std::string(n, ']');
  std::string objects;
  for (std::size_t i = 0; i < n; ++i) objects += "{\"a\":";
  objects += "1" + std::string(n, '}');
  for (const std::string& text : {balanced, balanced + "x", std::string(n, '[') + "x", objects}) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    std::string copy = text;
    ASSERT_EQ(pthread_create(&thread, &attr, parse_on_small_stack, &copy), 0);
    void* answer = nullptr;
    pthread_join(thread, &answer);
    pthread_attr_destroy(&attr);
    auto* fault = static_cast<std::optional<Fault>*>(answer);
    ASSERT_TRUE(fault->has_value()) << text.substr(0, 8);
    delete fault;
  }
  // The limit itself: as deep as allowed reads, one more is refused as too deep.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Json v;
  EXPECT_FALSE(parse(nested(kMaxDepth), v));
  const auto fault = parse(nested(kMaxDepth + 1), v);
  ASSERT_TRUE(fault);
  EXPECT_TRUE(fault->too_deep);
  EXPECT_EQ(fault->offset, kMaxDepth);
}

// The typed reader's parse words its faults as the library does, and its
// own where the library reads a text another way.
TEST(JsonParse, TheTypedReaderWordsFaultsAsBefore) {
  try {
    json_read::parse_text("{\"a\":tru}");
    FAIL();
  } catch (const json_read::ReadError& e) {
    EXPECT_EQ(std::string(e.what()),
              "syntax error while parsing value - invalid literal; last read: '\"a\":tru}' at line 1 column 8");
  }
  try {
    json_read::parse_text(std::string(100000, '[') + "x");
    FAIL();
  } catch (const json_read::ReadError& e) {
    EXPECT_EQ(std::string(e.what()), "nesting too deep at line 1 column 512");
  }
  EXPECT_EQ(compact_json_text(json_read::parse_text(R"({"t":1e400})")), R"({"t":1e400})");
}

}  // namespace
}  // namespace lorevane::utils::json_parse
