/*
 * Holds the Goose provider to the answers it must give over SQLite stores written for the tests.
 * The first tests call the conversions alone: a content part to a block, a stored time to a text,
 * a row to a message. Others write rows as SQL into a fixture home and ask for projects, sessions,
 * messages and search hits through that home's context, which also carries the variables that
 * choose the database. The last tests compare reads that take many sessions in one pass with reads
 * that take one session at a time.
 */
#include "providers/goose/goose.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "stats/workers.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::goose {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using kit::fixtures::sql_text;
using records::QuorelMessage;

// Relative to the home. This place ranks after the two that environment variables name and before
// the one under .config, so a test that sets neither variable reads the database here.
constexpr const char* kHomeDb = ".local/share/goose/sessions/sessions.db";
// session() and message() insert their values by position, so they depend on the order of these
// columns. The text columns take NULL, which the tests use for names, folders and message ids that
// were not set.
constexpr std::string_view kSchema =
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT, description TEXT, working_dir TEXT, created_at TEXT, "
    "updated_at TEXT);"
    "CREATE TABLE messages (id INTEGER PRIMARY KEY, session_id TEXT, role TEXT, content_json TEXT, "
    "created_timestamp INTEGER, message_id TEXT);";
// The later schema (version 5): no message ids, and texts that may not be NULL.
constexpr std::string_view kSchemaVersion5 =
    "CREATE TABLE schema_version (version INTEGER PRIMARY KEY);INSERT INTO schema_version VALUES (5);"
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',"
    " session_type TEXT NOT NULL DEFAULT 'user', working_dir TEXT NOT NULL, created_at TIMESTAMP, updated_at TIMESTAMP,"
    " extension_data TEXT DEFAULT '{}', total_tokens INTEGER);"
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL, role TEXT NOT NULL,"
    " content_json TEXT NOT NULL, created_timestamp INTEGER NOT NULL, timestamp TIMESTAMP, tokens INTEGER,"
    " metadata_json TEXT);";


std::string text_content(std::string_view text) { return Json::array({{{"type", "text"}, {"text", text}}}).dump(); }

// The converted form of a text part. Its members are in alphabetical order, as in the other
// expected blocks, while text_content() stores type first; a part passed through unchanged would
// not compare equal.
Json text_block(std::string_view text) { return {{"text", text}, {"type", "text"}}; }

std::string uuids(const std::vector<QuorelMessage>& messages) {
  std::string out;
  for (const auto& m : messages) out += (out.empty() ? "" : " ") + m.uuid;
  return out;
}

TEST(GooseContent, PartsAndTheirBlocks) {
  struct Case {
    const char* name;
    const char* part;
    std::optional<Json> block;
  };
  // What a tool request becomes when no usable name can be read: it keeps its id, so a response
  // can still be matched to it, and takes the name "unknown" with an empty object as input.
  const Json unknown_call = {{"id", "c1"}, {"input", Json::object()}, {"name", "unknown"}, {"type", "tool_use"}};
  // Text parts need a text that is not empty, but thinking and tool parts give a block even when
  // fields are absent or of the wrong type. In the response with five content entries, only "one"
  // and "two" are strings under text, whatever their entry's type, so they alone are joined by a
  // line break. Only the exact status "error" sets is_error: "Error" does not.
  for (const auto& c : std::vector<Case>{
           {"text", R"({"type": "text", "text": "hello"})", text_block("hello")},
           {"empty text", R"({"type": "text", "text": ""})", std::nullopt},
           {"text missing", R"({"type": "text"})", std::nullopt},
           {"text a number", R"({"type": "text", "text": 5})", std::nullopt},
           {"thinking", R"({"type": "thinking", "thinking": "why", "signature": "sig"})",
            Json{{"signature", "sig"}, {"thinking", "why"}, {"type", "thinking"}}},
           {"bare thinking is kept", R"({"type": "thinking"})",
            Json{{"signature", ""}, {"thinking", ""}, {"type", "thinking"}}},
           {"redacted thinking", R"({"type": "redactedThinking", "data": "xyz"})",
            Json{{"data", "xyz"}, {"type", "redacted_thinking"}}},
           {"redacted thinking, data no string", R"({"type": "redactedThinking", "data": 3})",
            Json{{"data", ""}, {"type", "redacted_thinking"}}},
           {"tool request",
            R"({"type": "toolRequest", "id": "c1", "toolCall": {"status": "success", "value": {"name": "shell",
                "arguments": {"command": "ls"}}}})",
            Json{{"id", "c1"}, {"input", {{"command", "ls"}}}, {"name", "shell"}, {"type", "tool_use"}}},
           {"failed tool request", R"({"type": "toolRequest", "id": "c1", "toolCall": {"status": "error",
                "error": "bad call"}})",
            unknown_call},
           {"tool request without toolCall", R"({"type": "toolRequest", "id": "c1"})", unknown_call},
           {"tool request, name no string", R"({"type": "toolRequest", "id": "c1", "toolCall": {"value": {"name": 7}}})",
            unknown_call},
           {"string arguments", R"({"type": "toolRequest", "toolCall": {"value": {"name": "n", "arguments": "ls"}}})",
            Json{{"id", ""}, {"input", "ls"}, {"name", "n"}, {"type", "tool_use"}}},
           {"array arguments", R"({"type": "toolRequest", "toolCall": {"value": {"name": "n", "arguments": [1, "a"]}}})",
            Json{{"id", ""}, {"input", Json::array({1, "a"})}, {"name", "n"}, {"type", "tool_use"}}},
           {"tool response texts",
            R"({"type": "toolResponse", "id": "c1", "toolResult": {"status": "success", "value": {"content": [
                {"type": "text", "text": "one"}, {"type": "image", "data": "AAAA"}, {"type": "resource", "text": "two"},
                {"text": 3}, "plain"]}}})",
            Json{{"content", "one\ntwo"}, {"is_error", false}, {"tool_use_id", "c1"}, {"type", "tool_result"}}},
           {"tool response error wins over value",
            R"({"type": "toolResponse", "id": "c1", "toolResult": {"status": "error", "error": "no such file",
                "value": {"content": [{"type": "text", "text": "ignored"}]}}})",
            Json{{"content", "no such file"}, {"is_error", true}, {"tool_use_id", "c1"}, {"type", "tool_result"}}},
           {"tool response error without text", R"({"type": "toolResponse", "id": "c1", "toolResult": {"status": "error"}})",
            Json{{"content", ""}, {"is_error", true}, {"tool_use_id", "c1"}, {"type", "tool_result"}}},
           {"empty content array",
            R"({"type": "toolResponse", "id": "c1", "toolResult": {"status": "success", "value": {"content": []}}})",
            Json{{"content", ""}, {"is_error", false}, {"tool_use_id", "c1"}, {"type", "tool_result"}}},
           {"status other than error without value", R"({"type": "toolResponse", "id": "c1", "toolResult": {"status": "Error"}})",
            Json{{"content", ""}, {"is_error", false}, {"tool_use_id", "c1"}, {"type", "tool_result"}}},
           {"content no array", R"({"type": "toolResponse", "id": 4, "toolResult": {"value": {"content": "x"}}})",
            Json{{"content", ""}, {"is_error", false}, {"tool_use_id", ""}, {"type", "tool_result"}}},
           {"no toolResult", R"({"type": "toolResponse", "id": "c1"})",
            Json{{"content", ""}, {"is_error", false}, {"tool_use_id", "c1"}, {"type", "tool_result"}}},
           {"kind in another case", R"({"type": "Text", "text": "hello"})", std::nullopt},
           {"unsupported kind", R"({"type": "image", "data": "AAAA"})", std::nullopt},
           {"type no string", R"({"type": 1, "text": "hello"})", std::nullopt},
           {"no type", R"({"text": "hello"})", std::nullopt},
           {"a plain string", R"("text")", std::nullopt},
           {"a number", "5", std::nullopt},
       }) {
    const auto got = convert_content(Json::parse(c.part));
    // This has to end the test on a mismatch, since the comparison below reads c.block whenever
    // got holds a block.
    ASSERT_EQ(got.has_value(), c.block.has_value()) << c.name;
    // Ordered JSON: equality holds the members' order too.
    if (got) EXPECT_EQ(*got, *c.block) << c.name << ": " << got->dump();
  }
}

