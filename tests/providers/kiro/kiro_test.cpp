/*
 * Runs the Kiro CLI reader against small SQLite stores and checks what comes back, error texts
 * included. A test lists its rows, `write_store` turns them into SQL and creates the database
 * under a temporary home, and the reader finds it through `context()`. The store must be written
 * before the call that reads it, as a fixture home starts without one. Listings are compared as
 * ordered lists, so a changed order fails like a missing item. Row parsing is also tested alone
 * through `session_from_row`.
 */
#include "providers/kiro/kiro.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/q_documents.hpp"
#include "providers/kit/sqlite.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::kiro {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using kit::fixtures::prompt_entry;
using kit::fixtures::sql_text;
using kit::fixtures::uuids;
constexpr auto doc = kit::fixtures::q_document;

// Relative to the home. The fixture sets XDG_DATA_HOME to the home's own `.local/share`, so lookup
// by variable and by home must reach the same file.
constexpr std::string_view kDb = ".local/share/kiro-cli/data.sqlite3";
// The INSERT statements of `write_store` name no columns, so they depend on this column order.
constexpr std::string_view kSchema =
    "CREATE TABLE conversations_v2 (key TEXT, conversation_id TEXT, value TEXT, created_at INTEGER, "
    "updated_at INTEGER);\n";

// One row; `value`, `created` and `updated` are SQL as written ("NULL", "-1").
struct Row {
  std::string key;
  std::string id;
  std::string value;  // the stored text; see `raw`
  // Times are milliseconds since 1970: 1700000000123 is read back as 2023-11-14T22:13:20.123Z.
  std::string created = "1000";
  std::string updated = "2000";
  // Needed for a real NULL or a blob; quoted, NULL would be stored as a four-letter text.
  bool raw = false;  // `value` is SQL, not a text to quote
};

// Call it once per home, or remove the file first: the plain CREATE TABLE fails if the table is
// already there. An empty list still leaves a valid store.
fs::path write_store(const FixtureHome& h, const std::vector<Row>& rows) {
  std::string sql(kSchema);
  for (const auto& r : rows)
    sql += "INSERT INTO conversations_v2 VALUES (" + sql_text(r.key) + ", " + sql_text(r.id) + ", " +
           (r.raw ? r.value : sql_text(r.value)) + ", " + r.created + ", " + r.updated + ");\n";
  return h.sqlite(fs::path(kDb), sql);
}

TEST(KiroStore, DatabaseInTheLocalDataFolder) {
  FixtureHome h;
  const fs::path want = h.at(fs::path(kDb));
  EXPECT_EQ(get_base_path(h.context()), want);
  // Without the variable, below the home.
  auto bare = fixture_context(h.home());
  EXPECT_EQ(get_base_path(bare), want);
  // With neither variable nor home there is no place to look, so detection gives nothing; an
  // absent file still yields a provider, marked unavailable.
  EXPECT_EQ(get_base_path(fixture_context(std::nullopt)), std::nullopt);
  EXPECT_EQ(detect(fixture_context(std::nullopt)), std::nullopt);
  EXPECT_EQ(scan_projects(fixture_context(std::nullopt)).error(), "Kiro CLI not found");

  // Absent, or a folder in its place: there but not available, and nothing opens.
  const ProviderInfo absent{"kiro", "Kiro CLI", want.parent_path().string(), false};
  EXPECT_EQ(detect(h.context()), absent);
  auto scanned = scan_projects(h.context());
  ASSERT_FALSE(scanned);
  EXPECT_TRUE(scanned.error().starts_with("Failed to open Kiro DB: ")) << scanned.error();
  h.dir(fs::path(kDb));
  EXPECT_EQ(detect(h.context()), absent);
  EXPECT_TRUE(load_messages(h.context(), "kiro://c1").error().starts_with("Failed to open Kiro DB: "));
  fs::remove(want);

  // A file that is no database must be refused in the opening step, with the same prefix, not
  // later by a query.
  h.write(fs::path(kDb), "this is not a database, only text long enough to have a header");
  EXPECT_TRUE(load_sessions(h.context(), "/w/app").error().starts_with("Failed to open Kiro DB: "));
  fs::remove(want);
  write_store(h, {});
  EXPECT_EQ(detect(h.context()), (ProviderInfo{"kiro", "Kiro CLI", want.parent_path().string(), true}));
  EXPECT_TRUE(scan_projects(h.context())->empty());
}

