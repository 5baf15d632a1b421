/*
 * Checks the Zed provider from its smallest steps up to whole database queries. The first tests
 * call the pure steps directly: turning one thread element into messages, flattening tool results,
 * finding a project key and decoding a stored document. The `ZedDb` tests then write a real
 * threads table into a fixture home and go through detection, project and session lists, message
 * loading and search. A row's data is decoded as its data_type says, and each element of the
 * document becomes messages numbered by its position. The last test builds many threads and holds
 * search against a plain loop that loads every thread.
 */
#include "providers/zed/zed.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search_answers.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::zed {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelMessage;

// Relative to the fixture home. `make` creates the folder part separately, so the two paths must
// change together.
constexpr const char* kDb = ".local/share/zed/threads/threads.db";

// The thread id "t" and position 3 reappear in the expected uuids as t-3, or t-3-tr for the
// message that carries tool results.
std::vector<QuorelMessage> convert(const Json& element, std::size_t position = 3) {
  std::vector<QuorelMessage> out;
  convert_thread(element, "t", position, "2025-01-01T00:00:00Z", out);
  return out;
}
Json text_block(const std::string& text) { return {{"text", text}, {"type", "text"}}; }
// `error` defaults to false because the conversion writes is_error into the block even when the
// entry has none.
Json result_block(const std::string& id, const std::string& content, bool error = false) {
  return {{"content", content}, {"is_error", error}, {"tool_use_id", id}, {"type", "tool_result"}};
}
// Puts ids, types and order into one string, such as "t-3:assistant t-3-tr:user", so a single
// comparison covers all three. No messages give an empty string.
std::string uuids(const std::vector<QuorelMessage>& messages) {
  std::string out;
  for (const auto& m : messages) out += (out.empty() ? "" : " ") + m.uuid + ":" + m.type;
  return out;
}

