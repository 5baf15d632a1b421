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
