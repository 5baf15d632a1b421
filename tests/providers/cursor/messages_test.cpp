/*
 * Tests how stored composers and their bubbles become messages, and how those bubbles are
 * searched. Loading goes from the composer's headers to the bubble rows and ends with the token
 * total or a placeholder message; the statistics path stops at the headers and never needs a
 * bubble. Search starts from the bubble rows instead, so a message's kind can differ between the
 * two. Most cases read the committed fixture home, while damaged, duplicate or missing data is
 * built in a FixtureHome of the test's own. The last test runs the operations on a copy of the
 * fixture and compares its files before and after.
 */
#include "providers/cursor/messages.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "providers/cursor/bubbles.hpp"
#include "providers/cursor/cursor_fixture.hpp"
#include "providers/cursor/projects.hpp"
#include "providers/cursor/sessions.hpp"
#include "providers/cursor/store.hpp"
#include "providers/kit/counts.hpp"

namespace lorevane::providers::cursor {
namespace {
using namespace fixtures;
using records::QuorelMessage;

// The text of 1700000000000 milliseconds, the lastUpdatedAt used in the token total cases below.
constexpr const char* kComposerTime = "2023-11-14T22:13:20.000Z";
// The text of time 0, which a composer without a usable time gets.
constexpr const char* kEpoch = "1970-01-01T00:00:00.000Z";
// The content of messages made without reading a bubble: one text block with empty text, not an
// empty array.
const std::string kEmptyText = R"([{"type":"text","text":""}])";

// Keeps order and repeats, so one comparison checks the number of messages, their order and their
// identity.
std::vector<std::string> uuids(const std::vector<QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid);
  return out;
}

// Folds "no usage" and "usage without an input count" into nullopt; a test that must tell them
// apart has to look at usage itself.
std::optional<std::uint32_t> input_tokens(const QuorelMessage& m) {
  return m.usage ? m.usage->input_tokens : std::nullopt;
}

// The statistics loader gives nine messages for this composer, but this one gives seven: the
// headers at positions 5 and 6 lead to no message. The uuid a1 appears twice, and only its second
// message gets the 1500 tokens and the composer's time; the first keeps its own.
TEST(CursorLoadMessages, HeadersInOrderWithTheirKindsAndTheTotalOnTheLastAssistant) {
  auto got = load_messages(fixture_store_context(), "cursor://c-main");
  ASSERT_TRUE(got) << got.error();
  struct Want {
    const char* uuid;
    const char* type;
    const char* timestamp;
    std::optional<std::uint32_t> input;
    const char* content;  // "" when not checked here
  };
  const Want want[] = {
      {"u1", "user", "2024-03-01T10:00:00Z", std::nullopt,
       R"([{"type":"text","text":"Read the burrow notes"},)"
       R"({"type":"image","source":{"data":"/9j/4AAQ","media_type":"image/jpeg","type":"base64"}},)"
       R"({"type":"image","source":{"data":"UklGRg==","media_type":"image/png","type":"base64"}}])"},
      {"a1", "assistant", "2017-07-14T02:40:00.000Z", std::nullopt, ""},
      {"t1", "assistant", "2024-03-01T10:00:00.000Z", std::nullopt,
       R"([{"type":"tool_use","id":"call-1","name":"Read","input":{"path":"notes.md"}},)"
       R"({"type":"tool_result","tool_use_id":"call-1","content":"line one","is_error":false}])"},
      {"t2", "assistant", "", std::nullopt,
       R"([{"type":"tool_use","id":"t2","name":"Write","input":{}},)"
       R"({"type":"tool_result","tool_use_id":"t2","content":"denied","is_error":true}])"},
      {"th1", "assistant", "", std::nullopt, R"([{"type":"thinking","thinking":"Thinking about the burrow"}])"},
      // The header says assistant, the record user: the header decides.
      {"flip", "assistant", "", std::nullopt, R"([{"type":"text","text":"flipped kind"}])"},
      // A repeated header reads its bubble again and, last, takes the total.
      {"a1", "assistant", kComposerTime, 1500, R"([{"type":"text","text":"Looking at the notes now."}])"},
  };
  // The loop indexes both lists by position, so a differing length must stop the test here.
  ASSERT_EQ(got->size(), std::size(want)) << ::testing::PrintToString(uuids(*got));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& m = (*got)[i];
    EXPECT_EQ(m.uuid, want[i].uuid) << i;
    EXPECT_EQ(m.type, want[i].type) << i;
    EXPECT_EQ(m.session_id, "c-main") << i;
    EXPECT_EQ(m.timestamp, want[i].timestamp) << i;
    EXPECT_EQ(input_tokens(m), want[i].input) << i;
    // Tests the first character of the expected text: an empty string means the content is not
    // compared.
    if (*want[i].content) EXPECT_EQ(m.content->dump(), want[i].content) << i;
  }
  EXPECT_EQ(got->back().model, "cursor");
}