// An element gives at most one message from its own content, plus one user message for an agent's
// tool results. A message left without blocks is not made at all. Results come out sorted by their
// key, so "a" stands before "b" although the document has them the other way round. For segments
// only the exact word "assistant" gives an assistant message: "Assistant" becomes user, and a
// missing role gives nothing.
TEST(ZedConversion, ElementForms) {
  // `uuids` has the form written by the helper of that name, and `contents` must have one entry
  // for each message named in it.
  struct Case {
    const char* name;
    Json element;
    std::string uuids;
    Json contents;  // one array of blocks per message
  };
  // Within an item the first usable key decides. An empty Text still counts, so the item is
  // dropped and its Mention is not read. A RedactedThinking that is no string is passed over,
  // which lets the ToolUse beside it through. In a call, `input` wins over `raw_input` even when
  // it is null, and `raw_input` stays a string instead of being parsed. The nine agent items
  // therefore give seven blocks: the lone RedactedThinking object and the item with empty Text
  // leave nothing.
  for (const auto& c : std::vector<Case>{
           {"user text and mention", Json::parse(R"({"User": {"content": [
               {"Text": "hello"}, {"Mention": {"content": "file.rs"}}, {"Text": "a", "Mention": {"content": "b"}},
               {"Text": "", "Mention": {"content": "not read"}}, {"Mention": {"content": ""}}, {"Other": 1}]}})"),
            "t-3:user", Json::array({Json::array({text_block("hello"), text_block("file.rs"), text_block("a")})})},
           {"a user message of only empty items makes none",
            Json::parse(R"({"User": {"content": [{"Text": ""}, {"Mention": {}}]}})"), "", Json::array()},
           {"User wins over Agent", Json::parse(R"({"User": {"content": [{"Text": "u"}]}, "Agent": {"content": [{"Text": "a"}]}})"),
            "t-3:user", Json::array({Json::array({text_block("u")})})},
           {"User content that is no array", Json::parse(R"({"User": {"content": "x"}})"), "", Json::array()},
           {"agent items, first matching key decides", Json::parse(R"({"Agent": {"content": [
               {"Text": "answer"},
               {"Thinking": "bare"},
               {"Thinking": {"text": "why", "signature": "sig"}},
               {"RedactedThinking": ""},
               {"RedactedThinking": {"x": 1}, "ToolUse": {"id": "u1", "name": "grep", "input": null, "raw_input": "{}"}},
               {"RedactedThinking": {"x": 1}},
               {"ToolUse": {"raw_input": "{\"a\":1}"}},
               {"ToolUse": {}},
               {"Text": "", "Thinking": {"text": "never"}}]}})"),
            "t-3:assistant",
            Json::array({Json::array({
                text_block("answer"),
                Json{{"signature", ""}, {"thinking", ""}, {"type", "thinking"}},
                Json{{"signature", "sig"}, {"thinking", "why"}, {"type", "thinking"}},
                Json{{"data", ""}, {"type", "redacted_thinking"}},
                Json{{"id", "u1"}, {"input", nullptr}, {"name", "grep"}, {"type", "tool_use"}},
                Json{{"id", ""}, {"input", "{\"a\":1}"}, {"name", "unknown"}, {"type", "tool_use"}},
                Json{{"id", ""}, {"input", Json::object()}, {"name", "unknown"}, {"type", "tool_use"}},
            })})},
           {"text and two results by key", Json::parse(R"({"Agent": {"content": [{"Text": "run"}],
               "tool_results": {"b": {"content": "second", "is_error": true}, "a": {"content": "first"}}}})"),
            "t-3:assistant t-3-tr:user",
            Json::array({Json::array({text_block("run")}),
                         Json::array({result_block("a", "first"), result_block("b", "second", true)})})},
           {"only results", Json::parse(R"({"Agent": {"content": [], "tool_results": {"x": {}}}})"), "t-3-tr:user",
            Json::array({Json::array({result_block("x", "")})})},
           {"empty results make no message", Json::parse(R"({"Agent": {"tool_results": {}}})"), "", Json::array()},
           {"segments, role by exact case", Json::parse(R"({"role": "Assistant", "segments": [
               {"type": "text", "text": "hi"}, {"type": "thinking"}, {"type": "text", "text": ""},
               {"type": "image"}, {"text": "no type"}]})"),
            "t-3:user",
            Json::array({Json::array({text_block("hi"), Json{{"signature", ""}, {"thinking", ""}, {"type", "thinking"}}})})},
           {"segments of the assistant", Json::parse(R"({"role": "assistant", "segments": [{"type": "text", "text": "ok"}]})"),
            "t-3:assistant", Json::array({Json::array({text_block("ok")})})},
           {"segments without a role", Json::parse(R"({"segments": [{"type": "text", "text": "ok"}]})"), "", Json::array()},
       }) {
    auto got = convert(c.element);
    EXPECT_EQ(uuids(got), c.uuids) << c.name;
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same
    // `i`.
    ASSERT_EQ(got.size(), c.contents.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].content, c.contents[i]) << c.name << " " << i;
      EXPECT_EQ(got[i].role, got[i].type);
      EXPECT_EQ(got[i].session_id, "t");
      EXPECT_EQ(got[i].timestamp, "2025-01-01T00:00:00Z");
      EXPECT_EQ(got[i].provider, "zed");
      // No model is filled in, for assistant messages either.
      EXPECT_EQ(got[i].model, std::nullopt);
    }
  }
}

// A tool result may hold a string, a list of pieces, or any other JSON value, and has to end up as
// one text. Pieces are joined by a line feed and empty ones leave no blank line: "a", an image, an
// empty text and 5 give "a\n[image]\n5".
TEST(ZedConversion, ToolResultTexts) {
  struct Case {
    const char* name;
    Json entry;
    std::string content;
    bool error;
  };
  // Text is looked at before text, and a Text that is no string does not fall back to the other
  // key: the whole object is written out as JSON. Such JSON is compact with sorted keys, and 1.0
  // keeps its fraction. A null content gives the word "null", while a missing one gives an empty
  // text. Only a real boolean sets the error flag; the string "true" does not.
  for (const auto& c : std::vector<Case>{
           {"array pieces", Json::parse(R"({"content": ["a", {"Image": {}}, {"text": ""}, 5]})"), "a\n[image]\n5", false},
           {"Text before text", Json::parse(R"({"content": [{"Text": "T", "text": "t"}]})"), "T", false},
           {"a Text that is no string stops there",
            Json::parse(R"({"content": [{"Text": 1, "text": "t"}]})"), R"({"Text":1,"text":"t"})", false},
           {"lower-case image", Json::parse(R"({"content": {"image": 1}})"), "[image]", false},
           {"an object written sorted", Json::parse(R"({"content": {"z": 1.0, "a": null}})"), R"({"a":null,"z":1.0})", false},
           {"null", Json::parse(R"({"content": null})"), "null", false},
           {"a number", Json::parse(R"({"content": 2.5, "is_error": true})"), "2.5", true},
           {"missing content, is_error as a text", Json::parse(R"({"is_error": "true"})"), "", false},
           {"only empty pieces", Json::parse(R"({"content": [{"text": ""}, ""]})"), "", false},
           {"not an object", Json(3), "", false},
       }) {
    EXPECT_EQ(tool_result_block("k", c.entry), result_block("k", c.content, c.error)) << c.name;
  }
  EXPECT_EQ(tool_result_text("plain"), "plain");
}

