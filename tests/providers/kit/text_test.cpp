/*
 * Pins down three text helpers with tables of inputs and exact results: a cut counted in
 * characters, the collapsing of white space, and the last component of a path in either separator
 * style.
 */
#include "providers/kit/text.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::kit {
namespace {

// Counts pieces, not bytes: 80 times the three-byte character is 80 characters in 240 bytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(CutChars, CountsScalarValuesAndNeverSplitsASequence) {
  const std::string e = "\u00e9";        // two bytes
  const std::string han = "\u6f22";      // three bytes
  const std::string emoji = "\U0001F600";  // four bytes
  struct Case {
    std::string text;
    std::size_t max;
    Ellipsis ellipsis;
    std::string want;
  };
  // The mark comes on top of the maximum: 81 letters cut at 80 give 80 letters and the ellipsis.
  // Text of exactly the maximum gets no mark, so at 0 the empty text stays empty while "ab"
  // becomes just "...".
  const Case cases[] = {
      {repeat("a", 80), 80, Ellipsis::Char, repeat("a", 80)},
      {repeat("a", 81), 80, Ellipsis::Char, repeat("a", 80) + "\u2026"},
      {repeat("a", 79) + han + "b", 80, Ellipsis::Char, repeat("a", 79) + han + "\u2026"},
      {repeat(han, 80), 80, Ellipsis::Char, repeat(han, 80)},
      {repeat(han, 81), 80, Ellipsis::Char, repeat(han, 80) + "\u2026"},
      {repeat(e, 200), 200, Ellipsis::Dots, repeat(e, 200)},
      {repeat(e, 201), 200, Ellipsis::Dots, repeat(e, 200) + "..."},
      {repeat("a", 199) + emoji + emoji, 200, Ellipsis::Dots, repeat("a", 199) + emoji + "..."},
      {repeat(emoji, 300), 200, Ellipsis::Dots, repeat(emoji, 200) + "..."},
      {"", 0, Ellipsis::Dots, ""},
      {"ab", 0, Ellipsis::Dots, "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_chars(c.text, c.max, c.ellipsis), c.want) << c.text;
}

TEST(CollapseWords, RunsOfUnicodeWhiteSpaceBecomeOneSpace) {
  // The ideographic space and the no-break space count as white space too, and runs at either end
  // vanish.
  EXPECT_EQ(collapse_words("  fix\t the \n\n bug\u3000now \u00a0"), "fix the bug now");
  EXPECT_EQ(collapse_words(" \r\n "), "");
  EXPECT_EQ(collapse_words("one"), "one");
}

TEST(LastComponentText, EitherSeparatorTrailingOneIgnored) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A last "." is passed over, so "/home/u/repo/." still gives "repo", but a last ".." names
  // nothing and gives the fallback instead of the component before it. A drive alone, with or
  // without its separator, has no name either.
  const Case cases[] = {
      {"C:\\Users\\me\\repo\\", "repo"},
      {"C:\\Users\\me\\repo", "repo"},
      {"/home/u/repo", "repo"},
      {"/home/u/repo//", "repo"},
      {"/home/u/repo/.", "repo"},
      {"C:/mixed\\path/name", "name"},
      {"repo", "repo"},
      {"C:\\", "fallback"},
      {"C:", "fallback"},
      {"", "fallback"},
      {"/", "fallback"},
      {"..", "fallback"},
      {"/a/..", "fallback"},
      {".", "fallback"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_component_text(c.text, "fallback"), c.want) << c.text;
}

}  // namespace
}  // namespace lorevane::providers::kit
