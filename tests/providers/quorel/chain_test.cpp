/*
 * Builds small folders of JSONL session logs and checks how files are linked into chains, which
 * predecessors count as superseded, and how rows share a summary. The helpers write logs in which
 * a compact_boundary line names a logicalParentUuid; the other file that holds a line with that
 * uuid comes before this one in the chain. Several tests pass one cache object through successive
 * calls while the folder changes, so some modification times are set by hand. The summary test at
 * the end works on rows in memory alone.
 */
#include "providers/quorel/chain.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "../../test_tmpdir.hpp"
#include "providers/quorel/page_index.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;

// There is no blank between key and value, and the chain walk depends on that when it searches for
// the parent's uuid as text. With isSidechain left out, the line counts as part of the main
// conversation.
std::string user(const std::string& uuid) {
  return R"({"type":"user","uuid":")" + uuid + R"(","sessionId":"s","timestamp":"2025-01-01T00:00:00Z"})" "\n";
}
// Unlike user(), this spells out isSidechain, so tests of what follows a message can vary the line
// type and the flag separately.
std::string line(const std::string& type, const std::string& uuid, bool sidechain = false) {
  return R"({"type":")" + type + R"(","uuid":")" + uuid + R"(","isSidechain":)" + (sidechain ? "true" : "false") +
         "}\n";
}
// Both ids go in without JSON escaping; a test that needs an escaped spelling has to write that
// line by hand.
std::string boundary(const std::string& uuid, const std::string& parent) {
  return R"({"type":"system","subtype":"compact_boundary","uuid":")" + uuid + R"(","logicalParentUuid":")" + parent +
         "\"}\n";
}

// Keeps the order, because oldest first is part of what the chain tests check.
std::vector<fs::path> names(const std::vector<fs::path>& chain) {
  std::vector<fs::path> out;
  for (const auto& p : chain) out.push_back(p.filename());
  return out;
}
// Reduces full paths to file names, since the temporary folder is not part of the expected values.
std::set<std::string> names(const std::set<fs::path>& set) {
  std::set<std::string> out;
  for (const auto& p : set) out.insert(p.filename().string());
  return out;
}

