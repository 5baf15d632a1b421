/*
 * Checks how session files are read into messages: whole, in pages, as a count, or by looking up
 * one message's offset. A file that opens with a compact boundary continues an older file, and the
 * two are read as one chain, oldest first, with the requested file last. Offsets run the other
 * way, from the newest visible line back, so a reader starts at 0 and passes each page's
 * next_offset to the next call. The tests build files from one-line helpers and compare uuids, and
 * the last one checks which session paths are accepted.
 */
#include "commands/session/load_commands.hpp"
#include "providers/quorel/load.hpp"

#include <gtest/gtest.h>

#include <string>

#include "providers/kit/search_answers.hpp"
#include "providers/quorel/session_caches.hpp"
#include "../../test_tmpdir.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;

// The extra text lands behind the message object and before the closing brace, so it has to start
// with a comma. Session id and timestamp are the same in each line, which leaves the uuid to tell
// messages apart.
std::string msg(const std::string& type, const std::string& uuid, const std::string& extra = "") {
  return R"({"type":")" + type + R"(","uuid":")" + uuid +
         R"(","sessionId":"s","timestamp":"2025-01-01T00:00:00.000Z","message":{"role":"user","content":"hi"})" +
         extra + "}\n";
}
std::string user(const std::string& uuid) { return msg("user", uuid); }
// The parent is the uuid of a message in the older file, which is what ties the two files
// together. The boundary is a visible message itself and counts in totals and offsets.
std::string boundary(const std::string& uuid, const std::string& parent) {
  return R"({"type":"system","subtype":"compact_boundary","uuid":")" + uuid + R"(","logicalParentUuid":")" + parent +
         R"(","sessionId":"s","timestamp":"2025-01-01T00:00:00.000Z"})" "\n";
}

std::vector<std::string> uuids(const std::vector<records::QuorelMessage>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(m.uuid);
  return out;
}
std::vector<std::string> seq(const std::string& prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}
// Takes the left side by value and appends to that copy, so neither argument changes. Both types
// belong to std, so the operator is found only by code in this namespace, not through its
// arguments.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A holds a1..a10 with noise between; B continues at a10 with b0..b4.
struct ChainFixture {
  TempDir dir;
  fs::path a, b;
  ChainFixture() {
    std::string body;
    for (int i = 1; i <= 10; ++i) {
      body += user("a" + std::to_string(i));
      body += R"({"type":"progress","uuid":"p)" + std::to_string(i) + R"(","sessionId":"s"})" "\n";
    }
    a = dir.write("A.jsonl", body);
    b = dir.write("B.jsonl", boundary("b0", "a10") + user("b1") + user("b2") + user("b3") + user("b4"));
  }
};

TEST(ChainMessages, PagesCountFromTheNewestEndAcrossFiles) {
  SessionCaches caches;
  ChainFixture fx;
  struct Case {
    std::uint64_t offset, limit;
    std::vector<std::string> expected;
    std::uint64_t next;
    bool has_more;
  };
  // The chain has 15 visible lines: b4 is offset 0, b0 is 4, a10 is 5 and a1 is 14. Offset 3 with
  // limit 4 skips b4, b3 and b2 and takes b1, b0, a10 and a9, returned oldest first. Offset 13
  // finds only two lines, so next is 15 and not 23. Past the end, 40 stays 40. A limit of 0 moves
  // nothing, but older lines remain, so has_more is true.
  const std::vector<Case> cases = {
      {0, 3, seq("b", 2, 4), 3, true},
      {3, 4, std::vector<std::string>{"a9", "a10", "b0", "b1"}, 7, true},
      {7, 4, seq("a", 5, 8), 11, true},
      {13, 10, seq("a", 1, 2), 15, false},
      {0, 100, seq("a", 1, 10) + std::vector<std::string>{"b0"} + seq("b", 1, 4), 15, false},
      {15, 4, {}, 15, false},
      {40, 4, {}, 40, false},
      {2, 0, {}, 2, true},
  };
  for (const auto& c : cases) {
    auto page = load_session_chain_page(caches, fx.b, c.offset, c.limit, false);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(uuids(page->messages), c.expected) << c.offset << "/" << c.limit;
    EXPECT_EQ(page->total_count, 15u);
    EXPECT_EQ(page->next_offset, c.next) << c.offset << "/" << c.limit;
    EXPECT_EQ(page->has_more, c.has_more) << c.offset << "/" << c.limit;
  }
  auto count = count_session_chain_messages(caches, fx.b, false);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 15u);
  auto all = load_session_chain_messages(caches, fx.b);
  ASSERT_TRUE(all);
  EXPECT_EQ(uuids(*all), seq("a", 1, 10) + std::vector<std::string>{"b0"} + seq("b", 1, 4));

  auto json = to_json(*load_session_chain_page(caches, fx.b, 3, 4, false));
  EXPECT_EQ(json.dump().substr(json.dump().find("\"total_count\"")),
            R"("total_count":15,"has_more":true,"next_offset":7})");
}

