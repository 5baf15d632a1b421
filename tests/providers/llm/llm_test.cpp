/*
 * Runs the llm provider against SQLite logs that each test writes into its own fixture home. Rows
 * are held as SQL fragments, turned into INSERT statements and stored at the path where the
 * provider looks by default; then detection, the project scan, the session list, message loading
 * and search are called on that home's context. Results are mostly flattened into one string, so
 * that a single comparison checks order and membership together. Tests that need data must write
 * the store first, since a missing one is itself a tested case.
 */
#include "providers/llm/llm.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::llm {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelMessage;

// Relative to the fixture home, and the same place get_base_path names when LLM_USER_PATH is unset
// or blank.
constexpr const char* kDb = ".config/io.datasette.llm/logs.db";
// The order of the columns in `responses` matters: insert() names no columns, so its eight values
// land by position.
constexpr std::string_view kSchema =
    "CREATE TABLE conversations (id TEXT PRIMARY KEY, name TEXT);"
    "CREATE TABLE responses (id TEXT PRIMARY KEY, conversation_id TEXT, prompt TEXT, response TEXT, model TEXT, "
    "datetime_utc TEXT, input_tokens INTEGER, output_tokens INTEGER);";

// One exchange; every value is SQL as written ("NULL", "'text'", "5").
struct Row {
  // Given bare, unlike the other fields: insert() puts the quotes around it.
  std::string id;
  // NULL makes an ungrouped prompt, which the provider files under the session `__none__`.
  std::string conversation = "NULL";
  // With text on both sides a default row gives two messages, `<id>-user` and `<id>-asst`.
  std::string prompt = "'a prompt'";
  std::string response = "'a response'";
  std::string model = "'quorel-summit-4-8'";
  // Stored without a zone; the provider's output has a `Z` added.
  std::string time = "'2025-01-01T00:00:00'";
  // While both token columns are NULL the answer carries no usage at all, rather than one with
  // zeros.
  std::string input = "NULL";
  std::string output = "NULL";
};

// Nothing is escaped here, so a quote inside a value has to be written as SQL wants it by the test
// that supplies the row.
std::string insert(const Row& r) {
  return "INSERT INTO responses VALUES ('" + r.id + "', " + r.conversation + ", " + r.prompt + ", " + r.response +
         ", " + r.model + ", " + r.time + ", " + r.input + ", " + r.output + ");";
}

// Joins the ids with single spaces, as in "u1-user u1-asst"; no messages give the empty text.
std::string uuids(const std::vector<QuorelMessage>& messages) {
  std::string out;
  for (const auto& m : messages) out += (out.empty() ? "" : " ") + m.uuid;
  return out;
}

// GoogleTest builds a new fixture object for each test, so a store made in one test is not seen by
// the next.
class LlmDb : public ::testing::Test {
 protected:
  // The schema runs first, then the rows, then `more`, which can therefore fill `conversations`.
  void make(const std::vector<Row>& rows, std::string_view more = "") {
    std::string sql(kSchema);
    for (const auto& r : rows) sql += insert(r);
    home_.sqlite(kDb, sql + std::string(more));
  }
  // A failed search marks the test as failed and gives "", so the caller's comparison still runs
  // without reading a result that is not there.
  std::string found(std::string_view query, std::uint64_t limit = 50) {
    auto hits = search(home_.context(), query, limit);
    EXPECT_TRUE(hits) << hits.error();
    return hits ? uuids(*hits) : "";
  }
  FixtureHome home_;
};