// The key is the first folder of the JSON array after its escapes are decoded, so the doubled
// backslashes of a Windows path come out single. Later folders have no effect. Everything else
// ends up under "unknown": an empty array, an empty or non-string first entry, a bare string, text
// that is not JSON, and NULL.
TEST(ZedStore, ProjectKeys) {
  for (const auto& [folders, key] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {R"(["/w/app", "/w/other"])", "/w/app"},
           {R"(["C:\\Users\\me\\app"])", "C:\\Users\\me\\app"},
           {R"([])", "unknown"},
           {R"([""])", "unknown"},
           {R"([5])", "unknown"},
           {R"("/w/app")", "unknown"},
           {"not json", "unknown"},
           {std::nullopt, "unknown"},
       })
    EXPECT_EQ(project_key(folders), key) << folders.value_or("NULL");
}

// The type name is matched by exact case, and each stage has its own error prefix, so a message
// tells whether decompressing or parsing failed.
TEST(ZedStore, DecodingThreads) {
  const std::string doc = R"({"messages": []})";
  EXPECT_EQ(*decode_thread("zstd", FixtureHome::compress_zstd(doc)), Json::parse(doc));
  EXPECT_EQ(*decode_thread("json", doc), Json::parse(doc));
  // "ZSTD" is not taken as compressed. The compressed bytes go to the JSON parser as they are, so
  // the error is a parse error and carries a position.
  auto cased = decode_thread("ZSTD", FixtureHome::compress_zstd(doc));
  ASSERT_FALSE(cased);
  EXPECT_TRUE(cased.error().starts_with("Failed to parse Zed thread JSON: ")) << cased.error();
  EXPECT_NE(cased.error().find(" at line 1 column "), std::string::npos) << cased.error();
  auto broken = decode_thread("zstd", "not zstd");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to zstd-decode Zed thread: ")) << broken.error();
  // A complete document followed by anything but white space is refused.
  EXPECT_FALSE(decode_thread("json", doc + " x"));
}

// A thread row; `data` stored as a blob, compressed when `data_type` is "zstd".
struct Thread {
  std::string id;
  // Designated initializers must follow the order of declaration, so moving a field here breaks
  // the rows written in the tests below.
  std::optional<std::string> summary = {};
  std::optional<std::string> folder_paths = {};
  std::optional<std::string> created_at = {};
  std::optional<std::string> updated_at = {};
  std::string data_type = "zstd";
  std::string document = R"({"messages": []})";
};