// Walks a session the way the window does: from the newest end, each page's
// next_offset as the next offset, older pages put in front.
std::vector<std::string> walk_all_pages(const fs::path& session, std::uint64_t limit, bool exclude_sidechain) {
  SessionCaches caches;
  std::vector<std::string> held;
  std::uint64_t offset = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    auto page = load_session_chain_page(caches, session, offset, limit, exclude_sidechain);
    // An ASSERT can't be used here because the function returns a value. On failure the break
    // leads to ADD_FAILURE below, and the caller still gets what was collected.
    EXPECT_TRUE(page) << page.error();
    if (!page) break;
    // Messages within a page are already oldest first, so only whole pages have to change places.
    held = uuids(page->messages) + held;
    // The walk ends on has_more, not on an empty page, so a page that yields no messages doesn't
    // cut it short.
    if (!page->has_more) return held;
    offset = page->next_offset;
  }
  ADD_FAILURE() << "paging never reached the start";
  return held;
}

TEST(ChainMessages, WalkingAllPagesYieldsEveryMessageOnce) {
  TempDir dir;
  // Visible lines that the conversion cannot turn into messages: one
  // without sessionId and timestamp, one whose uuid has the wrong kind.
  const std::string no_ids = R"({"type":"user","uuid":"lost"})" "\n";
  const std::string bad_uuid = R"({"type":"user","uuid":5,"sessionId":"s","timestamp":"t"})" "\n";
  dir.write("A.jsonl", no_ids + user("a1") + bad_uuid + user("a2") + msg("user", "as", R"(,"isSidechain":true)") +
                           user("a3"));
  // The boundary is the second line of B, behind one that can't be converted, and A still has to
  // be found as the predecessor.
  auto b = dir.write("B.jsonl", no_ids + boundary("b0", "a3") + user("b1") + bad_uuid + bad_uuid + user("b2"));

  const auto expected = std::vector<std::string>{"a1", "a2", "as", "a3", "b0", "b1", "b2"};
  // Small limits make page edges fall beside and between the unconvertible lines. With 50, all 13
  // lines of both files fit in one page, which gives the plain result for comparison.
  for (std::uint64_t limit : {1, 2, 3, 5, 50}) {
    EXPECT_EQ(walk_all_pages(b, limit, false), expected) << "limit " << limit;
  }
  EXPECT_EQ(walk_all_pages(b, 2, true), (std::vector<std::string>{"a1", "a2", "a3", "b0", "b1", "b2"}));

  // The newest line here can't be converted, so with limit 1 the walk starts on a line that yields
  // no message. The file has no boundary and stands alone.
  auto one_file = dir.write("solo/C.jsonl", user("c1") + no_ids + bad_uuid + user("c2") + bad_uuid);
  EXPECT_EQ(walk_all_pages(one_file, 1, false), (std::vector<std::string>{"c1", "c2"}));
}