// Sets access and modification time to whole seconds, so two calls with the same value give equal
// times. A failing ASSERT_EQ leaves only this helper: the calling test is marked as failed but
// runs on.
void set_mtime(const fs::path& p, long sec) {
  struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// From B the boundary names a1, found in A; the boundary of A names c1, found in C; C has no
// boundary, so the walk ends there. File names are out of chain order on purpose, which shows that
// the links decide and not the sorting.
TEST(SessionChain, FollowsBoundariesBackToTheOldestFile) {
  TempDir dir;
  dir.write("C.jsonl", user("c1"));
  dir.write("A.jsonl", boundary("a0", "c1") + user("a1"));
  auto b = dir.write("B.jsonl", user("b-before") + boundary("b0", "a1") + user("b1"));
  SessionChainCache cache;
  EXPECT_EQ(names(resolve_session_chain(b, cache)), (std::vector<fs::path>{"C.jsonl", "A.jsonl", "B.jsonl"}));
  // The same cache is asked about another file of the folder. C gets a chain of its own, because a
  // chain only looks back and does not list the files that continue it.
  EXPECT_EQ(names(resolve_session_chain(dir.path() / "C.jsonl", cache)), (std::vector<fs::path>{"C.jsonl"}));
}

TEST(SessionChain, WalkEndsOnSelfPointersUnspacedNeedleAndCycles) {
  struct Case {
    const char* what;
    std::string a, b;
    std::vector<fs::path> chain_of_b;
  };
  // In the first case b0 names b1, which stands in B itself, so b2 supplies the link to A. In the
  // circle the walk goes from B to A and stops there, because the parent of A lies in B, which is
  // already in the chain.
  const std::vector<Case> cases = {
      {"boundary into own file is ignored, later one used", user("a1"), user("b1") + boundary("b0", "b1") + boundary("b2", "a1"),
       {"A.jsonl", "B.jsonl"}},
      {"sidechain boundary links too", user("a1"),
       R"({"type":"system","subtype":"compact_boundary","isSidechain":true,"logicalParentUuid":"a1"})" "\n",
       {"A.jsonl", "B.jsonl"}},
      {"uuid written with a blank is not found", R"({"type":"user","uuid": "a1"})" "\n", boundary("b0", "a1"),
       {"B.jsonl"}},
      {"files pointing at each other", boundary("a0", "b1") + user("a1"), boundary("b0", "a1") + user("b1"),
       {"A.jsonl", "B.jsonl"}},
      {"undecodable line before the boundary is skipped", user("a1"), "\xff\xfe{\n" + boundary("b0", "a1"),
       {"A.jsonl", "B.jsonl"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("A.jsonl", c.a);
    auto b = dir.write("B.jsonl", c.b);
    SessionChainCache cache;
    EXPECT_EQ(names(resolve_session_chain(b, cache)), c.chain_of_b) << c.what;
  }
}

TEST(SessionChain, BoundaryScanAgreesWithTheFullParse) {
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> expected;
  };
  // Contains the marker text inside a message only. Put before an escaped boundary, it shows that
  // a plain match which turns out to be no boundary must not end the search.
  const std::string mention = R"({"type":"user","uuid":"m","message":{"content":"what is compact_boundary?"}})" "\n";
  // A boundary whose parent uuid stands on a readable line of the same file, before or after it,
  // is passed over; the first one pointing elsewhere gives the answer. Escapes count as the
  // letters they stand for: u0061 followed by 1 reads as a1. A line that cannot be decoded or
  // parsed supplies no boundary and claims no uuid, so a broken line holding a1 leaves a1 as the
  // answer.
  const std::vector<Case> cases = {
      {"plain boundary", user("b1") + boundary("b0", "a1"), "a1"},
      {"marker only inside a message", mention, std::nullopt},
      {"subtype spelled with an escape",
       mention + R"({"type":"system","subtype":"compact\u005fboundary","logicalParentUuid":"a1"})" "\n", "a1"},
      {"own uuid spelled with an escape", boundary("b0", "a1") + R"({"type":"user","uuid":"\u00611"})" "\n",
       std::nullopt},
      {"own uuid spelled only with escapes of letters the marker lacks",
       boundary("b0", "x9") + R"({"type":"user","uuid":"\u0078\u0039"})" "\n", std::nullopt},
      {"subtype escaped in capital hex",
       mention + R"({"type":"system","subtype":"compact\u005Fboundary","logicalParentUuid":"a1"})" "\n", "a1"},
      {"own uuid with an escaped slash", boundary("b0", "p/q") + R"({"type":"user","uuid":"p\/q"})" "\n",
       std::nullopt},
      {"escape elsewhere does not hide a different uuid",
       boundary("b0", "a1") + R"({"type":"user","uuid":"x","message":{"content":"\u001b[0m"}})" "\n", "a1"},
      {"first candidate points home, second away", user("b1") + boundary("b0", "b1") + boundary("b2", "a1"), "a1"},
      {"undecodable boundary line", "\xff" + boundary("b0", "a1"), std::nullopt},
      {"undecodable line holding the uuid", boundary("b0", "a1") + "\xff" + user("a1"), "a1"},
      {"broken line holding the uuid", boundary("b0", "a1") + R"({"type":"user","uuid":"a1")" "\n", "a1"},
      {"carriage returns and no final newline", boundary("b0", "a1") + "\r\n" + R"({"type":"user","uuid":"a1"})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto f = dir.write("B.jsonl", c.body);
    // All three ways of finding the parent must agree on each case, so a change to one of them has
    // to be carried over to the others.
    EXPECT_EQ(find_boundary_parent_uuid(f), c.expected) << c.what;
    EXPECT_EQ(find_boundary_parent_uuid_by_full_parse(f), c.expected) << c.what;
    // The page index marks the same lines in its own pass over the file.
    EXPECT_EQ(indexed_boundary_parent_uuid(f, build_line_index(c.body), c.body), c.expected) << c.what << " (indexed)";
  }
}

// A long log is scanned in pieces of 1 MiB side by side: a boundary marker
// or an own uuid that straddles a piece's end must still be found. Missing
// the second marker gives no answer, missing the own uuid the wrong one.
TEST(SessionChain, BoundaryScanFindsWhatStraddlesItsPieces) {
  const std::size_t piece = 1 << 20;
  // The first boundary points at a uuid of this same file and must be skipped, which leaves the
  // second one as the only right answer.
  const std::string tail =
      boundary("b0", "own-uuid-1234567") + boundary("b1", "away-uuid-7654321") + user("own-uuid-1234567");
  const std::string open = R"({"type":"user","uuid":"f","message":{"content":")", close = "\"}}\n";
  // The piece's end falls inside the second marker, inside the own uuid,
  // and right after the quote that opens it.
  const std::size_t marker = tail.rfind("compact_boundary") + 5;
  // Searching from the end picks the uuid in the final user line, not its earlier mention in the
  // first boundary.
  const std::size_t own = tail.rfind("own-uuid") + 3, quote = tail.rfind("own-uuid");
  TempDir dir;
  for (std::size_t cut : {marker, own, quote}) {
    // The filler takes up piece minus cut bytes, so the first piece holds exactly cut bytes of the
    // tail. For the marker that means it ends after "compa" and the next piece starts with
    // "ct_boundary".
    const std::size_t before = piece - cut;
    // The filler is one complete JSON line: its opening and closing text are subtracted from the
    // run of x to hit the exact length.
    const std::string filler = open + std::string(before - open.size() - close.size(), 'x') + close;
    auto f = dir.write("B.jsonl", filler + tail);
    EXPECT_EQ(find_boundary_parent_uuid(f), "away-uuid-7654321") << "piece ends " << cut << " bytes into the tail";
  }
}

TEST(SessionChain, LongChainsAreCutAtFiftyPredecessors) {
  TempDir dir;
  // Must stay well above the limit, or the walk would reach f00 and nothing would be cut. Starting
  // at f59, fifty predecessors reach back to f09, which makes 51 files.
  const int files = 60;
  dir.write("f00.jsonl", user("u0"));
  for (int i = 1; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.jsonl", i);
    dir.write(name, boundary("b" + std::to_string(i), "u" + std::to_string(i - 1)) + user("u" + std::to_string(i)));
  }
  SessionChainCache cache;
  auto chain = resolve_session_chain(dir.path() / "f59.jsonl", cache);
  ASSERT_EQ(chain.size(), kMaxChainPredecessors + 1);
  EXPECT_EQ(chain.front().filename(), "f09.jsonl");
  EXPECT_EQ(chain.back().filename(), "f59.jsonl");
}

TEST(SessionChain, CacheHoldsWhileTheFolderSignatureHolds) {
  TempDir dir;
  auto a = dir.write("A.jsonl", user("a1"));
  auto b = dir.write("B.jsonl", boundary("b0", "a1"));
  set_mtime(a, 1000);
  SessionChainCache cache;
  ASSERT_EQ(resolve_session_chain(b, cache).size(), 2u);

  // Same length and time: the folder looks unchanged, so the stored chain stands.
  dir.write("A.jsonl", user("x1"));
  set_mtime(a, 1000);
  EXPECT_EQ(resolve_session_chain(b, cache).size(), 2u);

  // Touching a file of the folder makes the next call walk again.
  set_mtime(a, 2000);
  // The fresh walk no longer finds a1 in any other file, so B stands alone.
  EXPECT_EQ(names(resolve_session_chain(b, cache)), (std::vector<fs::path>{"B.jsonl"}));
}

// Left out are the upper-case extension, the other extension, the folder and the link, even though
// the link leads to a listed file. The result is sorted by name: b was written first but comes
// second. A folder that cannot be listed gives no signature, not an empty one.
TEST(SessionChain, FolderSignatureListsOnlyRegularJsonlFiles) {
  TempDir dir;
  dir.write("b.jsonl", "xy");
  dir.write("a.jsonl", "x");
  dir.write("c.JSONL", "x");
  dir.write("notes.txt", "x");
  fs::create_directory(dir.path() / "d.jsonl");
  fs::create_symlink(dir.path() / "a.jsonl", dir.path() / "link.jsonl");
  auto sig = chain_folder_signature(dir.path());
  ASSERT_TRUE(sig);
  ASSERT_EQ(sig->size(), 2u);
  EXPECT_EQ((*sig)[0].path.filename(), "a.jsonl");
  EXPECT_EQ((*sig)[1].length, 2u);
  EXPECT_FALSE(chain_folder_signature(dir.path() / "missing"));
}

TEST(SessionChain, ConversationAfterTheContinuedMessage) {
  struct Case {
    const char* what;
    std::string body;
    bool expected;
  };
  // Only user and assistant lines outside a sidechain count, and only those below the line with
  // the uuid. If the uuid is absent or the file cannot be opened, the answer is false.
  const std::vector<Case> cases = {
      {"nothing after", user("a0") + user("a1"), false},
      {"user after", user("a1") + line("user", "a2"), true},
      {"assistant after", user("a1") + line("assistant", "a2"), true},
      {"only sidechain and system after", user("a1") + line("user", "s", true) + line("system", "y"), false},
      {"the line itself never counts", line("assistant", "a1"), false},
      {"uuid absent", user("a0"), false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto f = dir.write("A.jsonl", c.body);
    EXPECT_EQ(has_conversation_after(f, "a1"), c.expected) << c.what;
  }
  EXPECT_FALSE(has_conversation_after("/nonexistent/A.jsonl", "a1"));
}

TEST(SupersededPredecessors, TakenOverFilesOnly) {
  TempDir dir;
  SupersededCache cache(16);
  dir.write("A.jsonl", user("a1"));                         // taken over by B
  dir.write("B.jsonl", boundary("b0", "a1") + user("b1"));
  dir.write("C.jsonl", user("c1") + line("user", "c2"));    // branched: talk went on after c1
  dir.write("D.jsonl", boundary("d0", "c1"));
  dir.write("E.jsonl", user("e1") + user("e2"));            // continued at two messages, e1 followed by talk
  dir.write("F.jsonl", boundary("f0", "e1"));
  dir.write("G.jsonl", boundary("g0", "e2"));
  // A file counts as taken over only if nothing was said after the message that its successor
  // names. For E a single continuation at e1 is enough to keep it out, although G continues at its
  // very end.
  EXPECT_EQ(names(find_superseded_predecessors(dir.path(), cache)), (std::set<std::string>{"A.jsonl"}));
  EXPECT_TRUE(find_superseded_predecessors(dir.path() / "missing", cache).empty());
}

TEST(SupersededPredecessors, ACircleKeepsItsNewestMember) {
  TempDir dir;
  SupersededCache cache(16);
  auto a = dir.write("A.jsonl", boundary("a0", "b1") + user("a1"));
  auto b = dir.write("B.jsonl", boundary("b0", "a1") + user("b1"));
  set_mtime(a, 2000);
  set_mtime(b, 1000);
  // Each file continues the other, so the plain rule would report both and leave none. The one
  // with the later time, A at 2000, is kept out of the result.
  EXPECT_EQ(names(find_superseded_predecessors(dir.path(), cache)), (std::set<std::string>{"B.jsonl"}));

  // A file outside the circle that continues it shows every member.
  dir.write("K.jsonl", boundary("k0", "a1") + user("k1"));
  EXPECT_EQ(names(find_superseded_predecessors(dir.path(), cache)), (std::set<std::string>{"A.jsonl", "B.jsonl"}));
}

TEST(SupersededPredecessors, RememberedAnswerFollowsTheFolder) {
  TempDir dir;
  SupersededCache cache(16);
  dir.write("A.jsonl", user("a1"));
  auto b = dir.write("B.jsonl", user("b1"));
  EXPECT_TRUE(find_superseded_predecessors(dir.path(), cache).empty());
  // B becomes a continuation of A: the same question must see it.
  dir.write("B.jsonl", boundary("b0", "a1") + user("b1"));
  // The explicit time makes the change visible even if both writes fall into the same clock tick.
  set_mtime(b, 3000);
  EXPECT_EQ(names(find_superseded_predecessors(dir.path(), cache)), (std::set<std::string>{"A.jsonl"}));
  // With its only successor gone, A is no longer superseded, so the remembered answer must be
  // dropped here as well.
  std::filesystem::remove(b);
  EXPECT_TRUE(find_superseded_predecessors(dir.path(), cache).empty());
}

TEST(SharedSummaries, RowsOfOneSessionIdShareTheirSummary) {
  auto row = [](std::string id, std::optional<std::string> summary) {
    records::QuorelSession r;
    r.actual_session_id = std::move(id);
    r.summary = std::move(summary);
    return r;
  };
  // An empty summary is filled like a missing one, and a session id without any summary stays
  // without. The id "unknown-session", which the classifier gives to files lacking an id, is
  // treated like any other, so its rows share a title too.
  std::vector<records::QuorelSession> rows = {
      row("s1", std::nullopt), row("s1", "Fix login"), row("s1", ""), row("s2", std::nullopt),
      row("unknown-session", "Old"), row("unknown-session", std::nullopt),
  };
  share_session_summaries(rows);
  EXPECT_EQ(rows[0].summary, "Fix login");
  EXPECT_EQ(rows[2].summary, "Fix login");
  EXPECT_EQ(rows[3].summary, std::nullopt);
  EXPECT_EQ(rows[5].summary, "Old");
}

}  // namespace
}  // namespace lorevane::commands::session