// The ends are trimmed, spaces inside become `T`, and `Z` is added when there is a `T` but no zone
// after it. The text is not checked to be a date: "a b c" becomes "aTbTcZ". A bare date has no `T`
// and stays as it is, its dashes not being taken for an offset.
TEST(LlmTimes, Normalisation) {
  for (const auto& [stored, want] : std::vector<std::pair<std::string, std::string>>{
           {"2025-01-15 10:30:00", "2025-01-15T10:30:00Z"},
           {"2025-01-15 10:30:00.123456", "2025-01-15T10:30:00.123456Z"},
           {"  2025-01-15T10:30:00\t", "2025-01-15T10:30:00Z"},
           {"2025-01-15T10:30:00Z", "2025-01-15T10:30:00Z"},
           {"2025-01-15T10:30:00+02:00", "2025-01-15T10:30:00+02:00"},
           {"2025-01-15 10:30:00-05:00", "2025-01-15T10:30:00-05:00"},
           {"2025-01-15", "2025-01-15"},
           {"2025-01-15T10:30:00", "2025-01-15T10:30:00Z"},
           {"a b c", "aTbTcZ"},
           {"T", "TZ"},
           {" ", ""},
           {"", ""},
       })
    EXPECT_EQ(normalize_timestamp(stored), want) << stored;
}

TEST_F(LlmDb, WhereTheLogLies) {
  // The path is given even though no file is there yet.
  EXPECT_EQ(get_base_path(home_.context()), home_.at(kDb));
  EXPECT_EQ(detect(home_.context()), std::nullopt);  // only a file is detected
  auto missing = scan_projects(home_.context());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to open llm DB: ")) << missing.error();
  // A blank query or a limit of 0 gives an empty success although the database is missing, so
  // neither depends on opening it.
  EXPECT_TRUE(search(home_.context(), "", 5)->empty());
  EXPECT_TRUE(search(home_.context(), "x", 0)->empty());

  // A schema without rows is enough for detection, which reports the folder of the log and not the
  // file.
  make({});
  EXPECT_EQ(*detect(home_.context()),
            (ProviderInfo{"llm", "llm", home_.at(".config/io.datasette.llm").string(), true}));
  // A blank variable counts as unset, so the default path stands.
  home_.set_env("LLM_USER_PATH", " \t ");
  EXPECT_EQ(get_base_path(home_.context()), home_.at(kDb));
  // The value is trimmed and names a folder, to which `logs.db` is added.
  home_.set_env("LLM_USER_PATH", "  " + home_.at("elsewhere").string() + " ");
  EXPECT_EQ(get_base_path(home_.context()), home_.at("elsewhere/logs.db"));
  // The variable replaces the default place: the log made above still exists there, yet nothing is
  // detected.
  EXPECT_EQ(detect(home_.context()), std::nullopt);

  auto nowhere = fixture_context(std::nullopt);
  EXPECT_EQ(get_base_path(nowhere), std::nullopt);
  EXPECT_EQ(detect(nowhere), std::nullopt);
  // The query and limit are chosen so that search does not take its early empty answer and has to
  // ask for the database.
  for (const auto& failed : {scan_projects(nowhere).error(), load_sessions(nowhere, "").error(),
                             load_messages(nowhere, "llm://c").error(), search(nowhere, "x", 5).error()})
    EXPECT_EQ(failed, "llm logs DB not found");
}

TEST_F(LlmDb, FailuresOfTheStore) {
  home_.sqlite(kDb, "CREATE TABLE other (x);");
  // The scan fails on its total alone; its other counts may fail.
  EXPECT_EQ(scan_projects(home_.context()).error(), "no such table: responses");
  EXPECT_EQ(load_sessions(home_.context(), "").error(), "no such table: responses");
  EXPECT_EQ(load_messages(home_.context(), "llm://c").error(), "no such table: responses");
  // Ungrouped rows are those whose conversation is NULL, a different condition from an id, so its
  // failure is checked separately.
  EXPECT_EQ(load_messages(home_.context(), "llm://__none__").error(), "no such table: responses");
  EXPECT_EQ(search(home_.context(), "x", 5).error(), "no such table: responses");
  // Removing the file lets the next store start without the table `other`.
  fs::remove(home_.at(kDb));
  // Responses without the conversations table: the scan reads, the list does not.
  home_.sqlite(kDb, std::string("CREATE TABLE responses (id TEXT, conversation_id TEXT, prompt TEXT, response "
                                "TEXT, model TEXT, datetime_utc TEXT, input_tokens INTEGER, output_tokens INTEGER);") +
                        insert({.id = "r1"}));
  ASSERT_TRUE(scan_projects(home_.context()));
  EXPECT_EQ(scan_projects(home_.context())->size(), 1u);
  // The list takes its titles from `conversations`, so here the missing table is an error.
  EXPECT_EQ(load_sessions(home_.context(), "").error(), "no such table: conversations");
}

