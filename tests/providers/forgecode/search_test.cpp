#include "providers/forgecode/search.hpp"

#include <gtest/gtest.h>

#include "providers/forgecode/convert.hpp"
#include "providers/forgecode/store.hpp"
#include "providers/forgecode/workspaces.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"

namespace lorevane::providers::forgecode {
namespace {
using kit::fixtures::FixtureHome;
namespace fx = kit::fixtures;
using records::QuorelMessage;

std::vector<std::string> uuids(const std::vector<QuorelMessage>& hits) {
  std::vector<std::string> out;
  for (const auto& m : hits) out.push_back(m.uuid.substr(m.uuid.find("conversation/") + 13));
  return out;
}

// Conversations `new` (three hits), `mid` (one, and one only in its model
// name) and `old` (one), stored out of time order.
const char* kRows =
    "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context TEXT, created_at TEXT, "
    "updated_at TEXT);"
    "INSERT INTO conversations VALUES ('old', 'ws', '[{\"role\": \"user\", \"content\": \"an otter\"}]', "
    "'2024-01-01T00:00:00Z', NULL);"
    "INSERT INTO conversations VALUES ('new', 'ws', '{\"messages\": [{\"role\": \"user\", \"content\": \"OTTER one\"},"
    " {\"role\": \"assistant\", \"content\": \"no\"}, {\"role\": \"user\", \"content\": \"otter two\"},"
    " {\"role\": \"user\", \"content\": \"Ötter otter three\"}]}', '2024-01-01T00:00:00Z', '2024-03-01T00:00:00Z');"
    "INSERT INTO conversations VALUES ('mid', 'ws', '[{\"role\": \"assistant\", \"content\": \"plain\", "
    "\"model\": \"otter-model\"}, {\"role\": \"user\", \"content\": \"ötter\"}]', '2024-02-01T00:00:00Z', NULL);"
    "INSERT INTO conversations VALUES ('nul', NULL, '[{\"content\": \"otter\"}]', NULL, '2030-01-01T00:00:00Z');"
    "INSERT INTO conversations VALUES ('bad', 'ws', 'otter, not json', NULL, '2030-01-01T00:00:00Z');";

TEST(ForgecodeSearch, NewestConversationFirstUpToTheLimit) {
  FixtureHome h;
  h.sqlite(".forge/.forge.db", kRows);
  struct Case {
    const char* query;
    std::uint64_t limit;
    std::vector<std::string> hits;
  };
  const std::vector<Case> cases = {
      {"otter", 100, {"new/message/0", "new/message/2", "new/message/3", "old/message/0"}},
      // The limit is reached inside the newest conversation.
      {"otter", 2, {"new/message/0", "new/message/2"}},
      {"otter", 0, {}},
      // Both sides in Unicode lower case; a text in the model name only is no hit.
      {"ÖTTER", 100, {"new/message/3", "mid/message/1"}},
      // An empty query is in every text.
      {"", 3, {"new/message/0", "new/message/1", "new/message/2"}},
  };
  for (const auto& c : cases) {
    auto hits = search(h.context(), c.query, c.limit);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(uuids(*hits), c.hits) << c.query << " " << c.limit;
  }
  // A hit is the message as the load gives it.
  auto one = search(h.context(), "three", 10);
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front().timestamp, "2024-03-01T00:00:00+00:00");
  EXPECT_EQ(one->front().session_id, "new");
}

TEST(ForgecodeSearch, RowIdOrderWithoutAnUpdateColumnAndUnreadableRowsSkipped) {
  FixtureHome h;
  h.sqlite(".forge/.forge.db",
           "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context BLOB, created_at TEXT);"
           "INSERT INTO conversations VALUES ('a', 'ws', '[{\"content\": \"otter a\"}]', '2030-01-01T00:00:00Z');"
           "INSERT INTO conversations VALUES ('b', 'ws', X'FF', '2020-01-01T00:00:00Z');"
           "INSERT INTO conversations VALUES ('c', 'ws', '[{\"content\": \"otter c\"}]', '2020-01-01T00:00:00Z');");
  auto hits = search(h.context(), "otter", 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(uuids(*hits), (std::vector<std::string>{"c/message/0", "a/message/0"}));
}

// The messages of a seeded context, each a JSON text: questions, answers
// with calls whose arguments are JSON text (and a call without an id,
// which gets one from its name), the tools' results with and without ids
// and names (a result without one gets the message's, made of the row's
// ids), images, and an id that is a number.
std::vector<std::string> generated_messages(fx::Dice& dice) {
  std::vector<std::string> out;
  auto text = [&](std::string_view role, Json extra = Json::object()) {
    Json inner = {{"role", role}, {"content", fx::words(dice)}};
    inner.update(extra);
    out.push_back(Json{{"message", {{"text", inner}}}, {"timestamp", "2024-05-01T10:00:00Z"}}.dump());
  };
  for (std::size_t t = 0, turns = 1 + dice.below(3); t < turns; ++t) {
    text("User");
    if (dice.chance(50)) {
      const std::string call = "call_" + std::to_string(t);
      Json calls = Json::array({{{"name", "shell"}, {"arguments", Json{{"command", fx::words(dice)}}.dump()}}});
      if (dice.chance(70)) calls[0]["call_id"] = call;
      text("Assistant", {{"tool_calls", calls}});
      Json result = {{"output", fx::words(dice)}};
      if (dice.chance(70)) result["tool_use_id"] = call;
      if (dice.chance(70)) result["name"] = "shell";
      out.push_back(Json{{"message", {{"tool", result}}}}.dump());
    }
    if (dice.chance(10)) out.push_back(R"({"message":{"image":{"url":"data:image/png;base64,iVBORw0KGgo="}}})");
    if (dice.chance(10)) out.push_back(R"({"message":{"tool":{"id":1E2,"output":"listed"}}})");
    text("Assistant");
  }
  return out;
}

// Messages whose words stand in the text only as escapes: a letter, once
// and in arguments twice, the Kelvin sign and "İ" raw and escaped, a
// Cyrillic word, a line feed.
std::vector<std::string> escaped_messages() {
  return {
      R"({"role":"user","content":"ne\u0065dle in the build"})",
      R"({"message":{"text":{"role":"Assistant","content":"\u004e\u0045EDLE","tool_calls":[{"name":"Gr\u0065p","arguments":"{\"pattern\":\"tw\\u006ffold\"}"}]}}})",
      R"({"message":{"tool":{"name":"Gr\u0065p","output":"n\u0065edle found"}}})",
      R"({"role":"user","content":"\u212aey and \u0130D"})",
      "{\"role\":\"user\",\"content\":\"the \xE2\x84\xAA" "ey, \xC4\xB0" "D given\"}",
      R"({"role":"assistant","content":"\u043e\u0448\u0438\u0431\u043a\u0430 here"})",
      R"({"role":"user","content":"line\u000abuild"})",
  };
}

