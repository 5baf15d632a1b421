#include "providers/crush/crush.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::crush {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// messages.id is no key, unlike sessions.id, so two messages can share the same empty id. Rows are
// inserted without column names: a change of the column order must be followed in message_row and
// in every session insert.
constexpr std::string_view kSchema =
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, title TEXT, created_at INTEGER, updated_at INTEGER);"
    "CREATE TABLE messages (id TEXT, session_id TEXT, role TEXT, parts TEXT, created_at INTEGER);";

std::string text_parts(std::string_view text) {
  return Json::array({Json{{"type", "text"}, {"data", {{"text", text}}}}}).dump();
}

// Makes an SQL literal by doubling single quotes: it's becomes 'it''s'. Otherwise the quote would
// end the literal early.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A project folder below the home with a database holding `rows` (SQL).
fs::path project(const FixtureHome& h, const fs::path& folder, std::string_view rows = "",
                 std::string_view schema = kSchema) {
  h.sqlite(folder / ".crush" / "crush.db", std::string(schema) + std::string(rows));
  return h.at(folder);
}

// The text arguments are quoted, but created goes in as raw SQL, so "NULL" stores a real NULL and
// not a word. An empty id is stored as an empty string.
std::string message_row(std::string_view session, std::string_view id, std::string_view role, std::string_view parts,
                        std::string_view created = "1") {
  return "INSERT INTO messages VALUES (" + quoted(id) + ", " + quoted(session) + ", " + quoted(role) + ", " +
         quoted(parts) + ", " + std::string(created) + ");";
}

std::vector<std::string> relative_found(const FixtureHome& h, std::size_t limit = kMaxDatabases) {
  std::vector<std::string> out;
  for (const auto& p : find_projects(h.context(), limit)) out.push_back(p.lexically_relative(h.home()).string());
  return out;
}

TEST(CrushWalk, DepthHiddenAndBuildFoldersLinksAndRepeats) {
  FixtureHome h;
  const std::string one_session = "INSERT INTO sessions VALUES ('s', 't', 1, 1);";
  // projects/a/b/c/d is four levels below projects and is found, though it is five below the home;
  // e is too deep from both. other/a/b/c is the last level reached from the home. Hidden and build
  // folders are skipped by exact name, which is why projects/Build is still walked, and its
  // capital sorts it before projects/a.
  for (const char* folder : {".", "projects/a/b/c/d", "projects/a/b/c/d/e", "other/a/b/c", "other/a/b/c/d",
                             "projects/.git/x", "projects/node_modules/x", "projects/target/x", "projects/build/x",
                             "projects/dist/x", "projects/Build/x", "elsewhere/app"})
    project(h, folder, one_session);
  h.link("projects/linked", h.at("elsewhere"));
  // The .crush folder is real here and only the file in it is a link; it must not be listed
  // either.
  h.dir("code/lnk/.crush");
  h.link("code/lnk/.crush/crush.db", h.at("elsewhere/app/.crush/crush.db"));

  // Under projects at depth 4, and the same database again under the home,
  // listed once; the home's own database at depth 0; others four below the home.
  EXPECT_EQ(relative_found(h), (std::vector<std::string>{
                                   ".crush/crush.db",
                                   "elsewhere/app/.crush/crush.db",
                                   "other/a/b/c/.crush/crush.db",
                                   "projects/Build/x/.crush/crush.db",
                                   "projects/a/b/c/d/.crush/crush.db",
                               }));
  // Both finds of a repeated database count towards the limit.
  EXPECT_EQ(find_projects(h.context(), 1).size(), 1u);
  auto info = detect(h.context());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_available);
  EXPECT_EQ(fs::path(info->base_path).filename(), ".crush");
}

TEST(CrushWalk, AStartFolderThatIsALinkIsNotWalked) {
  FixtureHome h;
  // The ../ puts the database beside the home, so the link made next is the only way to it from
  // there.
  project(h, "../real/app", "INSERT INTO sessions VALUES ('s', 't', 1, 1);");
  h.link("projects", h.root() / "real");
  EXPECT_TRUE(relative_found(h).empty());
  EXPECT_EQ(detect(h.context()), std::nullopt);
  EXPECT_EQ(detect(fixture_context(std::nullopt)), std::nullopt);
}

