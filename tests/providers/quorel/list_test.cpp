/*
 * Runs the paged and the unpaged session list over real files in a temporary projects folder and
 * checks the rows, totals and offsets they return. Tests write small JSONL files with chosen
 * message times and file times, then call the lists through in-memory caches owned by the project
 * object. The .session_cache.json file in the project folder outlives those caches, so several
 * tests call twice to see what is reused. A file's time has to be set after its last write,
 * because writing changes it.
 */
#include "commands/session/list_commands.hpp"
#include "providers/quorel/list.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "providers/quorel/classify.hpp"
#include "../../test_tmpdir.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;
using records::QuorelSession;

// Builds one JSONL line with its line feed, so results can be joined into a longer file. Values go
// in unescaped and must hold no quotes or backslashes. An empty uuid leaves the key out instead of
// writing an empty string.
std::string msg(const std::string& type, const std::string& id, const std::string& ts, bool sidechain = false,
                const std::string& uuid = "") {
  return R"({"type":")" + type + R"(","sessionId":")" + id + R"(","timestamp":")" + ts + R"(","isSidechain":)" +
         (sidechain ? "true" : "false") + (uuid.empty() ? "" : R"(,"uuid":")" + uuid + "\"") +
         R"(,"message":{"content":"prompt of )" + id + "\"}}\n";
}

// Uses whole seconds, so files given the same number are exactly equally old. ASSERT_EQ needs a
// void function, and a failure leaves only this helper: the calling test goes on.
void set_mtime(const fs::path& p, long sec) {
  struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

constexpr long kJan1 = 1735689600;  // 2025-01-01T00:00:00Z
constexpr long kDay = 86400;

// Members are initialised in the order they are declared: dir has to stay above root, and root
// above path. Being first, dir is also destroyed last.
struct Project {
  TempDir dir;
  fs::path root = dir.path() / "projects";
  fs::path path = root / "-home-u-proj";
  // Held by pointer so that a test can swap in a new registry while the files on disk stay.
  std::unique_ptr<SessionCaches> caches = std::make_unique<SessionCaches>();
  Project() { fs::create_directories(path); }

  // The name may contain subfolders, as in "sub/agents/b.jsonl". dir.write gets a path relative to
  // the temporary folder, so the project part is worked out first.
  fs::path add(const std::string& name, const std::string& body, long mtime) {
    auto p = dir.write(path.lexically_relative(dir.path()) / name, body);
    set_mtime(p, mtime);
    return p;
  }
  // An empty roots list stands for the project's own root, so this helper can't try a call without
  // roots.
  Result<SessionPage> page(std::uint64_t offset, std::optional<std::uint64_t> limit, bool exclude = false,
                           std::vector<fs::path> roots = {}) {
    if (roots.empty()) roots = {root};
    return list_project_sessions_page(*caches, path.string(), exclude, offset, limit, roots);
  }
  std::vector<QuorelSession> all(bool exclude = false) { return list_project_sessions(*caches, path.string(), exclude, {root}); }
  fs::path cache_file() const { return path / ".session_cache.json"; }
};

std::vector<std::string> ids(const std::vector<QuorelSession>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.actual_session_id);
  return out;
}

// Folders from the page are read only inside the data folders: the paged
// list says why it refuses one, the whole list gives no rows.
TEST(SessionLists, RefuseFoldersOutsideTheRoots) {
  Project p;
  p.add("a.jsonl", msg("user", "a", "2025-01-01T00:00:00Z"), kJan1);
  TempDir elsewhere;
  elsewhere.write("-x/b.jsonl", msg("user", "b", "2025-01-01T00:00:00Z"));
  fs::create_directory_symlink(elsewhere.path() / "-x", p.root / "-leads-out");
  fs::create_directory_symlink(p.path, p.root / "-inner-link");
  struct Case {
    std::string path, error_prefix;
  };
  // The path with '..' would resolve to the real project folder, yet it is refused for its
  // spelling. The link is also tried with a trailing slash, because the system follows a link
  // written that way and would report the folder behind it.
  const Case cases[] = {
      {"   ", "project_path is required"},
      {"relative/path", "project_path must be an absolute path"},
      {(p.root / "-missing").string(), "Failed to resolve project_path: No such file or directory"},
      {(elsewhere.path() / "-x").string(), "project_path is outside the allowed folders"},
      {"/", "project_path is outside the allowed folders"},
      {(p.root / ".." / "projects" / "-home-u-proj").string(), "project_path must not contain '..'"},
      {(p.root / "-leads-out").string(), "Project folder cannot be a symlink"},
      {(p.root / "-leads-out").string() + "/", "Project folder cannot be a symlink"},
      {(p.root / "-inner-link").string(), "Project folder cannot be a symlink"},
  };
  for (const auto& c : cases) {
    auto page = list_project_sessions_page(*p.caches, c.path, false, 0, 10, {p.root});
    ASSERT_FALSE(page) << c.path;
    EXPECT_TRUE(page.error().starts_with(c.error_prefix)) << c.path << ": " << page.error();
    EXPECT_TRUE(list_project_sessions(*p.caches, c.path, false, {p.root}).empty()) << c.path;
  }
  EXPECT_FALSE(fs::exists(elsewhere.path() / "-x" / ".session_cache.json"));

  // The same folder through a trailing slash, and from another root's view.
  auto page = list_project_sessions_page(*p.caches, p.path.string() + "/", false, 0, 10, {p.root});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(ids(page->sessions), std::vector<std::string>{"a"});
  // The folder exists and was listed just before, so this shows that cached results don't let it
  // past a different root.
  EXPECT_FALSE(list_project_sessions_page(*p.caches, p.path.string(), false, 0, 10, {p.dir.path() / "other"}));
}

