/*
 * Checks how the Z Code store is located and opened, and how its rows become projects and
 * sessions. The path goes from the base folder, set by ZCODE_HOME or the home folder, to the
 * database file below it, and from there to scan_projects and load_sessions, which both leave out
 * sub-agents, archived sessions and sessions without messages. A missing database gives empty
 * lists, whereas loading messages from it is an error, and a database that cannot be opened or
 * queried is an error for the listings too. Tests work in a FixtureHome of their own, so nothing
 * carries over between them.
 */
#include <gtest/gtest.h>

#include "zcode_fixture.hpp"

namespace lorevane::providers::zcode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using testing::SessionSpec;
using testing::StoreBuilder;

TEST(ZcodeBaseFolder, VariableHomeAndTheDatabaseFile) {
  std::error_code ec;
  // Needed for the relative case, whose expected path starts at the folder the tests run in.
  const fs::path here = fs::current_path(ec);
  ASSERT_FALSE(ec);
  struct Case {
    const char* name;
    std::optional<std::string> zcode_home;  // "{root}" stands for the test's root folder
    std::optional<fs::path> want;           // "{root}" likewise
  };
  // Unset, empty and not valid UTF-8 all lead to the same fallback below the home folder; the byte
  // 0xff cannot occur in UTF-8.
  const Case cases[] = {
      {"unset: ~/.zcode", std::nullopt, fs::path("{root}/home/.zcode")},
      {"empty counts as unset", "", fs::path("{root}/home/.zcode")},
      {"absolute, as given", "{root}/elsewhere", fs::path("{root}/elsewhere")},
      {"relative, below the current folder", "store", here / "store"},
      {"not UTF-8 counts as unset", "{root}/odd\xff", fs::path("{root}/home/.zcode")},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps a ZCODE_HOME set by one from reaching the next.
    FixtureHome h;
    // Replaces the six characters of "{root}" once. The root is known only after the home exists,
    // so the table cannot hold real paths; a text without the mark, as in the relative case,
    // passes unchanged.
    auto with_root = [&](std::string text) {
      if (auto at = text.find("{root}"); at != std::string::npos) text.replace(at, 6, h.root().string());
      return text;
    };
    // An empty string is still set here, which keeps "empty" and "unset" two separate cases.
    if (c.zcode_home) h.set_env("ZCODE_HOME", with_root(*c.zcode_home));
    EXPECT_EQ(get_base_path(h.context()), std::optional(fs::path(with_root(c.want->string())))) << c.name;
  }
  EXPECT_EQ(get_base_path(fixture_context(std::nullopt)), std::nullopt) << "no home, no variable";
}

// Goes through what can stand in the database's place: nothing, a folder, a link and at last a
// plain file. Only the plain file is accepted.
TEST(ZcodeBaseFolder, OnlyAPlainDatabaseFileCounts) {
  FixtureHome h;
  // A store under ~/.zcode that ZCODE_HOME overrides is not looked at.
  StoreBuilder().session({.id = "s1"}).said("s1", "m1", 1, "hi").write(h);
  // Creates the folders down to the database but no file, so the override is valid and only the
  // database is missing.
  h.dir("other/cli/db");
  h.set_env("ZCODE_HOME", h.at("other").string());
  // Detection and the listing calls treat the missing database as nothing to show; only loading a
  // named session reports it.
  EXPECT_EQ(detect(h.context()), std::nullopt);
  EXPECT_TRUE(scan_projects(h.context())->empty());
  EXPECT_TRUE(load_sessions(h.context(), "zcode:///w/app")->empty());
  EXPECT_TRUE(search(h.context(), "hi", 10)->empty());
  EXPECT_EQ(load_messages(h.context(), "zcode:///w/app#s1").error(), "Z Code db not found");

  // A folder or a link in the database's place is no database.
  h.dir("other/cli/db/db.sqlite");
  EXPECT_EQ(db_path(h.context()), std::nullopt);
  fs::remove(h.at("other/cli/db/db.sqlite"));
  // The link leads to a working database, so it is refused for being a link and not for its
  // content.
  h.link("other/cli/db/db.sqlite", h.at(testing::kDb));
  EXPECT_EQ(db_path(h.context()), std::nullopt);
  EXPECT_EQ(load_messages_with_subagents(h.context(), "zcode:///w/app#s1").error(), "Z Code db not found");

  fs::remove(h.at("other/cli/db/db.sqlite"));
  // The same database as a plain copy is accepted, which shows that the refusals above came from
  // the kind of file.
  fs::copy_file(h.at(testing::kDb), h.at("other/cli/db/db.sqlite"));
  auto info = detect(h.context());
  ASSERT_TRUE(info);
  // The reported path is the base folder, not the database file.
  EXPECT_EQ(*info, (ProviderInfo{"zcode", "Z Code", h.at("other").string(), true}));
}