TEST(GooseTimes, StoredTextsAndMessageTimestamps) {
  // White space at the ends goes first, the no-break space included. If the rest has a space and
  // no T, its first space becomes T and a Z is added, with no check that it is a time: "a b c"
  // gives "aTb cZ". A text that already has its T, or has no space, stays as it is.
  for (const auto& [stored, want] : std::vector<std::pair<std::string, std::string>>{
           {"2025-01-15 10:30:00", "2025-01-15T10:30:00Z"},
           {"  2025-01-15 10:30:00 ", "2025-01-15T10:30:00Z"},
           {"2025-01-15T10:30:00.123+02:00", "2025-01-15T10:30:00.123+02:00"},
           {"2025-01-15T10:30:00 extra", "2025-01-15T10:30:00 extra"},
           {"a b c", "aTb cZ"},
           {" 20250115 ", "20250115"},
           {"\u00a0", ""},
           {"", ""},
       })
    EXPECT_EQ(normalize_time(stored), want) << stored;

  // Values above 1,000,000,000,000 are milliseconds, the others seconds: 1736937000123 gives
  // 10:30:00.123, while 1736937000 gives 10:30:00.000 on the same day. Zero and negative values
  // give an empty text, not a time around 1970.
  for (const auto& [t, want] : std::vector<std::pair<std::int64_t, std::string>>{
           {1736937000, "2025-01-15T10:30:00.000Z"},
           {1736937000123, "2025-01-15T10:30:00.123Z"},
           {1736937000000, "2025-01-15T10:30:00.000Z"},
           {1'000'000'000'000, "33658-09-27T01:46:40.000Z"},  // the bound counts as seconds
           {1'000'000'000'001, "2001-09-09T01:46:40.001Z"},
           {1, "1970-01-01T00:00:01.000Z"},
           {0, ""},
           {-5, ""},
       })
    EXPECT_EQ(message_time(t), want) << t;
}

TEST(GooseMessages, OneRow) {
  const std::string text = text_content("hi");
  struct Case {
    const char* name;
    std::string role, content;
    std::optional<std::string> message_id;
    std::string uuid;  // empty: no message
  };
  // The cases share session s1 and row 42. A message id that is not empty becomes the uuid; NULL
  // and the empty text fall back to session id and row id, giving s1-42. The roles user, assistant
  // and system pass, in this exact case, and a row whose content leaves no block gives no message.
  for (const auto& c : std::vector<Case>{
           {"user", "user", text, "m-1", "m-1"},
           {"assistant", "assistant", text, std::nullopt, "s1-42"},
           {"system, empty message id", "system", text, "", "s1-42"},
           {"tool role", "tool", text, "m-1", ""},
           {"capitalised role", "User", text, "m-1", ""},
           {"content no JSON", "user", "[{", "m-1", ""},
           {"content no array", "user", R"({"type": "text", "text": "hi"})", "m-1", ""},
           {"only unsupported parts", "user", R"([{"type": "image"}, {"type": "text", "text": ""}])", "m-1", ""},
       }) {
    auto m = message_from_row("s1", 42, c.role, c.content, 1736937000, c.message_id);
    ASSERT_EQ(m.has_value(), !c.uuid.empty()) << c.name;
    if (!m) continue;
    EXPECT_EQ(m->uuid, c.uuid) << c.name;
    EXPECT_EQ(m->session_id, "s1");
    EXPECT_EQ(m->type, c.role);
    EXPECT_EQ(m->role, c.role);
    EXPECT_EQ(m->timestamp, "2025-01-15T10:30:00.000Z");
    EXPECT_EQ(m->content, Json::array({text_block("hi")}));
    EXPECT_EQ(m->provider, "goose");
    EXPECT_EQ(m->model, std::nullopt);
    EXPECT_EQ(m->usage, std::nullopt);
  }
  // Blocks keep their order; parts that give none are dropped.
  auto mixed = message_from_row(
      "s1", 1, "assistant",
      R"([{"type": "text", "text": "a"}, {"type": "image"}, {"type": "thinking", "thinking": "b"}])", 0, std::nullopt);
  ASSERT_TRUE(mixed);
  // A time of 0 leaves the timestamp empty but does not drop the message.
  EXPECT_EQ(mixed->timestamp, "");
  EXPECT_EQ(mixed->content,
            Json::array({text_block("a"), Json{{"signature", ""}, {"thinking", "b"}, {"type", "thinking"}}}));
}

