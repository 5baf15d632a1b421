/*
 * Checks that lines come back as byte ranges into the buffer they were split from, and that two
 * splitters agree on short inputs.
 */
#include "utils/lines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorevane::utils {
namespace {

struct SplitCase {
  std::string input;
  // Half-open offsets without the line feed: in "a\n\nb" the b is {3, 4}, and the empty line has
  // no entry.
  std::vector<LineRange> want;
};

TEST(SplitLines, DropsEmptyLinesKeepsLastLineAndCarriageReturns) {
  const SplitCase cases[] = {
      {"a\n\nb", {{0, 1}, {3, 4}}},
      {"a\r\n", {{0, 2}}},
      {"\n", {}},
      {"", {}},
      {"abc", {{0, 3}}},
      {"\n\nx\n", {{2, 3}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_jsonl_lines(c.input), c.want) << testing::PrintToString(c.input);
    EXPECT_EQ(split_lines_to_ranges(c.input), c.want) << testing::PrintToString(c.input);
  }
}

TEST(SplitLines, LongBuffersAroundTheReserveThreshold) {
  for (std::size_t size : {499u, 500u, 1501u}) {
    std::string buf;
    std::vector<LineRange> want;
    // Stops short of size, leaving an unended tail of z: 9 bytes at 499, 10 at 500, 1 at 1501.
    while (buf.size() + 10 < size) {
      std::size_t start = buf.size();
      buf += "012345678";
      want.push_back({start, buf.size()});
      buf += '\n';
    }
    buf.resize(size, 'z');
    if (buf.size() > want.back().end + 1) want.push_back({want.back().end + 1, buf.size()});
    EXPECT_EQ(split_jsonl_lines(buf), want) << size;
  }
}

// A carriage return stays in the line's text, so the blank test must count it as whitespace.
TEST(SplitLines, LineTextAndBlankTest) {
  std::string buf = "{\"a\":1}\r\n \t\r\n";
  auto lines = split_jsonl_lines(buf);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(line_text(buf, lines[0]), "{\"a\":1}\r");
  EXPECT_FALSE(is_blank_line(line_text(buf, lines[0])));
  EXPECT_TRUE(is_blank_line(line_text(buf, lines[1])));
}

}  // namespace
}  // namespace lorevane::utils
