#include "providers/amazon_q/amazon_q.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/q_documents.hpp"
#include "records/project.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::amazon_q {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using kit::fixtures::prompt_entry;
using kit::fixtures::sql_text;
using kit::fixtures::uuids;
// A pointer to the function, through which default arguments do not apply.
constexpr auto doc = kit::fixtures::q_document;

constexpr std::string_view kDb = ".local/share/amazon-q/data.sqlite3";
// 2025-02-03T04:05:06 and some nanoseconds.
constexpr std::int64_t kDbSeconds = 1738555506;
// kDbSeconds written out in UTC; the two must change together.
constexpr std::string_view kDbTime = "2025-02-03T04:05:06+00:00";

// Key and value as SQL ("NULL", "x'00'") when `raw`, else texts to quote.
struct Row {
  std::string key;
  std::string value;
  // Needed for NULL and blobs, which quoting would turn into plain text. A raw key that is a text
  // must bring its own quotes, as '/w/blob' does.
  bool raw = false;
};

fs::path write_store(const FixtureHome& h, const std::vector<Row>& rows) {
  // SQLite lets a TEXT primary key be NULL, which the row with a NULL key relies on; a key given
  // twice would fail the insert.
  std::string sql = "CREATE TABLE conversations (key TEXT PRIMARY KEY, value TEXT);\n";
  for (const auto& r : rows)
    sql += "INSERT INTO conversations VALUES (" + (r.raw ? r.key : sql_text(r.key)) + ", " +
           (r.raw ? r.value : sql_text(r.value)) + ");\n";
  auto path = h.sqlite(fs::path(kDb), sql);
  // Comes after the database is written, since writing would set a new file time.
  h.set_mtime(fs::path(kDb), kDbSeconds, 250'000'000);
  return path;
}

// Goes through the states one after another: no home, no file, a folder, a text file, a real
// store. Whatever a state puts at the path has to be removed before the next one can use it.
TEST(AmazonQStore, OnlyARegularDatabaseFileOpens) {
  FixtureHome h;
  const fs::path want = h.at(fs::path(kDb));
  EXPECT_EQ(get_base_path(h.context()), want);
  EXPECT_EQ(get_base_path(fixture_context(h.home())), want);
  // Without a home there is no provider info at all and the error is a different one; with a home
  // but no database, detect still reports the folder, with false as its last field.
  const auto nowhere = fixture_context(std::nullopt);
  EXPECT_EQ(detect(nowhere), std::nullopt);
  EXPECT_EQ(scan_projects(nowhere).error(), "Amazon Q CLI not found");
  EXPECT_EQ(database_modified_time(nowhere), "");

  const ProviderInfo absent{"amazonq", "Amazon Q CLI", want.parent_path().string(), false};
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder in its place" : "no file");
    if (folder) h.dir(fs::path(kDb));
    EXPECT_EQ(detect(h.context()), absent);
    // A folder has a modification time too, so the empty text is wanted just for the missing file.
    if (!folder) EXPECT_EQ(database_modified_time(h.context()), "");
    const std::string missing = "Amazon Q CLI database not found";
    EXPECT_EQ(scan_projects(h.context()).error(), missing);
    EXPECT_EQ(load_sessions(h.context(), "amazonq:///w/app").error(), missing);
    EXPECT_EQ(load_messages(h.context(), "amazonq:///w/app").error(), missing);
    EXPECT_EQ(search(h.context(), "fix", 5).error(), missing);
    // An empty query or a limit of 0 opens nothing.
    EXPECT_TRUE(search(h.context(), "", 5)->empty());
    EXPECT_TRUE(search(h.context(), "fix", 0)->empty());
  }
  // Takes away the empty folder left by the second pass, so that a file can be written under that
  // name.
  fs::remove(want);

  h.write(fs::path(kDb), "this is not a database, only text long enough to have a header");
  auto scanned = scan_projects(h.context());
  ASSERT_FALSE(scanned);
  EXPECT_TRUE(scanned.error().starts_with("Failed to open Amazon Q DB: ")) << scanned.error();
  fs::remove(want);

  write_store(h, {});
  EXPECT_EQ(detect(h.context()), (ProviderInfo{"amazonq", "Amazon Q CLI", want.parent_path().string(), true}));
  // Whole seconds, the fraction dropped.
  EXPECT_EQ(database_modified_time(h.context()), kDbTime);
  // Five seconds before 1970: such a time gives the empty text, not a date in 1969.
  h.set_mtime(fs::path(kDb), -5);
  EXPECT_EQ(database_modified_time(h.context()), "");
}