// A test joins the SQL that session() and message() return and hands it to make(), which puts the
// schema in front. The home has no database until then, which the first test relies on.
class GooseDb : public ::testing::Test {
 protected:
  // A database at the home candidate holding `rows` (SQL).
  void make(std::string_view rows, const char* at = kHomeDb) { home_.sqlite(at, std::string(kSchema) + std::string(rows)); }

  // id, working_dir and updated are quoted here. name, description and created go in as SQL, so a
  // caller writes 'named' with its quotes, NULL, or an expression such as ' ' || char(9). Without
  // a working_dir the column is NULL, which is not the same as an empty text.
  static std::string session(std::string_view id, std::optional<std::string_view> working_dir,
                             std::string_view updated = "2025-01-01 00:00:00", std::string_view name = "NULL",
                             std::string_view description = "NULL", std::string_view created = "NULL") {
    return "INSERT INTO sessions VALUES (" + sql_text(id) + ", " + std::string(name) + ", " + std::string(description) +
           ", " + (working_dir ? sql_text(*working_dir) : "NULL") + ", " + std::string(created) + ", " +
           sql_text(updated) + ");";
  }
  // created and message_id go in as SQL, so a test can store NULL, the real 1.5 or a quoted id
  // such as 'm-7'. The default time is 2025-01-15T10:30:00Z in seconds.
  static std::string message(std::int64_t id, std::string_view session_id, std::string_view role,
                             std::string_view content, std::string_view created = "1736937000",
                             std::string_view message_id = "NULL") {
    return "INSERT INTO messages VALUES (" + std::to_string(id) + ", " + sql_text(session_id) + ", " + sql_text(role) +
           ", " + sql_text(content) + ", " + std::string(created) + ", " + std::string(message_id) + ");";
  }

  // Gives id, project name and summary in list order. The summary is read without a check, so each
  // row must have one; the provider falls back to the session id for that. A failed load has
  // already failed the test and gives an empty list.
  std::vector<std::string> session_rows(std::string_view project) {
    auto rows = load_sessions(home_.context(), project);
    EXPECT_TRUE(rows) << rows.error();
    std::vector<std::string> out;
    if (rows)
      for (const auto& s : *rows) out.push_back(s.actual_session_id + "|" + s.project_name + "|" + *s.summary);
    return out;
  }
  std::string found(std::string_view query, std::uint64_t limit = 50) {
    auto hits = search(home_.context(), query, limit);
    EXPECT_TRUE(hits) << hits.error();
    return hits ? uuids(*hits) : "";
  }

  FixtureHome home_;
};

TEST_F(GooseDb, TheDatabaseIsTheFirstCandidateThatIsAFile) {
  const fs::path roaming = home_.at(".config/Block/goose/data/sessions/sessions.db");
  const fs::path home_db = home_.at(kHomeDb);
  EXPECT_EQ(get_base_path(home_.context()), std::nullopt);
  EXPECT_EQ(detect(home_.context()), std::nullopt);
  for (auto& failed : {scan_projects(home_.context()).error(), load_sessions(home_.context(), "goose://x").error(),
                       search(home_.context(), "x", 5).error()})
    EXPECT_EQ(failed, "Goose sessions DB not found");
  EXPECT_EQ(load_messages(home_.context(), "goose://x").error(), "Goose sessions DB not found");
  // The checks that need no database open none.
  EXPECT_TRUE(search(home_.context(), "", 5)->empty());
  EXPECT_TRUE(search(home_.context(), "x", 0)->empty());

  make("", ".config/Block/goose/data/sessions/sessions.db");
  // A variable that names a folder without the database does not stop the search.
  home_.dir("root");
  home_.set_env("GOOSE_PATH_ROOT", home_.at("root").string());
  EXPECT_EQ(get_base_path(home_.context()), roaming);
  auto info = detect(home_.context());
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (ProviderInfo{"goose", "Goose", home_.at(".config/Block/goose/data/sessions").string(), true}));

  home_.dir(".local/share/goose/sessions/sessions.db");  // a folder does not count
  EXPECT_EQ(get_base_path(home_.context()), roaming);
  // The empty folder has to go before make() can put a database file at the same path.
  fs::remove(home_db);
  make("");
  EXPECT_EQ(get_base_path(home_.context()), home_db);
  home_.sqlite("data/goose/sessions/sessions.db", kSchema);
  // Spaces and tabs around the value are dropped. The database under this folder now outranks the
  // one in the home, and GOOSE_PATH_ROOT, set next, outranks both.
  home_.set_env("XDG_DATA_HOME", "  " + home_.at("data").string() + "\t");
  EXPECT_EQ(get_base_path(home_.context()), home_.at("data/goose/sessions/sessions.db"));
  home_.sqlite("root/data/sessions/sessions.db", kSchema);
  home_.set_env("GOOSE_PATH_ROOT", " " + home_.at("root").string() + " ");
  EXPECT_EQ(get_base_path(home_.context()), home_.at("root/data/sessions/sessions.db"));
  // A blank variable counts as not set, so the choice steps back, first to the XDG_DATA_HOME
  // database and then to the one in the home.
  home_.set_env("GOOSE_PATH_ROOT", "   ");
  EXPECT_EQ(get_base_path(home_.context()), home_.at("data/goose/sessions/sessions.db"));
  home_.set_env("XDG_DATA_HOME", " ");
  EXPECT_EQ(get_base_path(home_.context()), home_db);
}