TEST(ChainMessages, UnreadablePredecessorIsSkippedWithAWarning) {
  SessionCaches caches;
  ChainFixture fx;
  // These calls take the chain as given, so a missing file can be put in it directly. The last
  // element is the requested file, and those before it are its predecessors.
  const std::vector<fs::path> chain = {fx.dir.path() / "gone.jsonl", fx.b};
  struct Case {
    const char* prefix;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"Skipping unreadable predecessor in session chain ",
       [&] { EXPECT_EQ(load_chain_messages(chain)->size(), 5u); }},
      {"Skipping unreadable predecessor in paginated session chain ",
       [&] {
         auto page = load_chain_page(caches, chain, 0, 10, false);
         EXPECT_EQ(page->total_count, 5u);
         EXPECT_FALSE(page->has_more);
       }},
      {"Skipping unreadable predecessor in session count chain ",
       [&] { EXPECT_EQ(*count_chain_messages(caches, chain, false), 5u); }},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    c.run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(c.prefix) + (fx.dir.path() / "gone.jsonl").string() +
                       ": Failed to open session file: No such file or directory (os error 2)"),
              std::string::npos)
        << "stderr: " << err;
  }

  // The requested file's own failure is the call's error.
  const std::vector<fs::path> broken = {fx.a, fx.dir.path() / "gone.jsonl"};
  // The order is what differs from the chain above: here the missing file is last, so it is the
  // requested one, and a readable predecessor doesn't make up for it.
  EXPECT_EQ(load_chain_messages(broken).error(), "Failed to open session file: No such file or directory (os error 2)");
  EXPECT_FALSE(load_chain_page(caches, broken, 0, 5, false));
  EXPECT_FALSE(count_chain_messages(caches, broken, false));
}

TEST(ChainMessages, OpenFailuresNameTheCause) {
  SessionCaches caches;
  TempDir dir;
  fs::create_directory(dir.path() / "folder.jsonl");
  struct Case {
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir.path() / "missing.jsonl", "Failed to open session file: No such file or directory (os error 2)"},
      {dir.path() / "folder.jsonl", "Failed to open session file: not a regular file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_session_chain_messages(caches, c.path).error(), c.error);
    EXPECT_EQ(load_session_chain_page(caches, c.path, 0, 5, false).error(), c.error);
    // The four entry points share one wording, so a caller sees the same cause whichever it uses.
    EXPECT_EQ(count_session_chain_messages(caches, c.path, false).error(), c.error);
    EXPECT_EQ(find_message_offset(c.path, "x", false).error(), c.error);
  }
}

TEST(ChainMessages, EmptyFile) {
  SessionCaches caches;
  TempDir dir;
  auto f = dir.write("E.jsonl", "");
  EXPECT_TRUE(load_session_chain_messages(caches, f)->empty());
  EXPECT_EQ(*count_session_chain_messages(caches, f, false), 0u);
  auto page = load_session_chain_page(caches, f, 4, 10, false);
  EXPECT_TRUE(page->messages.empty());
  EXPECT_EQ(page->total_count, 0u);
  // An offset beyond the end is handed back as it came, not reset to 0 or to the total.
  EXPECT_EQ(page->next_offset, 4u);
  EXPECT_FALSE(page->has_more);
  auto file = load_file_message_page(caches, f, 0, 10, false);
  EXPECT_TRUE(file->reached_start);
  // Two layers are read here: the call succeeds, and the optional inside it is empty because no
  // line has that uuid. A file that can't be opened fails in the outer layer instead.
  EXPECT_FALSE(find_message_offset(f, "x", false)->has_value());
}

TEST(VisibleLines, RuleByTypeMetaAndSidechain) {
  struct Case {
    std::string line;
    bool visible, visible_without_sidechains;
  };
  // Unknown types are shown, and names are compared with their case, so "Progress" is visible
  // while "progress" is not. A system line needs a subtype, and not one of the two hidden ones. A
  // null flag counts as absent, but a sidechain flag of the wrong kind hides the line in both
  // columns. Blank lines, broken JSON and lines without a type are hidden too.
  const std::vector<Case> cases = {
      {R"({"type":"user"})", true, true},
      {R"({"type":"assistant","isSidechain":null,"isMeta":null})", true, true},
      {R"({"type":"custom-title"})", true, true},
      {R"({"type":"something-new"})", true, true},
      {R"({"type":"system","subtype":"compact_boundary"})", true, true},
      {R"({"type":"system","subtype":"local_command"})", true, true},
      {R"({"type":"system"})", false, false},
      {R"({"type":"system","subtype":"turn_duration"})", false, false},
      {R"({"type":"system","subtype":"stop_hook_summary"})", false, false},
      {R"({"type":"summary"})", false, false},
      {R"({"type":"pr-link"})", false, false},
      {R"({"type":"progress"})", false, false},
      {R"({"type":"ai-title"})", false, false},
      {R"({"type":"agent-name"})", false, false},
      {R"({"type":"last-prompt"})", false, false},
      {R"({"type":"queue-operation"})", false, false},
      {R"({"type":"file-history-snapshot"})", false, false},
      {R"({"type":"Progress"})", true, true},
      {R"({"type":"user","isMeta":true})", false, false},
      {R"({"type":"user","isSidechain":true})", true, false},
      {R"({"type":"user","isSidechain":"yes"})", false, false},
      {R"({"uuid":"x"})", false, false},
      {"  \t\r", false, false},
      {R"({"type":"user")", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_visible_message_line(c.line, false), c.visible) << c.line;
    EXPECT_EQ(is_visible_message_line(c.line, true), c.visible_without_sidechains) << c.line;
  }
}