// A projects folder reached through a link is allowed when both its written
// and its resolved form are roots, as the allowed roots list them.
TEST(SessionLists, ListThroughALinkedProjectsFolder) {
  Project p;
  p.add("a.jsonl", msg("user", "a", "2025-01-01T00:00:00Z"), kJan1);
  const fs::path linked = p.dir.path() / "linked-projects";
  fs::create_directory_symlink(p.root, linked);
  const std::vector<fs::path> roots = {linked, p.root};
  auto rows = list_project_sessions(*p.caches, (linked / "-home-u-proj").string(), false, roots);
  EXPECT_EQ(ids(rows), std::vector<std::string>{"a"});
  auto page = list_project_sessions_page(*p.caches, (linked / "-home-u-proj").string(), false, 0, 10, roots);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(ids(page->sessions), std::vector<std::string>{"a"});
  // With only the link as root, the resolved folder lies under a projects folder that is not in
  // the list.
  EXPECT_TRUE(list_project_sessions(*p.caches, (linked / "-home-u-proj").string(), false, {linked}).empty());
}

TEST(SessionPageList, LimitIsDefaultedAndClamped) {
  Project p;
  p.add("a.jsonl", msg("user", "a", "2025-01-01T00:00:00Z"), kJan1);
  // A missing limit becomes 250, 0 is raised to 1, 501 is lowered to 500, and 7 stays as it is.
  for (auto [given, used] : std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>>{
           {std::nullopt, 250}, {0, 1}, {501, 500}, {7, 7}}) {
    auto page = p.page(0, given);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->limit, used);
  }
}

TEST(SessionPageList, PagesNewestFirstAndPastTheEnd) {
  Project p;
  for (int d = 1; d <= 3; ++d)
    p.add("s" + std::to_string(d) + ".jsonl", msg("user", "s" + std::to_string(d), "2025-01-0" + std::to_string(d) + "T00:00:00Z"),
          kJan1 + (d - 1) * kDay);
  auto first = p.page(0, 2);
  ASSERT_TRUE(first);
  EXPECT_EQ(ids(first->sessions), (std::vector<std::string>{"s3", "s2"}));
  // Comparing from "total" to the end of the text fixes the order of the closing keys as well as
  // their values.
  EXPECT_EQ(to_json(*first).dump().substr(to_json(*first).dump().find("\"total\"")),
            R"("total":3,"offset":0,"limit":2,"nextOffset":2,"hasMore":true})");
  auto second = p.page(2, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(ids(second->sessions), (std::vector<std::string>{"s1"}));
  EXPECT_EQ(second->total, 3u);
  EXPECT_EQ(second->next_offset, 3u);
  EXPECT_FALSE(second->has_more);
  auto beyond = p.page(9, 2);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->sessions.empty());
  // The offset is reported as it was given, while next_offset comes back to the total of 3.
  EXPECT_EQ(beyond->offset, 9u);
  EXPECT_EQ(beyond->next_offset, 3u);
  EXPECT_FALSE(beyond->has_more);
}