// The file opens, but the table is absent, and one with a similar name is not used instead. The
// scan and the search pass on the bare database message, while the two loaders put their own words
// before it.
TEST(AmazonQStore, StatementsTheSchemaCannotRun) {
  FixtureHome h;
  h.sqlite(fs::path(kDb), "CREATE TABLE conversations_v2 (key TEXT, value TEXT);");
  EXPECT_EQ(scan_projects(h.context()).error(), "no such table: conversations");
  EXPECT_EQ(search(h.context(), "fix", 5).error(), "no such table: conversations");
  EXPECT_EQ(load_sessions(h.context(), "/w/app").error(),
            "Failed to load Amazon Q conversation: no such table: conversations");
  EXPECT_EQ(load_messages(h.context(), "/w/app").error(), "Conversation not found: no such table: conversations");
}

TEST(AmazonQProjects, ARowPerKeyThatGivesMessages) {
  struct Case {
    const char* name;
    std::string key;
    std::string document;
    // nullopt where the row gives no project.
    std::optional<std::tuple<std::string, std::uint64_t, std::string>> want;  // name, messages, last_modified
  };
  // The first case counts messages, not entries: two from the entry with a reply and one from each
  // of the others make 4. Its time is t2, because the third prompt has none. Names are cut at
  // slashes or backslashes, and a trailing separator is ignored.
  const Case cases[] = {
      {"the last user time", "/w/app",
       doc({prompt_entry("one", "t1", "ok"), prompt_entry("two", "t2"), prompt_entry("three", std::nullopt)}),
       std::tuple{"app", 4u, "t2"}},
      {"no user time: the database's", "C:\\src\\lib\\", doc({prompt_entry("one", std::nullopt)}),
       std::tuple{"lib", 1u, std::string(kDbTime)}},
      {"no last component: the whole key", "C:\\", doc({prompt_entry("one", "t1")}), std::tuple{"C:\\", 1u, "t1"}},
      {"only empty prompts", "/w/quiet", doc({prompt_entry("", "t1"), prompt_entry("", "t2")}), std::nullopt},
      {"no history", "/w/none", R"({"turns": []})", std::nullopt},
      {"not JSON", "/w/broken", "{broken", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = project_from_row(c.key, c.document, kDbTime);
    if (!c.want) {
      EXPECT_EQ(p, std::nullopt);
      continue;
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(std::tuple(p->name, p->message_count, p->last_modified), *c.want);
    EXPECT_EQ(p->path, "amazonq://" + c.key);
    EXPECT_EQ(p->actual_path, c.key);
    EXPECT_EQ(p->session_count, 1u);
    EXPECT_EQ(p->provider, "amazonq");
    EXPECT_EQ(p->storage_type, "sqlite");
  }

  // The scan keeps the store's order and passes over what does not read.
  FixtureHome h;
  write_store(h, {{"/w/b", doc({prompt_entry("b", "t1")})},
                  {"/w/quiet", doc({prompt_entry("", "t1")})},
                  {"NULL", sql_text(doc({prompt_entry("x", "t1")})), true},
                  {"'/w/nullvalue'", "NULL", true},
                  {"'/w/blob'", "x'7b7d'", true},
                  {"/w/a", doc({prompt_entry("a", std::nullopt)})}});
  auto projects = scan_projects(h.context());
  ASSERT_TRUE(projects) << projects.error();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& p : *projects) got.emplace_back(p.actual_path, p.last_modified);
  // The four rows between these two drop out: no message, a NULL key, a NULL value and a blob.
  // That /w/b stays ahead of /w/a shows the result is not sorted by key.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"/w/b", "t1"}, {"/w/a", std::string(kDbTime)}}));
}

// Documents read side by side, a few hundred rows at a time: the scan is
// what reading every row in turn gives, in the store's order, rows that do
// not read or give no message passed over wherever they fall.
TEST(AmazonQProjects, ScanEqualsReadingEveryRowInTurn) {
  std::vector<Row> rows;
  for (int i = 0; i < 700; ++i) {
    // 7919 and 1000 share no factor, so the 700 keys are distinct, as the primary key demands, and
    // out of order: p0, p919, p838 come first.
    const std::string key = "/w/p" + std::to_string((i * 7919) % 1000);
    // The day runs from 1 to 9, so the fixed 0 before it keeps the date well formed.
    const std::string at = "2025-01-0" + std::to_string(1 + i % 9) + "T00:00:00Z";
    // The unusable rows recur at steps of 97, 89 and 13, which spreads them unevenly over the
    // table. Where two conditions hold, as at 587, the earlier branch wins.
    if (i % 97 == 5) rows.push_back({"'" + key + "'", "NULL", true});
    else if (i % 89 == 3) rows.push_back({key, "{broken"});
    else if (i % 13 == 2) rows.push_back({key, doc({prompt_entry("", at)})});
    else rows.push_back({key, doc({prompt_entry("ask " + std::to_string(i), i % 5 ? std::optional(at) : std::nullopt,
                                                "reply")})});
  }
  FixtureHome h;
  write_store(h, rows);
  // Written out, so that a difference reads.
  std::vector<std::string> expected, scanned;
  // Raw rows are left out, as their fields hold SQL; each has a NULL value, which the scan passes
  // over.
  for (const auto& r : rows)
    if (!r.raw)
      if (auto p = project_from_row(r.key, r.value, kDbTime)) expected.push_back(records::to_json(*p).dump());
  // Keeps the comparison from passing on two nearly empty lists. Of the 700 rows 8 are NULL, 8 are
  // broken and 52 have an empty prompt, which leaves 632.
  ASSERT_GT(expected.size(), 600u);
  auto projects = scan_projects(h.context());
  ASSERT_TRUE(projects) << projects.error();
  for (const auto& p : *projects) scanned.push_back(records::to_json(p).dump());
  EXPECT_EQ(scanned, expected);
}

// Writes the same store anew for each test and wraps the calls whose failure would otherwise need
// handling in each place. The order of the rows matters, since search results are expected in it.
class AmazonQConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    write_store(home_, {
                           {"/w/app", doc({prompt_entry(std::string(120, 'p'), "t1", "Fix is in."),
                                           prompt_entry("Now fix the docs", std::nullopt, "Done, the docs are fixed."),
                                           prompt_entry("", "t3"), prompt_entry("And the ä?", "t4")})},
                           {"/w/one", doc({prompt_entry("", std::nullopt, "First reply"), prompt_entry("Only", "t9")})},
                           {"/w/quiet", doc({prompt_entry("", "t1")})},
                           {"/w/broken", "{broken fix"},
                           {"/", doc({prompt_entry("At the root fix", std::nullopt)})},
                           {"", doc({prompt_entry("Nameless", std::nullopt)})},
                           {"'/w/nullvalue'", "NULL", true},
                           {"'/w/blob'", "x'7b7d'", true},
                       });
  }
  // For paths that must list exactly one session. ASSERT cannot be used in a function that returns
  // a value, so a failure is recorded and an empty session returned, and no missing element is
  // read.
  records::QuorelSession session(std::string_view path) {
    auto listed = load_sessions(home_.context(), path);
    EXPECT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed ? listed->size() : 0u, 1u) << path;
    return listed && listed->size() == 1 ? listed->front() : records::QuorelSession{};
  }
  std::vector<std::string> found(std::string_view query, std::uint64_t limit = 50) {
    auto hits = search(home_.context(), query, limit);
    EXPECT_TRUE(hits) << hits.error();
    return hits ? uuids(*hits) : std::vector<std::string>{};
  }
  FixtureHome home_;
};