TEST(MessageOffset, CountsVisibleLinesFromTheNewestEnd) {
  TempDir dir;
  const std::string body = user("dup") + user("m1") + "   \n" + "{broken\n" +
                           msg("user", "side", R"(,"isSidechain":true)") + msg("user", "meta", R"(,"isMeta":true)") +
                           msg("progress", "prog") + msg("file-history-snapshot", "snap") + user("dup") + user("m2") +
                           msg("progress", "tail");
  // The same lines after an empty first line, ended by CR LF and an empty
  // line each, the last without its line feeds.
  std::string spaced = "\n";
  // Each line feed becomes CR LF plus an empty line, so the text ends in three such characters.
  // Removing the last two leaves a lone CR behind the final line, which also has to be read
  // correctly.
  for (char c : body) spaced += c == '\n' ? std::string("\r\n\n") : std::string(1, c);
  spaced.resize(spaced.size() - 2);
  struct Case {
    std::string uuid;
    bool exclude;
    std::optional<std::uint64_t> offset;
  };
  // Counted from the end, the hidden "tail" is passed over, m2 is 0, the later "dup" is 1, "side"
  // is 2 and m1 is 3. The first "dup" would be 4, so the answer 1 shows that the newest match
  // wins. Without sidechains "side" no longer counts, and m1 moves to 2.
  const std::vector<Case> cases = {
      {"m2", false, 0},  {"dup", false, 1}, {"side", false, 2}, {"m1", false, 3}, {"m1", true, 2},
      {"side", true, {}}, {"meta", false, {}}, {"prog", false, {}}, {"snap", false, {}}, {"nope", false, {}},
  };
  // A visible last line without a line feed comes before all the others.
  std::string ended = user("end");
  ended.pop_back();
  // The third text adds one newer visible line, so each offset that is found grows by 1; uuids
  // that aren't found stay without one.
  const std::pair<std::string, std::uint64_t> texts[] = {{body, 0}, {spaced, 0}, {spaced + "\n" + ended, 1}};
  for (const auto& [text, shift] : texts) {
    auto f = dir.write("S.jsonl", text);
    for (const auto& c : cases) {
      auto r = find_message_offset(f, c.uuid, c.exclude);
      ASSERT_TRUE(r) << r.error();
      auto want = c.offset ? std::optional<std::uint64_t>(*c.offset + shift) : std::nullopt;
      EXPECT_EQ(*r, want) << c.uuid << " exclude=" << c.exclude << " shift=" << shift << " in " << text;
    }
  }
}

TEST(FileMessagePage, CutsTheLinesJustOlderThanTheOffset) {
  SessionCaches caches;
  TempDir dir;
  std::string body;
  for (int i = 0; i < 10; ++i) body += user("m" + std::to_string(i)) + msg("progress", "p" + std::to_string(i));
  auto f = dir.write("S.jsonl", body);
  struct Case {
    std::uint64_t offset, limit;
    std::vector<std::string> expected;
    bool reached_start;
  };
  // Offset 3 skips m9, m8 and m7. Five more lines reach m2, with m1 and m0 still older; seven
  // reach m0, the start. At offset 10 nothing is left, which counts as having reached the start. A
  // limit of 0 returns nothing, but older lines remain, so reached_start is false.
  const std::vector<Case> cases = {
      {3, 5, seq("m", 2, 6), false}, {3, 7, seq("m", 0, 6), true}, {10, 5, {}, true},
      {3, 0, {}, false},             {0, 1, {"m9"}, false},
  };
  for (const auto& c : cases) {
    auto page = load_file_message_page(caches, f, c.offset, c.limit, false);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(uuids(page->messages), c.expected) << c.offset << "/" << c.limit;
    EXPECT_EQ(page->total_count, 10u);
    EXPECT_EQ(page->reached_start, c.reached_start) << c.offset << "/" << c.limit;
  }
}