// A placeholder is named after the composer with "-usage" added. It also appears when headers led
// to no message, as for c-missing, and after messages that include no assistant, as for c%1. A
// total too large for 32 bits is held at 4294967295, as c-big shows.
TEST(CursorLoadMessages, PlaceholderAndTotalsOfOtherComposers) {
  struct Want {
    const char* uuid;
    const char* type;
    const char* timestamp;
    std::optional<std::uint32_t> input;
  };
  struct Case {
    const char* path;
    std::vector<Want> messages;
  };
  const Case cases[] = {
      // No headers, a total: the placeholder alone, with the composer time.
      {"cursor://c-usage", {{"c-usage-usage", "assistant", kComposerTime, 1200}}},
      // Headers without rows, no total, no time.
      {"cursor://c-missing", {{"c-missing-usage", "assistant", kEpoch, std::nullopt}}},
      {"cursor://c-big", {{"x", "assistant", kComposerTime, 4294967295u}}},
      // Only the composer's own bubble, although the LIKE pattern also meets cX1's.
      {"cursor://c%1", {{"b1", "user", "", std::nullopt}, {"c%1-usage", "assistant", kEpoch, std::nullopt}}},
  };
  const auto ctx = fixture_store_context();
  for (const auto& c : cases) {
    auto got = load_messages(ctx, c.path);
    ASSERT_TRUE(got) << c.path << ": " << got.error();
    // Stops before the loop below would index past the shorter list.
    ASSERT_EQ(got->size(), c.messages.size()) << c.path;
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      const auto& m = (*got)[i];
      EXPECT_EQ(m.uuid, c.messages[i].uuid) << c.path;
      EXPECT_EQ(m.type, c.messages[i].type) << c.path;
      EXPECT_EQ(m.timestamp, c.messages[i].timestamp) << c.path;
      EXPECT_EQ(input_tokens(m), c.messages[i].input) << c.path;
      // The composer cX1 also has a bubble b1, so the uuid alone cannot show whose bubble was
      // read; the text can.
      if (m.uuid == "b1") EXPECT_EQ(m.content->dump(), R"([{"type":"text","text":"own bubble"}])");
      if (m.uuid.ends_with("-usage")) {
        EXPECT_EQ(m.content->dump(), kEmptyText);
        EXPECT_EQ(m.model, "cursor");
        EXPECT_EQ(m.provider, "cursor");
      }
    }
  }
}