TEST_F(GooseDb, FailuresOfTheStore) {
  // A candidate only has to be a file, so this one is chosen. The failure comes when SQLite reads
  // it, and the provider puts its own words in front.
  home_.write(kHomeDb, "not a database, only text that is long enough to hold a header");
  auto opened = scan_projects(home_.context());
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("Failed to open Goose DB: ")) << opened.error();
  fs::remove(home_.at(kHomeDb));
  // The store opens, but the tables lack columns that the reads name. The texts below carry the
  // column as the query writes it, with its s. alias where it has one, so rewording a statement
  // can change them.
  home_.sqlite(kHomeDb, "CREATE TABLE sessions (id TEXT); CREATE TABLE messages (id INTEGER, session_id TEXT);");
  // A statement that does not compile fails with the database's text alone.
  EXPECT_EQ(scan_projects(home_.context()).error(), "no such column: s.working_dir");
  EXPECT_EQ(load_sessions(home_.context(), "x").error(), "no such column: s.name");
  EXPECT_EQ(load_messages(home_.context(), "x").error(), "no such column: role");
  EXPECT_EQ(search(home_.context(), "x", 5).error(), "no such column: s.working_dir");
}

TEST_F(GooseDb, ProjectsByWorkingFolder) {
  // The folders NULL, empty and "unknown" make one project: n1, n2 and n3 give 3 sessions, with
  // the one message of n2. Message 5 belongs to no stored session and must count nowhere.
  make(session("a1", "/w/app", "2025-01-02 00:00:00") + session("a2", "/w/app", "2025-01-03T00:00:00Z") +
       session("n1", std::nullopt, "2024-12-01 00:00:00") + session("n2", "", "2024-11-01 00:00:00") +
       session("n3", "unknown", "2024-10-01 00:00:00") + session("r1", "/", "2024-09-01 00:00:00") +
       session("w1", "C:\\Users\\me\\repo\\", "2024-08-01 00:00:00") +
       message(1, "a1", "user", text_content("x")) + message(2, "a1", "user", text_content("y")) +
       message(3, "a2", "user", text_content("z")) + message(4, "n2", "user", text_content("z")) +
       message(5, "gone", "user", text_content("z")) +
       // A session whose id is no text (a blob keeps its storage class) still
       // counts in the scan, which reads no ids; the session list leaves it out.
       "INSERT INTO sessions VALUES (X'37', NULL, NULL, '/w/app', NULL, NULL);");
  auto projects = scan_projects(home_.context());
  ASSERT_TRUE(projects) << projects.error();
  std::vector<std::string> got;
  for (const auto& p : *projects) {
    EXPECT_EQ(p.provider, "goose");
    EXPECT_EQ(p.storage_type, "sqlite");
    got.push_back(p.name + "|" + p.path + "|" + p.actual_path + "|" + std::to_string(p.session_count) + "|" +
                  std::to_string(p.message_count) + "|" + p.last_modified);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "app|goose:///w/app|/w/app|3|3|2025-01-03T00:00:00Z",
                     "unknown|goose://unknown|unknown|3|1|2024-12-01T00:00:00Z",
                     "/|goose:///|/|1|0|2024-09-01T00:00:00Z",
                     "repo|goose://C:\\Users\\me\\repo\\|C:\\Users\\me\\repo\\|1|0|2024-08-01T00:00:00Z",
                 }));
  EXPECT_EQ(session_rows("goose://unknown"),
            (std::vector<std::string>{"n1|unknown|n1", "n2|unknown|n2", "n3|unknown|n3"}));
  // A key without a last component names the project, not its sessions.
  EXPECT_EQ(session_rows("goose:///"), (std::vector<std::string>{"r1||r1"}));
  // The scheme may be left off; its case is exact.
  EXPECT_EQ(session_rows("/w/app"), session_rows("goose:///w/app"));
  // Newest update first: a2 is from January 3, a1 from January 2. The scan counted three sessions
  // here, the third being the one with a blob as its id.
  EXPECT_EQ(session_rows("/w/app"), (std::vector<std::string>{"a2|app|a2", "a1|app|a1"}));
  // With the scheme in capitals the whole text is taken as the folder, and no session has that
  // one. A bare scheme leaves an empty key, which does not find sessions without a folder: those
  // are listed under "unknown".
  EXPECT_TRUE(session_rows("GOOSE:///w/app").empty());
  EXPECT_TRUE(session_rows("goose://").empty());
}

