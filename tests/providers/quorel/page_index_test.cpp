#include "providers/quorel/page_index.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "../../test_tmpdir.hpp"
#include "commands/session/load_commands.hpp"
#include "providers/quorel/load.hpp"
#include "utils/fs.hpp"
#include "utils/lines.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;

std::string msg(const std::string& type, const std::string& uuid, const std::string& extra = "") {
  return R"({"type":")" + type + R"(","uuid":")" + uuid +
         R"(","sessionId":"s","timestamp":"2025-01-01T00:00:00.000Z","message":{"role":"user","content":"hi"})" +
         extra + "}";
}

// Every kind of line the rule tells apart, with the blank and broken lines
// that must not shift the numbering.
std::string mixed_lines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string id = "m" + std::to_string(i);
    switch (i % 9) {
      case 0: out += msg("user", id) + "\n"; break;
      case 1: out += msg("assistant", id, R"(,"isSidechain":true)") + "\r\n"; break;
      case 2: out += R"({"type":"progress","uuid":")" + id + "\"}\n\n"; break;
      case 3: out += msg("system", id, R"(,"subtype":"compact_boundary")") + "\n"; break;
      case 4: out += msg("user", id, R"(,"isMeta":true)") + "\n  \t\n"; break;
      case 5: out += "{broken\n"; break;
      case 6: out += msg("system", id) + "\n"; break;
      case 7: out += msg("custom-title", id, R"(,"isSidechain":false)") + "\n"; break;
      default: out += msg("user", id, R"(,"type":"user")") + "\n"; break;  // a repeated key
    }
  }
  return out;
}

// The reference: the splitter's lines, each classified on its own.
std::vector<IndexedLine> reference(std::string_view bytes) {
  std::vector<IndexedLine> out;
  auto lines = utils::split_jsonl_lines(bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto text = utils::line_text(bytes, lines[i]);
    if (!is_visible_message_line(text, false)) continue;
    out.push_back({lines[i].start, lines[i].end - lines[i].start, i, !is_visible_message_line(text, true)});
  }
  return out;
}

void expect_same(const PageLines& got, std::string_view bytes, const std::string& what) {
  auto want = reference(bytes);
  std::size_t main = 0;
  for (const auto& w : want) main += w.sidechain ? 0 : 1;
  ASSERT_EQ(got.size(false), want.size()) << what;
  ASSERT_EQ(got.size(true), main) << what;
  for (std::size_t i = 0, j = 0; i < want.size(); ++i) {
    const IndexedLine& g = got.at(i, false);
    EXPECT_EQ(g.offset, want[i].offset) << what << " line " << i;
    EXPECT_EQ(g.length, want[i].length) << what << " line " << i;
    EXPECT_EQ(g.number, want[i].number) << what << " line " << i;
    EXPECT_EQ(g.sidechain, want[i].sidechain) << what << " line " << i;
    if (!want[i].sidechain) EXPECT_EQ(got.at(j++, true).offset, want[i].offset) << what;
  }
}

struct CachedFile {
  TempDir dir;
  fs::path path;
  PageIndexCache cache;
  explicit CachedFile(std::size_t budget = PageIndexCache::kByteBudget) : cache(budget) {
    path = dir.write("s.jsonl", "");
  }
  void append(const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::app) << text; }
  void replace(const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  void check(const std::string& what) {
    auto mapped = utils::MappedFile::open(path);
    ASSERT_TRUE(mapped) << what;
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    expect_same(cache.lines(path, st, mapped->bytes()), mapped->bytes(), what);
  }
};

// A visible line of exactly `width` bytes with its line feed.
std::string line_of_width(const std::string& uuid, std::size_t width) {
  const std::string head = msg("user", uuid, R"(,"pad":")");
  return head.substr(0, head.size() - 1) + std::string(width - head.size() - 2, 'x') + "\"}\n";
}