// Without responses there is neither a project with zero counts nor an empty session for ungrouped
// prompts.
TEST_F(LlmDb, AnEmptyLogHasNoProject) {
  make({});
  auto projects = scan_projects(home_.context());
  ASSERT_TRUE(projects) << projects.error();
  EXPECT_TRUE(projects->empty());
  EXPECT_TRUE(load_sessions(home_.context(), "llm://__all__")->empty());
}

TEST_F(LlmDb, TheProjectAndItsSessions) {
  // The two c1 rows give a first and a last time, c2 to c4 have a blank, an empty and a NULL name,
  // and r5 has no time. u1 and u2 belong to no conversation.
  make({{.id = "r1", .conversation = "'c1'", .time = "'2025-01-02 10:00:00'"},
        {.id = "r2", .conversation = "'c1'", .time = "'2025-01-03 10:00:00'"},
        {.id = "r3", .conversation = "'c2'", .time = "'2025-01-01 09:00:00'"},
        {.id = "r4", .conversation = "'c3'", .time = "'2024-12-01 00:00:00'"},
        {.id = "r5", .conversation = "'c4'", .time = "NULL"},
        {.id = "u1", .time = "'2025-01-02 12:00:00'"},
        {.id = "u2", .prompt = "''", .response = "NULL", .time = "'2024-11-01 00:00:00'"}},
       "INSERT INTO conversations VALUES ('c1', '  Owl facts '), ('c2', '   '), ('c3', ''), ('c4', NULL);");
  auto projects = scan_projects(home_.context());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  const auto& p = projects->front();
  EXPECT_EQ(p.name, "llm");
  EXPECT_EQ(p.path, "llm://__all__");
  EXPECT_EQ(p.actual_path, "llm");
  EXPECT_EQ(p.session_count, 5u);  // four conversations and the ungrouped prompts
  // Two for each of the seven responses, counted without looking at the texts: u2 counts as two
  // though both its texts are empty or NULL.
  EXPECT_EQ(p.message_count, 14u);
  EXPECT_EQ(p.last_modified, "2025-01-03T10:00:00Z");
  EXPECT_EQ(p.provider, "llm");
  EXPECT_EQ(p.storage_type, "sqlite");

  // The project path is not read.
  auto sessions = load_sessions(home_.context(), "anything at all");
  ASSERT_TRUE(sessions) << sessions.error();
  std::vector<std::string> got;
  for (const auto& s : *sessions) {
    EXPECT_EQ(s.file_path, s.session_id);
    EXPECT_EQ(s.session_id, "llm://" + s.actual_session_id);
    EXPECT_EQ(s.project_name, "llm");
    EXPECT_EQ(s.last_modified, s.last_message_time);
    EXPECT_EQ(s.provider, "llm");
    EXPECT_EQ(s.storage_type, "sqlite");
    EXPECT_FALSE(s.has_tool_use || s.has_errors || s.is_renamed);
    got.push_back(s.actual_session_id + "|" + *s.summary + "|" + std::to_string(s.message_count) + "|" +
                  s.first_message_time + "|" + s.last_message_time);
  }
  // Newest last message first, the undated c4 at the end, and the ungrouped session sorted among
  // the others by its own times. A name with text keeps its spaces; a blank, empty or NULL one
  // gives way to the id.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "c1|  Owl facts |4|2025-01-02T10:00:00Z|2025-01-03T10:00:00Z",
                     "__none__|Ungrouped prompts|4|2024-11-01T00:00:00Z|2025-01-02T12:00:00Z",
                     "c2|c2|2|2025-01-01T09:00:00Z|2025-01-01T09:00:00Z",
                     "c3|c3|2|2024-12-01T00:00:00Z|2024-12-01T00:00:00Z",
                     "c4|c4|2||",
                 }));
}