// Every test gets a new fixture object and so its own home. A test calls `make` first, and only
// once, because the table is created unconditionally; `exec` can then bring in rows that `Thread`
// cannot express.
class ZedDb : public ::testing::Test {
 protected:
  // The old table lacks the last two columns. The first five keep their order in both layouts, so
  // bindings 1 to 5 are shared, and `folder_paths` and `created_at` are ignored for an old table.
  void make(const std::vector<Thread>& threads, bool old_table = false) {
    // SQLite creates a missing database file but not the folders above it.
    home_.dir(".local/share/zed/threads");
    SQLite::Database db(home_.at(kDb).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(old_table ? "CREATE TABLE threads (id TEXT, summary TEXT, updated_at TEXT, data_type TEXT, data BLOB)"
                      : "CREATE TABLE threads (id TEXT, summary TEXT, updated_at TEXT, data_type TEXT, data BLOB, "
                        "folder_paths TEXT, created_at TEXT)");
    for (const auto& t : threads) {
      SQLite::Statement st(db, old_table ? "INSERT INTO threads VALUES (?1, ?2, ?3, ?4, ?5)"
                                         : "INSERT INTO threads VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      // Binding an index without a value stores NULL, which keeps an absent field apart from an
      // empty text.
      auto bind_text = [&](int i, const std::optional<std::string>& v) {
        if (v) st.bind(i, *v); else st.bind(i);
      };
      st.bind(1, t.id);
      bind_text(2, t.summary);
      bind_text(3, t.updated_at);
      st.bind(4, t.data_type);
      // "Zstd" is compressed here too, so that such a row holds real compressed bytes under a type
      // name the decoder does not recognise.
      const std::string data = t.data_type == "zstd" || t.data_type == "Zstd" ? FixtureHome::compress_zstd(t.document) : t.document;
      // Binding a pointer with a size stores a blob. That matters: a row whose data is SQL text is
      // not found when its messages are loaded.
      st.bind(5, data.data(), static_cast<int>(data.size()));
      if (!old_table) {
        bind_text(6, t.folder_paths);
        bind_text(7, t.created_at);
      }
      st.exec();
    }
  }
  // Opened without OPEN_CREATE, so it throws unless `make` has run. The connection closes on
  // return, before the provider opens the file.
  void exec(const std::string& sql) {
    SQLite::Database db(home_.at(kDb).string(), SQLite::OPEN_READWRITE);
    db.exec(sql);
  }
  // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
  // function that returns one. A failed load is reported and then gives an empty list.
  std::vector<std::string> session_ids(const std::string& project) {
    auto rows = load_sessions(home_.context(), project);
    EXPECT_TRUE(rows) << rows.error();
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.actual_session_id);
    return out;
  }
  FixtureHome home_;
};

// A missing database is a normal state for detection, which succeeds and reports the provider as
// unavailable. Listing, loading and real searches fail with a message instead.
TEST_F(ZedDb, WithoutADatabase) {
  auto info = detect(home_.context());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, "zed");
  EXPECT_EQ(info->display_name, "Zed");
  EXPECT_EQ(info->base_path, home_.at(".local/share/zed/threads").string());
  EXPECT_FALSE(info->is_available);
  EXPECT_EQ(scan_projects(home_.context()).error(), "Zed threads database not found");
  EXPECT_EQ(load_messages(home_.context(), "zed://t1").error(), "Zed threads database not found");
  // An empty query or a limit of zero has an empty answer even though there is no database to ask.
  EXPECT_TRUE(search(home_.context(), "", 5)->empty());
  EXPECT_TRUE(search(home_.context(), "x", 0)->empty());
  EXPECT_EQ(search(home_.context(), "x", 5).error(), "Zed threads database not found");
  // A path that exists is not enough; a directory there counts as no database.
  home_.dir(kDb);  // a folder in its place
  EXPECT_FALSE(detect(home_.context())->is_available);
  EXPECT_EQ(open_db(home_.context()).error(), "Zed threads database not found");
  // XDG_DATA_HOME takes the place of .local/share, and the rest of the path stays the same.
  home_.set_env("XDG_DATA_HOME", home_.at("data").string());
  EXPECT_EQ(get_base_path(home_.context()), home_.at("data/zed/threads/threads.db"));
  // With a context made from nullopt even detection fails, and the wording differs ("DB" instead
  // of "database"), which keeps this case apart from a missing file.
  EXPECT_EQ(open_db(fixture_context(std::nullopt)).error(), "Zed threads DB not found");
  EXPECT_FALSE(detect(fixture_context(std::nullopt)));
}

