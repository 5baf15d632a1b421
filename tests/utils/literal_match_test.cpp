#include "utils/literal_match.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "utils/siphash.hpp"

namespace lorevane::utils {
namespace {

TEST(LiteralMatcher, FoldsAsciiLettersOnly) {
  struct Case {
    std::string literal, text;
    bool expected;
  };
  const Case cases[] = {
      {"QuoKKa", "a quokka here", true},
      {"quokka", "A QUOKKA HERE", true},
      {"quokka", "quokk", false},
      {"É", "é", false},               // non-ASCII letters are not folded
      {"é", "CAFÉ", false},
      {"é", "café", true},
      {"", "", true},                   // the empty query matches everything
      {"", "anything", true},
      {"a]b(", "xA]B(y", true},         // literal, not a pattern
      {std::string("a\0b", 3), std::string("xa\0by", 5), true},
      {std::string("a\0b", 3), "ab", false},
  };
  for (const auto& c : cases) {
    auto m = LiteralMatcher::build(c.literal);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->matches(c.text), c.expected) << "literal=" << c.literal << " text=" << c.text;
  }
}

// An empty file maps to no memory at all: the text is empty with no bytes
// behind it, and a scan of it finds nothing instead of failing.
TEST(LiteralMatcher, EmptyTextWithoutBytesHoldsNoLiteral) {
  const std::string_view nothing(nullptr, 0);
  for (const std::string& literal : {std::string("needle"), std::string(kLongestEngineLiteral + 1, 'n')}) {
    EXPECT_FALSE(LiteralMatcher::build(literal).value().matches(nothing));
    auto set = LiteralSet::build({{literal, true}}).value();
    EXPECT_FALSE(set.scan(nothing, [](unsigned, std::size_t) { return true; }));
  }
  EXPECT_TRUE(LiteralMatcher::build("").value().matches(nothing));
}

TEST(LiteralMatcher, SharedAcrossThreads) {
  auto m = LiteralMatcher::build("needle").value();
  auto other = LiteralMatcher::build("other").value();
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Alternating databases on one thread's scratch space.
        found += m.matches("hay NEEDLE hay") ? 1 : 0;
        found += other.matches("hay NEEDLE hay") ? 1 : 0;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 800);
}

TEST(LiteralSet, ReportsEveryMatchInOrderAndStops) {
  auto set = LiteralSet::build({{"ab", true}, {"\\u", false}}).value();
  std::vector<std::pair<unsigned, std::size_t>> seen;
  bool stopped = set.scan(R"(xAB\u0041 ab \U)", [&](unsigned id, std::size_t end) {
    seen.emplace_back(id, end);
    return false;
  });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(seen, (std::vector<std::pair<unsigned, std::size_t>>{{0, 3}, {1, 5}, {0, 12}}));
  seen.clear();
  EXPECT_TRUE(set.scan("ab ab", [&](unsigned id, std::size_t end) {
    seen.emplace_back(id, end);
    return true;
  }));
  EXPECT_EQ(seen.size(), 1u);
}

std::string ascii_upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The engine takes literals up to its limit; longer ones are scanned plainly
// and must fold and match exactly as the engine does.
TEST(LiteralMatcher, FoldsTheSameAtAndBeyondTheEngineLimit) {
  for (std::size_t n : {kLongestEngineLiteral, kLongestEngineLiteral + 1, std::size_t{20000}}) {
    std::string literal;
    while (literal.size() < n - 2) literal += "QuoKKa ";
    literal.resize(n - 2);
    literal += "\xc3\xa9";  // é: two bytes, not folded
    ASSERT_EQ(literal.size(), n);
    std::string changed = literal;
    changed[n / 2] = '#';
    std::string accent_upper = literal.substr(0, n - 2) + "\xc3\x89";  // É
    struct Case {
      std::string text;
      bool caseless, expected;
    };
    const Case cases[] = {
        {"before " + literal + " after", true, true},
        {"x" + ascii_upper(literal), true, true},
        {ascii_upper(literal), false, false},
        {literal, false, true},
        {accent_upper, true, false},
        {literal.substr(0, n - 1), true, false},
        {changed, true, false},
        {literal.substr(0, n / 2) + "\n" + literal.substr(n / 2), true, false},
    };
    for (const auto& c : cases) {
      auto m = LiteralMatcher::build(literal, c.caseless);
      ASSERT_TRUE(m.ok()) << n << ": " << m.error();
      EXPECT_EQ(m->matches(c.text), c.expected) << "n=" << n << " caseless=" << c.caseless << " text size=" << c.text.size();
    }
  }
}