// The second half builds up one home step by step, so the order matters: no user folder, a folder
// without a database, a file that is no database, then a database without the table. Each stage
// gets further before it fails.
TEST(CursorLoadMessages, Failures) {
  const auto ctx = fixture_store_context();
  // The same composer gives the statistics loader one message with 300 tokens; here it is an
  // error.
  EXPECT_EQ(load_messages(ctx, "cursor://c-noheaders").error(), "No conversation headers found");
  EXPECT_EQ(load_messages(ctx, "cursor://nobody").error(), "Composer not found: Query returned no rows");

  FixtureHome h;
  EXPECT_EQ(load_messages(h.context(), "cursor://c-main").error(), "Cursor not found");
  EXPECT_EQ(search(h.context(), "x", 5).error(), "Cursor not found");
  h.dir(kUserRel);
  // Without a database file, loading one composer is an error, while the search below succeeds
  // with no hits. Only the start of the message is compared, as the rest is the cause reported for
  // the failed open.
  EXPECT_TRUE(load_messages(h.context(), "cursor://c-main").error().starts_with("Failed to open Cursor DB: "));
  // No database: the search has nothing to read.
  EXPECT_EQ(search(h.context(), "x", 5)->size(), 0u);
  // A file that is no database is never opened for an empty query or no room.
  h.write(kGlobalRel, std::string(4096, 'x'));
  EXPECT_EQ(search(h.context(), "", 5)->size(), 0u);
  EXPECT_EQ(search(h.context(), "x", 0)->size(), 0u);
  // The same file does fail once it is opened, which is what gives the two empty results above
  // their meaning.
  EXPECT_TRUE(search(h.context(), "x", 5).error().starts_with("Failed to open Cursor DB: "));
  // The junk file has to make way for a real database. That one opens, but it holds only
  // ItemTable, so the failure moves from the open to the query.
  fs::remove(h.at(kGlobalRel));
  h.sqlite(kGlobalRel, "CREATE TABLE ItemTable (key TEXT, value BLOB);");
  EXPECT_EQ(search(h.context(), "x", 5).error(), "Query failed: no such table: cursorDiskKV");
}

TEST(CursorLoadMessages, ADamagedPageEndsTheBubblesWithAWarning) {
  FixtureHome h;
  std::string headers;
  // The ids must match the keys padded_rows_sql writes, b0001 to b0400 with four digits. If they
  // did not, no bubble would be found and the lone placeholder would still meet the size limits
  // below.
  for (int i = 1; i <= 400; ++i)
    headers += fmt::format("{}{{\"bubbleId\":\"b{:04d}\",\"type\":2}}", i > 1 ? "," : "", i);
  // The composer's row comes first, so that it lies before the damage.
  const auto path =
      h.sqlite(kGlobalRel, std::string(kCreateKv) +
                               "INSERT INTO cursorDiskKV VALUES ('composerData:c', "
                               "'{\"fullConversationHeadersOnly\":[" +
                               headers + "]}');" + padded_rows_sql("bubbleId:c:b", 400, "\"text\":\"t\","));
  // 400 values of about 300 bytes fill some 30 pages of 4096 bytes, so the middle page lies among
  // the bubble rows, well after the composer's few pages.
  damage_middle_page(path);
  ::testing::internal::CaptureStderr();
  auto got = load_messages(h.context(), "cursor://c");
  // The capture ends before the first ASSERT, since a failing ASSERT returns at once and would
  // leave stderr captured for later tests.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got) << got.error();
  // Only limits are checked, because how many rows come before the damaged page depends on how
  // SQLite lays out the file.
  EXPECT_GT(got->size(), 0u);
  EXPECT_LT(got->size(), 400u);
  EXPECT_NE(log.find(path.string()), std::string::npos) << log;
}

// Two headers name the same b1, so one usable row gives two messages. Their uuid comes from the
// record's bubbleId, "first" or "second", not from the header. The last row wins even when it is
// useless: a broken or empty one hides the good row before it, and only the placeholder c-usage is
// left.
TEST(CursorLoadMessages, ALaterRowOfTheSameBubbleReplacesTheEarlier) {
  struct Case {
    const char* name;
    std::vector<std::string> values;  // rows of the key bubbleId:c:b1, in order
    std::vector<std::string> uuids;
  };
  const Case cases[] = {
      {"one row", {R"({"bubbleId":"first","text":"t"})"}, {"first", "first"}},
      {"the later row",
       {R"({"bubbleId":"first","text":"t"})", R"({"bubbleId":"second","text":"t"})"},
       {"second", "second"}},
      {"a later row that does not decode", {R"({"bubbleId":"first","text":"t"})", "{broken"}, {"c-usage"}},
      {"a later row with nothing to show", {R"({"bubbleId":"first","text":"t"})", R"({"text":""})"}, {"c-usage"}},
      {"an earlier row that does not decode", {"{broken", R"({"bubbleId":"second","text":"t"})"}, {"second", "second"}},
  };
  for (const auto& c : cases) {
    FixtureHome h;
    std::string sql = std::string(kCreateKv) +
                      "INSERT INTO cursorDiskKV VALUES ('composerData:c', "
                      "'{\"fullConversationHeadersOnly\":[{\"bubbleId\":\"b1\",\"type\":2},"
                      "{\"bubbleId\":\"b1\",\"type\":1}]}');";
    // kCreateKv puts no unique constraint on the key, so equal keys pile up as separate rows in
    // insertion order. The values go into the SQL unescaped and therefore must not contain a
    // single quote.
    for (const auto& v : c.values) sql += "INSERT INTO cursorDiskKV VALUES ('bubbleId:c:b1', '" + v + "');";
    h.sqlite(kGlobalRel, sql);
    auto got = load_messages(h.context(), "c");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(uuids(*got), c.uuids) << c.name;
    // The two headers read one bubble with their own kinds.
    if (got->size() == 2) EXPECT_EQ((*got)[0].type + " " + (*got)[1].type, "assistant user") << c.name;
  }
}

