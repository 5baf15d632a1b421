/*
 * Pins how a stored Z Code message and its parts become QuorelMessage records, and which records a
 * session path loads. The convert tests build the JSON by hand and reach convert_message through
 * one helper, without a store. The later tests write a store into a fresh FixtureHome with
 * StoreBuilder and read it back through load_messages or load_messages_with_subagents. A message
 * can give a turn and, when it has tool parts, a second record behind it that carries their
 * results. Three of the sub-agent tests share the session tree built by family, so a change to
 * that tree alters what they expect.
 */
#include <gtest/gtest.h>

#include "zcode_fixture.hpp"

namespace lorevane::providers::zcode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelMessage;
using testing::SessionSpec;
using testing::StoreBuilder;
using testing::uuids;

// Stands for the time of the message's row, which is used where the message's JSON gives no usable
// time of its own.
constexpr std::int64_t kRowTime = 1735725600000;  // 2025-01-01T10:00:00.000Z

// Fixes the session id, message id and row time, so the tests can expect "ses_1", "msg_1" and ids
// derived from them. convert_message appends to the vector it is given, hence the fresh one for
// each call.
std::vector<QuorelMessage> convert(const Json& message, const std::vector<Json>& parts) {
  std::vector<QuorelMessage> out;
  convert_message(out, "ses_1", "msg_1", kRowTime, message, parts);
  return out;
}

Json text_part(std::string_view text) { return Json{{"type", "text"}, {"text", text}}; }

