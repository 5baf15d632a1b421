#include "commands/session/delete.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../../test_tmpdir.hpp"
#include "fake_session_store.hpp"

namespace lorevane::commands::session {
namespace {
namespace fs = std::filesystem;

// A stand-in for the Trash: moves entries into one folder and records them,
// or refuses the paths it is told to.
struct FakeTrash {
  static inline fs::path bin;
  static inline std::vector<fs::path> moved;
  static inline std::vector<fs::path> refused;
  static Result<void> move(const fs::path& p) {
    if (std::find(refused.begin(), refused.end(), p) != refused.end()) return Error("Trash is full");
    moved.push_back(p);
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
  Sessions() {
    fs::create_directories(project);
    FakeTrash::bin = dir.path() / "trash";
    fs::create_directories(FakeTrash::bin);
    FakeTrash::moved.clear();
    FakeTrash::refused.clear();
  }
  fs::path file(const std::string& name) const {
    auto p = project / name;
    fs::create_directories(p.parent_path());
    touch(p);
    return p;
  }
  Result<void> remove(const std::string& path) const { return delete_session(path, roots, FakeTrash::move); }
};

TEST(DeleteSession, RefusalsInOrder) {
  Sessions s;
  TempDir elsewhere;
  fs::create_directories(elsewhere.path() / "p");
  touch(elsewhere.path() / "p" / "abc.jsonl");
  fs::create_symlink(elsewhere.path() / "p", s.projects / "linked");
  fs::create_directories(s.project / "folder.jsonl");
  fs::create_symlink(s.file("abc.jsonl"), s.project / "link.jsonl");
  const std::string P = s.project.string();
  struct Case {
    std::string path, error;
  };
  const std::vector<Case> cases = {
      {"forgecode://workspace/w1/conversation/c1", "Provider reader not available in this build: forgecode"},
      {"forgecode-db://workspace/w1/conversation/c1", "Provider reader not available in this build: forgecode"},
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
  EXPECT_TRUE(FakeTrash::moved.empty());
  EXPECT_TRUE(fs::exists(elsewhere.path() / "p" / "abc.jsonl"));
}

TEST(DeleteSession, MovesTheLogThenItsRealCompanionFolder) {
  Sessions s;
  auto log = s.file("abc.jsonl");
  s.file("abc/subagents/agent-1.jsonl");
  ASSERT_TRUE(s.remove(log.string()));
  EXPECT_EQ(FakeTrash::moved, (std::vector<fs::path>{log, s.project / "abc"}));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(fs::exists(FakeTrash::bin / "abc" / "subagents" / "agent-1.jsonl"));

  // A companion that is a link or a plain file stays where it is.
  TempDir target;
  auto linked = s.file("lnk.jsonl");
  fs::create_symlink(target.path(), s.project / "lnk");
  auto plain = s.file("pln.jsonl");
  s.file("pln");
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
  auto r = s.remove(log.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to delete session file: Trash failed: Trash is full");
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(fs::exists(s.project / "abc" / "subagents" / "agent-1.jsonl"));

  // A companion folder the Trash refuses stays; the delete still succeeds.
  FakeTrash::refused = {s.project / "abc"};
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
  const auto rollout = codex.path() / "rollout-1.jsonl";
  touch(rollout);
  auto r = delete_session(rollout.string(), s.roots, FakeTrash::move, ctx, rows);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(FakeTrash::moved, (std::vector<fs::path>{rollout}));

  // A refused move leaves the record too.
  touch(rollout);
  FakeTrash::refused = {rollout};
  EXPECT_FALSE(delete_session(rollout.string(), s.roots, FakeTrash::move, ctx, rows));
  EXPECT_EQ(FakeSessionStore::calls,
            (std::vector<FakeSessionStore::Call>{{"remove", "forgecode://workspace/w1/conversation/c1", "", false},
                                                 {"remove", rollout.string(), "", false}}));
}

}  // namespace
}  // namespace lorevane::commands::session