TEST(CursorLoadMessages, KeysOfOtherLetterCasesAreNotTheComposers) {
  // A key column that compares without case lets both the range and LIKE
  // through; only the byte test keeps the bubbles out.
  FixtureHome h;
  // The composer's own key has the exact case, so it is found; only the bubble's key differs.
  // Taking that bubble in would give b1 instead of the placeholder.
  h.sqlite(kGlobalRel,
           "CREATE TABLE cursorDiskKV (key TEXT COLLATE NOCASE UNIQUE, value BLOB);"
           "INSERT INTO cursorDiskKV VALUES ('composerData:c', "
           "'{\"fullConversationHeadersOnly\":[{\"bubbleId\":\"b1\",\"type\":2}]}');"
           "INSERT INTO cursorDiskKV VALUES ('BUBBLEID:C:b1', '{\"bubbleId\":\"b1\",\"text\":\"loud\"}');");
  auto got = load_messages(h.context(), "c");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(uuids(*got), std::vector<std::string>{"c-usage"});
}

// A member that convert_bubble starts to read but that is not in kBubbleKeys shows up here as a
// difference between the two results, provided some fixture row holds it.
TEST(CursorLoadMessages, OnlyTheMembersTheConversionReadsAreDecoded) {
  // Every stored bubble of the fixture, converted from its whole value and
  // from the members the loaders decode, under every kind.
  const fs::path db_path = kFixtureHome / kGlobalRel;
  auto db = kit::SqliteDb::open_read_only(db_path);
  ASSERT_TRUE(db);
  int seen = 0;
  // The query has no WHERE, so rows under other kinds of key are compared too. The callback
  // returns true in both places so that the scan goes on to the next row.
  auto ran = for_each_key_value(
      *db, db_path, "SELECT key, value FROM cursorDiskKV", {}, [&](std::string&& key, std::string&& value) {
        auto full = parse_sanitized_json(value);
        auto members = parse_sanitized_members(value, kBubbleKeys);
        // Both parsers must agree on which values decode at all; a value that neither can read is
        // then skipped.
        EXPECT_EQ(members.has_value(), full.ok()) << key;
        if (!full || !members) return true;
        ++seen;
        // In the header tests 1 is a user and 2 an assistant; 0 is neither, which covers a kind
        // the conversion does not know.
        for (std::uint64_t kind : {0, 1, 2}) {
          auto a = convert_bubble(*full, kind, "c");
          auto b = convert_bubble(*members, kind, "c");
          // A bubble that is not converted becomes a null Json, so one side giving nothing while
          // the other gives a message counts as a difference.
          EXPECT_EQ(a ? records::to_json(*a) : Json(), b ? records::to_json(*b) : Json()) << key << " kind " << kind;
        }
        // The kind is passed to convert_bubble as an argument, so the comparison above would not
        // notice a lost "type"; it is checked separately.
        EXPECT_EQ(kit::json_count_at(*full, "type"), kit::json_count_at(*members, "type"));
        return true;
      });
  ASSERT_TRUE(ran);
  // Without a minimum the test would pass on a table with no decodable rows.
  EXPECT_GT(seen, 20);
}