TEST(CrushProjects, RowsOfEachDatabase) {
  FixtureHome h;
  // The second message belongs to no stored session, yet two are expected: the count covers the
  // whole messages table.
  project(h, "projects/secs", "INSERT INTO sessions VALUES ('s', 't', 1, 1700000000);" + message_row("s", "m", "user", "[]") +
                                  message_row("gone", "m2", "user", "[]"));
  project(h, "projects/millis", "INSERT INTO sessions VALUES ('s', 't', 1, 1700000000000);");
  // The border value: milliseconds begin above 10^12. Read as milliseconds it would give
  // 2001-09-09T01:46:40 instead of the year 33658.
  project(h, "projects/edge", "INSERT INTO sessions VALUES ('s', 't', 1, 1000000000000);");
  // NULL and 0 both leave last_modified empty, but the project stays in the list, at its end.
  project(h, "projects/undated", "INSERT INTO sessions VALUES ('s', 't', 1, NULL), ('s2', 't', 1, 0);");
  // A database without sessions is left out, while one that lacks only the messages table is
  // listed with a count of 0.
  project(h, "projects/empty");
  project(h, "projects/nomessages", "INSERT INTO sessions VALUES ('s', 't', 1, 5);",
          "CREATE TABLE sessions (id TEXT, title TEXT, created_at INTEGER, updated_at INTEGER);");
  project(h, "projects/notables", "", "CREATE TABLE other (x);");
  auto projects = scan_projects(h.context());
  ASSERT_TRUE(projects) << projects.error();
  using Row = std::tuple<std::string, std::uint64_t, std::uint64_t, std::string>;
  // Order is part of the check: latest first. millis and secs are the same instant, and there the
  // order of their paths remains.
  std::vector<Row> got;
  for (const auto& p : *projects) {
    EXPECT_EQ(p.path, "crush://" + p.actual_path);
    EXPECT_EQ(fs::path(p.actual_path).filename(), p.name);
    EXPECT_EQ(p.provider, "crush");
    EXPECT_EQ(p.storage_type, "sqlite");
    got.emplace_back(p.name, p.session_count, p.message_count, p.last_modified);
  }
  // Seconds and milliseconds of one instant read alike; 10^12 is seconds.
  EXPECT_EQ(got, (std::vector<Row>{
                     {"edge", 1, 0, "33658-09-27T01:46:40.000Z"},
                     {"millis", 1, 0, "2023-11-14T22:13:20.000Z"},
                     {"secs", 1, 2, "2023-11-14T22:13:20.000Z"},
                     {"nomessages", 1, 0, "1970-01-01T00:00:05.000Z"},
                     {"undated", 2, 0, ""},
                 }));
}