// A file's last message can be much older than its file time. Walking every
// page, each from a fresh process and with a cache that fills as it goes,
// must still give every session exactly once.
TEST(SessionPageList, WalkingAllPagesYieldsEverySessionOnce) {
  // With true, each page gets a new registry and only the cache file carries over. The project is
  // made inside the loop so that the second round doesn't find the first round's cache file.
  for (bool fresh_registry : {false, true}) {
    Project p;
    std::set<std::string> expected;
    for (int i = 0; i < 9; ++i) {
      const std::string id = "s" + std::to_string(i);
      // File times (February) rise with i while last-message times
      // (January, always older) fall.
      const std::string ts = "2025-01-1" + std::to_string(9 - i) + "T00:00:00Z";
      // Files s2, s5 and s8 hold no session, which leaves six expected ids. For s0 the file time
      // is 1 February and the message 19 January; for s7, 8 February and 12 January.
      if (i % 3 == 2) {
        p.add(id + ".jsonl", R"({"type":"summary","summary":"only a title"})" "\n", kJan1 + (31 + i) * kDay);
        continue;
      }
      p.add(id + ".jsonl", msg("user", id, ts), kJan1 + (31 + i) * kDay);
      expected.insert(id);
    }
    std::multiset<std::string> seen;
    std::uint64_t offset = 0;
    for (int guard = 0; guard < 20; ++guard) {
      if (fresh_registry) p.caches = std::make_unique<SessionCaches>();
      auto page = p.page(offset, 2);
      ASSERT_TRUE(page);
      for (const auto& r : page->sessions) seen.insert(r.actual_session_id);
      // Adding 2 by hand would not do: files found to hold no session leave the count, which moves
      // later offsets.
      offset = page->next_offset;
      if (!page->has_more) break;
    }
    EXPECT_EQ(seen, std::multiset<std::string>(expected.begin(), expected.end()));
  }
}

TEST(SessionPageList, FilesWithoutASessionStopCountingOnceRead) {
  Project p;
  p.add("real.jsonl", msg("user", "real", "2025-01-01T00:00:00Z"), kJan1);
  p.add("empty.jsonl", R"({"type":"summary","summary":"S"})" "\n", kJan1 + kDay);
  auto peek = p.page(0, 1);  // reads only the newest file: the empty one
  ASSERT_TRUE(peek);
  EXPECT_EQ(ids(peek->sessions), std::vector<std::string>{"real"});
  EXPECT_EQ(peek->total, 1u);

  // Without a writable cache the registry alone keeps it skipped.
  Project q;
  q.add("real.jsonl", msg("user", "real", "2025-01-01T00:00:00Z"), kJan1);
  q.add("empty.jsonl", R"({"type":"summary","summary":"S"})" "\n", kJan1 + 2 * kDay);
  q.add("other.jsonl", msg("user", "other", "2025-01-02T00:00:00Z"), kJan1 + kDay);
  // A folder where the cache file would go: every save fails.
  fs::create_directory(q.cache_file());
  auto untouched = q.page(2, 1);  // the oldest file only
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->total, 3u);
  auto first = q.page(0, 1);
  ASSERT_TRUE(first);
  // empty.jsonl is the newest file, but it gives no row, so the next newest one fills the page.
  EXPECT_EQ(ids(first->sessions), std::vector<std::string>{"other"});
  EXPECT_TRUE(fs::is_directory(q.cache_file()));
  auto again = q.page(0, 3);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->total, 2u);
  EXPECT_EQ(ids(again->sessions), (std::vector<std::string>{"other", "real"}));

  // The unpaged list reads such a file on every call, and never lists it.
  EXPECT_EQ(ids(q.all()), (std::vector<std::string>{"other", "real"}));
}

TEST(SessionLists, SidechainsLeftOutWhenAsked) {
  Project p;
  std::string mixed;
  for (int i = 0; i < 5; ++i) mixed += msg(i == 0 ? "user" : "assistant", "mixed", "2025-01-02T00:00:0" + std::to_string(i) + "Z", i >= 3);
  p.add("mixed.jsonl", mixed, kJan1 + kDay);
  p.add("side.jsonl", msg("user", "side", "2025-01-01T00:00:00Z", true) + msg("assistant", "side", "2025-01-01T00:00:01Z", true), kJan1);

  auto page = p.page(0, 10, true);
  ASSERT_TRUE(page);
  ASSERT_EQ(ids(page->sessions), std::vector<std::string>{"mixed"});
  EXPECT_EQ(page->sessions[0].message_count, 3u);
  EXPECT_EQ(page->total, 1u);
  auto cache = load_session_cache(p.path);
  // The cache keeps the full count although the call that filled it left sidechains out. Storing 3
  // would give a wrong count to a later call that wants them.
  EXPECT_EQ(cache.entries.at((p.path / "mixed.jsonl").string()).session->message_count, 5u);

  auto again = p.page(0, 10, true);  // from the cache now
  ASSERT_TRUE(again);
  EXPECT_EQ(again->total, 1u);
  EXPECT_EQ(again->sessions.at(0).message_count, 3u);

  auto whole = p.all(true);
  ASSERT_EQ(ids(whole), std::vector<std::string>{"mixed"});
  EXPECT_EQ(whole[0].message_count, 3u);
  EXPECT_EQ(p.all(false).size(), 2u);
}