// The uuid joins composer id, bubble id and header position, as in c1-b1-0, with "stats" where
// there is no string id. In the second case the kinds 3 and 2.0 are skipped, yet the others keep
// positions 1 and 3; as no assistant is among them, c1-usage is added. A composer with neither
// headers nor a positive total gives no message at all.
TEST(CursorHeaderMessages, OnePerUserOrAssistantHeaderAtItsPosition) {
  using Inputs = std::vector<std::optional<std::uint32_t>>;
  struct Case {
    const char* composer;
    std::vector<std::string> uuids;
    std::vector<std::string> types;
    Inputs inputs;
  };
  const Case cases[] = {
      {R"({"fullConversationHeadersOnly":[{"bubbleId":"b1","type":1},{"bubbleId":"b2","type":2},{"type":2}]})",
       {"c1-b1-0", "c1-b2-1", "c1-stats-2"},
       {"user", "assistant", "assistant"},
       {{}, {}, {}}},
      // Skipped headers still count; a floating kind is none; a numeric id is none.
      {R"({"fullConversationHeadersOnly":[{"bubbleId":"b0","type":3},{"bubbleId":"b1","type":1},)"
       R"({"bubbleId":"b2","type":2.0},{"bubbleId":7,"type":1}]})",
       {"c1-b1-1", "c1-stats-3", "c1-usage"},
       {"user", "user", "assistant"},
       {{}, {}, {}}},
      // The total goes on the last assistant message, not on the user after it.
      {R"({"fullConversationHeadersOnly":[{"bubbleId":"b1","type":2},{"bubbleId":"b2","type":2},)"
       R"({"bubbleId":"b3","type":1}],"promptTokenBreakdown":{"totalUsedTokens":77}})",
       {"c1-b1-0", "c1-b2-1", "c1-b3-2"},
       {"assistant", "assistant", "user"},
       {{}, 77, {}}},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":300}})", {"c1-usage"}, {"assistant"}, {300}},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":0}})", {}, {}, {}},
      {R"({"fullConversationHeadersOnly":[]})", {}, {}, {}},
      {R"({"fullConversationHeadersOnly":{"0":{"bubbleId":"b1","type":1}}})", {}, {}, {}},
  };
  for (const auto& c : cases) {
    const Json composer = Json::parse(c.composer);
    auto got = messages_from_headers("c1", composer);
    EXPECT_EQ(uuids(got), c.uuids) << c.composer;
    std::vector<std::string> types;
    Inputs inputs;
    for (const auto& m : got) {
      types.push_back(m.type);
      inputs.push_back(input_tokens(m));
      EXPECT_EQ(m.content->dump(), kEmptyText);
      // A user message carries no model.
      EXPECT_EQ(m.model, m.type == "assistant" ? std::optional<std::string>("cursor") : std::nullopt);
      // These messages take the composer's time rather than one of their own, and no composer in
      // the table has a time.
      EXPECT_EQ(m.timestamp, kEpoch) << c.composer;
      EXPECT_EQ(m.session_id, "c1");
    }
    EXPECT_EQ(types, c.types) << c.composer;
    EXPECT_EQ(inputs, c.inputs) << c.composer;
  }
  // The statistics loader reads the composer only.
  auto stats = load_messages_for_stats(fixture_store_context(), "cursor://c-noheaders");
  ASSERT_TRUE(stats) << stats.error();
  ASSERT_EQ(uuids(*stats), std::vector<std::string>{"c-noheaders-usage"});
  EXPECT_EQ(input_tokens(stats->front()), 300u);
  EXPECT_EQ(stats->front().timestamp, kComposerTime);
  // Bubbles are not looked up, so the headers at positions 5 and 6, which load_messages drops,
  // keep their messages here, and the repeated a1 gets two distinct uuids.
  EXPECT_EQ(uuids(*load_messages_for_stats(fixture_store_context(), "c-main")),
            (std::vector<std::string>{"c-main-u1-0", "c-main-a1-1", "c-main-t1-2", "c-main-t2-3", "c-main-th1-4",
                                      "c-main-stats-5", "c-main-gone-6", "c-main-flip-7", "c-main-a1-8"}));
  EXPECT_EQ(load_messages_for_stats(fixture_store_context(), "cursor://").error(),
            "Composer not found: Query returned no rows");
}