// The file exists and is a plain one, so it passes the lookup and fails only when used as a
// database. That must be an error, not the empty list of a missing store. Only the start of the
// text is compared, as the rest comes from the database library.
TEST(ZcodeStore, OpeningFailuresNameTheStore) {
  FixtureHome h;
  h.write(testing::kDb, "this is not a database, only text long enough to have a header");
  auto scanned = scan_projects(h.context());
  ASSERT_FALSE(scanned);
  EXPECT_TRUE(scanned.error().starts_with("Failed to open Z Code db: ")) << scanned.error();
  EXPECT_TRUE(load_messages(h.context(), "/w/app#s1").error().starts_with("Failed to open Z Code db: "));
}

// SQLite's message is passed on without a prefix, unlike a failure to open. It names the column as
// the statement wrote it, so the expected texts depend on the alias "s." that the listing queries
// use and the search does not.
TEST(ZcodeStore, AStatementTheSchemaCannotRunFailsWithTheDatabasesText) {
  FixtureHome h;
  // A store from before sessions could be archived.
  h.sqlite(testing::kDb,
           "CREATE TABLE session (id TEXT, title TEXT, title_source TEXT, time_created INTEGER, time_updated INTEGER,"
           " directory TEXT, task_type TEXT);"
           "CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, data TEXT, sequence INTEGER);"
           "CREATE TABLE part (id TEXT, message_id TEXT, session_id TEXT, data TEXT, sequence INTEGER);");
  EXPECT_EQ(scan_projects(h.context()).error(), "no such column: s.time_archived");
  EXPECT_EQ(load_sessions(h.context(), "/w/app").error(), "no such column: s.time_archived");
  EXPECT_EQ(search(h.context(), "otter", 3).error(), "no such column: time_archived");
  // An empty query opens nothing, so the schema is not met.
  EXPECT_TRUE(search(h.context(), "", 3)->empty());
}

