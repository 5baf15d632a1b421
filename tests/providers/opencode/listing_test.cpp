/*
 * Checks how OpenCode projects and sessions are listed from two sources, a SQLite database and
 * JSON files under `storage`, merged into one list with the newest first. A project path is parsed
 * into a key, which is either a plain id or one directory group of the project `global`. The
 * larger tables read the committed fixture store, and the other listing tests write a small store
 * of their own. Two helpers compare results by position, so order is part of what each table
 * states. The last tests cover folders that cannot be read and damaged database rows.
 */
#include "providers/opencode/listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "as_user.hpp"
#include "fixture_store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/opencode/rows.hpp"
#include "providers/opencode/store.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::opencode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

using fixture::kFixtureBase;
using fixture::kSchema;

// The scheme may be left off. Exactly 16 hex digits after `global-dir-` make a directory group of
// the project `global`; anything else after it leaves the whole text as a plain id.
TEST(OpenCodeProjectKey, PlainIdsAndDirectoryGroups) {
  struct Case {
    const char* path;
    std::optional<ProjectKey> want;  // none: the error
  };
  const std::string digits = "31c110fe65e18dcf";
  // Upper case digits are accepted and kept as written, which matters later because lookup
  // compares them with lower case keys. A plain id also names a folder under `storage/session`; an
  // empty id, `..` and ids with a slash or backslash are errors.
  const Case cases[] = {
      {"opencode://abc", ProjectKey{"abc", std::nullopt}},
      {"abc", ProjectKey{"abc", std::nullopt}},
      {"opencode://global-dir-31c110fe65e18dcf", ProjectKey{"global", "31c110fe65e18dcf"}},
      {"global-dir-31C110FE65E18DCF", ProjectKey{"global", "31C110FE65E18DCF"}},
      // One digit that is not hex, or one too many: a plain id.
      {"opencode://global-dir-31c110fe65e18dcg", ProjectKey{"global-dir-31c110fe65e18dcg", std::nullopt}},
      {"opencode://global-dir-31c110fe65e18dcf0", ProjectKey{"global-dir-31c110fe65e18dcf0", std::nullopt}},
      {"opencode://global", ProjectKey{"global", std::nullopt}},
      {"opencode://abc/def", std::nullopt},
      {"opencode://", std::nullopt},
      {"", std::nullopt},
      {"opencode://..", std::nullopt},
      {"opencode://a\\b", std::nullopt},
      {"/abs", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_project_key(c.path);
    if (c.want) {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      // The error repeats the path as it was given, with its scheme if it had one.
      EXPECT_EQ(got.error(), std::string("Invalid OpenCode project path: ") + c.path);
    }
  }
}

// A name with text wins and is trimmed. Otherwise the directory is cut at slashes and backslashes
// and its last part that is not empty is taken, so "C:\work\app\" gives "app" and "C:\" gives
// "C:". With no part left the name is "global".
TEST(OpenCodeDisplayName, NameElseLastFolderElseGlobal) {
  struct Case {
    std::optional<std::string> name;
    const char* directory;
    const char* want;
  };
  const Case cases[] = {
      {"  Burrow ", "/w/x", "Burrow"},
      {"   ", "/w/x", "x"},
      {std::nullopt, "C:\\work\\app\\", "app"},
      {std::nullopt, "/w/app//", "app"},
      {std::nullopt, "  /  ", "global"},
      {std::nullopt, "", "global"},
      {std::nullopt, "C:", "C:"},
      {std::nullopt, "C:\\", "C:"},
      {std::nullopt, "relative", "relative"},
  };
  for (const auto& c : cases) EXPECT_EQ(project_display_name(c.name, c.directory), c.want) << c.directory;
}

// The pointers own nothing. Most point to literals, but a path built at run time must outlive the
// comparison.
struct ProjectWant {
  const char* name;
  const char* path;
  const char* actual_path;
  std::uint64_t sessions;
  const char* last_modified;  // nullptr: the current time
  const char* storage_type;
};

// A failed ASSERT leaves only this helper, not the test that called it. The size is checked first
// because the loop indexes `got` by the positions of `want`.
void expect_projects(const std::vector<records::QuorelProject>& got, const std::vector<ProjectWant>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& g = got[i];
    const auto& w = want[i];
    EXPECT_EQ(g.name, w.name) << i;
    EXPECT_EQ(g.path, w.path) << i;
    EXPECT_EQ(g.actual_path, w.actual_path) << i;
    EXPECT_EQ(g.session_count, w.sessions) << w.path;
    // The scan leaves this at 0 even for projects whose sessions have messages.
    EXPECT_EQ(g.message_count, 0u) << w.path;
    if (w.last_modified) {
      EXPECT_EQ(g.last_modified, w.last_modified) << w.path;
    } else {
      auto at = utils::parse_rfc3339(g.last_modified);
      ASSERT_TRUE(at) << g.last_modified;
      // The scan read the clock a little earlier than this line does, so ten minutes either way
      // are allowed instead of an exact match.
      EXPECT_LT(std::abs(at->seconds - std::time(nullptr)), 600) << g.last_modified;
    }
    EXPECT_EQ(g.provider, "opencode") << w.path;
    EXPECT_EQ(g.storage_type, w.storage_type) << w.path;
    EXPECT_FALSE(g.git_info) << w.path;
  }
}