TEST(WholeFileMessages, KeepsMessageKindsInFileOrder) {
  TempDir dir;
  // Six lines survive: the one without a uuid, then cb, title, side, crlf and last. Sidechain
  // lines stay, as this call has no switch for them. The substr calls cut off the helper's own
  // line feed, so that one line can end in CR LF and the last in nothing.
  auto f = dir.write("S.jsonl",
                     "\n\n" + std::string(R"({"type":"user","sessionId":"s","timestamp":"t"})") + "\n" +
                         msg("progress", "prog") + msg("file-history-snapshot", "snap") + msg("ai-title", "ai") +
                         msg("summary", "sum") + msg("user", "meta", R"(,"isMeta":true)") + msg("system", "sys") +
                         msg("system", "dur", R"(,"subtype":"turn_duration")") + boundary("cb", "x") +
                         msg("custom-title", "title") + msg("user", "side", R"(,"isSidechain":true)") + "{broken\r\n" +
                         msg("user", "crlf").substr(0, msg("user", "crlf").size() - 1) + "\r\n\n" +
                         msg("assistant", "last").substr(0, msg("assistant", "last").size() - 1));
  auto all = load_session_file_messages(f);
  ASSERT_TRUE(all) << all.error();
  auto ids = uuids(*all);
  ASSERT_EQ(ids.size(), 6u);
  // The uuid-less line is the third line of the file, empty lines counted.
  EXPECT_EQ(ids[0].size(), 36u + 7u);
  // A line without a uuid gets one made up: 36 characters, the length of a UUID as text, and the
  // seven of "-line-3".
  EXPECT_TRUE(ids[0].ends_with("-line-3")) << ids[0];
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 1, ids.end()),
            (std::vector<std::string>{"cb", "title", "side", "crlf", "last"}));
}

// The loader leaves lines of the kinds it keeps out unread; its messages
// are those of converting every line and dropping those kinds after, over
// lines whose kind is spelled oddly: a key given twice (alike or not), a
// subtype null, absent or of the wrong kind, a type behind an escape or no
// string, and kinds kept or dropped that are otherwise unreadable.
TEST(WholeFileMessages, EqualConvertingEveryLineAndDroppingTheLoadersKinds) {
  // Judges the converted message and not the line's text, so it gives the same verdict however the
  // kind was spelled.
  auto dropped_after = [](const records::QuorelMessage& m) {
    if (m.type == "system") return !m.subtype || *m.subtype == "turn_duration" || *m.subtype == "stop_hook_summary";
    for (std::string_view d : {"pr-link", "progress", "ai-title", "agent-name", "last-prompt", "queue-operation",
                               "file-history-snapshot"})
      if (m.type == d) return true;
    return false;
  };
  // The first two entries have to stay user and assistant, because half of the lines below are
  // drawn from those two alone.
  const std::vector<std::string> kinds = {
      R"("type":"user")", R"("type":"assistant")", R"("type":"progress")", R"("type":"file-history-snapshot")",
      R"("type":"pr-link")", R"("type":"ai-title")", R"("type":"agent-name")", R"("type":"last-prompt")",
      R"("type":"queue-operation")", R"("type":"custom-title")", R"("type":"pro\u0067ress")",
      R"("type":"system")", R"("type":"system","subtype":null)", R"("type":"system","subtype":"turn_duration")",
      R"("type":"system","subtype":"stop_hook_summary")", R"("type":"system","subtype":"compact_boundary")",
      R"("type":"system","subtype":"api_error")", R"("type":"system","subtype":7)",
      R"("type":"system","subtype":"turn_duration","subtype":"api_error")",
      R"("type":"system","subtype":"api_error","subtype":null)", R"("type":"progress","type":"progress")",
      R"("type":"progress","type":"user")", R"("type":"user","type":"progress")", R"("type":5)", R"("type":null)",
      R"("subtype":"turn_duration")", R"("type":"summary")"};
  // Each entry but the empty one starts with a comma, since it is put in just before the closing
  // brace. The "sessionId" of 3 can therefore come as a second key or as the only one.
  const std::vector<std::string> extras = {
      "", R"(,"isMeta":true)", R"(,"isSidechain":true)", R"(,"sessionId":3)", R"(,"data":{"hook":"pre","n":1E2})",
      R"(,"snapshot":{"files":["a"]},"isSnapshotUpdate":false)", R"(,"toolUseResult":"ошибка café")",
      R"(,"durationMs":-1)", R"(,"level":"info","content":"step \"one\"")"};
  providers::kit::fixtures::Dice dice(53);
  std::string text;
  for (int i = 0; i < 1200; ++i) {
    // Kinds kept, half of the lines; a line without a timestamp is given
    // none only with no session either (the conversion would take the clock's).
    const std::string& kind = dice.chance(50) ? kinds[dice.below(2)] : kinds[dice.below(kinds.size())];
    std::string line = "{" + kind + R"(,"uuid":"u)" + std::to_string(i) + "\"";
    const bool session = dice.chance(85);
    if (session) line += R"(,"sessionId":"s")";
    if (session || dice.chance(50))
      line += R"(,"timestamp":"2025-01-01T00:00:)" + std::to_string(10 + i % 50) + R"(.000Z")";
    if (dice.chance(60)) line += R"(,"message":{"role":"user","content":[{"type":"text","text":"line )" + std::to_string(i) + R"("}]})";
    line += extras[dice.below(extras.size())] + "}";
    // Half a line has lost its closing brace, so it is no longer valid JSON.
    if (dice.chance(3)) line = line.substr(0, line.size() / 2);
    text += line + (dice.chance(5) ? "\r\n\n" : "\n");
  }
  TempDir dir;
  const fs::path file = dir.write("S.jsonl", text);
  std::vector<records::QuorelMessage> want;
  // The number goes up for each line, empty ones included, and starts at 0. Lines that don't
  // convert are counted in neither kept nor dropped, but they still use up a number, which keeps
  // the later ones in step.
  std::size_t number = 0, kept = 0, dropped = 0;
  for (std::size_t at = 0; at < text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (auto m = records::convert_log_line(std::string_view(text).substr(at, end - at), number)) {
      if (dropped_after(*m)) {
        ++dropped;
      } else {
        ++kept;
        want.push_back(std::move(*m));
      }
    }
    at = end + 1;
  }
  auto got = load_session_file_messages(file);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(providers::kit::fixtures::answer_texts(*got), providers::kit::fixtures::answer_texts(want));
  // The store holds both: messages of kinds kept and of kinds dropped.
  EXPECT_GT(kept, 100u);
  // Without these two bounds the comparison could hold over empty lists, or over lines where
  // nothing had to be dropped.
  EXPECT_GT(dropped, 100u);
}