TEST(KiroStore, AStoreWithoutTheTableFailsWithTheDatabasesText) {
  FixtureHome h;
  // This file does open, so the failure comes from the statement: SQLite's text arrives without
  // the opening prefix, while `load_messages` puts its own in front.
  h.sqlite(fs::path(kDb), "CREATE TABLE conversations (key TEXT, value TEXT);");
  EXPECT_EQ(scan_projects(h.context()).error(), "no such table: conversations_v2");
  EXPECT_EQ(load_sessions(h.context(), "/w/app").error(), "no such table: conversations_v2");
  EXPECT_EQ(search(h.context(), "fix", 5).error(), "no such table: conversations_v2");
  EXPECT_EQ(load_messages(h.context(), "c1").error(), "Conversation not found: no such table: conversations_v2");
  // An empty query or a limit of 0 opens nothing.
  EXPECT_TRUE(search(h.context(), "", 5)->empty());
  EXPECT_TRUE(search(h.context(), "fix", 0)->empty());
}

// Rows are grouped by key; the row count is the session count and the newest update the project's
// time. `/w/half` has NULL and 0, so its time is 0, yet both rows count.
TEST(KiroProjects, OneRowPerKeyNewestFirst) {
  FixtureHome h;
  write_store(h, {
                     {"/w/app", "a1", doc({prompt_entry("one")}), "0", "1700000000123"},
                     // Not JSON, yet counted.
                     {"/w/app", "a2", "{broken", "0", "5"},
                     {"C:\\src\\lib\\", "l1", doc({}), "0", "1800000000000"},
                     // MAX passes over a NULL; a key with no time at all is left out, as is a negative one.
                     {"/w/half", "h1", doc({}), "0", "NULL"},
                     {"/w/half", "h2", doc({}), "0", "0"},
                     {"/w/none", "n1", doc({}), "0", "NULL"},
                     {"/w/neg", "g1", doc({}), "0", "-1"},
                     {"/", "r1", doc({}), "0", "7"},
                 });
  auto projects = scan_projects(h.context());
  ASSERT_TRUE(projects) << projects.error();
  using Got = std::tuple<std::string, std::string, std::uint64_t, std::string>;
  std::vector<Got> got;
  for (const auto& p : *projects) {
    EXPECT_EQ(p.path, "kiro://" + p.actual_path);
    // Listing projects counts no messages: `/w/app` shows 0 although its first conversation holds
    // a prompt.
    EXPECT_EQ(p.message_count, 0u);
    EXPECT_EQ(p.provider, "kiro");
    EXPECT_EQ(p.storage_type, "sqlite");
    got.emplace_back(p.name, p.actual_path, p.session_count, p.last_modified);
  }
  // The name is the last part of the key, split at backslashes as well as slashes, with a closing
  // separator ignored; the root gets an empty name. The order follows the times 1800000000000,
  // 1700000000123, 7, 0.
  EXPECT_EQ(got, (std::vector<Got>{
                     {"lib", "C:\\src\\lib\\", 1, "2027-01-15T08:00:00.000Z"},
                     {"app", "/w/app", 2, "2023-11-14T22:13:20.123Z"},
                     {"", "/", 1, "1970-01-01T00:00:00.007Z"},
                     {"half", "/w/half", 2, "1970-01-01T00:00:00.000Z"},
                 }));
}