// Rows of both sources are sorted together by last change, newest first. The unnamed `global`
// project does not appear itself: its sessions are grouped by directory, and each group is a row
// with its own key, name and count.
TEST(OpenCodeProjectScan, DatabaseThenStorageNewestFirst) {
  auto got = scan_projects_in(kFixtureBase.string(), "opencode.db");
  ASSERT_TRUE(got) << got.error();
  expect_projects(*got, {
      // No session time: the current time, ahead of every dated row.
      {"unknown", "opencode://proj_bare", "", 0, nullptr, "json"},
      // Eight database sessions (two of them sub-agents) and four storage
      // files the database lacks (the link, the text file and ses_1's copy
      // left out).
      {"Burrow", "opencode://proj_1", "/w/burrow", 12, "2024-05-01T10:20:30.123+00:00", "sqlite"},
      // "/w/app" and "/w/app/" are one folder: one row of both sessions.
      {"app", "opencode://global-dir-31c110fe65e18dcf", "/w/app", 2, "2024-04-29T10:20:30.123+00:00", "sqlite"},
      {"lib", "opencode://global-dir-c179f5fe2660694b", "/w/lib", 1, "2024-04-26T10:20:31.123+00:00", "sqlite"},
      {"tool", "opencode://global-dir-08347d1a54d9919f", "C:\\work\\tool\\", 1, "2024-04-25T10:20:30.123+00:00",
       "sqlite"},
      // As new as the row before it: the database row keeps its place.
      {"old", "opencode://proj_old", "/w/old/", 2, "2024-04-25T10:20:30.123+00:00", "json"},
      // Past the calendar: the empty text, last.
      {"far", "opencode://proj_far", "/w/far", 0, "", "sqlite"},
  });
}

// Blank and relative paths share one error. An absolute folder that holds neither a database nor
// storage is no error and lists nothing.
TEST(OpenCodeProjectScan, BasePathChecks) {
  for (const char* bad : {"", "   ", "relative/base"}) {
    auto got = scan_projects_in(bad, "opencode.db");
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error(), "OpenCode base path must be a non-empty absolute path");
  }
  FixtureHome h;
  auto empty = scan_projects_in(h.home().string(), "opencode.db");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