TEST_F(GooseDb, SessionRows) {
  make(session("s1", "/w/app", "2025-01-02 10:00:00 ", "'  name  '", "' desc  '", "' 2025-01-01 09:00:00'") +
       session("s2", "/w/app", "2025-01-01 00:00:00", "'named'", "''") +
       session("s3", "/w/app", "2024-12-31 00:00:00", "'   '", "''") +
       session("s4", "/w/app", "2024-12-30 00:00:00", "NULL", "' ' || char(9)") +
       session("s5", "/w/app", "2024-12-29 00:00:00", "'named too'", "NULL") +
       message(1, "s1", "user", text_content("x")) + message(2, "s1", "tool", text_content("x")) +
       // Rows whose columns do not read are left out, the others kept.
       "INSERT INTO sessions VALUES (X'39', 'n', 'd', '/w/app', NULL, NULL);"
       "INSERT INTO sessions VALUES ('s6', 'n', 'd', '/w/app', NULL, X'3230');");
  auto rows = load_sessions(home_.context(), "goose:///w/app");
  ASSERT_TRUE(rows) << rows.error();
  // Seven sessions are stored. The two left out have a blob, one as its id and the other as its
  // update time.
  ASSERT_EQ(rows->size(), 5u);
  const auto& s1 = (*rows)[0];
  // Both carry the scheme, and load_messages takes them as they are; actual_session_id is the bare
  // id.
  EXPECT_EQ(s1.session_id, "goose://s1");
  EXPECT_EQ(s1.file_path, "goose://s1");
  EXPECT_EQ(s1.actual_session_id, "s1");
  EXPECT_EQ(s1.project_name, "app");
  // The count is of stored rows, so the tool row counts, although load_messages gives no message
  // for that role.
  EXPECT_EQ(s1.message_count, 2u);
  EXPECT_EQ(s1.first_message_time, "2025-01-01T09:00:00Z");
  EXPECT_EQ(s1.last_message_time, "2025-01-02T10:00:00Z");
  EXPECT_EQ(s1.last_modified, s1.last_message_time);
  EXPECT_EQ(s1.summary, " desc  ");  // chosen trimmed, kept untrimmed
  EXPECT_FALSE(s1.has_tool_use || s1.has_errors || s1.is_renamed);
  EXPECT_EQ(s1.provider, "goose");
  EXPECT_EQ(s1.storage_type, "sqlite");
  EXPECT_EQ(s1.entrypoint, std::nullopt);
  std::vector<std::string> summaries;
  for (const auto& s : *rows) summaries.push_back(*s.summary);
  // A description that is not blank wins, then the name, then the id. s1 has both and takes the
  // description; s2 has an empty one and takes "named"; s3 and s4 have only blanks or NULL, so the
  // id stands in.
  EXPECT_EQ(summaries, (std::vector<std::string>{" desc  ", "named", "s3", "s4", "named too"}));
  EXPECT_EQ((*rows)[1].first_message_time, "");
}

TEST_F(GooseDb, MessagesOfASession) {
  // Row 42 is inserted first and has its time in milliseconds, while row 7 has seconds. Rows 8 and
  // 9 give no message because of the tool role and the empty array; rows 10 and 11 are dropped
  // because NULL and 1.5 do not read as an integer time.
  make(session("s1", "/w/app") + session("s2", "/w/app") +
       message(42, "s1", "assistant", text_content("second"), "1736937001000") +
       message(7, "s1", "user", text_content("first"), "1736937000", "'m-7'") +
       message(8, "s1", "tool", text_content("a tool row")) + message(9, "s1", "user", "[]") +
       message(10, "s1", "user", text_content("no time"), "NULL") +
       message(11, "s1", "user", text_content("a real time"), "1.5") + message(12, "s2", "user", text_content("other")) +
       message(13, "s1", "system", R"([{"type":"toolRequest","id":"c","toolCall":{"value":{"name":"shell"}}}])", "0",
               "''"));
  auto got = load_messages(home_.context(), "goose://s1");
  ASSERT_TRUE(got) << got.error();
  // Row ids set the order, not times or the order of insertion: row 13 has time 0 and still stands
  // between 7 and 42. Its empty message id falls back to s1-13.
  EXPECT_EQ(uuids(*got), "m-7 s1-13 s1-42");
  EXPECT_EQ((*got)[0].timestamp, "2025-01-15T10:30:00.000Z");
  EXPECT_EQ((*got)[1].timestamp, "");
  EXPECT_EQ((*got)[2].timestamp, "2025-01-15T10:30:01.000Z");
  EXPECT_EQ((*got)[2].content, Json::array({text_block("second")}));
  for (const auto& m : *got) EXPECT_EQ(m.session_id, "s1");
  EXPECT_EQ(uuids(*load_messages(home_.context(), "s1")), uuids(*got));
  // An id that no session has gives an empty list and no error, unlike a store that is not found.
  auto unknown = load_messages(home_.context(), "goose://nope");
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_TRUE(unknown->empty());
}