// Only a missing or non-text role falls back to user. A text role that is not known, such as
// "Assistant" with a capital, drops the whole message instead, because roles are compared exactly.
// A message whose parts yield no content gives no record either, so an empty turn is not expected.
TEST(ZcodeConvert, RolesAndPartsThatGiveNoRecord) {
  const Json text = text_part("hi");
  struct Case {
    const char* name;
    Json message;
    std::vector<Json> parts;
    std::vector<std::string> roles;  // of the records made
  };
  // A part counts only when its type is known and its text is a non-empty string. The last case
  // gives two records from one tool part, the turn and its results, and both have the role user.
  const Case cases[] = {
      {"system", Json{{"role", "system"}}, {text}, {}},
      {"role in other letters", Json{{"role", "Assistant"}}, {text}, {}},
      {"no role is a user", Json::object(), {text}, {"user"}},
      {"a role that is no text is a user", Json{{"role", 5}}, {text}, {"user"}},
      {"message that is no object", Json::array(), {text}, {"user"}},
      {"only empty or untyped parts",
       Json{{"role", "assistant"}},
       {text_part(""), Json{{"type", "reasoning"}}, Json{{"text", "x"}}, Json{{"type", "file"}, {"text", "x"}},
        Json{{"type", 3}}, Json(7), Json{{"type", "text"}, {"text", 5}}},
       {}},
      {"a user's tool part gets its results record", Json{{"role", "user"}}, {Json{{"type", "tool"}}},
       {"user", "user"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> roles;
    // A record without a role shows up as "?" in the comparison instead of throwing and ending the
    // test.
    for (const auto& m : convert(c.message, c.parts)) roles.push_back(m.role.value_or("?"));
    EXPECT_EQ(roles, c.roles) << c.name;
  }
}

// Follows one full turn through the conversion: the call stays in the assistant record at its
// place among the texts, while its output moves to a user record that follows.
TEST(ZcodeConvert, AssistantTurnWithToolCallAndItsResults) {
  const Json message = {{"role", "assistant"},
                        {"modelID", "quorel-summit-4-8"},
                        {"parentID", "msg_0"},
                        {"finish", "tool-calls"},
                        {"time", {{"created", kRowTime + 1000}, {"completed", kRowTime + 4500}}}};
  // The tool part stands between two texts so that the order of the blocks can be checked.
  const std::vector<Json> parts = {
      Json{{"type", "reasoning"}, {"text", "Think first."}},
      text_part("Reading."),
      Json{{"type", "tool"},
           {"callID", "call-1"},
           {"tool", "read"},
           {"state", {{"status", "completed"}, {"input", {{"filePath", "a.txt"}}}, {"output", "body"}}}},
      text_part("Done."),
  };
  auto out = convert(message, parts);
  // The records are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(out.size(), 2u);
  const QuorelMessage& turn = out[0];
  EXPECT_EQ(turn.uuid, "msg_1");
  EXPECT_EQ(turn.session_id, "ses_1");
  EXPECT_EQ(turn.type, "assistant");
  EXPECT_EQ(turn.role, "assistant");
  EXPECT_EQ(turn.provider, "zcode");
  // The message's own created time, one second after the row time, wins over the row time.
  EXPECT_EQ(turn.timestamp, "2025-01-01T10:00:01.000Z");
  EXPECT_EQ(turn.model, "quorel-summit-4-8");
  EXPECT_EQ(turn.parent_uuid, "msg_0");
  // The stored "tool-calls" is translated; other finish texts are covered by the usage test below.
  EXPECT_EQ(turn.stop_reason, "tool_use");
  // Completed minus created: 4500 - 1000 = 3500 ms, the row time cancelling out.
  EXPECT_EQ(turn.duration_ms, 3500u);
  EXPECT_EQ(turn.usage, std::nullopt);
  EXPECT_EQ(turn.is_sidechain, std::nullopt);
  // The call keeps its id and input but not its output, and reasoning turns into a thinking block
  // with an empty signature.
  EXPECT_EQ(*turn.content, Json::parse(R"([
    {"type":"thinking","thinking":"Think first.","signature":""},
    {"type":"text","text":"Reading."},
    {"id":"call-1","input":{"filePath":"a.txt"},"name":"read","type":"tool_use"},
    {"type":"text","text":"Done."}])"));

  const QuorelMessage& results = out[1];
  // The second record has no stored id of its own, so it takes the turn's id with a suffix and
  // names the turn as its parent.
  EXPECT_EQ(results.uuid, "msg_1-results");
  EXPECT_EQ(results.parent_uuid, "msg_1");
  EXPECT_EQ(results.type, "user");
  EXPECT_EQ(results.role, "user");
  // Results are dated by the completed time, kRowTime + 4500, and not by the created time of the
  // turn.
  EXPECT_EQ(results.timestamp, "2025-01-01T10:00:04.500Z");
  EXPECT_EQ(results.model, std::nullopt);
  EXPECT_EQ(results.duration_ms, std::nullopt);
  EXPECT_EQ(*results.content,
            Json::parse(R"([{"type":"tool_result","tool_use_id":"call-1","content":"body","is_error":false}])"));
}

// Each case is a single tool part in an assistant message, checked on both sides: the tool_use
// block in the turn and the tool_result block in the record after it. Only the exact statuses
// "error" and "failed" set is_error. Output that is not text is written as compact JSON, so a null
// becomes the text "null", while a missing output becomes empty text.
TEST(ZcodeConvert, ToolStatesAndOutputs) {
  struct Case {
    const char* name;
    Json part;
    // A missing input is expected as an empty object, but an input stored as null stays null.
    Json tool_use_input;
    std::string content;
    bool is_error;
  };
  const Case cases[] = {
      {"no state", Json{{"type", "tool"}, {"callID", "c"}}, Json::object(), "", false},
      {"error", Json{{"type", "tool"}, {"state", {{"status", "error"}, {"output", "boom"}}}}, Json::object(), "boom",
       true},
      {"failed", Json{{"type", "tool"}, {"state", {{"status", "failed"}}}}, Json::object(), "", true},
      {"Error is no error", Json{{"type", "tool"}, {"state", {{"status", "Error"}}}}, Json::object(), "", false},
      {"Failed is no error", Json{{"type", "tool"}, {"state", {{"status", "Failed"}}}}, Json::object(), "", false},
      {"object output is compact JSON", Json{{"type", "tool"}, {"state", {{"output", {{"a", 1}, {"b", {true}}}}}}},
       Json::object(), R"({"a":1,"b":[true]})", false},
      {"null output is the text null", Json{{"type", "tool"}, {"state", {{"output", nullptr}}}}, Json::object(),
       "null", false},
      {"a null input stays null", Json{{"type", "tool"}, {"state", {{"input", nullptr}}}}, nullptr, "", false},
  };
  for (const auto& c : cases) {
    auto out = convert(Json{{"role", "assistant"}}, {c.part});
    ASSERT_EQ(out.size(), 2u) << c.name;
    const Json& use = out[0].content->at(0);
    EXPECT_EQ(use.at("input"), c.tool_use_input) << c.name;
    // None of the cases names a tool, so the name expected throughout is "unknown".
    EXPECT_EQ(use.at("name"), c.part.contains("tool") ? c.part["tool"] : Json("unknown")) << c.name;
    const Json& result = out[1].content->at(0);
    EXPECT_EQ(result.at("content"), c.content) << c.name;
    EXPECT_EQ(result.at("is_error"), c.is_error) << c.name;
    // Only the first case has a callID. The two ids are therefore compared with each other and not
    // with a fixed text: a result must point at its call even when the part gives no id.
    EXPECT_EQ(result.at("tool_use_id"), use.at("id")) << c.name;
  }
}

// Covers the numbers and times taken from a message. Usage, stop reason and duration belong to
// assistant turns only, and odd values are clamped or replaced without losing the record.
TEST(ZcodeConvert, UsageStopReasonTimesAndDuration) {
  struct Case {
    const char* name;
    Json message;
    // No value means that no token counts were read; a present but empty "tokens" gives a value
    // with an input of 0 instead.
    std::optional<records::TokenUsage> usage;
    std::optional<std::string> stop_reason;
    std::string timestamp;
    std::optional<std::uint64_t> duration;
  };
  // kRowTime as text, expected wherever the message has no integer created time.
  const std::string row_time = "2025-01-01T10:00:00.000Z";
  using records::TokenUsage;
  // Input is stored with the cache reads included, so they are taken off: 50 - 20 = 30, and 1000 -
  // 1200 stops at 0 instead of wrapping. Counts that are floats or negative become 0, and
  // 4294967301, which is 2^32 + 5, keeps 5. With a float created time the timestamp falls back to
  // the row, but the duration is 0 and not the 10 ms from the row time to completed. Completed
  // before created, 100 - 900, is 0 as well.
  const Case cases[] = {
      {"cache read above input",
       Json{{"role", "assistant"}, {"tokens", {{"input", 1000}, {"output", 7}, {"cache", {{"read", 1200}}}}}},
       TokenUsage{.input_tokens = 0, .output_tokens = 7, .cache_read_input_tokens = 1200}, std::nullopt, row_time,
       std::nullopt},
      {"every count",
       Json{{"role", "assistant"},
            {"tokens", {{"input", 50}, {"output", 9}, {"reasoning", 3}, {"cache", {{"read", 20}, {"write", 4}}}}}},
       TokenUsage{.input_tokens = 30,
                  .output_tokens = 9,
                  .cache_creation_input_tokens = 4,
                  .cache_read_input_tokens = 20,
                  .reasoning_tokens = 3},
       std::nullopt, row_time, std::nullopt},
      {"tokens null", Json{{"role", "assistant"}, {"tokens", nullptr}}, TokenUsage{.input_tokens = 0}, std::nullopt,
       row_time, std::nullopt},
      {"floats and negatives", Json{{"role", "assistant"}, {"tokens", {{"input", 5.0}, {"output", -3}}}},
       TokenUsage{.input_tokens = 0, .output_tokens = 0}, std::nullopt, row_time, std::nullopt},
      {"wide counts keep their low 32 bits", Json{{"role", "assistant"}, {"tokens", {{"output", 4294967301LL}}}},
       TokenUsage{.input_tokens = 0, .output_tokens = 5}, std::nullopt, row_time, std::nullopt},
      {"a user's tokens are not read", Json{{"role", "user"}, {"tokens", {{"input", 5}}}, {"finish", "stop"}},
       std::nullopt, std::nullopt, row_time, std::nullopt},
      {"stop", Json{{"role", "assistant"}, {"finish", "stop"}}, std::nullopt, "end_turn", row_time, std::nullopt},
      {"other finish texts pass", Json{{"role", "assistant"}, {"finish", "length"}}, std::nullopt, "length", row_time,
       std::nullopt},
      {"negative created time is the epoch", Json{{"role", "assistant"}, {"time", {{"created", -5}}}}, std::nullopt,
       std::nullopt, "1970-01-01T00:00:00.000Z", std::nullopt},
      {"a float created time falls back to the row",
       Json{{"role", "assistant"}, {"time", {{"created", 1.5}, {"completed", kRowTime + 10}}}}, std::nullopt,
       std::nullopt, row_time, 0},
      {"completed before created", Json{{"role", "assistant"}, {"time", {{"created", 900}, {"completed", 100}}}},
       std::nullopt, std::nullopt, "1970-01-01T00:00:00.900Z", 0},
      {"a user turn has no duration", Json{{"role", "user"}, {"time", {{"created", 100}, {"completed", 900}}}},
       std::nullopt, std::nullopt, "1970-01-01T00:00:00.100Z", std::nullopt},
  };
  for (const auto& c : cases) {
    // One text part makes each message yield exactly one record; without content an assistant
    // message would yield none.
    auto out = convert(c.message, {text_part("x")});
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_EQ(out[0].usage, c.usage) << c.name;
    EXPECT_EQ(out[0].stop_reason, c.stop_reason) << c.name;
    EXPECT_EQ(out[0].timestamp, c.timestamp) << c.name;
    EXPECT_EQ(out[0].duration_ms, c.duration) << c.name;
  }
}

// The two records of one message fall back differently. The turn uses created and then the row
// time; the results use completed and then the row time, skipping created even when it is there.
TEST(ZcodeConvert, ToolResultsTimeIsCompletedElseTheRowNeverCreated) {
  const Json tool = {{"type", "tool"}};
  auto completed = convert(Json{{"time", {{"created", 5}, {"completed", 9}}}}, {tool});
  EXPECT_EQ(completed[1].timestamp, "1970-01-01T00:00:00.009Z");
  // With created alone the turn is dated 5 ms after the epoch, but its results carry the row time.
  auto created_only = convert(Json{{"time", {{"created", 5}}}}, {tool});
  EXPECT_EQ(created_only[0].timestamp, "1970-01-01T00:00:00.005Z");
  EXPECT_EQ(created_only[1].timestamp, "2025-01-01T10:00:00.000Z");
}

// Checks the order in which stored messages come back, and that a row or part that cannot be read
// is left out without failing the load.
TEST(ZcodeMessages, StoredOrderAndUnreadableRows) {
  FixtureHome h;
  // Rows go in out of order on purpose. Messages a and b share the time 20, so their order has to
  // come from the id, although b is inserted first. Message d has broken JSON and f has a NULL
  // time, so neither may appear, even though d has a readable part.
  StoreBuilder()
      .session({.id = "s1"})
      .raw_message("s1", "b", 20, R"({"role":"user"})", {text_part("second").dump()}, 1)
      .raw_message("s1", "a", 20, R"({"role":"user"})", {text_part("first").dump()}, 1)
      .raw_message("s1", "c", 10, R"({"role":"user"})", {text_part("zeroth").dump()}, 1)
      .raw_message("s1", "d", 5, "{broken", {text_part("lost").dump()}, 2)
      // Parts: not JSON, JSON followed by text, a number: left out; the text kept.
      .raw_message("s1", "e", 30, R"({"role":"user"})", {"nope", R"({"type":"text","text":"x"} tail)", "5",
                                                         text_part("kept").dump()}, 3)
      .sql("INSERT INTO message VALUES ('f', 's1', NULL, '{}', 4);"
           "INSERT INTO part VALUES ('p1', 'e', 's1', NULL, 9, 0);")
      .session({.id = "empty"})
      .write(h);
  auto got = load_messages(h.context(), "zcode:///w/app#s1");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(uuids(*got), (std::vector<std::string>{"c", "a", "b", "e"}));
  EXPECT_EQ(got->back().content->size(), 1u);
  EXPECT_EQ(got->back().content->at(0).at("text"), "kept");
  // The scheme is optional; a session without rows gives none, no error.
  EXPECT_EQ(uuids(load_messages(h.context(), "/w/app#s1").value()), uuids(*got));
  EXPECT_TRUE(load_messages(h.context(), "zcode:///w/app#empty")->empty());
  EXPECT_TRUE(load_messages_with_subagents(h.context(), "zcode:///w/app#empty")->empty());
  // A path without '#' names no session; that is an error, unlike a session that has no messages.
  EXPECT_EQ(load_messages(h.context(), "zcode:///w/app").error(), "Invalid Z Code session path: zcode:///w/app");
}

// s1 ─ k1 ─ k2 (archived) ─ k3; s1 ─ t1 (not a sub-agent) ─ t2; and the
// sub-agents k4 and k5, each the other's parent.
StoreBuilder family(bool with_parent) {
  // The task type that makes a session a sub-agent; t1 has a parent too, but another type.
  const std::optional<std::string> sub = "subagent_child";
  // With false the store lacks the column that links a session to its parent, although the
  // sessions below still name one.
  StoreBuilder b(with_parent);
  // Apart from "own", each message id starts with the two letters of its session's id. The
  // descendants test cuts them off to check session_id, so new messages must keep to this.
  b.session({.id = "s1"})
      .said("s1", "own", 1, "main")
      .session({.id = "k1", .task_type = sub, .parent = std::string("s1")})
      .said("k1", "k1m", 2, "child")
      .session({.id = "k2", .task_type = sub, .archived = 9, .parent = std::string("k1")})
      .said("k2", "k2m", 3, "archived grandchild")
      .session({.id = "k3", .task_type = sub, .parent = std::string("k2")})
      .said("k3", "k3m", 4, "great-grandchild")
      .session({.id = "t1", .task_type = std::string("task"), .parent = std::string("s1")})
      .said("t1", "t1m", 5, "not a sub-agent")
      .session({.id = "t2", .task_type = sub, .parent = std::string("t1")})
      .said("t2", "t2m", 6, "below the other kind")
      .session({.id = "k4", .task_type = sub, .parent = std::string("k5")})
      .said("k4", "k4m", 7, "cycle a")
      .session({.id = "k5", .task_type = sub, .parent = std::string("k4")})
      .said("k5", "k5m", 8, "cycle b");
  return b;
}

// The walk from s1 goes through the archived k2 to reach k3, so being archived does not break the
// chain. It stops at t1, whose type is another one, and t2 is therefore not reached although it is
// a sub-agent itself.
TEST(ZcodeSubagents, DescendantsFollowTheSessionsOwnRecords) {
  FixtureHome h;
  family(true).write(h);
  auto got = load_messages_with_subagents(h.context(), "zcode:///w/app#s1");
  ASSERT_TRUE(got) << got.error();
  std::vector<std::string> ids = uuids(*got);
  // front() and begin() + 1 below need at least one record.
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), "own");
  EXPECT_EQ((*got)[0].is_sidechain, std::nullopt);
  EXPECT_EQ((*got)[0].session_id, "s1");
  // The database decides the order of the descendants.
  std::vector<std::string> rest(ids.begin() + 1, ids.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"k1m", "k2m", "k3m"}));
  for (std::size_t i = 1; i < got->size(); ++i) {
    EXPECT_EQ((*got)[i].is_sidechain, true);
    // A descendant's record keeps the id of its own session, not of the one asked for: "k1m"
    // belongs to "k1".
    EXPECT_EQ((*got)[i].session_id, (*got)[i].uuid.substr(0, 2));
  }
  // The message view keeps to the session itself.
  EXPECT_EQ(uuids(load_messages(h.context(), "zcode:///w/app#s1").value()), std::vector<std::string>{"own"});
}