TEST(CrushSessions, RowsNewestFirstAndTheFolderMustBeWalked) {
  FixtureHome h;
  // A NULL title, or one of blanks and a tab, is replaced by the session id, while blanks before
  // real text are kept. Zero and negative times become empty strings. The expected order new, old,
  // blank follows updated_at downwards.
  const fs::path app = project(
      h, "projects/app",
      "INSERT INTO sessions VALUES ('old', NULL, 1700000000, 1700000000), ('new', '  Lead blanks', 1700000000000, "
      "1700000999000), ('blank', ' \t ', 0, -3);" +
          message_row("new", "m1", "user", text_parts("a")) + message_row("new", "m2", "narrator", "[]"));
  auto sessions = load_sessions(h.context(), "crush://" + app.string());
  ASSERT_TRUE(sessions) << sessions.error();
  ASSERT_EQ(sessions->size(), 3u);
  const auto& first = (*sessions)[0];
  EXPECT_EQ(first.session_id, "crush://" + app.string() + "#new");
  EXPECT_EQ(first.file_path, first.session_id);
  EXPECT_EQ(first.actual_session_id, "new");
  EXPECT_EQ(first.project_name, "app");
  EXPECT_EQ(first.summary, "  Lead blanks");
  EXPECT_EQ(first.message_count, 2u);  // every stored row, shown or not
  EXPECT_EQ(first.first_message_time, "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(first.last_modified, "2023-11-14T22:29:59.000Z");
  EXPECT_EQ((*sessions)[1].first_message_time, "2023-11-14T22:13:20.000Z");
  EXPECT_EQ((*sessions)[1].summary, "old");
  EXPECT_EQ((*sessions)[2].summary, "blank");
  EXPECT_EQ((*sessions)[2].first_message_time, "");
  EXPECT_EQ((*sessions)[2].last_modified, "");
  EXPECT_EQ(load_sessions(h.context(), app.string()).value(), *sessions);

  // A database the walk never reaches, or one behind a link, is not opened.
  project(h, ".stash/x", "INSERT INTO sessions VALUES ('s', 't', 1, 1);");
  h.dir("projects/lnk/.crush");
  // The target is a readable database with a session in it, so the refusal must come from the link
  // and not from a failed read.
  h.link("projects/lnk/.crush/crush.db", h.at(".stash/x/.crush/crush.db"));
  for (const fs::path& folder : {h.at(".stash/x"), h.at("projects/lnk"), h.at("projects/none")}) {
    auto refused = load_sessions(h.context(), "crush://" + folder.string());
    EXPECT_EQ(refused.error(), "Crush DB not found for project: " + folder.string());
    EXPECT_EQ(load_messages(h.context(), folder.string() + "#s").error(),
              "Crush DB not found for project: " + folder.string());
  }
}

TEST(CrushMessages, RolesUuidsTimesAndDroppedRows) {
  FixtureHome h;
  const std::string tool_call =
      R"([{"type":"tool_call","data":{"id":"c1","name":"view","input":"{\"file_path\":\"a.txt\"}"}},{"type":"finish","data":{}}])";
  // The "#" in the folder name tests where the address is split. "User" is dropped because roles
  // are matched with their case. The rows e1 to e4 are dropped because they give no blocks: an
  // empty list, text that is not JSON, an object in place of a list, and a part type that is not
  // converted.
  const fs::path app = project(
      h, "projects/a#b",
      "INSERT INTO sessions VALUES ('s', 't', 1, 1);" + message_row("s", "u", "user", text_parts("hi"), "1700000000") +
          message_row("s", "a", "assistant", tool_call, "1700000001000") +
          message_row("s", "", "tool", text_parts("result one"), "1700000002") +
          message_row("s", "", "tool", text_parts("result two"), "1700000003") +
          message_row("s", "y", "system", text_parts("rules"), "1700000004") +
          message_row("s", "z", "User", text_parts("other case"), "1700000005") +
          message_row("s", "e1", "user", "[]", "1700000006") + message_row("s", "e2", "user", "nope", "1700000007") +
          message_row("s", "e3", "user", R"({"type":"text"})", "1700000008") +
          message_row("s", "e4", "user", R"([{"type":"image","data":{}}])", "1700000009") +
          message_row("s", "early", "user", text_parts("no time"), "NULL"));
  auto got = load_messages(h.context(), "crush://" + app.string() + "#s");
  ASSERT_TRUE(got) << got.error();
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  for (const auto& m : *got) {
    EXPECT_EQ(m.session_id, "s");
    EXPECT_EQ(m.role, m.type);
    EXPECT_EQ(m.provider, "crush");
    EXPECT_EQ(m.project_name, std::nullopt);
    rows.emplace_back(m.uuid, m.type, m.timestamp);
  }
  using Row = std::tuple<std::string, std::string, std::string>;
  // A tool row becomes a user message. An empty id is replaced by the session id, a dash and the
  // stored role, so both tool rows get "s-tool" and a uuid need not be unique. The row with a NULL
  // time sorts first.
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"early", "user", ""},
                      {"u", "user", "2023-11-14T22:13:20.000Z"},
                      {"s-tool", "user", "2023-11-14T22:13:22.000Z"},
                      {"s-tool", "user", "2023-11-14T22:13:23.000Z"},
                      {"y", "system", "2023-11-14T22:13:24.000Z"},
                      // The stored milliseconds sort after the seconds of its neighbours.
                      {"a", "assistant", "2023-11-14T22:13:21.000Z"},
                  }));
  EXPECT_EQ(*got->back().content,
            Json::parse(R"([{"id":"c1","input":{"file_path":"a.txt"},"name":"view","type":"tool_use"}])"));
  // Without the scheme alike; the folder is what stands before the last "#".
  EXPECT_EQ(load_messages(h.context(), app.string() + "#s")->size(), got->size());
  // With no session given, the last "#" is the one in the folder name: projects/a#b is taken as
  // folder projects/a and session b.
  EXPECT_EQ(load_messages(h.context(), "crush://" + app.string()).error(),
            "Crush DB not found for project: " + h.at("projects/a").string());
  EXPECT_EQ(load_messages(h.context(), "crush:///w/app").error(), "Invalid Crush session path: crush:///w/app");
}