// The whole usage is replaced, not merged: the output count of 4 is gone once a total is applied.
// Time and total are independent, so a composer without a time still passes on its tokens and sets
// the time to the epoch. 5000000000 is held at 4294967295.
TEST(CursorTokenTotal, ReplacesUsageModelAndTimeOfTheLastAssistantOnly) {
  struct Case {
    const char* composer;
    std::optional<std::uint32_t> input;  // on the last assistant
    const char* timestamp;               // of the last assistant
  };
  const Case cases[] = {
      {R"({"lastUpdatedAt":1700000000000,"promptTokenBreakdown":{"totalUsedTokens":12}})", 12, kComposerTime},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":12}})", 12, kEpoch},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":5000000000}})", 4294967295u, kEpoch},
      // Past the formatter's range the message keeps its own time.
      {R"({"lastUpdatedAt":1e300,"promptTokenBreakdown":{"totalUsedTokens":12}})", 12, "own"},
      {R"({"lastUpdatedAt":1700000000000,"promptTokenBreakdown":{"totalUsedTokens":0}})", 9, "own"},
      {R"({"lastUpdatedAt":1700000000000,"promptTokenBreakdown":{"totalUsedTokens":12.0}})", 9, "own"},
      {R"({"lastUpdatedAt":1700000000000,"promptTokenBreakdown":{"totalUsedTokens":-12}})", 9, "own"},
      {R"({"lastUpdatedAt":1700000000000})", 9, "own"},
  };
  for (const auto& c : cases) {
    std::vector<QuorelMessage> messages;
    // The user comes last, so the last assistant, at index 1, is not the last message.
    for (const char* type : {"assistant", "assistant", "user"}) {
      messages.push_back(records::new_quorel_message("cursor", type, "c1", "own", type, std::string(type),
                                                     Json::array(), std::nullopt));
      messages.back().usage = records::TokenUsage{.input_tokens = 9, .output_tokens = 4};
    }
    apply_composer_token_total(Json::parse(c.composer), messages);
    // 9 is the count every message starts with, so an expected 9 marks the cases where nothing may
    // change. No case may use 9 as its total.
    const bool applied = c.input != 9u;
    const records::TokenUsage want_usage = applied ? records::TokenUsage{.input_tokens = c.input}
                                                   : records::TokenUsage{.input_tokens = 9, .output_tokens = 4};
    EXPECT_EQ(messages[1].usage, want_usage) << c.composer;
    EXPECT_EQ(messages[1].timestamp, c.timestamp) << c.composer;
    EXPECT_EQ(messages[1].model, applied ? std::optional<std::string>("cursor") : std::nullopt) << c.composer;
    for (std::size_t i : {0u, 2u}) {
      EXPECT_EQ(messages[i].timestamp, "own") << c.composer;
      EXPECT_EQ(input_tokens(messages[i]), 9u) << c.composer;
    }
  }
  // With no assistant to take it, the total must not fall to the user.
  std::vector<QuorelMessage> users{
      records::new_quorel_message("cursor", "u", "c1", "own", "user", "user", Json::array(), std::nullopt)};
  apply_composer_token_total(Json::parse(R"({"promptTokenBreakdown":{"totalUsedTokens":12}})"), users);
  EXPECT_EQ(users[0].usage, std::nullopt);
}

// Hits of a search as "uuid session type" texts.
std::vector<std::string> hits_of(const Result<std::vector<QuorelMessage>>& got) {
  std::vector<std::string> out;
  // A failed search becomes a single text, so a comparison prints the error instead of reading a
  // missing value.
  if (!got) return {"error: " + got.error()};
  for (const auto& m : *got) {
    out.push_back(m.uuid + " " + m.session_id + " " + m.type);
    EXPECT_EQ(m.project_name, "Cursor") << m.uuid;
  }
  return out;
}