TEST_F(LlmDb, OnlyUngroupedPrompts) {
  make({{.id = "u1"}, {.id = "u2", .prompt = "''", .response = "NULL"}});
  auto projects = scan_projects(home_.context());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(projects->front().session_count, 1u);
  // Two rows count as four messages, but only the two of u1 can be loaded below, because u2 has no
  // text.
  EXPECT_EQ(projects->front().message_count, 4u);
  auto sessions = load_sessions(home_.context(), "llm://__all__");
  ASSERT_TRUE(sessions) << sessions.error();
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ(sessions->front().session_id, "llm://__none__");
  EXPECT_EQ(sessions->front().summary, "Ungrouped prompts");
  EXPECT_EQ(uuids(*load_messages(home_.context(), "llm://__none__")), "u1-user u1-asst");
}

TEST_F(LlmDb, MessagesOfAnExchange) {
  // b is inserted before a with the same time, so the order a, b can only come from the id. The
  // other rows bring NULL and blank texts, token counts out of range, a blob as prompt, and a
  // conversation literally named `__none__`.
  make({{.id = "b", .conversation = "'c1'", .prompt = "'second'", .response = "'answer'", .time = "'2025-01-02 00:00:00'",
         .input = "12", .output = "-3"},
        {.id = "a", .conversation = "'c1'", .prompt = "'first'", .response = "''", .time = "'2025-01-02 00:00:00'",
         .input = "5"},
        {.id = "c", .conversation = "'c1'", .prompt = "NULL", .response = "' '", .model = "NULL",
         .time = "'2025-01-03 00:00:00'", .output = "7"},
        {.id = "d", .conversation = "'c1'", .time = "'2025-01-04 00:00:00'"},
        {.id = "e", .conversation = "'c1'", .time = "'2025-01-05 00:00:00'", .input = "99999999999"},
        {.id = "f", .conversation = "'c1'", .prompt = "X'35'", .time = "'2025-01-06 00:00:00'"},
        {.id = "g", .conversation = "'c2'"},
        {.id = "u", .conversation = "NULL"},
        {.id = "n", .conversation = "'__none__'"}});
  auto got = load_messages(home_.context(), "llm://c1");
  ASSERT_TRUE(got) << got.error();
  // Time, then id; a row whose prompt is no text (a blob) is left out.
  EXPECT_EQ(uuids(*got), "a-user b-user b-asst c-asst d-user d-asst e-user e-asst");
  for (const auto& m : *got) {
    EXPECT_EQ(m.session_id, "c1");
    EXPECT_EQ(m.provider, "llm");
    // Loaded messages leave the project name unset, while search fills it with "llm".
    EXPECT_EQ(m.project_name, std::nullopt);
    EXPECT_EQ(m.role, m.type);
  }
  const auto& user = (*got)[1];
  EXPECT_EQ(user.type, "user");
  EXPECT_EQ(user.timestamp, "2025-01-02T00:00:00Z");
  EXPECT_EQ(user.content, Json::array({Json{{"text", "second"}, {"type", "text"}}}));
  // Model and usage belong to the answer; the prompt of the same row carries neither.
  EXPECT_EQ(user.model, std::nullopt);
  EXPECT_EQ(user.usage, std::nullopt);
  const auto& answer = (*got)[2];
  EXPECT_EQ(answer.type, "assistant");
  EXPECT_EQ(answer.content, Json::array({Json{{"text", "answer"}, {"type", "text"}}}));
  EXPECT_EQ(answer.model, "quorel-summit-4-8");
  records::TokenUsage usage;
  usage.input_tokens = 12;
  // The stored -3 is raised to 0 and stays set, unlike a NULL, which leaves the field unset.
  usage.output_tokens = 0;
  EXPECT_EQ(answer.usage, usage);
  // An empty response gives no message, so its token counts go nowhere.
  const auto& only_output = (*got)[3];
  EXPECT_EQ(only_output.model, std::nullopt);
  // A single space is text enough for a message; only an empty or NULL text gives none.
  EXPECT_EQ(only_output.content, Json::array({Json{{"text", " "}, {"type", "text"}}}));
  usage = {};
  usage.output_tokens = 7;
  EXPECT_EQ(only_output.usage, usage);
  EXPECT_EQ((*got)[5].usage, std::nullopt);  // no token column set
  // The stored 99999999999 does not fit in 32 bits and is held at the largest value that does.
  EXPECT_EQ((*got)[7].usage->input_tokens, 4294967295u);
  EXPECT_EQ((*got)[7].usage->output_tokens, std::nullopt);

  // The scheme may be left off; "__none__" is the rows of no conversation.
  EXPECT_EQ(uuids(*load_messages(home_.context(), "c2")), "g-user g-asst");
  // Row n, whose conversation is the text `__none__`, is not among them: only a NULL conversation
  // counts.
  EXPECT_EQ(uuids(*load_messages(home_.context(), "llm://__none__")), "u-user u-asst");
  EXPECT_EQ(uuids(*load_messages(home_.context(), "__none__")), "u-user u-asst");
  // An unknown conversation is an empty list, not an error.
  EXPECT_TRUE(load_messages(home_.context(), "llm://nope")->empty());
}