TEST(CrushParts, BlocksOfEachPartType) {
  struct Case {
    const char* name;
    Json part;
    std::optional<Json> block;
  };
  // Fields are read below data, so a text beside type gives nothing. A string input is parsed when
  // the whole of it is JSON: "[1]" becomes a list, "{} x" stays text, and a missing input becomes
  // {}. is_error must be a boolean, so "yes" gives false. A finish part gives a block when its
  // reason is "error": message and details are joined by a line break, an empty or non-string one
  // is left out, and with neither there is no block.
  const Case cases[] = {
      {"text", Json::parse(R"({"type":"text","data":{"text":"hi"}})"), Json::parse(R"({"type":"text","text":"hi"})")},
      {"empty text", Json::parse(R"({"type":"text","data":{"text":""}})"), std::nullopt},
      {"no data", Json::parse(R"({"type":"text","text":"hi"})"), std::nullopt},
      {"reasoning", Json::parse(R"({"type":"reasoning","data":{"thinking":"hm"}})"),
       Json::parse(R"({"type":"thinking","thinking":"hm","signature":""})")},
      {"reasoning signed", Json::parse(R"({"type":"reasoning","data":{"thinking":"hm","signature":"s"}})"),
       Json::parse(R"({"type":"thinking","thinking":"hm","signature":"s"})")},
      {"call with JSON text", Json::parse(R"({"type":"tool_call","data":{"id":"c","name":"ls","input":"[1]"}})"),
       Json::parse(R"({"id":"c","input":[1],"name":"ls","type":"tool_use"})")},
      {"call with other text", Json::parse(R"({"type":"tool_call","data":{"input":"ls -l"}})"),
       Json::parse(R"({"id":"","input":"ls -l","name":"unknown","type":"tool_use"})")},
      {"call with text that only begins as JSON", Json::parse(R"({"type":"tool_call","data":{"input":"{} x"}})"),
       Json::parse(R"({"id":"","input":"{} x","name":"unknown","type":"tool_use"})")},
      {"call with an object", Json::parse(R"({"type":"tool_call","data":{"input":{"a":1}}})"),
       Json::parse(R"({"id":"","input":{"a":1},"name":"unknown","type":"tool_use"})")},
      {"call without input", Json::parse(R"({"type":"tool_call","data":{}})"),
       Json::parse(R"({"id":"","input":{},"name":"unknown","type":"tool_use"})")},
      {"result", Json::parse(R"({"type":"tool_result","data":{"tool_call_id":"c","content":"ok","is_error":true}})"),
       Json::parse(R"({"type":"tool_result","tool_use_id":"c","content":"ok","is_error":true})")},
      {"bare result", Json::parse(R"({"type":"tool_result","data":{"is_error":"yes"}})"),
       Json::parse(R"({"type":"tool_result","tool_use_id":"","content":"","is_error":false})")},
      {"unknown type", Json::parse(R"({"type":"finish","data":{}})"), std::nullopt},
      {"a turn that ended", Json::parse(R"({"type":"finish","data":{"reason":"end_turn","time":1700000000}})"),
       std::nullopt},
      {"a turn that failed",
       Json::parse(R"({"type":"finish","data":{"reason":"error","time":1700000000,"message":"API Error",
                       "details":"POST /v1/chat: 400 Bad Request"}})"),
       Json::parse(R"({"is_error":true,"text":"API Error\nPOST /v1/chat: 400 Bad Request","type":"text"})")},
      {"a failure without details", Json::parse(R"({"type":"finish","data":{"reason":"error","message":"API Error"}})"),
       Json::parse(R"({"is_error":true,"text":"API Error","type":"text"})")},
      {"a failure with details alone",
       Json::parse(R"({"type":"finish","data":{"reason":"error","message":"","details":"timed out"}})"),
       Json::parse(R"({"is_error":true,"text":"timed out","type":"text"})")},
      {"a failure without words", Json::parse(R"({"type":"finish","data":{"reason":"error","message":5}})"),
       std::nullopt},
      {"no type", Json::parse(R"({"data":{"text":"hi"}})"), std::nullopt},
  };
  for (const auto& c : cases) {
    Json blocks = convert_parts(Json::array({c.part}));
    if (c.block) {
      // Stops the test on a wrong count, since blocks[0] must not be read from an empty list.
      ASSERT_EQ(blocks.size(), 1u) << c.name;
      EXPECT_EQ(blocks[0], *c.block) << c.name;
    } else {
      EXPECT_TRUE(blocks.empty()) << c.name;
    }
  }
}