// The link empties the whole scan, not only the storage half: project p is a sound database row
// and is still not listed. A storage folder that cannot be read is treated otherwise, as a later
// test shows.
TEST(OpenCodeProjectScan, StorageThatIsALinkListsNothing) {
  FixtureHome h;
  h.sqlite("oc/opencode.db", std::string(kSchema) + "INSERT INTO project VALUES ('p', '/w/p', NULL, 1, 2);");
  h.dir("real_storage/project");
  h.link("oc/storage", h.at("real_storage"));
  auto got = scan_projects_in(h.at("oc").string(), "opencode.db");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

// `global` is split by directory only when its name is blank or NULL and it has sessions;
// otherwise it stays one row under its own id.
TEST(OpenCodeProjectScan, TheGlobalProjectByNameAndSessions) {
  struct Case {
    const char* name;
    const char* rows;
    // A path that ends in `global-dir-` is only a beginning; the loop below adds the key computed
    // from `actual_path`.
    std::vector<ProjectWant> want;
  };
  // Stored times are milliseconds, so 5000 is five seconds past the epoch. A group takes its time
  // from its sessions: 2000 gives :02 although the project says 5000. In the last case the session
  // has no time, and the project's 5000 is used.
  const Case cases[] = {
      {"a blank name still splits",
       "INSERT INTO project VALUES ('global', '/w/main', '  ', 0, 5000);"
       "INSERT INTO session VALUES ('s1', 'global', NULL, 't', '/w/a', 1000, 2000);",
       {{"a", "opencode://global-dir-", "/w/a", 1, "1970-01-01T00:00:02+00:00", "sqlite"}}},
      {"a name keeps one row",
       "INSERT INTO project VALUES ('global', '/w/main', 'Main', 0, 5000);"
       "INSERT INTO session VALUES ('s1', 'global', NULL, 't', '/w/a', 1000, 2000);",
       {{"Main", "opencode://global", "/w/main", 1, "1970-01-01T00:00:05+00:00", "sqlite"}}},
      {"no sessions: one row named by its worktree",
       "INSERT INTO project VALUES ('global', '/w/main', NULL, 0, 5000);",
       {{"main", "opencode://global", "/w/main", 0, "1970-01-01T00:00:05+00:00", "sqlite"}}},
      {"no sessions and a bare slash: named global",
       "INSERT INTO project VALUES ('global', '/', NULL, 0, 5000);",
       {{"global", "opencode://global", "/", 0, "1970-01-01T00:00:05+00:00", "sqlite"}}},
      {"a blank directory stands for the worktree, under the key of the empty text",
       "INSERT INTO project VALUES ('global', '/w/main', NULL, 0, 5000);"
       "INSERT INTO session VALUES ('s1', 'global', NULL, 't', '  ', NULL, NULL);",
       {{"main", "opencode://global-dir-cbf29ce484222325", "/w/main", 1, "1970-01-01T00:00:05+00:00", "sqlite"}}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh home, so the `global` row of one case cannot meet that of another.
    FixtureHome h;
    h.sqlite("oc/opencode.db", std::string(kSchema) + c.rows);
    auto got = scan_projects_in(h.at("oc").string(), "opencode.db");
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    std::vector<ProjectWant> want = c.want;
    // Declared outside the `if` because `want[0].path` points into this string until
    // expect_projects has read it.
    std::string path;
    if (std::string_view(want[0].path) == "opencode://global-dir-") {
      path = std::string(want[0].path) + directory_key(want[0].actual_path);
      want[0].path = path.c_str();
    }
    // The helper's messages give only a position or a path, so the trace is what names the case.
    SCOPED_TRACE(c.name);
    expect_projects(*got, want);
  }
}

TEST(OpenCodeProjectScan, KiloReadsItsOwnDatabase) {
  FixtureHome h;
  h.sqlite("kilo/kilo.db", std::string(kSchema) + "INSERT INTO project VALUES ('k1', '/w/k', NULL, 0, 1000);");
  h.sqlite("kilo/opencode.db", std::string(kSchema) + "INSERT INTO project VALUES ('o1', '/w/o', NULL, 0, 1000);");
  auto got = scan_projects_in(h.at("kilo").string(), "kilo.db");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].path, "opencode://k1");
}

// `last` is compared with both the last message time and the last modification. In `summary`,
// nullopt means no title, which is kept apart from an empty or blank one.
struct SessionWant {
  const char* session_id;
  const char* file_path;
  std::uint64_t messages;
  const char* first;
  const char* last;
  std::optional<std::string> summary;
  const char* storage_type;
};