// Later stores keep no message id of their own (schema version 5); the row
// id names their messages, in the list and in the search alike.
TEST(GooseSchemas, MessagesAndSearchOfEachSchema) {
  // The insert leaves out description, which the schema fills with an empty text, so the summary
  // has to come from name.
  const std::string version5 =
      std::string(kSchemaVersion5) +
      "INSERT INTO sessions (id, name, working_dir, created_at, updated_at) VALUES"
      " ('20250115_1', 'Fix the build', '/w/app', '2025-01-15 10:30:00', '2025-01-15 10:31:00');"
      "INSERT INTO messages (id, session_id, role, content_json, created_timestamp, timestamp, tokens, metadata_json)"
      " VALUES (1, '20250115_1', 'user', '[{\"type\":\"text\",\"text\":\"Please fix the build\"}]', 1736937000,"
      " '2025-01-15 10:30:00', NULL, '{\"userVisible\":true}'),"
      " (2, '20250115_1', 'assistant', '[{\"type\":\"text\",\"text\":\"Fixed.\"}]', 1736937060,"
      " '2025-01-15 10:31:00', 12, '{}');";
  // The same conversation, with its title in description and NULL as the name. Only the first
  // message has an id of its own, so one store covers both ways a uuid is made.
  const std::string kWithIds =
      std::string(kSchema) +
      "INSERT INTO sessions VALUES ('20250115_1', NULL, 'Fix the build', '/w/app', NULL, '2025-01-15 10:31:00');"
      "INSERT INTO messages VALUES (1, '20250115_1', 'user', '[{\"type\":\"text\",\"text\":\"Please fix the build\"}]',"
      " 1736937000, 'm-1'), (2, '20250115_1', 'assistant', '[{\"type\":\"text\",\"text\":\"Fixed.\"}]', 1736937060, NULL);";
  struct Case {
    const char* name;
    std::string schema;
    std::string messages, fix_hits;
  };
  for (const auto& c : std::vector<Case>{
           {"version 5, no message ids", version5, "20250115_1-1 20250115_1-2", "20250115_1-1 20250115_1-2"},
           {"with message ids", kWithIds, "m-1 20250115_1-2", "m-1 20250115_1-2"},
       }) {
    FixtureHome home;
    home.sqlite(kHomeDb, c.schema);
    auto messages = load_messages(home.context(), "goose://20250115_1");
    ASSERT_TRUE(messages) << c.name << ": " << messages.error();
    EXPECT_EQ(uuids(*messages), c.messages) << c.name;
    // The search ignores case and matches inside words, so "Fixed." is a hit as well as "Please
    // fix the build".
    auto hits = search(home.context(), "fix", 10);
    ASSERT_TRUE(hits) << c.name << ": " << hits.error();
    EXPECT_EQ(uuids(*hits), c.fix_hits) << c.name;
    auto projects = scan_projects(home.context());
    ASSERT_TRUE(projects) << c.name << ": " << projects.error();
    ASSERT_EQ(projects->size(), 1u) << c.name;
    EXPECT_EQ((*projects)[0].message_count, 2u) << c.name;
    auto sessions = load_sessions(home.context(), "goose:///w/app");
    ASSERT_TRUE(sessions) << c.name << ": " << sessions.error();
    ASSERT_EQ(sessions->size(), 1u) << c.name;
    EXPECT_EQ(sessions->front().summary, "Fix the build") << c.name;
  }
}

TEST_F(GooseDb, SearchQueriesAndWhatTheyFind) {
  // Several rows are there to catch false hits: row 6 would match 50% and row 8 would match a_b if
  // those signs worked as LIKE wildcards, row 44 has a word in an image part, and row 45 has the
  // tool role. s2 has no folder and s3 has the root, for the project names of the hits.
  make(session("s1", "/w/app") + session("s2", std::nullopt) + session("s3", "/") +
       message(1, "s1", "user", text_content("Please fix the build")) +
       message(2, "s1", "assistant", text_content(R"(the word "quoted" here)")) +
       message(3, "s1", "assistant", text_content(R"(a back\slash)")) +
       message(4, "s1", "user", text_content("Über die Brücke: öl")) +
       message(5, "s1", "user", text_content("half is 50% of it")) + message(6, "s1", "user", text_content("500 of it")) +
       message(7, "s1", "user", text_content("a_b here")) + message(8, "s1", "user", text_content("axb here")) +
       message(42, "s2", "assistant",
               R"([{"type":"toolRequest","id":"c","toolCall":{"value":{"name":"shell","arguments":{"command":"make"}}}}])") +
       message(43, "s3", "user",
               R"([{"type":"toolResponse","id":"c","toolResult":{"value":{"content":[{"type":"text","text":"fixed"}]}}}])",
               "1736937000", "'m-43'") +
       message(44, "s1", "user", R"([{"type":"image","data":"owlpicture"}, {"type":"text","text":"see"}])") +
       message(45, "s1", "tool", text_content("fix in a tool row")));
  struct Case {
    std::string_view query;
    std::string want;
  };
  // The stored JSON writes a quote as \" and doubles a backslash, so such queries do not occur in
  // the column as typed. SQLite's own LIKE folds case for ASCII letters alone, so ÖL would not
  // find öl. The query "tool" finds the kinds tool_use and tool_result. The last query keeps its
  // line break, so "build" at the end of row 1 is no hit.
  for (const auto& c : std::vector<Case>{
           {"Fix", "s1-1 m-43"},
           // Characters that LIKE cannot be trusted with leave the choice to
           // the content test: JSON escapes, and letters outside ASCII.
           {"\"quoted\"", "s1-2"},
           {"back\\slash", "s1-3"},
           {"ÖL", "s1-4"},
           {"über", "s1-4"},
           // "%" and "_" are the query's own characters.
           {"50%", "s1-5"},
           {"a_b", "s1-7"},
           {"make", "s2-42"},
           {"tool", "s2-42 m-43"},
           // Only converted blocks are searched; a tool row gives none.
           {"owlpicture", ""},
           {"tool row", ""},
           {"build\n", ""},
       })
    EXPECT_EQ(found(c.query), c.want) << c.query;
  // The words of the blocks' kinds are content too.
  EXPECT_EQ(found("text", 50), "s1-1 s1-2 s1-3 s1-4 s1-5 s1-6 s1-7 s1-8 s1-44");

  auto hits = search(home_.context(), "fix", 50);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[0].project_name, "app");
  EXPECT_EQ((*hits)[1].project_name, "/");  // a folder without a last component names itself
  auto no_folder = search(home_.context(), "make", 50);
  ASSERT_EQ(no_folder->size(), 1u);
  EXPECT_EQ((*no_folder)[0].uuid, "s2-42");
  EXPECT_EQ((*no_folder)[0].session_id, "s2");
  // A hit in a session without a folder has an empty project name, where the scan says "unknown".
  EXPECT_EQ((*no_folder)[0].project_name, "");
  // Nine rows match this query; the limit keeps the one with the lowest row id.
  EXPECT_EQ(found("text", 1), "s1-1");
}