// The search converts only the conversations whose text can give a hit:
// its answer is the one converting every conversation gives, for words
// that stand only as escapes, beyond ASCII, in the texts the conversion
// writes itself or makes of the row's ids and of numbers, and the empty
// query.
TEST(ForgecodeSearch, SearchEqualsConvertingEveryConversation) {
  FixtureHome h;
  fx::Dice dice(41);
  std::string sql =
      "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context TEXT, created_at TEXT, "
      "updated_at TEXT);";
  for (int i = 0; i < 40; ++i) {
    std::vector<std::string> messages = generated_messages(dice);
    if (i % 3 != 2)
      for (const auto& m : fx::drawn_lines(escaped_messages(), i)) messages.push_back(m);
    std::string context = "{\"cwd\":\"/w/p\",\"messages\":[";
    for (std::size_t m = 0; m < messages.size(); ++m) context += (m ? "," : "") + messages[m];
    context += "]}";
    if (i % 13 == 6) context = "needle, not json";
    // Few times, so that many rows tie; now and then none.
    const std::string updated = dice.chance(80) ? fx::sql_text("2024-05-0" + std::to_string(1 + dice.below(3)) + "T10:00:00Z") : "NULL";
    sql += "INSERT INTO conversations VALUES (" + fx::sql_text("c" + std::to_string(i)) + ", " +
           (i % 17 == 9 ? std::string("NULL") : fx::sql_text("ws-" + std::to_string(i % 4))) + ", " +
           fx::sql_text(context) + ", '2024-04-01T10:00:00Z', " + updated + ");";
  }
  h.sqlite(".forge/.forge.db", sql);

  // Every conversation converted, newest first.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    auto db = open_db(h.home() / ".forge");
    EXPECT_TRUE(db);
    auto columns = probe_schema(*db);
    EXPECT_TRUE(columns);
    auto rows = read_conversation_rows(
        *db,
        "SELECT " + conversation_select_list(*columns) +
            " FROM conversations WHERE workspace_id IS NOT NULL AND context IS NOT NULL"
            " ORDER BY updated_at DESC, created_at DESC",
        {});
    EXPECT_TRUE(rows) << rows.error();
    for (const auto& row : *rows) {
      for (auto& m : convert_conversation(row.workspace_id, row.conversation_id, context_messages(row.context),
                                          normalize_time(row.created_at), conversation_time(row), row.metrics))
        if (hits.offer(std::move(m))) return std::move(hits).take();
    }
    return std::move(hits).take();
  };
  auto searching = [&](std::string_view query, std::uint64_t limit) {
    auto got = search(h.context(), query, limit);
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<QuorelMessage>{};
  };
  const std::vector<fx::SearchCase> cases = {
      {"needle", 20}, {"NEEDLE", 20}, {"build", 100}, {"\xE2\x84\xAA" "EY", 10}, {"key", 10}, {"\xC4\xB0" "D", 10},
      {"ошибка", 10}, {"twofold", 5}, {"tw\\u006ffold", 0}, {"line\nbuild", 5}, {"\\u0065", 0},
      // Texts the conversion writes itself or makes of ids and numbers.
      {"tool_use", 20}, {"tool_result", 20}, {"image", 1}, {"tool-shell", 3}, {"tool-grep", 3},
      {"ws-1", 3}, {"/message/", 3}, {"100", 1}, {"grep", 5},
      {"absent-word", 0}, {"", 200}};
  fx::expect_same_answers(cases, {0, 1, 4, 30, 100000}, searching, converting_all);
}

TEST(ForgecodeSearch, OnlyAMissingFolderIsAnError) {
  FixtureHome h;
  EXPECT_EQ(search(h.context(), "otter", 10).error(), "ForgeCode not found");
  h.dir(".forge");
  EXPECT_TRUE(search(h.context(), "otter", 10)->empty());
  h.sqlite(".forge/.forge.db", "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, title TEXT);");
  EXPECT_TRUE(search(h.context(), "otter", 10)->empty());
}

}  // namespace
}  // namespace lorevane::providers::forgecode