TEST(SessionPathCheck, RefusesWhatCouldLeadOutside) {
  TempDir home;
  const fs::path root = home.path() / ".quorel" / "projects";
  auto ok = home.write(".quorel/projects/p/S.jsonl", user("m"));
  auto outside = home.write("elsewhere/X.jsonl", user("m"));
  fs::create_directories(root / "p" / "dir.jsonl");
  fs::create_symlink(ok, root / "p" / "link.jsonl");
  fs::create_directory_symlink(home.path() / "elsewhere", root / "p" / "escape");
  const std::vector<fs::path> roots = {root};
  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  };
  // A file that doesn't exist yet is accepted, so passing this check doesn't mean that it can be
  // opened. The extension is compared with its case. The "-other" folder begins with the same text
  // as the root but is a different folder, so a plain prefix match would let it in. link.jsonl is
  // refused even though its target is inside the root. X.jsonl is a regular file, but the folder
  // link above it leads outside.
  const std::vector<Case> cases = {
      {ok.string(), ""},
      {(root / "p" / "not-yet.jsonl").string(), ""},
      {"p/S.jsonl", "session_path must be an absolute .jsonl path"},
      {(root / "p" / "S.JSONL").string(), "session_path must be an absolute .jsonl path"},
      {(root / "p" / "S.txt").string(), "session_path must be an absolute .jsonl path"},
      {(root / "p" / ".." / "p" / "S.jsonl").string(), "session_path must not contain '..'"},
      {outside.string(), "session_path is outside the allowed folders"},
      {(root.string() + "-other/p/S.jsonl"), "session_path is outside the allowed folders"},
      {(root / "p" / "link.jsonl").string(), "Session file cannot be a symlink"},
      {(root / "p" / "dir.jsonl").string(), "Session file is not a regular file"},
      {(root / "p" / "escape" / "X.jsonl").string(), "session_path is outside the allowed folders"},
  };
  for (const auto& c : cases) {
    auto r = check_session_path(c.path, roots);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace lorevane::commands::session