// Overlapping matches of a long literal and those of a short one come in
// end order, whether the engine or the plain scan finds them.
TEST(LiteralSet, LongLiteralsReportTheSameMatches) {
  for (std::size_t n : {std::size_t{3}, kLongestEngineLiteral, kLongestEngineLiteral + 1}) {
    auto set = LiteralSet::build({{std::string(n, 'a'), true}, {"\\u", false}});
    ASSERT_TRUE(set.ok()) << n << ": " << set.error();
    const std::string text = "x" + std::string(n + 1, 'A') + "\\u\\U" + std::string(n - 1, 'a');
    std::vector<std::pair<unsigned, std::size_t>> seen;
    EXPECT_FALSE(set->scan(text, [&](unsigned id, std::size_t end) {
      seen.emplace_back(id, end);
      return false;
    }));
    EXPECT_EQ(seen, (std::vector<std::pair<unsigned, std::size_t>>{{0, n + 1}, {0, n + 2}, {1, n + 4}})) << n;
    seen.clear();
    EXPECT_TRUE(set->scan(text, [&](unsigned id, std::size_t end) {
      seen.emplace_back(id, end);
      return true;
    }));
    EXPECT_EQ(seen.size(), 1u) << n;
  }
}

// Long literals that nearly match everywhere (a run and one other letter,
// a period of two): the plain scan finds exactly what a search of the folded
// texts finds, and its set-up and scan stay linear (the 200,000-byte literal
// takes moments, not the square of its length).
TEST(LiteralSet, LongLiteralsThatNearlyMatchEverywhere) {
  auto fold = [](std::string t) { return ascii_upper(std::move(t)); };
  struct Case {
    std::string literal;
    std::string text;
  };
  std::vector<Case> cases;
  for (std::size_t n : {kLongestEngineLiteral + 1, std::size_t{200000}}) {
    const std::string run = std::string(n - 1, 'a') + "b";
    std::string period;
    while (period.size() < n) period += "aB";
    cases.push_back({run, std::string(2 * n, 'a') + "B" + std::string(n - 2, 'A') + "b" + std::string(n, 'a')});
    cases.push_back({period, "x" + period + "A" + fold(period) + period.substr(1) + "zz"});
  }
  for (const auto& c : cases) {
    const std::string text = fold(c.text), literal = fold(c.literal);
    std::vector<std::pair<unsigned, std::size_t>> expected;
    for (auto at = text.find(literal); at != std::string::npos; at = text.find(literal, at + 1))
      expected.emplace_back(0, at + literal.size());
    auto set = LiteralSet::build({{c.literal, true}});
    ASSERT_TRUE(set.ok()) << set.error();
    std::vector<std::pair<unsigned, std::size_t>> seen;
    set->scan(c.text, [&](unsigned id, std::size_t end) {
      seen.emplace_back(id, end);
      return false;
    });
    EXPECT_EQ(seen, expected) << c.literal.size();
    auto one = LiteralMatcher::build(c.literal);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->matches(c.text), !expected.empty()) << c.literal.size();
    EXPECT_FALSE(one->matches(c.text.substr(0, c.literal.size() - 1)));
  }
}

// Reference values from an independent SipHash-1-3 with both keys zero.
TEST(SipHash13, KnownDigests) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"a", 4644417185603328019ULL},
      {"abcdefgh", 4574395652268504554ULL},
      {"hello world, siphash", 10848750596734098677ULL},
  };
  for (const auto& [text, digest] : cases) {
    SipHasher13 whole;
    whole.write(text);
    EXPECT_EQ(whole.finish(), digest) << text;
    SipHasher13 pieces;  // the same bytes in several writes
    for (char c : text) pieces.write(std::string_view(&c, 1));
    EXPECT_EQ(pieces.finish(), digest) << text;
  }
}

}  // namespace
}  // namespace lorevane::utils