TEST(SessionLists, SupersededPredecessorsAreNotListed) {
  Project p;
  p.add("old.jsonl", msg("user", "s", "2025-01-01T00:00:00Z", false, "a1"), kJan1);
  // The boundary names a1, a message of old.jsonl, as its logical parent, and both files carry
  // session id s. The new file thus continues the old one, and only its row is wanted.
  p.add("new.jsonl",
        R"({"type":"system","subtype":"compact_boundary","uuid":"b0","logicalParentUuid":"a1"})" "\n" +
            msg("user", "s", "2025-01-02T00:00:00Z", false, "b1"),
        kJan1 + kDay);
  auto rows = p.all();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(fs::path(rows[0].file_path).filename(), "new.jsonl");
  for (int pass = 0; pass < 2; ++pass) {  // classified, then cached
    auto page = p.page(0, 10);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->sessions.size(), 1u);
    EXPECT_EQ(fs::path(page->sessions[0].file_path).filename(), "new.jsonl");
  }
}

TEST(SessionLists, SubfoldersOrderAndSharedSummaries) {
  Project p;
  p.add("a.jsonl", msg("user", "same", "2025-01-02T00:00:00Z"), kJan1);
  // This file and c.jsonl hold no message text to make a summary from. The three file times are
  // equal, so the order rests on the message times.
  p.add("sub/agents/b.jsonl", R"({"type":"user","sessionId":"same","timestamp":"2025-01-03T00:00:00Z"})" "\n", kJan1);
  p.add("c.jsonl", R"({"type":"user","sessionId":"other","timestamp":"2025-01-01T12:00:00Z"})" "\n", kJan1);
  auto rows = p.all();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(fs::path(rows[0].file_path).filename(), "b.jsonl");
  EXPECT_EQ(rows[0].summary, "prompt of same");  // taken from a.jsonl's row
  EXPECT_EQ(rows[2].summary, std::nullopt);
}

TEST(SessionLists, UnpagedListContinuesGrownFilesAndSkipsFreshOnes) {
  Project p;
  EXPECT_TRUE(list_project_sessions(*p.caches, (p.path / "missing").string(), false, {p.root}).empty());
  EXPECT_FALSE(fs::exists(p.path / "missing" / ".session_cache.json"));

  auto file = p.add("s.jsonl", msg("user", "s", "2025-01-01T00:00:00Z"), kJan1);
  ASSERT_EQ(p.all().at(0).message_count, 1u);
  ASSERT_TRUE(fs::exists(p.cache_file()));

  // Make the stored entry recognisable: a continuation starts from it.
  auto cache = load_session_cache(p.path);
  auto& entry = cache.entries.at(file.string());
  // The file holds one message, so a count of 40 can only come from this entry.
  entry.session->message_count = 40;
  ASSERT_TRUE(save_session_cache(p.path, cache, {p.root}));
  EXPECT_EQ(p.all().at(0).message_count, 40u);  // fresh: reused, not read

  // The temporary stream closes at the end of the statement, so the text has reached the file
  // before its time is set.
  std::ofstream(file, std::ios::app) << msg("assistant", "s", "2025-01-02T00:00:00Z");
  set_mtime(file, kJan1 + kDay);
  auto rows = p.all();
  // The stored 40 plus one new line; a full read would have given 2.
  EXPECT_EQ(rows.at(0).message_count, 41u);
  EXPECT_EQ(rows.at(0).last_message_time, "2025-01-02T00:00:00Z");

  // The paged list reads a grown file whole.
  std::ofstream(file, std::ios::app) << msg("assistant", "s", "2025-01-03T00:00:00Z");
  set_mtime(file, kJan1 + 2 * kDay);
  auto page = p.page(0, 10);
  ASSERT_TRUE(page);
  // Three lines are in the file; continuing from the stored entry would have given 42.
  EXPECT_EQ(page->sessions.at(0).message_count, 3u);
}

TEST(SessionLists, UnchangedFolderIsNotReadOrRewrittenTwice) {
  Project p;
  p.add("a.jsonl", msg("user", "a", "2025-01-01T00:00:00Z"), kJan1);
  p.add("b.jsonl", msg("user", "b", "2025-01-02T00:00:00Z"), kJan1 + kDay);
  ASSERT_TRUE(p.page(0, 10));
  struct ::stat before {};
  ASSERT_EQ(::stat(p.cache_file().c_str(), &before), 0);
  // Same size, same time, other contents: only a read would see them.
  p.add("a.jsonl", msg("user", "x", "2025-01-01T00:00:00Z"), kJan1);
  p.add("b.jsonl", msg("user", "y", "2025-01-02T00:00:00Z"), kJan1 + kDay);
  auto page = p.page(0, 10);
  auto rows = p.all();
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(page->sessions), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"b", "a"}));
  struct ::stat after {};
  ASSERT_EQ(::stat(p.cache_file().c_str(), &after), 0);
  // A save that swaps in a new file would normally change the inode number, so an equal one speaks
  // for no such save.
  EXPECT_EQ(before.st_ino, after.st_ino);
}


}  // namespace
}  // namespace lorevane::commands::session
