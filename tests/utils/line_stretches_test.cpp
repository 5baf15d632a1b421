#include "utils/line_stretches.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorevane::utils {
namespace {

// Reads a text as a file would be read, checking that the reads come as
// a stretch's reader promises: the window first, then each at the end of
// the one before, so that a caller may append them into one buffer.
struct TextReads {
  std::string_view text;
  std::size_t fail_at_call = SIZE_MAX;  // this read fails
  std::size_t short_by = 0;             // every read gives this many bytes fewer
  std::vector<std::pair<std::uint64_t, std::size_t>> calls;  // (at, bytes given)

  std::optional<std::string_view> operator()(std::uint64_t at, std::size_t n) {
    if (calls.size() == fail_at_call) return std::nullopt;
    const std::string_view got = text.substr(std::min<std::size_t>(at, text.size()), n);
    calls.emplace_back(at, got.size() - std::min(short_by, got.size()));
    return got.substr(0, calls.back().second);
  }
};

// The span stretch k owns, found over the text in memory and through
// reads appended into one buffer as a file's reader does: both must agree,
// and the buffer must hold the owned bytes where the window puts them.
ByteSpan owned_both_ways(const LineStretches& cuts, std::size_t k, std::string_view text) {
  const ByteSpan span = cuts.owned(k, text);
  std::string appended;
  TextReads reads{text};
  const std::optional<ByteSpan> read = cuts.owned(k, [&](std::uint64_t at, std::size_t n) {
    std::optional<std::string_view> got = reads(at, n);
    if (got) appended += *got;
    return got;
  });
  EXPECT_EQ(read, span) << "k " << k;
  EXPECT_EQ(reads.calls.at(0).first, cuts.window(k).start) << "k " << k;
  for (std::size_t c = 1; c < reads.calls.size(); ++c)
    EXPECT_EQ(reads.calls[c].first, reads.calls[c - 1].first + reads.calls[c - 1].second) << "k " << k;
  if (!span.empty()) {
    const std::size_t from = span.start - cuts.window(k).start;
    EXPECT_TRUE(std::string_view(appended).substr(from, span.size()) == text.substr(span.start, span.size()))
        << "k " << k;
  }
  return span;
}

std::vector<std::string> owned_texts(std::string_view text, std::size_t stretch) {
  const LineStretches cuts(text.size(), stretch);
  std::vector<std::string> out;
  for (std::size_t k = 0; k < cuts.count(); ++k) {
    const ByteSpan span = owned_both_ways(cuts, k, text);
    out.emplace_back(text.substr(span.start, span.size()));
  }
  return out;
}

TEST(LineStretches, EachStretchOwnsTheLinesThatStartInIt) {
  struct Case {
    std::string text;
    std::size_t stretch;
    std::vector<std::string> owned;  // by each stretch in turn
  };
  const Case cases[] = {
      {"", 4, {}},
      {"x", 1, {"x"}},
      {"\n", 1, {"\n"}},
      {"\n", 8, {"\n"}},
      // A stretch that starts just after a line feed starts with that line.
      {"ab\ncd\n", 3, {"ab\n", "cd\n"}},
      // A line feed on a stretch's first byte ends the line before it; one
      // on the last byte of the file starts no line.
      {"ab\ncd\n", 2, {"ab\n", "cd\n", ""}},
      // A line feed on a stretch's last byte: the stretch reads no further.
      {"ab\ncd", 3, {"ab\n", "cd"}},
      // Stretches inside one long line own nothing.
      {"abcdefgh\nxy\n", 3, {"abcdefgh\n", "", "", "xy\n"}},
      // The last line without a line feed, reached by reading on.
      {"ab\ncdefg", 2, {"ab\n", "cdefg", "", ""}},
      {"a\r\nb\r\n", 2, {"a\r\n", "b\r\n", ""}},
      {"\n\n\n", 1, {"\n", "\n", "\n"}},
      {"a\nbc\nd", 1, {"a\n", "", "bc\n", "", "", "d"}},
      // A stretch of no bytes is one of one byte.
      {"ab\nc", 0, {"ab\n", "", "", "c"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(owned_texts(c.text, c.stretch), c.owned) << testing::PrintToString(c.text) << " stretch " << c.stretch;
}

// At any stretch size the stretches hand over every byte once, in order,
// each starting on a line start inside itself: lines longer than many
// stretches and than one read of a run-on line, no final line feed.
TEST(LineStretches, StretchesOfAnySizeCoverTheFileOnceAlongLineStarts) {
  const std::string long_line(150'000, 'q');
  const std::string texts[] = {
      "{\"a\":1}\n{\"b\":2}\n\n{\"c\":3}",
      "x\n" + long_line + "\ny\n",
      long_line,
      "\r\n\r\n" + long_line + "\n" + long_line.substr(0, 70'000) + "\n",
  };
  for (const std::string& text : texts) {
    for (std::size_t stretch : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64},
                                std::size_t{65'537}, text.size() - 1, text.size(), text.size() + 1}) {
      const LineStretches cuts(text.size(), stretch);
      std::string joined;
      for (std::size_t k = 0; k < cuts.count(); ++k) {
        const ByteSpan span = owned_both_ways(cuts, k, text);
        if (span.empty()) continue;
        EXPECT_EQ(span.start, joined.size()) << "stretch " << stretch << " k " << k;
        EXPECT_GE(span.start, std::uint64_t{k} * stretch);
        EXPECT_LT(span.start, std::uint64_t{k + 1} * stretch);
        EXPECT_TRUE(span.start == 0 || text[span.start - 1] == '\n');
        joined += text.substr(span.start, span.size());
      }
      EXPECT_EQ(joined.size(), text.size()) << "stretch " << stretch;
      EXPECT_TRUE(joined == text) << "stretch " << stretch;
    }
  }
}

// A failed read is passed on, whether it is the window's or one reading a
// long line on; a file that gives fewer bytes than its size (cut short
// while read) ends the stretch where its bytes end.
TEST(LineStretches, ReadErrorsAndShortReads) {
  const std::string text = "ab\n" + std::string(100'000, 'z') + "\nc\n";
  const LineStretches cuts(text.size(), 2);
  for (std::size_t fail : {0u, 1u, 2u}) {
    TextReads reads{text, fail};
    EXPECT_EQ(cuts.owned(1, reads), std::nullopt) << "read " << fail;
  }
  TextReads whole{text};
  EXPECT_EQ(cuts.owned(1, whole), (ByteSpan{3, text.size() - 2}));

  TextReads shorter{text, SIZE_MAX, 1};
  const std::optional<ByteSpan> cut_short = cuts.owned(1, shorter);
  ASSERT_TRUE(cut_short);
  EXPECT_EQ(*cut_short, (ByteSpan{3, 3}));  // the window less its last byte, not read on
  TextReads empty{std::string_view()};
  EXPECT_EQ(cuts.owned(0, empty), (ByteSpan{0, 0}));
  EXPECT_EQ(cuts.owned(1, empty), (ByteSpan{4, 4}));
}

}  // namespace
}  // namespace lorevane::utils