TEST(KiroSessions, ConversationsOfOneKey) {
  FixtureHome h;
  // The summary is cut at 100 characters, not bytes. The two-byte letter is character 100, so the
  // expected summary has 101 bytes; a cut at byte 100 would split the letter.
  const std::string long_prompt = std::string(99, 'a') + "\xc3\xa4" + "tail";
  // The empty prompt in the first entry gives an empty summary, which differs from none. The tool
  // call sits in the second entry, so the flag can't come from the first alone.
  const std::string tool_use = R"({"history": [{"user": {"content": {"Prompt": {"prompt": ""}}}},
      {"user": {"content": {"ToolUseResults": {"tool_use_results": []}}},
       "assistant": {"ToolUse": {"content": "", "tool_uses": []}}}]})";
  // Left out of the listing are rows whose text is not JSON, whose `history` is not an array,
  // whose value or update time is NULL, or whose creation time is negative. Such a row doesn't
  // fail the call; the others are still listed.
  write_store(h, {
                     {"/w/app", "old", doc({prompt_entry(long_prompt, std::nullopt, "ok"), prompt_entry("second")}),
                      "0", "10"},
                     {"/w/app", "new", tool_use, "1700000000123", "1800000000000"},
                     {"/w/app", "empty", doc({}), "5", "20"},
                     // Only the first entry gives the summary.
                     {"/w/app", "late", doc({Json{{"assistant", Json::object()}}, prompt_entry("later")}), "5", "15"},
                     {"/w/app", "broken", "{broken", "5", "30"},
                     {"/w/app", "nohistory", R"({"history": {}})", "5", "30"},
                     {"/w/app", "nullvalue", "NULL", "5", "30", true},
                     {"/w/app", "nulltime", doc({}), "5", "NULL"},
                     {"/w/app", "negative", doc({}), "-5", "30"},
                     {"/w/lib", "elsewhere", doc({}), "5", "40"},
                     {"", "nokey", doc({}), "5", "40"},
                 });
  auto listed = load_sessions(h.context(), "kiro:///w/app");
  ASSERT_TRUE(listed) << listed.error();
  using Got = std::tuple<std::string, std::uint64_t, std::string, std::string, bool, std::optional<std::string>>;
  std::vector<Got> got;
  for (const auto& s : *listed) {
    EXPECT_EQ(s.session_id, "kiro://" + s.actual_session_id);
    EXPECT_EQ(s.file_path, s.session_id);
    EXPECT_EQ(s.project_name, "app");
    EXPECT_EQ(s.last_modified, s.last_message_time);
    EXPECT_FALSE(s.has_errors);
    EXPECT_FALSE(s.is_renamed);
    EXPECT_EQ(s.provider, "kiro");
    EXPECT_EQ(s.storage_type, "sqlite");
    got.emplace_back(s.actual_session_id, s.message_count, s.first_message_time, s.last_message_time, s.has_tool_use,
                     s.summary);
  }
  // Newest update first: 1800000000000, 20, 15, 10. The message count is the number of history
  // entries, so `old` has 2 although its first entry holds both a prompt and an answer.
  EXPECT_EQ(got, (std::vector<Got>{
                     {"new", 2, "2023-11-14T22:13:20.123Z", "2027-01-15T08:00:00.000Z", true, ""},
                     {"empty", 0, "1970-01-01T00:00:00.005Z", "1970-01-01T00:00:00.020Z", false, std::nullopt},
                     {"late", 2, "1970-01-01T00:00:00.005Z", "1970-01-01T00:00:00.015Z", false, std::nullopt},
                     {"old", 2, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.010Z", false,
                      std::string(99, 'a') + "\xc3\xa4"},
                 }));
  // The bare key lists the same; the scheme alone is the empty key.
  auto bare = load_sessions(h.context(), "/w/app");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, *listed);
  auto empty_key = load_sessions(h.context(), "kiro://");
  ASSERT_TRUE(empty_key);
  ASSERT_EQ(empty_key->size(), 1u);
  EXPECT_EQ((*empty_key)[0].actual_session_id, "nokey");
  EXPECT_EQ((*empty_key)[0].project_name, "");
  // Only the exact scheme is taken off.
  EXPECT_TRUE(load_sessions(h.context(), "KIRO:///w/app")->empty());
}

// A project whose documents outgrow SQLite's default sort room (2 MiB):
// its sessions come in the order the store's own statement gives on a
// plain connection, conversations of one time included.
TEST(KiroSessions, ALargeProjectComesInTheStatementsOrder) {
  FixtureHome h;
  std::vector<Row> rows;
  for (int i = 0; i < 48; ++i) {
    // 29 and 48 share no factor, so the ids are c0 to c47 in mixed order (c0, c29, c10). The times
    // 100, 200 and 300 fall on 16 rows each, which makes the ties, and 48 texts of 70,000 bytes
    // pass 2 MiB.
    const std::string id = "c" + std::to_string((i * 29) % 48);
    rows.push_back({"/w/big", id, doc({prompt_entry(std::string(70000, 'x') + id)}), "5",
                    std::to_string(100 * (1 + (i * 7) % 3))});
  }
  rows.push_back({"/w/other", "small", doc({}), "5", "200"});
  const fs::path db_path = write_store(h, rows);
  std::vector<std::string> expected;
  auto db = kit::SqliteDb::open_read_only(db_path);
  ASSERT_TRUE(db) << db.error();
  // `ORDER BY updated_at` alone doesn't settle the order within one time, so the expectation is
  // taken from SQLite, not written out. Keep the wide `value` column in the statement: the size of
  // the sorted rows can affect how ties fall.
  ASSERT_TRUE(db->query("SELECT conversation_id, value, created_at, updated_at\n"
                        "             FROM conversations_v2 WHERE key = ?1 ORDER BY updated_at DESC",
                        {std::string("/w/big")}, [&](const kit::SqlRow& row) {
                          expected.push_back(row.utf8_text(0).value_or("?"));
                          return true;
                        }));
  ASSERT_EQ(expected.size(), 48u);
  auto listed = load_sessions(h.context(), "kiro:///w/big");
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> got;
  for (const auto& s : *listed) got.push_back(s.actual_session_id);
  EXPECT_EQ(got, expected);
}

