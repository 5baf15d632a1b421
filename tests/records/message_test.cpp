/*
 * Runs literal log lines through convert_log_line, and through read_raw_log_entry followed by
 * convert_raw_entry, then compares the resulting QuorelMessage, mostly by its JSON text. The first
 * route is lenient and gives an optional; the second is strict and gives a result with an error
 * text. Later tests build messages by hand with new_quorel_message and hold append_json to the
 * same bytes as the to_json tree. Most expected values are whole dumps, so key order, and the
 * choice between a null and a left-out key, are pinned along with the values.
 */
#include "records/message.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "records/pages.hpp"
#include "utils/json_write.hpp"

namespace lorevane::records {
namespace {

// The second tool_use block has no name or input, so a test can tell which block was taken. The
// first one's input keys stand out of order to show the sorting.
constexpr const char* kAssistant =
    R"({"type":"assistant","uuid":"u1","sessionId":"s1","timestamp":"2024-05-01T10:00:00.000Z",)"
    R"("message":{"role":"assistant","model":"m","content":[{"type":"text","text":"hi"},)"
    R"({"type":"tool_use","name":"Read","id":"t1","input":{"z":1,"a":2}},{"type":"tool_use","id":"t2"}],)"
    R"("usage":{"thoughtsTokenCount":7}}})";

// Besides blank and malformed text, this takes in lines that are valid JSON: one without a type, a
// user line marked isMeta, a summary, and a line with neither sessionId nor timestamp. One of
// those two is enough, as the tests below convert lines with only a sessionId or only a timestamp.
TEST(ConvertLogLine, LinesThatGiveNoMessage) {
  const std::string lines[] = {
      "",
      " \t\r\n",
      "not json",
      R"({"sessionId":"s","timestamp":"t"})",
      R"({"type":"user","sessionId":"s","timestamp":"t","isMeta":true})",
      R"({"type":"summary","sessionId":"s","timestamp":"t","summary":"x"})",
      R"({"type":"user","uuid":"u"})",
  };
  for (const auto& l : lines) EXPECT_FALSE(convert_log_line(l, 0)) << l;
}

TEST(ConvertLogLine, UsageAndFirstToolUseBlock) {
  auto m = convert_log_line(kAssistant, 4);
  ASSERT_TRUE(m);
  auto j = to_json(*m);
  // thoughtsTokenCount is read as reasoning_tokens, which is written here because it has a value.
  // The other five keys are written as null even when the line lacks them.
  EXPECT_EQ(j["usage"].dump(),
            R"({"input_tokens":null,"output_tokens":null,"cache_creation_input_tokens":null,)"
            R"("cache_read_input_tokens":null,"reasoning_tokens":7,"service_tier":null})");
  // The message's own keys keep a fixed order, but objects taken from the line come out sorted: z,
  // a in the input becomes a, z.
  EXPECT_EQ(j["toolUse"].dump(), R"({"id":"t1","input":{"a":2,"z":1},"name":"Read","type":"tool_use"})");
  EXPECT_EQ(j["content"][1]["input"].dump(), R"({"a":2,"z":1})");

  // The strict conversion takes no tool use from the content.
  auto strict = convert_raw_entry(std::move(read_raw_log_entry(kAssistant).value()));
  ASSERT_TRUE(strict.ok());
  EXPECT_FALSE(strict->tool_use);
}

// A number beyond 64 bits or a double costs the field that holds it, not
// the line: the fast parser alone would refuse the whole record.
TEST(ConvertLogLine, NumbersNoDoubleHoldsCostOnlyTheirField) {
  // Ends in a comma, so each rest must go on with a key and close the outer object.
  const std::string head = R"({"type":"assistant","uuid":"u1","sessionId":"s1","timestamp":"2024-05-01T10:00:00.000Z",)";
  struct Case {
    std::string rest;
    bool reads;         // a wrong type in a declared field refuses the line, as a string there would
    std::string input;  // the tool input as the message shows it
  };
  // 1e400 is past the largest double, about 1.8e308. Under an unknown key it disappears, inside a
  // tool input it stays as the string "1e400", and as a token count it refuses the line.
  // 18446744073709551617 is 2^64 + 1, so it falls back to the nearest double,
  // 1.8446744073709552e+19.
  const Case cases[] = {
      {R"("extra":1e400,"message":{"role":"assistant","content":[{"type":"tool_use","name":"Read","id":"t1","input":{"n":1}}]}})",
       true, R"({"n":1})"},
      {R"("message":{"role":"assistant","content":[{"type":"tool_use","name":"Read","id":"t1","input":{"n":1e400}}]}})",
       true, R"({"n":"1e400"})"},
      {R"("message":{"role":"assistant","content":[{"type":"tool_use","name":"Read","id":"t1","input":{"n":18446744073709551617}}]}})",
       true, R"({"n":1.8446744073709552e+19})"},
      {R"("message":{"role":"assistant","content":[{"type":"tool_use","name":"Read","id":"t1","input":{}}],"usage":{"input_tokens":1e400}}})",
       false, R"({})"},
  };
  for (const auto& c : cases) {
    const std::string line = head + c.rest;
    auto m = convert_log_line(line, 0);
    EXPECT_EQ(read_raw_log_entry(line).ok(), c.reads) << line;
    ASSERT_EQ(m.has_value(), c.reads) << line;
    // A refused line has no message to look into, so the input given in the last row is not
    // compared.
    if (m) EXPECT_EQ(to_json(*m)["content"][0]["input"].dump(), c.input) << line;
  }
}

// The second argument counts from zero and the suffix from one: 0 gives "-line-1" and 41 gives
// "-line-42".
TEST(ConvertLogLine, MissingUuidEndsInTheLineNumber) {
  const std::string line = R"({"type":"user","sessionId":"s"})";
  auto a = convert_log_line(line, 0);
  auto b = convert_log_line(line, 0);
  ASSERT_TRUE(a && b);
  // 36 is the length of a UUID in text form with its hyphens, and 7 that of "-line-1".
  EXPECT_EQ(a->uuid.size(), 36u + 7u);
  EXPECT_EQ(a->uuid.substr(36), "-line-1");
  // The UUID part is new on each conversion, so reading the same line again gives another id. A
  // generated id can't be used to find the message after a second read.
  EXPECT_NE(a->uuid, b->uuid);
  EXPECT_EQ(b->uuid.substr(36), "-line-1");
  EXPECT_EQ(convert_log_line(line, 41)->uuid.substr(36), "-line-42");
}

// Without a message object the top-level content, messageId and stopReason are used, the last
// under the key stopReasonSystem. The absent sessionId becomes "unknown-session", while cwd and
// entrypoint don't reach the output. Unset parentUuid, toolUse and toolUseResult are still
// written, as null.
TEST(ConvertLogLine, JsonFormOfALineWithoutMessage) {
  auto m = convert_log_line(
      R"({"type":"system","uuid":"u","timestamp":"t","subtype":"turn_duration","stopReason":"hook","durationMs":5,)"
      R"("costUSD":0.1,"content":"top","messageId":"mid","cwd":"/x","entrypoint":"cli","isSidechain":false})",
      0);
  ASSERT_TRUE(m);
  EXPECT_EQ(to_json(*m).dump(),
            R"({"uuid":"u","parentUuid":null,"sessionId":"unknown-session","timestamp":"t","type":"system",)"
            R"("content":"top","toolUse":null,"toolUseResult":null,"isSidechain":false,"costUSD":0.1,)"
            R"("durationMs":5,"messageId":"mid","subtype":"turn_duration","stopReasonSystem":"hook"})");
}

TEST(ConvertLogLine, MessageWinsOverTopLevelFields) {
  auto m = convert_log_line(
      R"({"type":"user","sessionId":"s","timestamp":"t","content":"top","messageId":"line-id",)"
      R"("message":{"role":"user","content":null,"id":"msg-id","stop_reason":"end"}})",
      0);
  ASSERT_TRUE(m);
  auto j = to_json(*m);
  // A null content inside the message counts as present, so it hides "top" instead of falling back
  // to it.
  EXPECT_TRUE(j["content"].is_null());
  EXPECT_EQ(j["messageId"], "msg-id");
  EXPECT_EQ(j["stop_reason"], "end");
  // The message's own stop reason goes to stop_reason only; stopReasonSystem is left out rather
  // than written as null, as are provider and projectName.
  EXPECT_FALSE(j.contains("stopReasonSystem"));
  EXPECT_FALSE(j.contains("provider"));
  EXPECT_FALSE(j.contains("projectName"));

  // The top-level messageId is the fallback when the message carries no id.
  auto no_id = convert_log_line(
      R"({"type":"user","sessionId":"s","messageId":"line-id","message":{"role":"user","content":"x"}})", 0);
  EXPECT_EQ(no_id->message_id, "line-id");
}

// The strict conversion says why it refuses a line. It also accepts the isMeta line that
// convert_log_line drops, and its generated uuid is the bare 36 characters, since it is given no
// line number.
TEST(ConvertRawEntry, ErrorsAndFallbacks) {
  struct Case {
    std::string line;
    // Empty when the conversion must succeed.
    std::string error;
  };
  const Case cases[] = {
      {R"({"type":"summary","sessionId":"s","timestamp":"t"})", "Summary entries should be handled separately"},
      {R"({"type":"user"})", "Missing session_id and timestamp"},
      {R"({"type":"user","timestamp":"t","isMeta":true})", ""},
  };
  for (const auto& c : cases) {
    auto r = convert_raw_entry(std::move(read_raw_log_entry(c.line).value()));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.line;
      EXPECT_EQ(r->session_id, "unknown-session");
      EXPECT_EQ(r->uuid.size(), 36u);
    } else {
      EXPECT_EQ(r.error(), c.error) << c.line;
    }
  }
  const std::string no_uuid = R"({"type":"user","sessionId":"s"})";
  auto a = convert_raw_entry(std::move(read_raw_log_entry(no_uuid).value()));
  auto b = convert_raw_entry(std::move(read_raw_log_entry(no_uuid).value()));
  EXPECT_NE(a->uuid, b->uuid);
  // No timestamp: the current time, RFC 3339 with the zero offset.
  EXPECT_TRUE(a->timestamp.ends_with("+00:00")) << a->timestamp;
}

// Shows which unset keys are written as null (parentUuid, toolUse, toolUseResult, isSidechain) and
// that the others, such as usage or costUSD, are left out.
TEST(NewQuorelMessage, SetsItsArgumentsOnly) {
  auto m = new_quorel_message("codex", "u", "s", "t", "assistant", "assistant", Json("hi"), "gpt");
  EXPECT_EQ(to_json(m).dump(),
            R"({"uuid":"u","parentUuid":null,"sessionId":"s","timestamp":"t","type":"assistant","content":"hi",)"
            R"("toolUse":null,"toolUseResult":null,"isSidechain":null,"role":"assistant","model":"gpt",)"
            R"("provider":"codex"})");
  // JSON has no number for infinity, so the key stays and its value becomes null.
  m.cost_usd = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(to_json(m)["costUSD"].is_null());
  // In doubles this sum is not 0.3. The output must carry enough digits to read back as the same
  // value, hence 0.30000000000000004.
  m.cost_usd = 0.1 + 0.2;
  EXPECT_EQ(to_json(m)["costUSD"].dump(), "0.30000000000000004");
}

// A message with every key set.
QuorelMessage message_with_every_key() {
  // The values of related fields differ, such as "end_turn" and "hook" for the two stop reasons or
  // "t1" and "t0" for the two tool ids, so a swap shows in the output. A field added to
  // QuorelMessage has to be set here too, or the tests that compare the writers won't exercise it.
  QuorelMessage m = new_quorel_message("quorel", "u", "s", "t", "assistant", "assistant",
                                       Json::array({Json{{"type", "text"}, {"text", "hi"}}}), "quorel-summit-4-8");
  m.parent_uuid = "p";
  m.project_name = "proj";
  m.tool_use = Json{{"name", "Read"}};
  m.tool_use_result = Json{{"stdout", "out"}};
  m.is_sidechain = true;
  m.usage = TokenUsage{};
  m.usage->input_tokens = 3;
  m.usage->service_tier = "standard";
  m.stop_reason = "end_turn";
  m.cost_usd = 0.5;
  m.duration_ms = 7;
  m.message_id = "mid";
  m.snapshot = Json{{"files", Json::array({"a"})}};
  // False is still a set value, so the key is written.
  m.is_snapshot_update = false;
  m.data = Json{{"k", 1}};
  m.tool_use_id = "t1";
  m.parent_tool_use_id = "t0";
  m.operation = "op";
  m.subtype = "informational";
  m.level = "info";
  m.hook_count = 2;
  // Json::array keeps the outer value a list; the library turns the inner braces, a string key
  // with a value, into an object.
  m.hook_infos = Json::array({Json{{"command", "x"}}});
  m.stop_reason_system = "hook";
  m.prevented_continuation = true;
  m.compact_metadata = Json{{"trigger", "auto"}};
  m.microcompact_metadata = Json{{"saved", 10}};
  return m;
}

// A message given up to its JSON form writes what a copied one writes,
// every field present, in the same key order; the copied one is untouched.
TEST(QuorelMessageJson, MovedMessageWritesWhatACopyWrites) {
  const QuorelMessage m = message_with_every_key();
  const std::string copied = to_json(m).dump();
  QuorelMessage given = m;
  EXPECT_EQ(to_json(std::move(given)).dump(), copied);
  // Dumping m again shows that moving from the copy took nothing away from the original.
  EXPECT_EQ(to_json(m).dump(), copied);
  // The comparisons above would also pass if both forms left out the same field, so each key is
  // looked up by name. The quotes and colon keep a value with the same text from matching.
  for (const char* key : {"parentUuid", "projectName", "toolUse", "toolUseResult", "usage", "stop_reason", "costUSD",
                          "durationMs", "messageId", "snapshot", "isSnapshotUpdate", "data", "toolUseID",
                          "parentToolUseID", "operation", "subtype", "level", "hookCount", "hookInfos",
                          "stopReasonSystem", "preventedContinuation", "compactMetadata", "microcompactMetadata",
                          "provider"})
    EXPECT_NE(copied.find(std::string("\"") + key + "\":"), std::string::npos) << key;

  std::vector<QuorelMessage> list{m, m};
  EXPECT_EQ(to_json(std::move(list)).dump(), "[" + copied + "," + copied + "]");
}

// The text writer gives the bytes of the tree's text: with every key, with
// none of the optional ones, and with values the writer must escape,
// replace or leave to the library's float form.
TEST(QuorelMessageJson, TextIsTheTreesText) {
  // Each change aims at one writing rule: a quote, control characters, the byte 0xff that is not
  // valid UTF-8, a fraction, the largest 32-bit count and a negative number.
  QuorelMessage full = message_with_every_key();
  full.uuid = "u\"1";
  full.content = Json::array({Json{{"type", "text"}, {"text", "h\xc3\xa9 \xff\n"}}});
  full.project_name = "pr\x01oj";
  full.tool_use_result = Json{{"stdout", "out\ttab"}};
  full.cost_usd = 0.1;
  full.data = Json{{"k", 1.5}};
  full.hook_count = 4294967295u;
  full.microcompact_metadata = Json{{"saved", -10}};
  QuorelMessage bare = new_quorel_message("", "u", "s", "t", "user", std::nullopt, Json(), std::nullopt);
  // The reset makes content absent, which differs from the JSON null passed in just above.
  bare.content.reset();
  bare.provider.reset();
  QuorelMessage odd = bare;
  // NaN, like infinity, has no JSON number. The session id below holds a broken UTF-8 sequence, so
  // this message needs both kinds of replacement.
  odd.cost_usd = std::nan("");
  odd.session_id = "bad \xe0\x80 utf-8";
  for (const QuorelMessage* m : {&full, &bare, &odd}) {
    std::string text;
    append_json(text, *m);
    EXPECT_EQ(text, compact_json_text(to_json(*m)));
  }

  MessagePage page{{full, bare, odd}, 10, true, 3};
  std::string text;
  append_json(text, page);
  Json tree = Json::object();
  // The keys are inserted in the order the text writer must use, as the two are compared byte for
  // byte.
  tree["messages"] = to_json(page.messages);
  tree["total_count"] = page.total_count;
  tree["has_more"] = page.has_more;
  tree["next_offset"] = page.next_offset;
  EXPECT_EQ(text, compact_json_text(tree));
  // A page many times what the writer gathers at once is the library's text
  // of the same tree.
  std::vector<QuorelMessage> many;
  // Cycles through the three messages, 100 of each, so escapes and replacements fall at many
  // places in the long text.
  for (int i = 0; i < 300; ++i) many.push_back(i % 3 == 0 ? full : i % 3 == 1 ? bare : odd);
  text.clear();
  append_json(text, many);
  // Here -1 means no indentation and false leaves non-ASCII characters unescaped. The replace
  // handler is needed because the library's default one throws on the invalid bytes in full and
  // odd.
  EXPECT_EQ(text, to_json(many).dump(-1, ' ', false, Json::error_handler_t::replace));
  text.clear();
  append_json(text, MessagePage{});
  EXPECT_EQ(text, R"({"messages":[],"total_count":0,"has_more":false,"next_offset":0})");
}

// Only the content is lower-cased, so the caller must pass a query already in lower case: "hello
// world" matches "Hello World", but "Hello" doesn't. The folding covers letters beyond ASCII. In a
// list only text blocks are searched, not tool input. An empty query matches where there is text,
// even empty text, but not on an image block, a bare object, a number or null.
TEST(MessageTextContains, Cases) {
  struct Case {
    Json content;
    std::string query;
    bool want;
  };
  const Case cases[] = {
      {"Hello World", "hello world", true},
      {"Hello World", "Hello", false},
      {"ÄBC", "äbc", true},
      {Json::array({{{"type", "tool_use"}, {"input", "needle"}}}), "needle", false},
      {Json::array({{{"type", "tool_use"}}, {{"type", "text"}, {"text", "A Needle"}}}), "needle", true},
      {"", "", true},
      {Json::array({{{"type", "text"}, {"text", ""}}}), "", true},
      {Json::array({{{"type", "image"}}}), "", false},
      {Json::object({{"text", "needle"}}), "needle", false},
      {nullptr, "", false},
      {5, "", false},
  };
  for (const auto& c : cases) {
    auto m = new_quorel_message("p", "u", "s", "t", "user", std::nullopt, c.content, std::nullopt);
    EXPECT_EQ(message_text_contains(m, c.query), c.want) << c.content.dump() << " / " << c.query;
  }
  auto absent = new_quorel_message("p", "u", "s", "t", "user", std::nullopt, nullptr, std::nullopt);
  // Absent content is a separate state from the null in the table, and gives false as well.
  absent.content.reset();
  EXPECT_FALSE(message_text_contains(absent, ""));
}

}  // namespace
}  // namespace lorevane::records