// The project name is empty for sessions listed by a plain id; only directory groups carry one, so
// their tests pass it in.
void expect_sessions(const std::vector<records::QuorelSession>& got, const std::vector<SessionWant>& want,
                     const std::string& project_name = "") {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& g = got[i];
    const auto& w = want[i];
    EXPECT_EQ(g.session_id, w.session_id) << i;
    // The listed id is the bare id behind the scheme, without the project, which appears only in
    // the file path.
    EXPECT_EQ("opencode://" + g.actual_session_id, g.session_id) << i;
    EXPECT_EQ(g.file_path, w.file_path) << w.session_id;
    EXPECT_EQ(g.project_name, project_name) << w.session_id;
    EXPECT_EQ(g.message_count, w.messages) << w.session_id;
    EXPECT_EQ(g.first_message_time, w.first) << w.session_id;
    EXPECT_EQ(g.last_message_time, w.last) << w.session_id;
    EXPECT_EQ(g.last_modified, w.last) << w.session_id;
    EXPECT_EQ(g.summary, w.summary) << w.session_id;
    EXPECT_EQ(g.provider, "opencode") << w.session_id;
    EXPECT_EQ(g.storage_type, w.storage_type) << w.session_id;
    EXPECT_FALSE(g.has_tool_use || g.has_errors || g.is_renamed || g.entrypoint) << w.session_id;
  }
}

// The key gives the same list with and without its scheme. Sessions are sorted by their last time
// with the undated one at the end, and blank titles are passed on untrimmed. These eight rows are
// stated apart from the count of 12 that the project scan expects for proj_1, so a change to the
// fixture may touch both.
TEST(OpenCodeSessionList, DatabaseRowsThenStorageFilesNewestFirst) {
  for (const char* key : {"opencode://proj_1", "proj_1"}) {
    auto got = load_sessions_in(kFixtureBase, "opencode.db", key);
    ASSERT_TRUE(got) << got.error();
    SCOPED_TRACE(key);
    expect_sessions(*got, {
        {"opencode://ses_json", "opencode://proj_1/ses_json", 2, "2024-05-01T10:20:28.123+00:00",
         "2024-05-01T10:20:31.123+00:00", "", "json"},
        // Sub-agent sessions are sessions of the project too.
        {"opencode://ses_child_b", "opencode://proj_1/ses_child_b", 0, "2024-05-01T10:20:30.423+00:00",
         "2024-05-01T10:20:30.523+00:00", "   ", "sqlite"},
        {"opencode://ses_child_a", "opencode://proj_1/ses_child_a", 2, "2024-05-01T10:20:30.223+00:00",
         "2024-05-01T10:20:30.323+00:00", "Check the burrow tests", "sqlite"},
        // In the database and in storage: once, as the database has it.
        {"opencode://ses_1", "opencode://proj_1/ses_1", 2, "2024-05-01T10:20:29.123+00:00",
         "2024-05-01T10:20:30.123+00:00", "Read the burrow", "sqlite"},
        // The id names the session, the file name its path; an `updated`
        // that is no number leaves the creation time.
        {"opencode://ses_other", "opencode://proj_1/renamed", 0, "2024-05-01T10:20:27.123+00:00",
         "2024-05-01T10:20:27.123+00:00", std::nullopt, "json"},
        {"opencode://ses_2", "opencode://proj_1/ses_2", 0, "2024-05-01T10:20:25.123+00:00",
         "2024-05-01T10:20:26.123+00:00", std::nullopt, "sqlite"},
        {"opencode://ses_space", "opencode://proj_1/ses_space", 0, "2024-05-01T10:20:23.123+00:00",
         "2024-05-01T10:20:24.123+00:00", " ", "sqlite"},
        {"opencode://ses_notime", "opencode://proj_1/ses_notime", 0, "", "", "Undated", "json"},
    });
  }
}