// The first '#' ends the directory, so a later one belongs to the session id: "C:\a#b#c" gives
// "C:\a" and "b#c". An empty directory or id is accepted; only a path without any '#' fails.
TEST(ZcodeSessionPath, SplitAtTheFirstHash) {
  struct Case {
    std::string_view path;
    std::optional<SessionPath> want;
  };
  const Case cases[] = {
      {"zcode://C:\\a#b#c", SessionPath{"C:\\a", "b#c"}},
      {"C:\\a#b", SessionPath{"C:\\a", "b"}},
      {"zcode:///w/app#", SessionPath{"/w/app", ""}},
      {"zcode://#s1", SessionPath{"", "s1"}},
      // Only the exact scheme is taken off.
      {"ZCODE:///w#s", SessionPath{"ZCODE:///w", "s"}},
      {"zcode://C:\\a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_session_path(c.path);
    if (c.want) {
      ASSERT_TRUE(got) << c.path;
      EXPECT_EQ(*got, *c.want) << c.path;
    } else {
      // The error repeats the whole path as given, with the scheme still on it.
      EXPECT_EQ(got.error(), "Invalid Z Code session path: " + std::string(c.path));
    }
  }
}

// Sessions are grouped by their directory text, and only listed ones add to a project's counts and
// its last change.
TEST(ZcodeProjects, VisibleSessionsWithMessagesGroupedByDirectory) {
  FixtureHome h;
  // The unlisted sessions a3, a4 and a5 have the latest time, 99000, so counting any of them would
  // show in last_modified as well as in the session count.
  StoreBuilder()
      .session({.id = "a1", .directory = "C:\\src\\app\\", .updated = 5000})
      .said("a1", "m1", 1, "one")
      .said("a1", "m2", 2, "two")
      .session({.id = "a2", .directory = "C:\\src\\app\\", .updated = 9000})
      .said("a2", "m3", 3, "three")
      // Not counted: a sub-agent, an archived session, one without messages.
      .session({.id = "a3", .directory = "C:\\src\\app\\", .updated = 99000, .task_type = "subagent_child"})
      .said("a3", "m4", 4, "sub")
      .session({.id = "a4", .directory = "C:\\src\\app\\", .updated = 99000, .archived = 7})
      .said("a4", "m5", 5, "archived")
      .session({.id = "a5", .directory = "C:\\src\\app\\", .updated = 99000})
      // Projects only of such sessions do not appear.
      .session({.id = "b1", .directory = "/w/gone", .task_type = "subagent_child"})
      .said("b1", "m6", 6, "sub")
      .session({.id = "b2", .directory = "/w/gone", .archived = 1})
      .said("b2", "m7", 7, "archived")
      .session({.id = "b3", .directory = "/w/gone"})
      // Archived 0 and other task types are listed; equal times keep the grouping order.
      .session({.id = "c1", .directory = "/w/a", .updated = 1000, .task_type = "main", .archived = 0})
      .said("c1", "m8", 8, "x")
      .session({.id = "d1", .directory = "/w/b", .updated = 1000})
      .said("d1", "m9", 9, "y")
      .session({.id = "e1", .directory = "C:\\", .updated = -4})
      .said("e1", "m10", 10, "root")
      .write(h);
  auto projects = scan_projects(h.context());
  ASSERT_TRUE(projects) << projects.error();
  std::vector<std::tuple<std::string, std::string, std::uint64_t, std::uint64_t, std::string>> got;
  for (const auto& p : *projects) {
    // A project's path is its directory with the scheme in front, a form that load_sessions
    // accepts.
    EXPECT_EQ(p.path, "zcode://" + p.actual_path);
    EXPECT_EQ(p.provider, "zcode");
    EXPECT_EQ(p.storage_type, "sqlite");
    got.emplace_back(p.name, p.actual_path, p.session_count, p.message_count, p.last_modified);
  }
  using Row = std::tuple<std::string, std::string, std::uint64_t, std::uint64_t, std::string>;
  // Newest first. The app project has a1 and a2, so 2 sessions, 2 + 1 = 3 messages and the later
  // time, 9000 ms. The two projects at 1000 ms keep their order, and the time -4 is shown as the
  // epoch. A closing separator is ignored for the name, but "C:\" has nothing else and names
  // itself.
  EXPECT_EQ(got, (std::vector<Row>{
                     {"app", "C:\\src\\app\\", 2, 3, "1970-01-01T00:00:09.000Z"},
                     {"a", "/w/a", 1, 1, "1970-01-01T00:00:01.000Z"},
                     {"b", "/w/b", 1, 1, "1970-01-01T00:00:01.000Z"},
                     {"C:\\", "C:\\", 1, 1, "1970-01-01T00:00:00.000Z"},
                 }));
}

// Feeds project_row single rows made of constants, in the order directory, sessions, messages,
// last change. This reaches values that a normal store would hardly hold; the table itself is not
// read.
TEST(ZcodeProjects, RowReaderClampsAndSkips) {
  FixtureHome h;
  h.sqlite("x.db", "CREATE TABLE t (n INTEGER);");
  auto db = kit::SqliteDb::open_read_only(h.at("x.db"));
  ASSERT_TRUE(db);
  struct Case {
    const char* select;
    std::optional<std::tuple<std::string, std::uint64_t, std::uint64_t, std::string>> want;
  };
  // NULL or negative numbers become 0, and an empty directory is allowed. A value of the wrong
  // type, such as 1.5 or the text '12', drops the row instead of being converted, as does a
  // directory that is NULL, a number or not valid UTF-8.
  const Case cases[] = {
      {"SELECT '/w/app', 2, NULL, NULL", std::tuple{"app", 2u, 0u, "1970-01-01T00:00:00.000Z"}},
      {"SELECT '/w/app', -3, -1, 0", std::tuple{"app", 0u, 0u, "1970-01-01T00:00:00.000Z"}},
      {"SELECT '', 1, 4, 1735725600000", std::tuple{"", 1u, 4u, "2025-01-01T10:00:00.000Z"}},
      {"SELECT NULL, 1, 1, 1", std::nullopt},
      {"SELECT 7, 1, 1, 1", std::nullopt},
      {"SELECT '/w/app', 1, 1.5, 1", std::nullopt},
      {"SELECT '/w/app', 1, 1, '12'", std::nullopt},
      {"SELECT CAST(x'2f77ff' AS TEXT), 1, 1, 1", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<records::QuorelProject> got;
    // The query itself must succeed: a failed one would also leave got empty, and the cases that
    // expect no project would then pass for the wrong reason.
    ASSERT_TRUE(db->query(c.select, {}, [&](const kit::SqlRow& row) {
      got = project_row(row);
      return false;
    }));
    if (!c.want) {
      EXPECT_EQ(got, std::nullopt) << c.select;
      continue;
    }
    ASSERT_TRUE(got) << c.select;
    EXPECT_EQ(std::tuple(got->name, got->session_count, got->message_count, got->last_modified), *c.want) << c.select;
  }
}

// Covers which sessions of a directory are listed, and how title, rename mark, times and tool use
// are read from their rows.
TEST(ZcodeSessions, RowsOfOneDirectory) {
  FixtureHome h;
  // One letter more than a summary holds, so it is cut to 80 and gets an ellipsis; the title of s2
  // has exactly 80 and stays whole.
  const std::string letters81(81, 'x');
  // Each of the first five sessions tries one form of title. Only the exact source "custom" marks
  // a session as renamed, not "Custom" or "custom " with a blank. Runs of blanks, tabs and line
  // breaks shrink to one blank, and a title of nothing else counts as none.
  StoreBuilder()
      .session({.id = "s1", .title = letters81, .title_source = "custom", .created = -5, .updated = 1735725600000})
      .said("s1", "m1", 1, "a")
      .message("s1", "m2", 2, Json{{"role", "assistant"}}, {Json{{"type", "tool"}, {"callID", "c"}}})
      .session({.id = "s2", .title = std::string(80, 'y'), .title_source = "Custom"})
      .said("s2", "m3", 3, "b")
      .session({.id = "s3", .title = "  a\tb\n  c  ", .title_source = "custom "})
      .said("s3", "m4", 4, "c")
      .session({.id = "s4", .title = " \t "})
      .said("s4", "m5", 5, "d")
      .session({.id = "s5"})
      .said("s5", "m6", 6, "e")
      // Not listed: no messages (titled all the same), a sub-agent, archived,
      // another directory, a time that is no integer.
      .session({.id = "s6", .title = "Titled but empty"})
      .session({.id = "s7", .task_type = "subagent_child"})
      .said("s7", "m7", 7, "f")
      .session({.id = "s8", .archived = 3})
      .said("s8", "m8", 8, "g")
      .session({.id = "s9", .directory = "/w/app/"})
      .said("s9", "m9", 9, "h")
      .sql("INSERT INTO session (id, time_created, time_updated, directory) VALUES ('s10', NULL, 1, '/w/app');"
           "INSERT INTO message VALUES ('m10', 's10', 1, '{}', 99);")
      .write(h);

  auto sessions = load_sessions(h.context(), "zcode:///w/app");
  ASSERT_TRUE(sessions) << sessions.error();
  // The loop below indexes five entries, so the count has to hold first.
  ASSERT_EQ(sessions->size(), 5u);
  const auto& first = (*sessions)[0];
  // The id is a full path, directory and '#' and stored id, in the form that load_messages takes.
  EXPECT_EQ(first.session_id, "zcode:///w/app#s1");
  EXPECT_EQ(first.file_path, first.session_id);
  EXPECT_EQ(first.actual_session_id, "s1");
  EXPECT_EQ(first.project_name, "app");
  // Counts stored messages, not converted records: m2 holds a tool part and would convert into
  // two.
  EXPECT_EQ(first.message_count, 2u);
  // The created time of -5 is raised to the epoch.
  EXPECT_EQ(first.first_message_time, "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(first.last_message_time, "2025-01-01T10:00:00.000Z");
  EXPECT_EQ(first.last_modified, first.last_message_time);
  EXPECT_TRUE(first.has_tool_use);
  EXPECT_FALSE(first.has_errors);
  EXPECT_EQ(first.provider, "zcode");
  EXPECT_EQ(first.storage_type, "sqlite");
  EXPECT_EQ(first.entrypoint, std::nullopt);

  struct Want {
    std::optional<std::string> summary;
    bool renamed;
    bool tools;
  };
  // Matched by position with s1 to s5. Only s1 has a tool part, in its second message.
  const Want want[] = {
      {std::string(80, 'x') + "\u2026", true, true},
      {std::string(80, 'y'), false, false},
      {"a b c", false, false},
      {std::nullopt, false, false},
      {std::nullopt, false, false},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& s = (*sessions)[i];
    EXPECT_EQ(s.summary, want[i].summary) << s.actual_session_id;
    EXPECT_EQ(s.is_renamed, want[i].renamed) << s.actual_session_id;
    EXPECT_EQ(s.has_tool_use, want[i].tools) << s.actual_session_id;
  }

  // The bare directory lists the same; a scheme in other letters is a directory of its own.
  EXPECT_EQ(load_sessions(h.context(), "/w/app").value(), *sessions);
  EXPECT_TRUE(load_sessions(h.context(), "ZCODE:///w/app")->empty());
  // Directories are compared as stored text, so "/w/app/" is not "/w/app" and lists only s9. The
  // project name drops the closing slash, which makes both show as "app".
  auto rooted = load_sessions(h.context(), "/w/app/");
  ASSERT_EQ(rooted->size(), 1u);
  EXPECT_EQ((*rooted)[0].session_id, "zcode:///w/app/#s9");
  EXPECT_EQ((*rooted)[0].project_name, "app");
}

}  // namespace
}  // namespace lorevane::providers::zcode