TEST_F(AmazonQConversation, OneSessionPerKey) {
  const auto s = session("amazonq:///w/app");
  EXPECT_EQ(s.session_id, "amazonq:///w/app");
  EXPECT_EQ(s.file_path, s.session_id);
  EXPECT_EQ(s.actual_session_id, "/w/app");
  EXPECT_EQ(s.project_name, "app");
  // Messages, not entries: the empty prompt gives none.
  EXPECT_EQ(s.message_count, 5u);
  // The count in the listing must agree with what load_messages returns for the same path.
  EXPECT_EQ(s.message_count, load_messages(home_.context(), s.file_path)->size());
  EXPECT_EQ(std::tuple(s.first_message_time, s.last_message_time, s.last_modified), std::tuple("t1", "t4", "t4"));
  // The first prompt is 120 letters long; the summary keeps 100.
  EXPECT_EQ(s.summary, std::string(100, 'p'));
  EXPECT_FALSE(s.has_tool_use || s.has_errors || s.is_renamed);
  EXPECT_EQ(s.provider, "amazonq");
  EXPECT_EQ(s.storage_type, "sqlite");
  EXPECT_EQ(session("/w/app"), s);

  // One user time is both ends; none gives the database's time; an empty first prompt is the summary.
  const auto one = session("/w/one");
  EXPECT_EQ(std::tuple(one.first_message_time, one.last_message_time), std::tuple("t9", "t9"));
  EXPECT_EQ(one.summary, "");
  const auto root = session("amazonq:///");
  EXPECT_EQ(std::tuple(root.first_message_time, root.last_message_time, root.last_modified),
            std::tuple(kDbTime, kDbTime, kDbTime));
  // The key / has no last component, which leaves the session's project name empty, whereas
  // project_from_row took the whole key for C:\.
  EXPECT_EQ(root.project_name, "");
  // Nothing after the prefix is a key like any other: the empty one, which has a row.
  EXPECT_EQ(session("amazonq://").actual_session_id, "");

  // A key without a row, a NULL value or no message: an empty project.
  for (std::string_view path : {"amazonq:///w/nope", "/w/nullvalue", "/w/quiet", "/w/broken"})
    EXPECT_TRUE(load_sessions(home_.context(), path)->empty()) << path;
  // A blob is an error here, although the scan passes over it and a NULL value gives an empty
  // list.
  EXPECT_EQ(load_sessions(home_.context(), "/w/blob").error(),
            "Failed to load Amazon Q conversation: Invalid column type Blob at index: 0");
}