// Letter case is ignored, and % and _ in a query stand for themselves: "50%" finds only p1 and
// "a_b" only p3. A limit of 2 keeps the first two of the four "coverage" hits. The double space in
// "s1  user" is an empty session id.
TEST(CursorSearch, ContentOfConvertedBubblesInDatabaseOrder) {
  struct Case {
    const char* query;
    std::size_t limit;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      {"coverage", 100, {"p1 c-search user", "p2 c-search assistant", "p11 c-search assistant", "s1  user"}},
      {"COVERAGE", 2, {"p1 c-search user", "p2 c-search assistant"}},
      // The record's own kind decides here.
      {"flipped", 10, {"flip c-main user"}},
      // The key's prefix is matched by LIKE, so another letter case counts.
      {"shouted", 10, {"a1 c-main assistant"}},
      {"50%", 10, {"p1 c-search user"}},
      {"a_b", 10, {"p3 c-search user"}},
      {"percent", 10, {"p2 c-search assistant"}},
      // Names the conversion gives are content too.
      {"read", 10, {"u1 c-main user", "t1 c-main assistant"}},
      {"nowhere at all", 10, {}},
  };
  const auto ctx = fixture_store_context();
  for (const auto& c : cases) EXPECT_EQ(hits_of(search(ctx, c.query, c.limit)), c.hits) << c.query;

  // "text" is the type of every text block.
  EXPECT_EQ(hits_of(search(ctx, "text", 100)),
            (std::vector<std::string>{
                "u1 c-main user", "a1 c-main assistant", "flip c-main user", "a1 c-main assistant", "x c-big assistant",
                "b1 c%1 user", "b1 cX1 user", "p1 c-search user", "p2 c-search assistant", "p3 c-search user",
                "p4 c-search user", "p5 c-search assistant", "p6 c-search user", "p7 c-search assistant",
                "p8 c-search user", "p11 c-search assistant", "s1  user", "p12 c-search user",
                "u1 c1 user", "a1 c1 assistant"}));
}

// Narrowing compares the query with the stored JSON text, so it suits only queries that JSON would
// store unchanged. Quotes, backslashes, tabs and non-ASCII letters may be stored as escapes and
// need the full scan, which serves as the reference here.
TEST(CursorSearch, NarrowedAndFullPathsOnTheSameBubbles) {
  struct Case {
    const char* query;
    ValueFilter chosen;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      {"coverage",
       ValueFilter::Like,
       {"p1 c-search user", "p2 c-search assistant", "p11 c-search assistant", "s1  user"}},
      {"50%", ValueFilter::Like, {"p1 c-search user"}},
      {"a_b", ValueFilter::Like, {"p3 c-search user"}},
      {"renamed a", ValueFilter::Like, {"p3 c-search user", "p4 c-search user"}},
      // Stored as JSON escapes, which the narrowing cannot see through.
      {"\u00fcn\u00efcode", ValueFilter::None, {"p5 c-search assistant"}},
      {"\u00dcN\u00cfCODE", ValueFilter::None, {"p5 c-search assistant"}},
      {"\"hi\"", ValueFilter::None, {"p6 c-search user"}},
      {"col\tvalue", ValueFilter::None, {"p7 c-search assistant"}},
      {"c:\\temp", ValueFilter::None, {"p8 c-search user"}},
  };
  const auto ctx = fixture_store_context();
  for (const auto& c : cases) {
    // Pins the choice itself, since a needless full scan would return the same hits and go
    // unnoticed.
    EXPECT_EQ(value_filter_for(c.query), c.chosen) << c.query;
    const auto full = hits_of(search_with(ctx, c.query, 100, ValueFilter::None));
    EXPECT_EQ(full, c.hits) << c.query;
    EXPECT_EQ(hits_of(search(ctx, c.query, 100)), c.hits) << c.query;
    // Where the narrowing is used it loses nothing; where it is not, it would.
    const auto narrowed = hits_of(search_with(ctx, c.query, 100, ValueFilter::Like));
    if (c.chosen == ValueFilter::Like)
      EXPECT_EQ(narrowed, full) << c.query;
    else
      EXPECT_EQ(narrowed, std::vector<std::string>{}) << c.query;
  }
  // The backslash is the escape character, so it has to be doubled as well: 50%_a\b becomes
  // 50\%\_a\\b.
  EXPECT_EQ(like_literal("50%_a\\b"), "50\\%\\_a\\\\b");
}