// Groups take the newest time among their threads and are listed newest first. Here a1 and a2 form
// /w/app with count 2 and the time of a2. The lib folder named second in a1 adds nothing to the
// lib project, which counts only l1.
TEST_F(ZedDb, ProjectsGroupedByTheirFirstFolder) {
  make({
      {.id = "a1", .folder_paths = R"(["/w/app", "/w/lib"])", .updated_at = "2025-01-02T00:00:00Z"},
      {.id = "a2", .folder_paths = R"(["/w/app"])", .updated_at = "2025-01-03T00:00:00Z"},
      {.id = "l1", .folder_paths = R"(["/w/lib"])", .updated_at = "2025-01-01T00:00:00Z"},
      {.id = "r1", .folder_paths = R"(["C:\\"])", .updated_at = "2025-01-03T00:00:00Z"},
      {.id = "u1", .folder_paths = "[]"},
      {.id = "u2", .updated_at = "2024-12-31T00:00:00Z"},
  });
  // The row has no folders, so it raises the count of "unknown" from two to three. The session
  // list further down still names only u2 and u1, as a row whose id is no text is left out there.
  exec("INSERT INTO threads (id, data_type, data) VALUES (X'37', 'zstd', X'00')");  // an id that is no text
  auto projects = scan_projects(home_.context());
  ASSERT_TRUE(projects) << projects.error();
  std::vector<std::string> got;
  for (const auto& p : *projects)
    got.push_back(p.name + "|" + p.path + "|" + p.actual_path + "|" + std::to_string(p.session_count) + "|" +
                  p.last_modified);
  EXPECT_EQ(got, (std::vector<std::string>{"app|zed:///w/app|/w/app|2|2025-01-03T00:00:00Z",
                                           "C:\\|zed://C:\\|C:\\|1|2025-01-03T00:00:00Z",
                                           "lib|zed:///w/lib|/w/lib|1|2025-01-01T00:00:00Z",
                                           "unknown|zed://unknown|unknown|3|2024-12-31T00:00:00Z"}));
  for (const auto& p : *projects) {
    EXPECT_EQ(p.message_count, 0u);
    EXPECT_EQ(p.provider, "zed");
    EXPECT_EQ(p.storage_type, "sqlite");
  }
  EXPECT_EQ(session_ids("zed:///w/app"), (std::vector<std::string>{"a2", "a1"}));
  EXPECT_EQ(session_ids("/w/app"), (std::vector<std::string>{"a2", "a1"}));
  EXPECT_TRUE(session_ids("zed:///W/App").empty());
  EXPECT_EQ(session_ids("zed://unknown"), (std::vector<std::string>{"u2", "u1"}));
  auto root = load_sessions(home_.context(), "zed://C:\\");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), 1u);
  // A root folder has no last path component: its sessions get an empty project name, while the
  // project list above falls back to the path itself.
  EXPECT_EQ((*root)[0].project_name, "");
}

// Rows are sorted by `updated_at` as text, descending, with NULL last, so the order is s1 (u1), s3
// (u0), s2. The times are passed on as written; "u1" and "c1" need not be dates.
TEST_F(ZedDb, SessionRows) {
  make({
      {.id = "s1", .summary = "  Fix the owl  ", .folder_paths = R"(["/w/app"])", .created_at = "c1",
       .updated_at = "u1"},
      {.id = "s2", .summary = " \t", .folder_paths = R"(["/w/app"])"},
      {.id = "s3", .summary = "", .folder_paths = R"(["/w/app"])", .updated_at = "u0"},
  });
  auto rows = load_sessions(home_.context(), "zed:///w/app");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  const auto& s1 = (*rows)[0];
  EXPECT_EQ(s1.session_id, "zed://s1");
  EXPECT_EQ(s1.file_path, "zed://s1");
  EXPECT_EQ(s1.actual_session_id, "s1");
  EXPECT_EQ(s1.project_name, "app");
  // Outer spaces are kept; trimming only serves to decide whether a summary is blank.
  EXPECT_EQ(s1.summary, "  Fix the owl  ");
  EXPECT_EQ(s1.first_message_time, "c1");
  EXPECT_EQ(s1.last_message_time, "u1");
  EXPECT_EQ(s1.last_modified, "u1");
  EXPECT_EQ(s1.message_count, 0u);
  EXPECT_EQ(s1.provider, "zed");
  EXPECT_EQ(s1.storage_type, "sqlite");
  // An empty summary and one of only white space are both replaced by the thread id.
  EXPECT_EQ((*rows)[1].summary, "s3");
  EXPECT_EQ((*rows)[2].summary, "s2");
  EXPECT_EQ((*rows)[2].last_modified, "");
}