TEST(KiroSessions, RowFactsOfOddDocuments) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const std::string too_deep = std::string(700, '[') + std::string(700, ']');
  const std::string prompt = R"({"user":{"content":{"Prompt":{"prompt":"p1"}}}})";
  // The tool flag depends on the key being there, not on its value, so null counts.
  const std::string tool = R"({"assistant":{"ToolUse":null}})";
  // Numbers too large for their type, such as 1e400, don't cost the row. An entry that is no
  // object still counts: 3 followed by a prompt gives 2 entries and no summary, since entry 0 has
  // no prompt. `ToolUse` must sit directly under `assistant`, not inside `Response`. A blank after
  // the document is accepted; other text there, or a top level that is an array, gives no row.
  const struct {
    std::string document;
    std::optional<std::uint64_t> entries;  // none: no row
    bool tool_use;
    std::optional<std::string> summary;
  } cases[] = {
      {R"({"history":[)" + prompt + "," + tool + "]}", 2, true, "p1"},
      // Nesting the fast parse refuses but the document's parse takes.
      {R"({"deep":)" + deep + R"(,"history":[)" + prompt + "]}", 1, false, "p1"},
      {R"({"deep":)" + too_deep + R"(,"history":[)" + prompt + "]}", std::nullopt, false, std::nullopt},
      {R"({"n":1e400,"history":[)" + tool + "," + prompt + "]}", 2, true, std::nullopt},
      {R"({"n":18446744073709551617,"history":[3,)" + prompt + "]}", 2, false, std::nullopt},
      // Of repeated keys the last counts.
      {R"({"history":[)" + prompt + R"(],"history":[]})", 0, false, std::nullopt},
      {R"({"history":{},"history":[)" + prompt + "]}", 1, false, "p1"},
      {R"({"history":[{"user":{"content":{"Prompt":{"prompt":"a","prompt":"b"}}}}]})", 1, false, "b"},
      {R"({"history":[{"assistant":{"ToolUse":1,"Response":{}}},{"assistant":[]}]})", 2, true, std::nullopt},
      {R"({"history":[{"assistant":{"Response":{"ToolUse":1}}}]})", 1, false, std::nullopt},
      {R"({"history":[)" + prompt + "]} ", 1, false, "p1"},
      {R"({"history":[)" + prompt + "]} x", std::nullopt, false, std::nullopt},
      {R"({"history":[)" + prompt + "]}{}", std::nullopt, false, std::nullopt},
      {R"(["history"])", std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto row = session_from_row({"id", c.document, 1000, 2000}, "app");
    // The output is cut to 80 bytes because the nested documents run to over 1400.
    ASSERT_EQ(row.has_value(), c.entries.has_value()) << c.document.substr(0, 80);
    if (!row) continue;
    EXPECT_EQ(row->message_count, *c.entries) << c.document.substr(0, 80);
    EXPECT_EQ(row->has_tool_use, c.tool_use) << c.document.substr(0, 80);
    EXPECT_EQ(row->summary, c.summary) << c.document.substr(0, 80);
  }
}