// Every file below `root` with its bytes and modification time.
std::map<std::string, std::pair<std::string, std::int64_t>> snapshot(const fs::path& root) {
  // A map sorts by relative path, so the order in which the directory is walked does not affect
  // the comparison.
  std::map<std::string, std::pair<std::string, std::int64_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    // Nanoseconds since the epoch: 1600000000 s and 5 ns give 1600000000000000005, which fits in
    // 64 signed bits.
    const std::int64_t mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    // A directory has no bytes to compare, but its modification time still shows an entry added
    // and removed again in between.
    out[fs::relative(e.path(), root).string()] = {e.is_regular_file() ? TempDir::read(e.path()) : "", mtime};
  }
  return out;
}

TEST(CursorReadOnly, NoOperationChangesOrAddsAFile) {
  FixtureHome h;
  const fs::path user = h.root() / "user";
  fs::copy(kFixtureHome / kUserRel, user, fs::copy_options::recursive);
  h.set_env("CURSOR_USER_DIR", user.string());
  // Times the copy did not make, so that a touch would show.
  for (const auto& e : fs::recursive_directory_iterator(user)) {
    // The two entries are access and modification time. The odd 5 ns would also reveal a time
    // rewritten in whole seconds.
    const struct timespec t[2] = {{1600000000, 5}, {1600000000, 5}};
    ::utimensat(AT_FDCWD, e.path().c_str(), t, 0);
  }
  // Must follow the loop that sets the times, or those changes would count as differences.
  const auto before = snapshot(user);
  const auto ctx = h.context();
  const fs::path global = global_db_path(user);

  // The results are asserted because a call that gave up early would leave the files alone without
  // proving anything. The failing c-noheaders load is included so that an error path is covered
  // too.
  ASSERT_TRUE(load_composer(ctx, "cursor://c-main"));
  ASSERT_TRUE(load_messages(ctx, "cursor://c-main"));
  ASSERT_FALSE(load_messages(ctx, "cursor://c-noheaders"));
  ASSERT_TRUE(load_messages_for_stats(ctx, "cursor://c-usage"));
  // The two searches take different paths: "coverage" is narrowed with LIKE, the second query
  // scans in full.
  ASSERT_EQ(search(ctx, "coverage", 2)->size(), 2u);
  ASSERT_EQ(search(ctx, "\u00fcn\u00efcode", 10)->size(), 1u);
  {
    // The block closes this connection before the final snapshot is taken.
    auto db = kit::SqliteDb::open_read_only(global);
    ASSERT_TRUE(scan_composer_rows(*db, global));
  }
  for (const char* ws : {"ws-1", "ws-2", "ws-3", "ws-4", "w1"}) {
    (void)load_legacy_composers(user / "workspaceStorage" / ws / "state.vscdb");
    (void)read_workspace_folder(user / "workspaceStorage" / ws / "workspace.json");
    // ws-3 is the one folder whose sessions may fail to load; its call is still made, as a failing
    // load must not touch files either.
    ASSERT_TRUE(load_sessions(ctx, "cursor://" + (user / "workspaceStorage" / ws).string()) || ws == std::string("ws-3"));
    (void)read_workspace_json(ctx, "cursor://" + (user / "workspaceStorage" / ws).string());
    (void)scan_workspace_folder(user / "workspaceStorage" / ws);
  }
  ASSERT_TRUE(scan_projects(ctx));
  ASSERT_TRUE(scan_projects_with_stats(ctx));
  ASSERT_TRUE(load_sessions(ctx, "cursor://workspace/unassigned"));
  ASSERT_TRUE(detect(ctx));

  EXPECT_EQ(snapshot(user), before);
  // These are the side files SQLite may put next to a database. The comparison above would accept
  // them if they had been there from the start; this does not.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(global.string() + suffix)) << suffix;
}

}  // namespace
}  // namespace lorevane::providers::cursor