// Missing columns must read like NULL values: all threads fall into the unknown project and the
// creation time is empty, without an error.
TEST_F(ZedDb, AnOldTableWithoutFoldersOrCreationTimes) {
  make({{.id = "o1", .updated_at = "b"}, {.id = "o2", .updated_at = "a"}}, /*old_table=*/true);
  auto projects = scan_projects(home_.context());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ((*projects)[0].path, "zed://unknown");
  EXPECT_EQ((*projects)[0].session_count, 2u);
  auto rows = load_sessions(home_.context(), "zed://unknown");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  for (const auto& r : *rows) EXPECT_EQ(r.first_message_time, "");
  // With the table gone, listing projects fails outright, while loading a thread reports the
  // failed query under the same prefix as a missing id.
  exec("DROP TABLE threads");
  EXPECT_FALSE(scan_projects(home_.context()));
  EXPECT_TRUE(load_messages(home_.context(), "o1").error().starts_with("Thread not found: "));
}

// Positions count elements, not messages. The first user element is empty and makes no message,
// yet the next one is t1-1. The third yields both its answer, t1-2, and its tool result, t1-2-tr.
TEST_F(ZedDb, MessagesOfAThread) {
  const std::string doc = R"({"messages": [
      {"User": {"content": [{"Text": ""}]}},
      {"User": {"content": [{"Text": "Count the owls"}]}},
      {"Agent": {"content": [{"ToolUse": {"id": "c1", "name": "grep", "input": {"q": "owl"}}}],
                 "tool_results": {"c1": {"content": "3"}}}}]})";
  // In "plain" the messages are an object instead of an array, and in "none" they are missing.
  // Both load as an empty list, not as an error.
  make({{.id = "t1", .updated_at = "2025-01-01T00:00:00Z", .document = doc},
        {.id = "plain", .data_type = "json", .document = R"({"messages": {"0": {}}})"},
        {.id = "none", .data_type = "json", .document = R"({"title": "x"})"},
        {.id = "cased", .data_type = "Zstd", .document = doc},
        {.id = "broken", .data_type = "json", .document = "{"}});
  // Stores the data as SQL text instead of a blob, which makes the row unreadable to the loader
  // although its JSON is valid.
  exec("INSERT INTO threads (id, data_type, data) VALUES ('textdata', 'json', '{}')");
  auto got = load_messages(home_.context(), "zed://t1");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(uuids(*got), "t1-1:user t1-2:assistant t1-2-tr:user");
  // The elements here carry no times, so each message takes the thread's `updated_at`.
  for (const auto& m : *got) EXPECT_EQ(m.timestamp, "2025-01-01T00:00:00Z");
  EXPECT_EQ(uuids(*load_messages(home_.context(), "t1")), uuids(*got));
  EXPECT_TRUE(load_messages(home_.context(), "plain")->empty());
  EXPECT_TRUE(load_messages(home_.context(), "none")->empty());
  for (const auto& [id, prefix] : std::vector<std::pair<std::string, std::string>>{
           {"zed://nope", "Thread not found: "},
           {"zed://textdata", "Thread not found: "},
           {"zed://cased", "Failed to parse Zed thread JSON: "},
           {"zed://broken", "Failed to parse Zed thread JSON: "},
       }) {
    auto failed = load_messages(home_.context(), id);
    ASSERT_FALSE(failed) << id;
    EXPECT_TRUE(failed.error().starts_with(prefix)) << id << ": " << failed.error();
  }
}