// Stricter than load_sessions: a key without a row and a NULL value are errors here, not empty
// results. A document that is not JSON still gives an empty list.
TEST_F(AmazonQConversation, MessagesOfOneKey) {
  auto messages = load_messages(home_.context(), "amazonq:///w/one");
  ASSERT_TRUE(messages) << messages.error();
  // The number in a uuid is the entry's position, not the message's. Entry 0 has an empty prompt,
  // so its reply is asst-0 with no user-0 beside it, and the next prompt is user-1.
  EXPECT_EQ(uuids(*messages), (std::vector<std::string>{"/w/one-asst-0", "/w/one-user-1"}));
  for (const auto& m : *messages) {
    EXPECT_EQ(m.session_id, "/w/one");
    EXPECT_EQ(m.provider, "amazonq");
  }
  EXPECT_TRUE(load_messages(home_.context(), "/w/broken")->empty());
  struct Case {
    std::string_view path;
    std::string error;
  };
  const Case failures[] = {
      {"amazonq:///w/nope", "Conversation not found: Query returned no rows"},
      {"/w/nullvalue", "Conversation not found: Invalid column type Null at index: 0"},
      {"/w/blob", "Conversation not found: Invalid column type Blob at index: 0"},
  };
  for (const auto& c : failures) EXPECT_EQ(load_messages(home_.context(), c.path).error(), c.error) << c.path;
}

TEST_F(AmazonQConversation, SearchRowByRowUpToTheLimit) {
  struct Case {
    std::string_view query;
    std::uint64_t limit;
    std::vector<std::string> want;
  };
  // A message is one hit however often it matches: with p and a limit of 2, the long prompt counts
  // once and the second hit comes from the next row. The broken row holds fix but gives no
  // message, so it gives no hit. The percent sign is plain text, not a wildcard.
  const Case cases[] = {
      {"FIX", 50, {"/w/app-asst-0", "/w/app-user-1", "/w/app-asst-1", "/-user-0"}},
      {"fix", 2, {"/w/app-asst-0", "/w/app-user-1"}},
      // Both sides of one entry hold it; the limit takes the first.
      {"docs", 1, {"/w/app-user-1"}},
      {"p", 2, {"/w/app-user-0", "/w/one-asst-0"}},
      // What the store's LIKE cannot fold is found all the same.
      {"Ä", 50, {"/w/app-user-3"}},
      {"ä?", 50, {"/w/app-user-3"}},
      {"%", 50, {}},
      {"history", 50, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.query, c.limit), c.want) << c.query << " " << c.limit;

  auto hits = search(home_.context(), "fix", 50).value();
  // Stops the test before hits[3] is read from a shorter list.
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].session_id, "/w/app");
  EXPECT_EQ(hits[0].project_name, "app");
  // The last hit belongs to the key /, whose project name is empty.
  EXPECT_EQ(hits[3].project_name, "");
  EXPECT_EQ(hits[3].provider, "amazonq");
}

}  // namespace
}  // namespace lorevane::providers::amazon_q