// A seeded store of many sessions for the reads that take all of them in one
// pass: sessions over folders (one that is no UTF-8, whose project the scan
// leaves out, and sessions whose row does not read), some without messages;
// rows of all sessions mixed and inserted out of id order, with roles,
// contents and times that give no message, rows of no session, and tool
// requests and responses for the statistics to count.
std::string seeded_store(bool version5) {
  // Fixed seeds, one for each schema, so that a failure comes back on the next run.
  kit::fixtures::Dice dice(version5 ? 5 : 4);
  // NULL where the later schema takes none: its columns must hold a text.
  const auto nullable = [&](std::string_view value) { return version5 ? std::string("''") : std::string(value); };
  std::string sql(version5 ? kSchemaVersion5 : kSchema);
  // These are SQL literals, quotes included. 'unknown', '' and NULL fall into one project, while
  // /w/lib and /w/lib/ stay two, which with /w/app makes the four projects the test expects.
  const char* const folders[] = {"'/w/app'", "'/w/lib'", "'/w/lib/'", "'unknown'", "''", "NULL", "CAST(X'2F77FF' AS TEXT)"};
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    // The ids run S97, s96, s95, S94 and so on down to S58, so their order as texts is not the
    // order of insertion.
    std::string id = (i % 3 ? "s" : "S") + std::to_string(97 - i);
    const std::string folder = folders[dice.below(7)];
    const std::string name = i == 7 ? "X'00'" : i % 4 ? sql_text("session " + std::to_string(i)) : nullable("NULL");
    // The update times contain 10 + i, which differs for each session, so sorting by updated_at
    // has no ties and the lists can be compared row by row. The columns are named because the two
    // schemas do not have the same ones.
    sql += "INSERT INTO sessions (id, name, description, working_dir, created_at, updated_at) VALUES (" + sql_text(id) +
           ", " + name + ", " + (i % 5 ? nullable("NULL") : sql_text("described")) + ", " +
           (folder == "NULL" ? nullable("NULL") : folder) + ", '2025-01-01 00:00:00', '2025-02-" +
           std::to_string(10 + i % 19) + " " + std::to_string(10 + i) + ":00:00');";
    if (i % 9 != 4) ids.push_back(std::move(id));  // every ninth session has no message
  }
  ids.push_back("gone");
  const char* const roles[] = {"user", "assistant", "assistant", "system", "tool"};
  std::vector<int> order(600);
  for (int i = 0; i < 600; ++i) order[i] = i + 1;
  // Shuffles the row ids 1 to 600: from the end down, each place swaps with one at or before it.
  // The bound is i + 1 so that a number may also stay where it is.
  for (int i = 599; i > 0; --i) std::swap(order[i], order[dice.below(i + 1)]);
  for (int row : order) {
    const std::string& session = ids[dice.below(ids.size())];
    std::string content;
    switch (dice.below(8)) {
      case 0:
        // The rows share seven call ids, c0 to c6: rows 8 and 15 both use c1. Requests and
        // responses can therefore meet on one id, within a session and across sessions.
        content = R"([{"type":"toolRequest","id":"c)" + std::to_string(row % 7) +
                  R"(","toolCall":{"value":{"name":"developer__shell","arguments":{"command":"make"}}}}])";
        break;
      case 1:
        content = R"([{"type":"toolResponse","id":"c)" + std::to_string(row % 7) +
                  R"(","toolResult":{"status":")" + (dice.chance(30) ? "error" : "success") +
                  R"(","value":{"content":[{"type":"text","text":"ok"}]}}}])";
        break;
      case 2: content = dice.chance(50) ? "[{" : R"({"type":"text","text":"not an array"})"; break;
      case 3: content = R"([{"type":"thinking","thinking":"why"},{"type":"text","text":"because"}])"; break;
      default: content = text_content("turn " + std::to_string(row));
    }
    // Seconds, milliseconds, none, and a time that is no integer (the row does not read).
    const std::int64_t t = 1736937000 + row * 37;
    // t and t * 1000 give the same moment, since values above 1,000,000,000,000 count as
    // milliseconds. The quoted 1.5 becomes a real in the INTEGER column, because SQLite converts
    // numeric text there, and so it does not read as an integer.
    const std::string created = dice.chance(5) ? "'1.5'" : dice.chance(10) ? "0" : std::to_string(dice.chance(50) ? t : t * 1000);
    // Version 5 has no message_id column, so neither its name nor a value is written. In the other
    // schema NULL and the empty text send the uuid back to session and row id.
    sql += "INSERT INTO messages (id, session_id, role, content_json, created_timestamp" +
           std::string(version5 ? "" : ", message_id") + ") VALUES (" + std::to_string(row) + ", " + sql_text(session) +
           ", '" + roles[dice.below(5)] + "', " + sql_text(content) + ", " + created +
           (version5 ? "" : dice.chance(40) ? ", NULL" : dice.chance(20) ? ", ''" : ", 'm-" + std::to_string(row) + "'") +
           ");";
  }
  return sql;
}

// One line for each partial, so that lists of them compare as texts. Tools are sorted by name, so
// the line does not depend on the order tool_counts hands them out, and read as
// name:uses/successes. The heat map adds only its number of cells.
std::string figures(const stats::cache::GlobalStatsPartial& p) {
  std::string tools;
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> sorted;
  for (const auto& [name, count] : p.tool_counts) sorted[name] = {count.uses, count.successes};
  for (const auto& [name, count] : sorted) tools += name + ":" + std::to_string(count.first) + "/" + std::to_string(count.second) + " ";
  std::string days;
  for (const auto& [date, day] : p.daily) days += date + ":" + std::to_string(day.message_count) + " ";
  return p.project_label + " | " + std::to_string(p.message_count) + " messages | " +
         std::to_string(p.active_minutes) + " min | " + std::to_string(p.heatmap.size()) + " cells | " +
         (p.first_time ? utils::format_rfc3339(p.first_time->seconds, p.first_time->nanos) : "-") + " .. " +
         (p.last_time ? utils::format_rfc3339(p.last_time->seconds, p.last_time->nanos) : "-") + " | " + tools + "| " + days +
         std::to_string(p.provider);
}