// Hits follow the rows of the table and then the messages in each thread. A row that cannot be
// decoded is skipped, so the damaged one between "a" and "b" neither fails the search nor ends it.
TEST_F(ZedDb, SearchInRowAndMessageOrder) {
  auto owls = [](int n) {
    Json messages = Json::array();
    // The innermost extra pair of braces makes content an array of one item. With one pair fewer
    // it would be an object, which converts to no message.
    for (int i = 0; i < n; ++i) messages.push_back({{"User", {{"content", {{{"Text", "owl " + std::to_string(i)}}}}}}});
    // A closing message without the word shows that matching goes by message, not by thread.
    messages.push_back({{"User", {{"content", {{{"Text", "no bird"}}}}}}});
    return Json{{"messages", messages}}.dump();
  };
  make({{.id = "a", .summary = "owl in the title only", .document = owls(3)},
        {.id = "bad", .data_type = "zstd", .document = "x"},
        {.id = "b", .document = owls(2)}});
  exec("UPDATE threads SET data = X'28b52ffd00' WHERE id = 'bad'");  // a frame cut short
  auto two = search(home_.context(), "OWL", 2);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(uuids(*two), "a-0:user a-1:user");
  auto all = search(home_.context(), "owl", 50);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(uuids(*all), "a-0:user a-1:user a-2:user b-0:user b-1:user");
  EXPECT_TRUE(search(home_.context(), "title", 50)->empty());  // only content is searched
  // Thread "a" has 3 + 1 messages and "b" has 2 + 1, which makes 7, and every one holds a text
  // block.
  EXPECT_EQ(search(home_.context(), "text", 50)->size(), 7u);  // the blocks' type words are content too
}

// The elements of a generated thread: user texts and mentions, answers with
// thinking and calls (named or not), results as text, as pieces (text,
// images, other values written back as JSON) and older segment elements.
std::vector<std::string> generated_elements(kit::fixtures::Dice& dice) {
  namespace fx = kit::fixtures;
  std::vector<std::string> out;
  const int turns = 1 + static_cast<int>(dice.below(4));
  for (int t = 0; t < turns; ++t) {
    Json user = Json::array({{{"Text", fx::words(dice)}}});
    if (dice.chance(30)) user.push_back({{"Mention", {{"content", fx::words(dice)}}}});
    out.push_back(Json{{"User", {{"content", user}}}}.dump());
    Json agent = Json::array({{{"Text", fx::words(dice)}}});
    if (dice.chance(40)) agent.push_back({{"Thinking", {{"text", fx::words(dice)}, {"signature", "s"}}}});
    if (dice.chance(10)) agent.push_back({{"RedactedThinking", "opaque"}});
    // The id u0, u1 and so on is also the key of the result below, so each turn's call and result
    // belong together.
    Json use = {{"id", "u" + std::to_string(t)}, {"input", {{"command", fx::words(dice)}}}};
    // A call left without a name is converted to "unknown", which one of the queries looks for.
    if (dice.chance(70)) use["name"] = "terminal";
    agent.push_back({{"ToolUse", use}});
    Json result;
    // One form for each way a result becomes text: taken as it is, joined from pieces with an
    // [image] mark, or an object written back as JSON, where the query for "lines": finds its key.
    switch (dice.below(3)) {
      case 0: result = {{"content", fx::words(dice)}}; break;
      case 1: result = {{"content", Json::array({{{"Text", fx::words(dice)}}, {{"Image", Json::object()}}})}}; break;
      default: result = {{"content", {{"lines", t}, {"note", fx::words(dice)}}}, {"is_error", true}}; break;
    }
    out.push_back(Json{{"Agent", {{"content", agent}, {"tool_results", {{"u" + std::to_string(t), result}}}}}}.dump());
    if (dice.chance(20))
      out.push_back(Json{{"role", "assistant"}, {"segments", Json::array({{{"type", "text"}, {"text", fx::words(dice)}}})}}.dump());
  }
  return out;
}

// Elements whose words stand in the text only as escapes: a letter as a \u
// escape, the Kelvin sign and "İ" as escapes and as themselves, a Cyrillic
// word escaped, a line feed escape before a word, pieces joined by a line
// feed, and values written back as JSON (1E2 as 100.0, "[1, 2]" as [1,2]).
std::vector<std::string> escaped_elements() {
  // The plain literal is split after \xAA and \xB0 because a hex escape takes in every hex digit
  // that follows, and the E and D of the words are hex digits.
  return {
      R"({"User":{"content":[{"Text":"ne\u0065dle in the build"}]}})",
      R"({"Agent":{"content":[{"Text":"\u004e\u0045EDLE"},{"Text":"\u212aEY and \u0130D"}]}})",
      "{\"User\":{\"content\":[{\"Mention\":{\"content\":\"the \xE2\x84\xAA" "EY given, \xC4\xB0" "D too\"}}]}}",
      R"({"role":"user","segments":[{"type":"text","text":"\u041e\u0428\u0418\u0411\u041a\u0410 here"}]})",
      R"({"User":{"content":[{"Text":"line\nbuild"}]}})",
      R"({"Agent":{"content":[{"ToolUse":{"id":"e1","name":"gr\u0065p","input":{"p":"tw\u006ffold"}}}],)"
      R"("tool_results":{"e1":{"content":["first","second",{"n":1E2,"list":[1, 2]}]}}}})",
  };
}