TEST(OpenCodeSessionList, DirectoryGroupsReadTheDatabaseOnly) {
  auto app = load_sessions_in(kFixtureBase, "opencode.db", "opencode://global-dir-31c110fe65e18dcf");
  ASSERT_TRUE(app) << app.error();
  // The group's key does not appear in the file paths, which name the real project, `global`.
  // Sessions of "/w/app" and "/w/app/" share the key, and the group's name is the last folder.
  expect_sessions(*app,
                  {
                      {"opencode://g_app", "opencode://global/g_app", 1, "2024-04-28T10:20:30.123+00:00",
                       "2024-04-29T10:20:30.123+00:00", "app", "sqlite"},
                      {"opencode://g_app_slash", "opencode://global/g_app_slash", 0, "2024-04-27T10:20:30.123+00:00",
                       "2024-04-28T10:20:30.123+00:00", "app again", "sqlite"},
                  },
                  "app");
  auto tool = load_sessions_in(kFixtureBase, "opencode.db", "global-dir-08347d1a54d9919f");
  ASSERT_TRUE(tool);
  ASSERT_EQ(tool->size(), 1u);
  EXPECT_EQ((*tool)[0].project_name, "tool");

  // Computed keys are lower case.
  auto upper = load_sessions_in(kFixtureBase, "opencode.db", "opencode://global-dir-31C110FE65E18DCF");
  // The parser accepts this key, so the call succeeds, but it equals no computed key and the list
  // is empty.
  ASSERT_TRUE(upper);
  EXPECT_TRUE(upper->empty());
}

// A malformed key is an error, while a well-formed key that no source knows gives an empty list.
TEST(OpenCodeSessionList, KeysAndStoresWithNothingToList) {
  auto nested = load_sessions_in(kFixtureBase, "opencode.db", "opencode://abc/def");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "Invalid OpenCode project path: opencode://abc/def");

  for (const char* key : {"opencode://abc", "opencode://proj_old_missing"}) {
    auto none = load_sessions_in(kFixtureBase, "opencode.db", key);
    ASSERT_TRUE(none) << key;
    EXPECT_TRUE(none->empty()) << key;
  }
  FixtureHome h;
  h.dir("real/s.json");
  h.write_json("real/a.json", Json{{"id", "a"}});
  // The project's own session folder is the link here. It is not followed, or the session in
  // a.json would be listed.
  h.link("oc/storage/session/p", h.at("real"));
  auto linked = load_sessions_in(h.at("oc"), "opencode.db", "p");
  ASSERT_TRUE(linked);
  EXPECT_TRUE(linked->empty());
}

// Storage sessions are dropped as duplicates only when the database has the same id, not against
// each other; their file names keep the paths apart. A file whose id is empty or not a string
// gives no session. With only `created` set, that time serves as both first and last.
TEST(OpenCodeSessionList, StorageFilesWithTheSameIdBothAppear) {
  FixtureHome h;
  h.write_json("oc/storage/session/p/one.json", Json{{"id", "s"}, {"time", {{"created", 2000}}}});
  h.write_json("oc/storage/session/p/two.json", Json{{"id", "s"}, {"time", {{"created", 1000}}}});
  h.write_json("oc/storage/session/p/empty_id.json", Json{{"id", ""}});
  h.write_json("oc/storage/session/p/number_id.json", Json{{"id", 7}});
  auto got = load_sessions_in(h.at("oc"), "opencode.db", "p");
  ASSERT_TRUE(got);
  expect_sessions(*got, {
      {"opencode://s", "opencode://p/one", 0, "1970-01-01T00:00:02+00:00", "1970-01-01T00:00:02+00:00",
       std::nullopt, "json"},
      {"opencode://s", "opencode://p/two", 0, "1970-01-01T00:00:01+00:00", "1970-01-01T00:00:01+00:00",
       std::nullopt, "json"},
  });
}