TEST_F(LlmDb, SearchQueriesAndWhatTheyFind) {
  make({{.id = "r1", .conversation = "'c1'", .prompt = "'Fix the owl'", .response = "'fixed the owl'",
         .time = "'2025-01-03 00:00:00'"},
        {.id = "r2", .prompt = "'Öl und Wasser'", .response = "'öl'", .time = "'2025-01-02 00:00:00'"},
        {.id = "r3", .conversation = "'c2'", .prompt = "'50% off'", .response = "'500 off'",
         .time = "'2025-01-01 00:00:00'"},
        {.id = "r4", .conversation = "'c2'", .prompt = "'say \"hi\" and a\\b'", .response = "NULL",
         .time = "'2024-12-01 00:00:00'"},
        {.id = "r5", .conversation = "'c2'", .prompt = "''", .response = "'a_b'", .time = "'2024-11-01 00:00:00'"}});
  struct Case {
    std::string_view query;
    std::string want;
  };
  // Hits come newest row first, prompt before response. Case is ignored beyond ASCII too. `%` and
  // `_` stand for themselves: "50%" does not find "500 off", and "a_b" does not find the `a\b` of
  // r4.
  for (const auto& c : std::vector<Case>{
           {"FIX", "r1-user r1-asst"},
           {"owl", "r1-user r1-asst"},
           {"Ö", "r2-user r2-asst"},
           {"ö", "r2-user r2-asst"},
           {"50%", "r3-user"},
           {"a_b", "r5-asst"},
           {"\"hi\"", "r4-user"},
           {"a\\b", "r4-user"},
           // "öl" holds no "e", but its block's kind "text" does: every
           // text of a row the database query returns passes.
           {"e", "r1-user r1-asst r2-user r2-asst"},
           // The database query returns no row whose texts lack the query.
           {"ext", ""},
           {"quorel", ""},
       })
    EXPECT_EQ(found(c.query), c.want) << c.query;
  // The limit counts messages, not rows: 1 keeps only the prompt of r1, and 3 below cuts r2 after
  // its prompt.
  EXPECT_EQ(found("owl", 1), "r1-user");
  EXPECT_EQ(found("e", 3), "r1-user r1-asst r2-user");

  auto hits = search(home_.context(), "ö", 50);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 2u);
  const auto& user = (*hits)[0];
  // r2 has no conversation, so its hits carry the id of the ungrouped session.
  EXPECT_EQ(user.session_id, "__none__");
  EXPECT_EQ(user.project_name, "llm");
  EXPECT_EQ(user.timestamp, "2025-01-02T00:00:00Z");
  EXPECT_EQ(user.model, std::nullopt);
  const auto& answer = (*hits)[1];
  EXPECT_EQ(answer.model, "quorel-summit-4-8");
  EXPECT_EQ(answer.usage, std::nullopt);
}

}  // namespace
}  // namespace lorevane::providers::llm