// Large enough to be indexed in several stretches at once.
TEST(PageIndex, AgreesWithClassifyingEachLine) {
  std::string big = mixed_lines(9000);
  while (big.size() < (std::size_t{9} << 20)) big += big.substr(0, big.size() / 2);
  const std::string last = msg("user", "last");
  // Stretches cut at fixed places: one line over many of them, and lines
  // that end where a stretch of any power-of-two size from 1 KiB ends.
  const std::string long_line = mixed_lines(300) + line_of_width("long", std::size_t{6} << 20) + mixed_lines(300) +
                                line_of_width("long2", std::size_t{3} << 20) + mixed_lines(9);
  std::string aligned;
  for (int i = 0; aligned.size() < (std::size_t{9} << 20); ++i) aligned += line_of_width("a" + std::to_string(i), 1024);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"blank lines only", "\n\n  \n"},
      {"no final line feed", mixed_lines(20) + last},
      {"a visible last line cut short", mixed_lines(20) + last.substr(0, last.size() - 1)},
      {"several stretches", big},
      {"lines longer than a stretch", long_line},
      {"lines ending at stretch ends", aligned},
  };
  for (const auto& [what, text] : cases) {
    CachedFile f;
    f.replace(text);
    f.check(what);
    f.check(std::string(what) + ", again from the cache");
  }
}

// Lines are read where they lie in the file: what follows a broken line
// (the next lines, which would complete it) must not change its kind.
TEST(PageIndex, BrokenLinesStayBrokenWhateverFollowsThem) {
  const std::string user = msg("user", "u");
  const std::string cases[] = {
      user.substr(0, user.size() - 1) + "\n}\n",                    // object left open
      R"({"type":"user","uuid":"a","x":"abc)" "\n" R"("})" "\n",     // string left open
      R"({"type":"user","isMeta":tru)" "\n" R"(e})" "\n",           // atom cut short
      R"({"type":"user","isSidechain":)" "\n" R"(true})" "\n",       // value missing
      R"({"type":"assistant")" "\n",                                  // cut after a member
  };
  for (const auto& broken : cases) {
    // Enough lines after it that it is read in place, and the last lines
    // near the end of the bytes, which are read from a copy.
    const std::string text = mixed_lines(9) + broken + mixed_lines(30) + broken;
    CachedFile f;
    f.replace(text);
    f.check(broken);
  }
}

// Appends of whole lines, of half a line and of its rest; a rewrite that
// keeps the length; a file that shrank.
TEST(PageIndex, FollowsAFileThatGrowsOrIsRewritten) {
  CachedFile f;
  f.replace(mixed_lines(50));
  f.check("first");
  f.append(mixed_lines(30));
  f.check("grown by whole lines");
  const std::string next = msg("user", "next") + "\n";
  f.append(next.substr(0, 20));
  f.check("grown by part of a line");
  f.append(next.substr(20));
  f.check("the line completed");
  // Same length, other kinds at both ends.
  std::string swapped = mixed_lines(50) + mixed_lines(30) + next;
  swapped.replace(swapped.find("\"user\""), 6, "\"pr-li\"");
  swapped.replace(swapped.rfind("\"user\""), 6, "\"pr-li\"");
  f.replace(swapped);
  f.check("rewritten in place");
  f.append(mixed_lines(5));
  f.check("grown after the rewrite");
  f.replace(mixed_lines(10));
  f.check("shrunk");
}

TEST(PageIndex, CacheKeepsWithinItsBytes) {
  TempDir dir;
  std::vector<fs::path> files;
  for (int i = 0; i < 4; ++i) files.push_back(dir.write("s" + std::to_string(i) + ".jsonl", mixed_lines(2000)));
  auto index_bytes = build_line_index(mixed_lines(2000)).bytes();
  PageIndexCache cache(index_bytes * 5 / 2);
  for (const auto& p : files) {
    auto mapped = utils::MappedFile::open(p);
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(cache.lines(p, st, mapped->bytes()).size(false), reference(mapped->bytes()).size());
    EXPECT_LE(cache.bytes(), index_bytes * 5 / 2);
  }
  EXPECT_GT(cache.bytes(), index_bytes);
}

}  // namespace
}  // namespace lorevane::commands::session