TEST(KiroMessages, OneConversationByItsId) {
  FixtureHome h;
  // The empty object gives no message, and the empty prompt gives only the assistant side, so the
  // third entry yields just `c1-asst-2`.
  const std::string conversation =
      doc({prompt_entry("Run the tests", std::nullopt, "They pass."), Json::object(),
           prompt_entry("", std::nullopt, "Nothing asked")});
  write_store(h, {
                     {"/w/app", "c1", conversation},
                     {"/w/app", "broken", "{broken"},
                     {"/w/app", "nullvalue", "NULL", "1", "2", true},
                     // A column of text affinity keeps a blob a blob.
                     {"/w/app", "blob", "x'7b7d'", "1", "2", true},
                 });
  auto messages = load_messages(h.context(), "kiro://c1");
  ASSERT_TRUE(messages) << messages.error();
  // Indexes count the entries that give nothing too.
  EXPECT_EQ(uuids(*messages), (std::vector<std::string>{"c1-user-0", "c1-asst-0", "c1-asst-2"}));
  for (const auto& m : *messages) {
    EXPECT_EQ(m.session_id, "c1");
    EXPECT_EQ(m.provider, "kiro");
  }
  EXPECT_EQ(uuids(load_messages(h.context(), "c1").value()), uuids(*messages));
  // Text that can't be parsed reads as an empty conversation, not an error, whereas
  // `load_sessions` drops such a row.
  EXPECT_TRUE(load_messages(h.context(), "kiro://broken")->empty());

  struct Case {
    std::string_view path;
    std::string error;
  };
  // Fetching the value fails when no row has the id or when the value is not text. The scheme
  // alone asks for the empty id.
  const Case failures[] = {
      {"kiro://nope", "Conversation not found: Query returned no rows"},
      {"kiro://", "Conversation not found: Query returned no rows"},
      {"kiro://nullvalue", "Conversation not found: Invalid column type Null at index: 0"},
      {"blob", "Conversation not found: Invalid column type Blob at index: 0"},
  };
  for (const auto& c : failures) EXPECT_EQ(load_messages(h.context(), c.path).error(), c.error) << c.path;
}

// GoogleTest builds a new object per test, so each has its own home and database. The last two
// rows contain the word fix but no readable history, and must give no hits.
class KiroSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    write_store(home_, {
                           {"/w/app", "c1", doc({prompt_entry("Please fix the build", std::nullopt, "I will fix it."),
                                                 prompt_entry("Is 50% done?", std::nullopt, "Half of 500.")})},
                           {"/w/app", "c2",
                            doc({prompt_entry("The Käfer module", std::nullopt, R"(It says "quoted" here)"),
                                 prompt_entry("a\\b and a\tc")})},
                           {"/w/lib", "c3", doc({prompt_entry("Another fix here")})},
                           {"/w/lib", "broken", "{broken fix"},
                           {"/w/lib", "nohistory", R"({"fix": []})"},
                       });
  }
  // An error is recorded and gives an empty list, so a loop over cases goes on. The default limit
  // exceeds the number of stored messages and cuts nothing.
  std::vector<std::string> found(std::string_view query, std::uint64_t limit = 50) {
    auto hits = search(home_.context(), query, limit);
    EXPECT_TRUE(hits) << hits.error();
    return hits ? uuids(*hits) : std::vector<std::string>{};
  }
  FixtureHome home_;
};

TEST_F(KiroSearch, QueriesAndWhatTheyFind) {
  struct Case {
    std::string_view query;
    std::vector<std::string> want;
  };
  // Stored JSON escapes quotes, backslashes and tabs, so these queries differ from the raw text.
  // SQLite's LIKE folds only ASCII letters by default, so Ä and ä differ to it. As a wildcard, the
  // sign in `50%` would also let "Half of 500." match.
  const Case cases[] = {
      {"FIX", {"c1-user-0", "c1-asst-0", "c3-user-0"}},
      // LIKE's wildcards are the query's own letters.
      {"50%", {"c1-user-1"}},
      // What LIKE cannot fold or would miss in the stored JSON is still found.
      {"KÄFER", {"c2-user-0"}},
      {"käfer", {"c2-user-0"}},
      {"\"quoted\"", {"c2-asst-0"}},
      {"a\\b", {"c2-user-1"}},
      {"\t", {"c2-user-1"}},
      // Only the content is searched, not the stored keys.
      {"history", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.query), c.want) << c.query;
}

TEST_F(KiroSearch, TheLimitStopsBetweenTheTwoSidesOfAnEntry) {
  // Entry 0 of `c1` matches on both sides; a limit of 1 keeps the prompt and drops the answer.
  EXPECT_EQ(found("fix", 1), (std::vector<std::string>{"c1-user-0"}));
  EXPECT_EQ(found("fix", 2), (std::vector<std::string>{"c1-user-0", "c1-asst-0"}));
  auto hits = search(home_.context(), "fix", 10).value();
  ASSERT_EQ(hits.size(), 3u);
  for (const auto& m : hits) {
    // Hits carry the provider's display name here, not the name of the conversation's project.
    EXPECT_EQ(m.project_name, "Kiro CLI");
    EXPECT_EQ(m.provider, "kiro");
  }
  // Messages carry the bare conversation id, without the scheme that `load_sessions` puts in
  // `session_id`.
  EXPECT_EQ(hits[2].session_id, "c3");
}

}  // namespace
}  // namespace lorevane::providers::kiro
