#include <gtest/gtest.h>

#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::utils {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(percent_encode("a b\n&=#+"), "a%20b%0A%26%3D%23%2B");
  EXPECT_EQ(percent_encode("é"), "%C3%A9");
}

TEST(IsSinglePathSegment, Cases) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"abc", true},  {"abc/", true},  {"abc\\.", true}, {"abc/.", true}, {"", false},    {".", false},
      {"..", false},  {"a/b", false},  {"a\\b", false},  {"./abc", false}, {"C:", false}, {"C:abc", false},
      {"\\abc", false}, {"/abc", false}, {"../x", false}, {"abc/..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_single_path_segment(c.text), c.want) << c.text;
}

TEST(StripVerbatimPrefix, Cases) {
  EXPECT_EQ(strip_verbatim_prefix(R"(\\?\C:\x)").string(), R"(C:\x)");
  EXPECT_EQ(strip_verbatim_prefix(R"(\\?\UNC\srv\share\x)").string(), R"(\\srv\share\x)");
  EXPECT_EQ(strip_verbatim_prefix(R"(C:\x)").string(), R"(C:\x)");
  EXPECT_EQ(strip_verbatim_prefix("/home/u/p").string(), "/home/u/p");
}

TEST(PathToString, ReplacesIllFormedBytes) {
  EXPECT_EQ(path_to_string(std::filesystem::path("/a/\xff" "b/é")), "/a/\xEF\xBF\xBD" "b/é");
}

// Well-formed UTF-8 as the replacing conversion judges it: a text is valid
// exactly when that conversion leaves it alone, wherever the fault sits in
// a long text (inside, across or after the checker's blocks of bytes).
TEST(IsValidUtf8, AgreesWithTheReplacingConversion) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::string run(70, 'a');
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80", true},
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF, the last code point
      {"\xc0\x80", false},                // overlong NUL
      {"\xe0\x80\xaf", false},            // overlong slash
      {"\xed\xa0\x80", false},            // a surrogate
      {"\xf4\x90\x80\x80", false},       // past U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\x80", false},                    // a lone continuation byte
      {"\xe2\x82", false},                // cut short at the end
      {"\xff", false},
      {run + "\xe2\x82\xac" + run, true},
      {run + "\xe2\x82" + run, false},
      {run + run + "\xc3", false},
      {run.substr(0, 63) + "\xc3\xa9" + run, true},  // across a block's end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), to_valid_utf8(c.bytes) == c.bytes) << testing::PrintToString(c.bytes);
  }
}

TEST(TextPieces, SplitPartsTextPiecesDashesTrim) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(collect_split_parts("a:b:c:d", 3, ':'), (V{"a", "b", "c:d"}));
  EXPECT_EQ(collect_split_parts("::x", 5, ':'), (V{"", "", "x"}));
  EXPECT_EQ(collect_split_parts("abc", 1, ':'), (V{"abc"}));
  EXPECT_EQ(collect_split_parts("", 2, ':'), (V{""}));
  EXPECT_EQ(collect_text_pieces("  one\ttwo\u3000three \n"), (V{"one", "two", "three"}));
  EXPECT_TRUE(collect_text_pieces(" \u00a0 ").empty());
  EXPECT_EQ(dash_offsets("-a-b--"), (std::vector<std::size_t>{0, 2, 4, 5}));
  EXPECT_EQ(trim_unicode_whitespace("\u2003 /x y\u00a0\n"), "/x y");
  EXPECT_EQ(trim_unicode_whitespace("  "), "");
}

}  // namespace
}  // namespace lorevane::utils
