#include "providers/kit/json_escapes.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace lorevane::providers::kit {
namespace {

std::optional<std::string> decoded(std::string_view text, BadEscape bad) {
  std::string out = "left over";
  if (!decode_json_escapes(text, out, bad)) return std::nullopt;
  return out;
}

TEST(DecodeJsonEscapes, DecodesWhatAParserDecodes) {
  struct Case {
    std::string text;
    std::optional<std::string> strict;  // none: the strict decoding fails
    std::string kept;
  };
  const Case cases[] = {
      {"", "", ""},
      {R"({"a":"plain"})", R"({"a":"plain"})", R"({"a":"plain"})"},
      {R"(say \"hi\" \\ \/ end)", R"(say "hi" \ / end)", R"(say "hi" \ / end)"},
      {R"(\b\f\n\r\t)", "\b\f\n\r\t", "\b\f\n\r\t"},
      // One, two and three UTF-8 bytes, hex digits of either case.
      {R"(\u0041\u00E9\u212a)", "A\xC3\xA9\xE2\x84\xAA", "A\xC3\xA9\xE2\x84\xAA"},
      {R"(\u0000)", std::string(1, '\0'), std::string(1, '\0')},
      // A surrogate pair is one character of four bytes.
      {R"(x\ud83d\ude00y)", "x\xF0\x9F\x98\x80y", "x\xF0\x9F\x98\x80y"},
      // An escaped backslash does not start an escape with the next byte.
      {R"(\\u0041 \\\" \\n)", R"(\u0041 \" \n)", R"(\u0041 \" \n)"},
      // Bad escapes: the lenient decoding keeps them and stays in step.
      {R"(C:\Users\n)", std::nullopt, "C:\\Users\n"},
      {R"(\u12G4 \u0041)", std::nullopt, "\\u12G4 A"},
      {R"(\u004)", std::nullopt, "\\u004"},
      {R"(\ud800 lone)", std::nullopt, "\\ud800 lone"},
      {R"(\ud800\u0041)", std::nullopt, "\\ud800A"},
      {R"(\udc00\ud800)", std::nullopt, "\\udc00\\ud800"},
      {"end\\", std::nullopt, "end\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded(c.text, BadEscape::Fail), c.strict) << c.text;
    EXPECT_EQ(decoded(c.text, BadEscape::Keep), c.kept) << c.text;
  }
}

// Decoding a line twice reaches the strings of JSON text held in a string.
TEST(DecodeJsonEscapes, TwiceReachesNestedJsonText) {
  const std::string line = R"({"output":"{\"output\":\"caf\\u00e9 \\\"q\\\"\"}"})";
  std::string once, twice;
  ASSERT_TRUE(decode_json_escapes(line, once));
  EXPECT_EQ(once, R"({"output":"{"output":"caf\u00e9 \"q\""}"})");
  ASSERT_TRUE(decode_json_escapes(once, twice, BadEscape::Keep));
  EXPECT_EQ(twice, "{\"output\":\"{\"output\":\"caf\xC3\xA9 \"q\"\"}\"}");
}

}  // namespace
}  // namespace lorevane::providers::kit
