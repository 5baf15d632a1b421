/*
 * Runs delete_session against temporary folders with a fake Trash, so a test can see which paths
 * were moved, in what order, and what stayed on disk. Sessions builds a project folder and resets
 * the static state of FakeTrash; a test then sets refused if it wants a refusal, deletes, and
 * reads moved. Because that state is shared, Sessions has to be constructed before refused or
 * moved is touched. The later tests also pass a reader context, to check that a store's record
 * goes only after its file has moved.
 */
#include "commands/session/delete.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "../../test_tmpdir.hpp"
#include "fake_session_store.hpp"
#include "providers/kit/fixture_home.hpp"

namespace lorevane::commands::session {
namespace {
namespace fs = std::filesystem;

// A stand-in for the Trash: moves entries into one folder and records them,
// or refuses the paths it is told to.
struct FakeTrash {
  // Static because move is handed over as a plain function with no object behind it. The values
  // outlive a test, hence the reset in the Sessions constructor.
  static inline fs::path bin;
  static inline std::vector<fs::path> moved;
  static inline std::vector<fs::path> refused;
  static Result<void> move(const fs::path& p) {
    // Checked before the path is recorded, so a refused path is neither listed in moved nor
    // touched on disk.
    if (std::find(refused.begin(), refused.end(), p) != refused.end()) return Error("Trash is full");
    moved.push_back(p);
    // Keeps only the last path component: a folder ".../-home-u-r/abc" lands as "trash/abc" with
    // its contents, in one rename.
    fs::rename(p, bin / p.filename());
    return ok();
  }
};

void touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "{}\n"; }

struct Sessions {
  TempDir dir;
  fs::path projects = dir.path() / ".quorel" / "projects";
  fs::path project = projects / "-home-u-r";
  std::vector<fs::path> roots{projects};
  // The bin lies in the same temporary folder as the project, so the rename in move stays within
  // one directory tree.
  Sessions() {
    fs::create_directories(project);
    FakeTrash::bin = dir.path() / "trash";
    fs::create_directories(FakeTrash::bin);
    FakeTrash::moved.clear();
    FakeTrash::refused.clear();
  }
  // Parents are made first because ofstream creates no folders; "abc/subagents/agent-1.jsonl" thus
  // also creates the companion folder "abc".
  fs::path file(const std::string& name) const {
    auto p = project / name;
    fs::create_directories(p.parent_path());
    touch(p);
    return p;
  }
  Result<void> remove(const std::string& path) const { return delete_session(path, roots, FakeTrash::move); }
};

// Where a path breaks several rules, the expected text shows which check answers first.
// "/../../../x/abc.jsonl" climbs out of the project to a file that does not exist, yet it is
// reported as outside, not as missing.
TEST(DeleteSession, RefusalsInOrder) {
  Sessions s;
  TempDir elsewhere;
  fs::create_directories(elsewhere.path() / "p");
  touch(elsewhere.path() / "p" / "abc.jsonl");
  // The link sits under the known root while its target does not, so the last case passes by
  // spelling and can only be refused by where it really leads.
  fs::create_symlink(elsewhere.path() / "p", s.projects / "linked");
  fs::create_directories(s.project / "folder.jsonl");
  // The link's target is a real log in the same project, which leaves being a symlink as the only
  // ground for refusal.
  fs::create_symlink(s.file("abc.jsonl"), s.project / "link.jsonl");
  const std::string P = s.project.string();
  struct Case {
    std::string path, error;
  };
  // The scheme match needs "://" and is case-sensitive; near misses fall through to the
  // absolute-path check. The byte \xff is not valid UTF-8 and fails as a filename, while the valid
  // UTF-8 of "caf\xc3\xa9" gets as far as the session ID check.
  const std::vector<Case> cases = {
      // To ForgeCode's row before any file test; no ForgeCode here.
      {"forgecode://workspace/w1/conversation/c1", "ForgeCode not found"},
      {"forgecode-db://workspace/w1/conversation/c1", "ForgeCode not found"},
      {"forgecode:/x", "Session path must be absolute"},
      {"ForgeCode://x", "Session path must be absolute"},
      {"p/abc.jsonl", "Session path must be absolute"},
      {P + "/abc.JSONL", "Only .jsonl session files can be deleted"},
      {P + "/.jsonl", "Only .jsonl session files can be deleted"},
      {P + "/abc", "Only .jsonl session files can be deleted"},
      {P + "/\xff.jsonl", "Invalid session filename"},
      {P + "/a.b.jsonl", "Invalid session ID format"},
      {P + "/a b.jsonl", "Invalid session ID format"},
      {P + "/caf\xc3\xa9.jsonl", "Invalid session ID format"},
      {(elsewhere.path() / "p/abc.jsonl").string(), "Session path is outside the known session folders"},
      {P + "/../../../x/abc.jsonl", "Session path is outside the known session folders"},
      {P + "/missing.jsonl", "Session file not found: " + P + "/missing.jsonl"},
      {P + "/link.jsonl", "Session file cannot be a symlink"},
      {P + "/folder.jsonl", "Session target must be a regular .jsonl file"},
      {s.projects.string() + "/linked/abc.jsonl", "Session path is outside the known session folders"},
  };
  for (const auto& c : cases) {
    auto r = s.remove(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // A refusal has to come before the Trash is called at all, not just end in an error.
  EXPECT_TRUE(FakeTrash::moved.empty());
  EXPECT_TRUE(fs::exists(elsewhere.path() / "p" / "abc.jsonl"));
}

TEST(DeleteSession, MovesTheLogThenItsRealCompanionFolder) {
  Sessions s;
  auto log = s.file("abc.jsonl");
  s.file("abc/subagents/agent-1.jsonl");
  ASSERT_TRUE(s.remove(log.string()));
  // Vector equality also fixes the order: the log goes first, then the folder named after the log
  // without its extension.
  EXPECT_EQ(FakeTrash::moved, (std::vector<fs::path>{log, s.project / "abc"}));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(fs::exists(FakeTrash::bin / "abc" / "subagents" / "agent-1.jsonl"));

  // A companion that is a link or a plain file stays where it is.
  TempDir target;
  auto linked = s.file("lnk.jsonl");
  fs::create_symlink(target.path(), s.project / "lnk");
  auto plain = s.file("pln.jsonl");
  s.file("pln");
  // Drops the two paths of the first delete, so the comparison below sees only the next two.
  FakeTrash::moved.clear();
  ASSERT_TRUE(s.remove(linked.string()));
  ASSERT_TRUE(s.remove(plain.string()));
  EXPECT_EQ(FakeTrash::moved, (std::vector<fs::path>{linked, plain}));
  EXPECT_TRUE(fs::is_symlink(s.project / "lnk"));
  EXPECT_TRUE(fs::is_regular_file(s.project / "pln"));
}

TEST(DeleteSession, NothingIsDeletedForGoodWhenTheTrashRefuses) {
  Sessions s;
  auto log = s.file("abc.jsonl");
  s.file("abc/subagents/agent-1.jsonl");
  FakeTrash::refused = {log};
  // The log is tried first, so its refusal ends the delete before the companion folder is reached.
  // The Trash's own message is kept at the end of the returned error.
  auto r = s.remove(log.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to delete session file: Trash failed: Trash is full");
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(fs::exists(s.project / "abc" / "subagents" / "agent-1.jsonl"));

  // A companion folder the Trash refuses stays; the delete still succeeds.
  FakeTrash::refused = {s.project / "abc"};
  // The new list replaced the old one, so the log refused a moment ago can now be moved.
  ASSERT_TRUE(s.remove(log.string()));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(fs::exists(s.project / "abc" / "subagents" / "agent-1.jsonl"));
}

TEST(DeleteSession, AStoreThatOwnsTheFileDropsItsRecordAfterTheMove) {
  Sessions s;
  auto rows = FakeSessionStore::rows();
  const providers::ReaderContext ctx;
  // ForgeCode's answer comes back unchanged.
  EXPECT_EQ(delete_session("forgecode://workspace/w1/conversation/c1", s.roots, FakeTrash::move, ctx, rows).error(),
            "database is locked");

  // Outside the primary folders, but owned: moved, then the record goes;
  // the record's failure is only logged.
  TempDir codex;
  // Lies under none of s.roots; without a row that claims it, the path would be refused as outside
  // the known folders.
  const auto rollout = codex.path() / "rollout-1.jsonl";
  touch(rollout);
  auto r = delete_session(rollout.string(), s.roots, FakeTrash::move, ctx, rows);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(FakeTrash::moved, (std::vector<fs::path>{rollout}));

  // A refused move leaves the record too.
  touch(rollout);
  // The file had to be made again because the first delete moved it away; otherwise the call would
  // not fail through the Trash.
  FakeTrash::refused = {rollout};
  EXPECT_FALSE(delete_session(rollout.string(), s.roots, FakeTrash::move, ctx, rows));
  // Two deletes of the rollout leave a single remove call for it, since the refused one stops
  // before the store is asked.
  EXPECT_EQ(FakeSessionStore::calls,
            (std::vector<FakeSessionStore::Call>{{"remove", "forgecode://workspace/w1/conversation/c1", "", false},
                                                 {"remove", rollout.string(), "", false}}));
}


// The real Codex row: the thread id is read from the rollout before the
// move, and the row goes only after it.
TEST(DeleteSession, ACodexRolloutLosesItsThreadRowAfterTheMove) {
  Sessions s;
  providers::kit::fixtures::FixtureHome h;
  // The id stands both in the file name and in the session_meta line, as the payload's id.
  auto rollout_of = [&](const std::string& id) {
    return h.write(".codex/sessions/2026/01/01/rollout-2026-01-01T10-00-00-" + id + ".jsonl",
                   R"({"type":"session_meta","payload":{"id":")" + id + R"(","cwd":"/w"}})" "\n");
  };
  const std::string a = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51", b = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a52";
  const auto first = rollout_of(a), second = rollout_of(b);
  // Two rows, so that a delete which removed too much would show up in the remaining titles.
  const auto db = h.sqlite(".codex/state_5.sqlite",
                           "CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, first_user_message TEXT);"
                           "INSERT INTO threads VALUES ('" + a + "', 'A', 'a'), ('" + b + "', 'B', 'b');");
  // Opens a new connection for each look, so it sees what was committed to the file. The inner
  // ORDER BY gives the titles in id order, "A,B" at the start.
  auto rows_left = [&] {
    SQLite::Database d(db.string());
    return d.execAndGet("SELECT group_concat(title, ',') FROM (SELECT title FROM threads ORDER BY id)").getString();
  };
  const auto ctx = h.context();

  // With the move refused, both rows must still be there.
  FakeTrash::refused = {first};
  EXPECT_FALSE(delete_session(first.string(), s.roots, FakeTrash::move, ctx));
  EXPECT_EQ(rows_left(), "A,B");
  FakeTrash::refused.clear();
  ASSERT_TRUE(delete_session(first.string(), s.roots, FakeTrash::move, ctx));
  EXPECT_EQ(FakeTrash::moved, std::vector<fs::path>{first});
  EXPECT_EQ(rows_left(), "B");

  // A row that cannot go is only logged: the rollout is in the Trash.
  SQLite::Database(db.string(), SQLite::OPEN_READWRITE).exec("ALTER TABLE threads RENAME TO kept");
  // The table was renamed just above, so the row delete fails inside SQLite; capturing starts only
  // now to keep the log to this one call.
  testing::internal::CaptureStderr();
  auto r = delete_session(second.string(), s.roots, FakeTrash::move, ctx);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(fs::exists(second));
  EXPECT_NE(log.find("Codex thread-row cleanup failed for " + second.string() +
                     ": Failed to delete Codex thread row: no such table: threads"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace lorevane::commands::session