// `search` has to give the same messages in the same order as loading each thread and testing its
// converted content. Words that exist only after unescaping or converting are the hard part, so
// the threads mix plain, escaped and compressed documents.
TEST_F(ZedDb, SearchEqualsConvertingEveryThread) {
  kit::fixtures::Dice dice(53);
  std::vector<Thread> threads;
  for (int i = 0; i < 40; ++i) {
    auto elements = generated_elements(dice);
    // Every third thread gets no escaped elements and holds generated ones only.
    if (i % 3 != 2)
      for (auto& e : kit::fixtures::drawn_lines(escaped_elements(), i)) elements.push_back(std::move(e));
    // Joined by hand, since parsing and dumping would replace the escapes with their characters
    // and 1E2 with 100.0, and the texts would lose what they are here to test.
    std::string document = "{\"messages\":[";
    for (std::size_t e = 0; e < elements.size(); ++e) document += (e ? ",\n" : "") + elements[e];
    document += "]}";
    // Threads 0, 4, 8 and so on are stored as plain JSON, ten of the forty; the other thirty are
    // compressed.
    threads.push_back({.id = "t" + std::to_string(i), .updated_at = "2025-01-01T00:00:00Z",
                       .data_type = i % 4 == 0 ? "json" : "zstd", .document = document});
  }
  // Not one document: no thread, whatever its words.
  threads.push_back({.id = "two", .updated_at = "2025-01-01T00:00:00Z", .data_type = "json",
                     .document = R"({"messages":[{"User":{"content":[{"Text":"needle"}]}}]} {})"});
  make(threads);
  // Every row's document loaded, in the table's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    std::vector<QuorelMessage> hits;
    const std::string needle = utils::to_lower_unicode(query);
    // Without this an empty needle would be contained in every message, while an empty query has
    // to find nothing.
    if (needle.empty()) return hits;
    for (const auto& t : threads) {
      auto messages = load_messages(home_.context(), "zed://" + t.id);
      if (!messages) continue;
      for (auto& m : *messages) {
        // Tested before adding, so a limit of 0 returns nothing and the result never grows past
        // the limit.
        if (hits.size() >= limit) return hits;
        if (m.content && utils::json_value_contains(*m.content, needle)) hits.push_back(std::move(m));
      }
    }
    return hits;
  };
  // The Kelvin sign lowers to a plain k, so "key" and its Kelvin spelling ask for the same word.
  // "line\nbuild" holds a real line feed, as the text does once its escape is decoded.
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 20}, {"NEEDLE", 20}, {"build", 100}, {"key", 10}, {"\xE2\x84\xAA" "EY", 10}, {"\xC4\xB0" "D", 10},
      {"ошибка", 10}, {"twofold", 10}, {"grep", 10}, {"line\nbuild", 10}, {"absent-word", 0}, {"", 0},
      // Texts the conversion writes itself: block kinds, stand-in names.
      {"tool_use", 40}, {"TOOL_RESULT", 40}, {"redacted", 3}, {"[image]", 10}, {"unknown", 10}, {"thinking", 10},
      // Pieces joined by a line feed, and values written back as JSON.
      {"first\nsecond", 10}, {"100.0", 10}, {"[1,2]", 10}, {"\"lines\":", 10},
  };
  // Small limits cut the answer off part way, where a difference in the order of hits would show.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000},
      [&](std::string_view query, std::uint64_t limit) {
        auto hits = search(home_.context(), query, limit);
        // A failed search is reported here and then counts as no hits, because the lambda has to
        // return a list.
        EXPECT_TRUE(hits) << hits.error();
        return hits ? std::move(*hits) : std::vector<QuorelMessage>{};
      },
      converting_all);
}

}  // namespace
}  // namespace lorevane::providers::zed