// k4 leads to k5 and k5 back to k4. Each may appear once, and k4, as the session asked for, must
// not come back as a descendant.
TEST(ZcodeSubagents, ACycleEndsAndTheSessionIsNotItsOwnDescendant) {
  FixtureHome h;
  family(true).write(h);
  auto got = load_messages_with_subagents(h.context(), "zcode:///w/app#k4");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(uuids(*got), (std::vector<std::string>{"k4m", "k5m"}));
  // k4 is a sub-agent by type, yet its records are unmarked here: the flag depends on the session
  // asked for, not on the type.
  EXPECT_EQ((*got)[0].is_sidechain, std::nullopt);
  EXPECT_EQ((*got)[1].is_sidechain, true);
}

// A store without the parent column is still readable. Descendants cannot be found in it, so the
// result equals the plain message view and is no error.
TEST(ZcodeSubagents, WithoutTheLinkColumnTheStatisticsSeeTheSessionAlone) {
  FixtureHome h;
  family(false).write(h);
  auto view = load_messages(h.context(), "zcode:///w/app#s1");
  auto stats = load_messages_with_subagents(h.context(), "zcode:///w/app#s1");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(uuids(*stats), uuids(*view));
}

// The session s1 has no messages, so both records come from k1: the turn and the results record
// made from its tool part. The flag has to reach the second one too.
TEST(ZcodeSubagents, ToolResultsOfASubagentAreSidechainToo) {
  FixtureHome h;
  StoreBuilder()
      .session({.id = "s1"})
      .session({.id = "k1", .task_type = "subagent_child", .parent = "s1"})
      .message("k1", "k1m", 2, Json{{"role", "assistant"}}, {Json{{"type", "tool"}, {"callID", "c"}}})
      .write(h);
  // The session is found by the id behind '#'; the text before it is not the directory of s1.
  auto got = load_messages_with_subagents(h.context(), "s1-dir#s1");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(uuids(*got), (std::vector<std::string>{"k1m", "k1m-results"}));
  for (const auto& m : *got) EXPECT_EQ(m.is_sidechain, true);
}

}  // namespace
}  // namespace lorevane::providers::zcode