// The lists count a session's messages, and the statistics read the
// messages of many sessions, in one pass over the table; every answer is
// the one that asking for each session alone gives.
TEST(GooseOnePass, AnswersAsEachSessionsOwnReads) {
  for (const bool version5 : {false, true}) {
    SCOPED_TRACE(version5 ? "version 5" : "with message ids");
    FixtureHome home;
    const fs::path db_path = home.sqlite(kHomeDb, seeded_store(version5));
    const auto ctx = home.context();
    auto projects = scan_projects(ctx);
    ASSERT_TRUE(projects) << projects.error();
    ASSERT_EQ(projects->size(), 4u);  // app, lib, lib/ and unknown; the folder that is no UTF-8 is left out

    // Each session's count, as one query per session counts it.
    auto db = kit::SqliteDb::open_read_only(db_path);
    ASSERT_TRUE(db) << db.error();
    std::size_t listed = 0, counted = 0;
    for (const auto& project : *projects) {
      SCOPED_TRACE(project.path);
      // The query below groups an empty or NULL folder under "unknown", as the scan does. It tests
      // typeof(s.name), which is 'null' for a NULL name and keeps that session; comparing the name
      // itself would give NULL and lose it.
      std::vector<std::string> want;
      // (A session whose name is a blob is no row of the list.)
      ASSERT_TRUE(db->query("SELECT s.id, (SELECT COUNT(*) FROM messages m WHERE m.session_id = s.id) FROM sessions s "
                            "WHERE COALESCE(NULLIF(s.working_dir, ''), 'unknown') = ?1 AND typeof(s.name) <> 'blob' "
                            "ORDER BY s.updated_at DESC",
                            {project.actual_path}, [&](const kit::SqlRow& row) {
                              want.push_back(*row.utf8_text(0) + " " + std::to_string(*row.integer(1)));
                              return true;
                            }));
      auto rows = load_sessions(ctx, project.path);
      ASSERT_TRUE(rows) << rows.error();
      std::vector<std::string> got;
      for (const auto& s : *rows) got.push_back(s.actual_session_id + " " + std::to_string(s.message_count));
      EXPECT_EQ(got, want);
      listed += rows->size();

      // One call gives the sessions together with their messages. They are compared as JSON with
      // the list and with a load of each session, so order and each field that to_json writes
      // count.
      auto once = project_sessions(ctx, project.path);
      ASSERT_TRUE(once) << once.error();
      ASSERT_EQ(once->size(), rows->size());
      for (std::size_t i = 0; i < rows->size(); ++i) {
        EXPECT_EQ(records::to_json(once->at(i).session), records::to_json(rows->at(i))) << i;
        auto messages = load_messages(ctx, rows->at(i).file_path);
        ASSERT_TRUE(messages) << messages.error();
        EXPECT_EQ(records::to_json(once->at(i).messages), records::to_json(*messages)) << rows->at(i).file_path;
        counted += messages->size();
      }
    }
    // Lower bounds, so that a store in which hardly anything is listed cannot pass by comparing
    // empty lists.
    EXPECT_GE(listed, 25u);
    EXPECT_GE(counted, 200u);

    for (const auto mode : {stats::StatsMode::billing_total, stats::StatsMode::conversation_only}) {
      const stats::ProviderGlobalRequest request{.provider = kId, .mode = mode, .window = {}, .number = 19};
      // One line for each session that gives a partial, projects in scan order and sessions in
      // list order; the global pass has to keep that order too.
      std::vector<std::string> want;
      for (const auto& project : *projects) {
        // Held in a variable because the loop runs over the list inside it, which has to live
        // until the loop ends.
        const auto rows = load_sessions(ctx, project.path);
        for (const auto& row : rows.value())
          if (auto p = stats::provider_session_partial(request.number, project.name + " [goose]",
                                                       load_messages(ctx, row.file_path).value(), mode, false, {}))
            want.push_back(figures(*p));
      }
      std::vector<std::string> got;
      for (const auto& p : global_partials(ctx, request)) got.push_back(figures(p));
      EXPECT_EQ(got, want);
      EXPECT_GE(got.size(), 20u);
    }
  }
}

TEST(GooseOnePass, StoresTheReadsCannotTake) {
  FixtureHome home;
  // Without a store the read of one project reports an error, while the global pass simply returns
  // an empty list.
  EXPECT_EQ(project_sessions(home.context(), "goose:///w/app").error(), "Goose sessions DB not found");
  EXPECT_TRUE(global_partials(home.context(), {.provider = kId}).empty());
  // No message table: a project without sessions still lists none, one
  // with sessions fails as its list does, and the global pass adds nothing.
  home.sqlite(kHomeDb, "CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT, description TEXT, working_dir TEXT, "
                       "created_at TEXT, updated_at TEXT);"
                       "INSERT INTO sessions VALUES ('s1', NULL, NULL, '/w/app', NULL, '2025-01-01 00:00:00');");
  // The wanted text is taken from the session list and not written out, so both reads must fail
  // alike on the absent table.
  EXPECT_EQ(project_sessions(home.context(), "goose:///w/app").error(), load_sessions(home.context(), "goose:///w/app").error());
  EXPECT_TRUE(global_partials(home.context(), {.provider = kId}).empty());
}

}  // namespace
}  // namespace lorevane::providers::goose