// A storage folder that cannot be read costs only its own projects: the scan still succeeds with
// those of the database and logs one line that names the folder.
TEST(OpenCodeUnreadableFolderAsUser, StorageProjectsLeaveTheDatabaseProjects) {
  // Permission bits do not stop root, so the test has a meaning only for an account they bind.
  LOREVANE_SKIP_UNLESS_PERMISSIONS_BIND(permissions_bind());
  FixtureHome h;
  h.sqlite("oc/opencode.db", std::string(kSchema) + "INSERT INTO project VALUES ('p', '/w/p', NULL, 1, 2);");
  h.write_json("oc/storage/project/q.json", Json{{"id", "q"}});
  fs::permissions(h.at("oc/storage/project"), fs::perms::none);
  ::testing::internal::CaptureStderr();
  auto got = scan_projects_in(h.at("oc").string(), "opencode.db");
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Restored before the first ASSERT, which could return early and leave the folder closed.
  fs::permissions(h.at("oc/storage/project"), fs::perms::owner_all);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].path, "opencode://p");
  EXPECT_NE(log.find(h.at("oc/storage/project").string()), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// The session list keeps the same rule one level down: s1 comes from the database, s2 lies in the
// closed folder and is missing, and one line is logged.
TEST(OpenCodeUnreadableFolderAsUser, StorageSessionsLeaveTheDatabaseSessions) {
  LOREVANE_SKIP_UNLESS_PERMISSIONS_BIND(permissions_bind());
  FixtureHome h;
  h.sqlite("oc/opencode.db",
           std::string(kSchema) + "INSERT INTO session VALUES ('s1', 'p', NULL, 't', '/w/p', 1000, 2000);");
  h.write_json("oc/storage/session/p/s2.json", Json{{"id", "s2"}});
  fs::permissions(h.at("oc/storage/session/p"), fs::perms::none);
  ::testing::internal::CaptureStderr();
  auto got = load_sessions_in(h.at("oc"), "opencode.db", "p");
  const std::string log = ::testing::internal::GetCapturedStderr();
  // As above, the folder is opened again before an assertion can leave the test.
  fs::permissions(h.at("oc/storage/session/p"), fs::perms::owner_all);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].session_id, "opencode://s1");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A row that does not convert is passed over without failing the query, so one bad row does not
// hide the others.
TEST(OpenCodeRows, DamagedRowsAreSkipped) {
  FixtureHome h;
  // SQLite column types are only a preference, so these values are stored as given: '1x' stays
  // text, 1.5 stays a float and X'41' stays a blob. A TEXT primary key also admits NULL. A NULL
  // name is valid; a time that is negative or no integer, a blob name, text that is not UTF-8 and
  // a NULL id are not.
  auto path = h.sqlite("oc/opencode.db",
                       std::string(kSchema) +
                           "INSERT INTO project VALUES ('ok', '/w/ok', NULL, 1, 2), ('null_name_ok', '/w/n', NULL, 1, 2),"
                           " ('text_time', '/w/t', NULL, '1x', 2), ('float_time', '/w/f', NULL, 1.5, 2),"
                           " ('blob_name', '/w/b', X'41', 1, 2), ('bad_utf8', CAST(X'FF' AS TEXT), NULL, 1, 2),"
                           " ('negative', '/w/m', NULL, 1, -2), (NULL, '/w/null', NULL, 1, 2);");
  auto db = kit::SqliteDb::open_read_only(path);
  ASSERT_TRUE(db);
  std::vector<std::string> ids;
  // project_row is handed the columns in this order, with a constant 0 as the sixth.
  ASSERT_TRUE(db->query("SELECT id, worktree, name, time_created, time_updated, 0 FROM project", {},
                        [&](const kit::SqlRow& row) {
                          if (auto p = project_row(row)) ids.push_back(p->id);
                          // Returning true goes on to the next row, also after a row that was
                          // skipped.
                          return true;
                        }));
  // Of the eight rows inserted, only these two convert.
  EXPECT_EQ(ids, (std::vector<std::string>{"ok", "null_name_ok"}));
}

}  // namespace
}  // namespace lorevane::providers::opencode
