/*
 * Checks how LenientLines splits a descriptor's bytes into lines and how rename_name_from_content
 * takes a name out of a command's output. Lines come from next() until it gives nothing, without
 * their line ending, and bytes that are not UTF-8 cost only their own line. Small buffers are
 * passed on purpose, so that lines and limits cross the edges of single reads.
 */
#include "utils/line_readers.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_tmpdir.hpp"

namespace lorevane::utils {
namespace {
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> all_lines(const std::string& content, std::size_t buffer = 64 * 1024) {
  TempDir t;
  auto p = t.write("f.jsonl", content);
  LenientLines lines(UniqueFd(::open(p.c_str(), O_RDONLY)), buffer);
  std::vector<std::string> out;
  while (auto l = lines.next()) out.push_back(*l);
  return out;
}

TEST(LenientLines, PassesOverUndecodableLinesAndKeepsTheLastOne) {
  EXPECT_THAT(all_lines("one\n\xff\xfe bad\nthree\n"), ElementsAre("one", "three"));
  EXPECT_THAT(all_lines("a\r\nb"), ElementsAre("a", "b"));
  EXPECT_THAT(all_lines("a\n\nb\n"), ElementsAre("a", "", "b"));
  EXPECT_THAT(all_lines(""), IsEmpty());
}

TEST(LenientLines, LinesLongerThanTheBufferComeWhole) {
  std::string long_line(1000, 'x');
  // With 16 bytes of buffer, each long line spans many reads, and the short one between them shows
  // that no leftover bytes leak into the next line.
  EXPECT_THAT(all_lines("s\n" + long_line + "\n\xc3\xa9\n" + long_line, 16),
              ElementsAre("s", long_line, "\xc3\xa9", long_line));
}

TEST(LenientLines, StopsAtTheByteLimit) {
  TempDir t;
  auto p = t.write("f.jsonl", "one\ntwo\nthree\n");
  for (std::size_t buffer : {std::size_t{2}, std::size_t{64}}) {
    UniqueFd fd(::open(p.c_str(), O_RDONLY));
    ASSERT_EQ(::lseek(fd.get(), 4, SEEK_SET), 4);
    // The limit counts from the descriptor's position, 4, not from the start of the file, and the
    // line it cuts still comes out.
    LenientLines lines(std::move(fd), buffer, 6);  // "two\nth"
    std::vector<std::string> out;
    while (auto l = lines.next()) out.push_back(*l);
    EXPECT_THAT(out, ElementsAre("two", "th")) << buffer;
  }
}

TEST(LenientLines, AReadFailureEndsTheLines) {
  // A directory opens but cannot be read: the lines end at once.
  TempDir t;
  LenientLines lines(UniqueFd(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY)));
  EXPECT_FALSE(lines.next());
  // Asked again, the reader stays at its end.
  EXPECT_FALSE(lines.next());
}

TEST(RenameNameFromContent, Cases) {
  // This prefix is 42 bytes and the suffix 23, so 65 bytes leave no room for a name and 66 leave
  // one letter.
  const std::string open = "<local-command-stdout>Session renamed to: ";
  const std::string close = "</local-command-stdout>";
  struct Case {
    Json content;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {open + "  Release notes  " + close, "Release notes"},
      {open + " \t\xe3\x80\x80 " + close, std::nullopt},  // blanks only, ideographic space included
      {open + "Release notes", std::nullopt},
      {Json::array({open + "x" + close}), std::nullopt},
      {open + close, std::nullopt},  // exactly 65 bytes
      {open + "A" + close, "A"},     // 66 bytes
      {"<local-command-stdout>Session named: x" + close, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rename_name_from_content(c.content), c.want) << c.content.dump();
}

}  // namespace
}  // namespace lorevane::utils