// Rows whose only part says the call failed stand in the session, and are found.
TEST(CrushMessages, ATurnThatFailedIsKept) {
  FixtureHome h;
  const std::string failed =
      R"([{"type":"finish","data":{"reason":"error","time":1700000002,"message":"API Error","details":"400 Bad Request"}}])";
  // a2 ended normally and has no other part, so it gives no message and two of the three rows
  // remain.
  const fs::path app = project(h, "projects/app",
                               "INSERT INTO sessions VALUES ('s', 't', 1, 1);" +
                                   message_row("s", "u", "user", text_parts("hi"), "1700000000") +
                                   message_row("s", "a1", "assistant", failed, "1700000001") +
                                   message_row("s", "a2", "assistant", R"([{"type":"finish","data":{"reason":"end_turn"}}])",
                                               "1700000002"));
  auto got = load_messages(h.context(), "crush://" + app.string() + "#s");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].uuid, "a1");
  EXPECT_EQ((*got)[1].content->at(0).at("text"), "API Error\n400 Bad Request");
  // The query differs in case from the stored words, which stand in the details of a finish part
  // and not in a text part.
  auto hits = search(h.context(), "bad request", 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].uuid, "a1");
}

TEST(CrushSearch, LimitDatabasesAndTheContentTest) {
  FixtureHome h;
  std::string rows = "INSERT INTO sessions VALUES ('s', 't', 1, 1);";
  // Projects a and b get the same ids, so the ten hits expected below also show that equal ids in
  // different databases are not merged.
  for (int i = 0; i < 5; ++i) rows += message_row("s", "a" + std::to_string(i), "user", text_parts("otter"));
  project(h, "projects/a", rows);
  project(h, "projects/b", rows);
  // "at 500 now" would match "50%" if the percent sign worked as an SQL LIKE wildcard. The member
  // row has "otter" only inside a key, which must not count as a hit.
  project(h, "projects/c",
          "INSERT INTO sessions VALUES ('s', 't', 1, 1);" + message_row("s", "pct", "user", text_parts("at 50% now")) +
              message_row("s", "num", "user", text_parts("at 500 now")) +
              message_row("s", "uml", "user", text_parts("Grüße")) +
              message_row("s", "quote", "user", text_parts("say \"hi\" twice")) +
              message_row("s", "member", "user", R"([{"type":"text","data":{"text":"x","otterish":1}}])"));
  // This text lacks the header of a SQLite file. Its path sorts between b and c, and hits from c
  // are still expected, so a database that fails must not end the search.
  h.write("projects/broken/.crush/crush.db", "not a database at all, but long enough to be read as one");

  auto three = search(h.context(), "otter", 3);
  ASSERT_EQ(three.size(), 3u);
  for (const auto& m : three) EXPECT_EQ(m.project_name, "a");
  EXPECT_EQ(search(h.context(), "otter", 50).size(), 10u);
  struct Case {
    std::string_view query;
    std::vector<std::string> want;
  };
  // SQLite's own LIKE and lower() fold ASCII letters alone by default, so finding "ü" by "Ü" takes
  // more than those. The quotes around hi must match text that is stored with backslashes. An
  // empty query finds nothing rather than everything.
  const Case cases[] = {
      {"50%", {"pct"}},
      {"Ü", {"uml"}},
      {"\"hi\"", {"quote"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& m : search(h.context(), c.query, 50)) got.push_back(m.uuid);
    EXPECT_EQ(got, c.want) << c.query;
  }
  EXPECT_TRUE(search(h.context(), "otter", 0).empty());
}

}  // namespace
}  // namespace lorevane::providers::crush
