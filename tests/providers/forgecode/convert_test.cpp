/*
 * Checks the conversion of stored ForgeCode conversations into QuorelMessage records. Single
 * elements go to convert_context through one, whole arrays to convert_conversation, and the last
 * groups call find_tool_call, tool_call_block and payload_text on their own. An element may hold
 * its payload inside a "message" wrapper, under a key such as text, tool or image, or stand bare;
 * a recurring question is which member wins when wrapper and payload both have one. Results are
 * largely compared as written JSON, so key order is part of what is checked.
 */
#include "providers/forgecode/convert.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::forgecode {
namespace {

using records::QuorelMessage;

Json parse(const char* text) { return Json::parse(text); }

// Values compared as written text, so that key order counts; "<none>" for none.
std::string written(const std::optional<Json>& value) { return value ? value->dump() : "<none>"; }
// A null pointer stands for no value and a "null" literal for a JSON null that is present; the two
// compare as different. Parsing and dumping again removes the spacing of the literal and keeps its
// key order.
std::string written(const char* json) { return json ? parse(json).dump() : "<none>"; }

// One element converted as the second message of conversation c1 in w1.
QuorelMessage one(const char* message, std::size_t index = 1, std::string_view created = "2024-01-01T00:00:00+00:00",
                  std::string_view updated = "2024-01-02T00:00:00+00:00") {
  // The default index 1 makes this a later message, for which updated is tried before created; at
  // index 0 it is the other way round.
  return convert_context("w1", "c1", index, parse(message), created, updated);
}

TEST(ForgecodeConversation, ThreeElementsToExactRecords) {
  const Json messages = parse(R"([
    {"message": {"text": {"content": "Let me look.", "model": "quorel-summit-4-8",
                          "reasoning_details": [{"text": "Read the file first."}], "role": "Assistant"}},
     "timestamp": "2024-03-01T12:20:30+02:00",
     "usage": {"cached_tokens": 30, "completion_tokens": 20, "cost": "0.25", "prompt_tokens": 100}},
    {"message": {"text": {"content": "", "role": "assistant", "stop_reason": "tool_use",
                          "tool_calls": [{"arguments": "{\"path\": \"src/main.rs\"}", "call_id": "call-7",
                                          "name": "Read"}]}}},
    {"message": {"tool": {"files_accessed": ["src/main.rs"], "is_error": "failed", "name": "Read",
                          "output": "no such file", "tool_use_id": "call-7"}}}
  ])");
  const auto records = convert_conversation(
      "ws-1", "c-7", messages.get_ref<const Json::array_t&>(), "2024-03-01T10:00:00+00:00",
      "2024-03-01T10:30:00+00:00",
      std::string(R"({"files_changed": {"src/main.rs": {"lines_added": 1}}, "started_at": 1700000000})"));
  // Derived values of the first record: 12:20:30 at +02:00 is 10:20:30 UTC; 100 prompt tokens less
  // 30 cached ones leave 70 input tokens; the cost string "0.25" becomes a number. The second and
  // third have no time and take the conversation's updated one. The result's "failed" turns into
  // is_error true, and only the last record carries the metrics, with the start 1700000000 written
  // as 2023-11-14T22:13:20 UTC.
  const Json want = parse(R"([
    {"uuid": "forgecode://workspace/ws-1/conversation/c-7/message/0", "parentUuid": null, "sessionId": "c-7",
     "timestamp": "2024-03-01T10:20:30+00:00", "type": "assistant", "content": "Let me look.",
     "toolUse": null, "toolUseResult": null, "isSidechain": null,
     "usage": {"input_tokens": 70, "output_tokens": 20, "cache_creation_input_tokens": null,
               "cache_read_input_tokens": 30, "service_tier": null},
     "role": "assistant", "model": "quorel-summit-4-8", "costUSD": 0.25,
     "data": {"forgecodeMessageMetadata": {"reasoningDetails": [{"text": "Read the file first."}]}},
     "provider": "forgecode"},
    {"uuid": "forgecode://workspace/ws-1/conversation/c-7/message/1", "parentUuid": null, "sessionId": "c-7",
     "timestamp": "2024-03-01T10:30:00+00:00", "type": "assistant",
     "content": [{"id": "call-7", "input": {"path": "src/main.rs"}, "name": "Read", "type": "tool_use"}],
     "toolUse": {"id": "call-7", "input": {"path": "src/main.rs"}, "name": "Read", "type": "tool_use"},
     "toolUseResult": null, "isSidechain": null, "role": "assistant", "stop_reason": "tool_use",
     "provider": "forgecode"},
    {"uuid": "forgecode://workspace/ws-1/conversation/c-7/message/2", "parentUuid": null, "sessionId": "c-7",
     "timestamp": "2024-03-01T10:30:00+00:00", "type": "user",
     "content": [{"content": "no such file", "is_error": true, "name": "Read", "tool_use_id": "call-7",
                  "type": "tool_result"}],
     "toolUse": null, "toolUseResult": "no such file", "isSidechain": null, "role": "user",
     "data": {"forgecodeMessageMetadata": {"filesAccessed": ["src/main.rs"]},
              "forgecodeMetrics": {"fileOperations": 1, "filesAccessed": ["src/main.rs"],
                                   "sessionStartTime": "2023-11-14T22:13:20+00:00"}},
     "provider": "forgecode"}
  ])");
  ASSERT_EQ(records.size(), 3u);
  // Key order counts: the comparison is of the written text.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(records::to_json(records[i]).dump(), want[i].dump()) << i;
}

TEST(ForgecodeConversation, OneRecordPerElementAndMetricsOnTheLastOnly) {
  const std::string metrics = R"({"files_changed": {"a.rs": 1}})";
  // Without elements there is no last record to carry the metrics, so they are dropped.
  EXPECT_TRUE(convert_conversation("w1", "c1", {}, "", "", metrics).empty());

  // An empty object, a string, a number, null and an array each still give a record. Skipping one
  // would shift the index in every later uuid, which is the element's position in the array.
  const Json messages = parse(R"([{"role": "system", "content": "You are ForgeCode."}, {}, "hello", 5, null, []])");
  const auto records =
      convert_conversation("w1", "c1", messages.get_ref<const Json::array_t&>(), "", "", metrics);
  ASSERT_EQ(records.size(), 6u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].uuid, "forgecode://workspace/w1/conversation/c1/message/" + std::to_string(i));
    EXPECT_EQ(records[i].session_id, "c1");
    EXPECT_EQ(records[i].provider, "forgecode");
    EXPECT_EQ(records[i].timestamp, "");
    EXPECT_EQ(records[i].data.has_value(), i + 1 == records.size()) << i;
  }
  EXPECT_EQ(records[0].type, "system");
  EXPECT_EQ(records[2].type, "user");
  EXPECT_EQ(records[2].role, "user");
  EXPECT_EQ(records[2].content, Json("hello"));
  EXPECT_EQ(records[3].content, Json(5));
  EXPECT_EQ(records[5].data->dump(), R"({"forgecodeMetrics":{"fileOperations":1,"filesAccessed":["a.rs"]}})");

  // Metrics that are not JSON add nothing.
  const auto plain = convert_conversation("w1", "c1", messages.get_ref<const Json::array_t&>(), "", "", "{broken");
  EXPECT_FALSE(plain.back().data);
}

TEST(ForgecodeConversation, TimesFromPayloadMessageOrTheConversation) {
  struct Case {
    const char* message;
    std::size_t index;
    const char* created;
    const char* updated;
    const char* want;
  };
  // "C" and "U" are not times and come through unchanged, so each result shows which argument was
  // used. Index 0 takes created first and a later index updated first; an empty one gives way to
  // the other, and two empty ones leave the timestamp empty. A readable time in the message goes
  // before both: 1700000000 is taken as seconds and gives 2023-11-14T22:13:20 UTC.
  const Case cases[] = {
      {R"({"role": "user", "content": "hi"})", 0, "C", "U", "C"},
      {R"({"role": "user", "content": "hi"})", 1, "C", "U", "U"},
      {R"({"role": "user", "content": "hi"})", 0, "", "U", "U"},
      {R"({"role": "user", "content": "hi"})", 1, "C", "", "C"},
      {R"({"role": "user", "content": "hi"})", 1, "", "", ""},
      {R"({"content": "hi", "time": 1700000000})", 1, "C", "U", "2023-11-14T22:13:20+00:00"},
      // A wrapper's time moves onto the payload; the payload's own wins.
      {R"({"message": {"text": {"content": "hi"}}, "created_at": 1700000000})", 1, "C", "U",
       "2023-11-14T22:13:20+00:00"},
      {R"({"message": {"text": {"content": "hi", "timestamp": "  own  "}}, "timestamp": 1700000000})", 1, "C", "U",
       "own"},
      // Completed keys take part in the key order: a wrapper's "timestamp" comes before the payload's "time".
      {R"({"message": {"text": {"content": "hi", "time": "own"}}, "timestamp": 1700000000})", 1, "C", "U",
       "2023-11-14T22:13:20+00:00"},
      // An unreadable payload time leaves the wrapper's own members to decide.
      {R"({"message": {"text": {"content": "hi", "timestamp": ""}}, "time": 1700000000})", 1, "C", "U",
       "2023-11-14T22:13:20+00:00"},
      {R"({"message": {"text": {"content": "hi", "timestamp": ""}}, "timestamp": " "})", 1, "C", "U", "U"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(one(c.message, c.index, c.created, c.updated).timestamp, c.want) << c.message << " #" << c.index;
}

TEST(ForgecodeConversation, WrapperCompletesUsageTimeAndCostOnly) {
  auto wrapped = one(R"({"message": {"text": {"content": "hi"}}, "usage": {"output_tokens": 4},
                         "costUSD": 1.5, "model": "quorel-summit-4-8", "files_accessed": ["a.rs"]})");
  ASSERT_TRUE(wrapped.usage);
  EXPECT_EQ(wrapped.usage->output_tokens, 4u);
  EXPECT_EQ(wrapped.cost_usd, 1.5);
  // The model is looked up on the wrapper too; metadata is the payload's alone.
  EXPECT_EQ(wrapped.model, "quorel-summit-4-8");
  EXPECT_FALSE(wrapped.data);

  // The payload has its own usage, so the wrapper's 4 neither replaces it nor is added.
  auto own = one(R"({"message": {"text": {"content": "hi", "usage": {"output_tokens": 1}}},
                     "usage": {"output_tokens": 4}})");
  ASSERT_TRUE(own.usage);
  EXPECT_EQ(own.usage->output_tokens, 1u);

  // The completed payload is what an image keeps as its source.
  auto image = one(R"({"message": {"image": {"url": "data:image/png;base64,iVBORw0KGgo="}}, "time": 5})");
  // The time member, taken from the wrapper, is written before url. A payload to which nothing is
  // added keeps its own order, as ImageKeepsTheWholePayload shows with mime_type, url,
  // stop_reason.
  EXPECT_EQ(image.content->dump(),
            R"([{"source":{"time":5,"url":"data:image/png;base64,iVBORw0KGgo="},"type":"image"}])");
}

TEST(ForgecodeConversation, RoleAndTypeOfTextAndImages) {
  struct Case {
    const char* message;
    const char* type;
    const char* role;
  };
  // The type comes out as assistant, system or user, while role keeps more, trimmed and in lower
  // case: "developer" stays the role of a record of type user. The speaker "tool" on a text
  // message turns into user for both. role is read before author, and its number 7 becomes the
  // text "7".
  const Case cases[] = {
      {R"({"role": "Assistant", "content": "x"})", "assistant", "assistant"},
      {R"({"role": "developer", "content": "x"})", "user", "developer"},
      {R"({"role": " SYSTEM ", "content": "x"})", "system", "system"},
      {R"({"speaker": "tool", "content": "x"})", "user", "user"},
      {R"({"author": "assistant", "role": 7, "content": "x"})", "user", "7"},
      {R"({"content": "x"})", "user", "user"},
      {R"({"type": "image", "role": "assistant"})", "assistant", "assistant"},
  };
  for (const auto& c : cases) {
    auto m = one(c.message);
    EXPECT_EQ(m.type, c.type) << c.message;
    EXPECT_EQ(m.role, c.role) << c.message;
  }
}

TEST(ForgecodeConversation, TextContentRules) {
  struct Case {
    const char* payload;
    const char* content;  // JSON
  };
  // Blank content gives way to a raw_content member, even a null one, but not to message: without
  // raw_content the three spaces stay. An empty array or object is passed over for the next
  // candidate, while false and 0 count as values. Where nothing is found, as with {"content":
  // null}, the whole payload becomes the content.
  const Case cases[] = {
      {R"({"content": "  ", "message": "said", "raw_content": null})", "null"},
      {R"({"content": "", "raw_content": null})", "null"},
      {R"({"content": "   ", "message": "said"})", R"("   ")"},
      {R"({"content": [], "rawContent": {"a": 1}})", R"({"a":1})"},
      {R"({"body": false})", "false"},
      {R"({"value": 0})", "0"},
      {R"({"message": {"k": "v"}})", R"({"k":"v"})"},
      {R"({"content": {}, "text": "from text"})", R"("from text")"},
      {R"({"content": null})", R"({"content":null})"},
      {R"({"role": "user"})", R"({"role":"user"})"},
      // Calls without a name give no blocks: the plain rules decide.
      {R"({"content": "Reading.", "tool_calls": [{"arguments": "{}"}]})", R"("Reading.")"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(one(c.payload).content), written(c.content)) << c.payload;
}

TEST(ForgecodeConversation, TextWithToolCalls) {
  // The call without a name is dropped, and toolCalls is not read since tool_calls is there. Read
  // has no id and gets "tool-" plus its name in lower case; the number 7 becomes "7". Arguments
  // given as a string are parsed and their keys come out sorted, so limit stands before path.
  auto m = one(R"({"role": "assistant", "content": "Reading it.", "stop_reason": "tool_use",
                   "tool_calls": [{"name": "Read", "arguments": "{\"path\": \"a.rs\", \"limit\": 5}"},
                                  {"arguments": "{}"},
                                  {"name": "Grep", "id": 7, "input": {"q": "x"}}],
                   "toolCalls": [{"name": "Ignored"}]})");
  EXPECT_EQ(m.content->dump(),
            R"([{"text":"Reading it.","type":"text"},)"
            R"({"id":"tool-read","input":{"limit":5,"path":"a.rs"},"name":"Read","type":"tool_use"},)"
            R"({"id":"7","input":{"q":"x"},"name":"Grep","type":"tool_use"}])");
  EXPECT_EQ(m.tool_use->dump(), R"({"id":"tool-read","input":{"limit":5,"path":"a.rs"},"name":"Read","type":"tool_use"})");
  EXPECT_EQ(m.stop_reason, "tool_use");
  EXPECT_FALSE(m.tool_use_result);

  // Blank text gives no text block of its own, so the call stands alone; a call without arguments
  // gets an empty object as input.
  auto blank = one(R"({"content": " \n", "toolCalls": [{"name": "Read", "callId": "c-1"}]})");
  EXPECT_EQ(blank.content->dump(), R"([{"id":"c-1","input":{},"name":"Read","type":"tool_use"}])");
}

TEST(ForgecodeConversation, ToolResultOrCall) {
  struct Case {
    const char* payload;
    const char* type;
    const char* content;  // JSON
    const char* tool_use;
    const char* tool_use_result;
  };
  const char* none = nullptr;
  // The raw role decides first: exactly "tool" or "user" makes a result, for "tool" even with an
  // input present. Otherwise an input that is not null makes a call, as in the third case, where
  // the output "ok" is left out of the record. Without an input, a member such as output or
  // content makes a result, and with neither the payload is a call with null input. A missing id
  // is replaced by the record's uuid, a missing name by "tool".
  const Case cases[] = {
      {R"({"type": "tool", "role": "tool", "name": "Read", "id": "t1", "input": {"p": 1}, "output": "ok"})", "user",
       R"([{"content":"ok","is_error":false,"name":"Read","tool_use_id":"t1","type":"tool_result"}])", none,
       R"("ok")"},
      {R"({"type": "tool", "name": "Read", "toolUseId": "t1", "output": ["line"]})", "user",
       R"([{"content":["line"],"is_error":false,"name":"Read","tool_use_id":"t1","type":"tool_result"}])", none,
       R"(["line"])"},
      {R"({"type": "tool", "name": "Read", "id": "t1", "input": {"p": 1}, "output": "ok"})", "assistant",
       R"([{"id":"t1","input":{"p":1},"name":"Read","type":"tool_use"}])",
       R"({"id":"t1","input":{"p":1},"name":"Read","type":"tool_use"})", none},
      // A null input counts as none: with a result found it is a result.
      {R"({"type": "tool", "name": "Read", "id": "t1", "args": null, "content": "done"})", "user",
       R"([{"content":"done","is_error":false,"name":"Read","tool_use_id":"t1","type":"tool_result"}])", none,
       R"("done")"},
      // A string input stays a string; the payload's text comes first, even empty.
      {R"({"type": "tool", "toolName": "Bash", "payload": "{\"cmd\": 1}", "text": ""})", "assistant",
       R"([{"text":"","type":"text"},{"id":"forgecode://workspace/w1/conversation/c1/message/1",)"
       R"("input":"{\"cmd\": 1}","name":"Bash","type":"tool_use"}])",
       R"({"id":"forgecode://workspace/w1/conversation/c1/message/1","input":"{\"cmd\": 1}","name":"Bash","type":"tool_use"})",
       none},
      {R"({"type": "tool"})", "assistant",
       R"([{"id":"forgecode://workspace/w1/conversation/c1/message/1","input":null,"name":"tool","type":"tool_use"}])",
       R"({"id":"forgecode://workspace/w1/conversation/c1/message/1","input":null,"name":"tool","type":"tool_use"})",
       none},
      // A user role without any result member keeps the whole payload as the result.
      {R"({"type": "tool", "role": "user", "name": "Read"})", "user",
       R"([{"content":{"type":"tool","role":"user","name":"Read"},"is_error":false,"name":"Read",)"
       R"("tool_use_id":"forgecode://workspace/w1/conversation/c1/message/1","type":"tool_result"}])",
       none, R"({"type":"tool","role":"user","name":"Read"})"},
      // The raw role is not normalized.
      {R"({"type": "tool", "role": "Tool", "name": "Read", "input": {}, "output": "x"})", "assistant",
       R"([{"id":"forgecode://workspace/w1/conversation/c1/message/1","input":{},"name":"Read","type":"tool_use"}])",
       R"({"id":"forgecode://workspace/w1/conversation/c1/message/1","input":{},"name":"Read","type":"tool_use"})",
       none},
  };
  for (const auto& c : cases) {
    auto m = one(c.payload);
    EXPECT_EQ(m.type, c.type) << c.payload;
    // Role and type agree for tool records, so a raw role of "tool" comes out as "user".
    EXPECT_EQ(m.role, c.type) << c.payload;
    EXPECT_EQ(written(m.content), written(c.content)) << c.payload;
    EXPECT_EQ(written(m.tool_use), written(c.tool_use)) << c.payload;
    EXPECT_EQ(written(m.tool_use_result), written(c.tool_use_result)) << c.payload;
    EXPECT_FALSE(m.stop_reason) << c.payload;
  }
}

TEST(ForgecodeConversation, ErrorFlagOfToolResults) {
  struct Case {
    const char* flags;
    bool error;
  };
  // One true flag is enough, and a value that does not count lets the next key decide: with
  // is_error "no" and isError "true" the result is an error. Besides a plain true, the words
  // "true", "error" and "failed" are accepted here; "FAILED", a free message or an object is not.
  const Case cases[] = {
      {R"("is_error": true)", true},
      {R"("is_error": "error")", true},
      {R"("is_error": false, "error": "failed")", true},
      {R"("is_error": "no", "isError": "true")", true},
      {R"("isError": 1, "error": true)", true},
      {R"("is_error": "FAILED")", false},
      {R"("error": "file not found")", false},
      {R"("error": false, "is_error": false)", false},
      {R"("error": {"message": "x"})", false},
      {R"("other": true)", false},
  };
  for (const auto& c : cases) {
    // The flags go in after a comma, so each entry must hold at least one member; an empty one
    // would leave a trailing comma, and parse would throw.
    const std::string payload = std::string(R"({"type": "tool", "role": "tool", "output": "x", )") + c.flags + "}";
    auto m = one(payload.c_str());
    EXPECT_EQ(m.content->at(0).at("is_error"), c.error) << c.flags;
  }
}

TEST(ForgecodeConversation, ImageKeepsTheWholePayload) {
  // stop_reason is part of the image payload and stays inside source; it is not lifted to the
  // record, as it is for a text message.
  auto m = one(R"({"message": {"image": {"mime_type": "image/png", "url": "data:image/png;base64,iVBORw0KGgo=",
                                         "stop_reason": "x"}}})");
  EXPECT_EQ(m.content->dump(),
            R"([{"source":{"mime_type":"image/png","url":"data:image/png;base64,iVBORw0KGgo=","stop_reason":"x"},)"
            R"("type":"image"}])");
  EXPECT_FALSE(m.stop_reason);
  EXPECT_FALSE(m.tool_use);
  // Without the message wrapper and with a capital letter the key still names an image, and a
  // payload that is a string becomes the source as it is.
  auto bare = one(R"({"Image": "iVBORw0KGgo="})");
  EXPECT_EQ(bare.content->dump(), R"([{"source":"iVBORw0KGgo=","type":"image"}])");
}

TEST(ForgecodeConversation, ModelAndMetadataOfEveryKind) {
  // The payload's model_id goes before the wrapper's model, though it is a number, and is written
  // as text.
  auto m = one(R"({"message": {"tool": {"role": "tool", "output": "x", "model_id": 4, "filesAccessed": ["a"]}},
                   "model": "quorel-summit-4-8"})");
  EXPECT_EQ(m.model, "4");
  EXPECT_EQ(m.data->dump(), R"({"forgecodeMessageMetadata":{"filesAccessed":["a"]}})");
  EXPECT_EQ(one(R"({"message": {"text": "hi"}, "modelId": "quorel-summit-4-8"})").model, "quorel-summit-4-8");
  EXPECT_FALSE(one(R"({"content": "hi", "model": null})").model);
}

TEST(ForgecodeToolCalls, FindToolCallInContentValues) {
  struct Case {
    const char* content;
    const char* want;  // JSON, or nullptr for none
  };
  // In an array the first object of type tool_use is returned as it stands; the inner array
  // holding that word is no match. In an object, a tool_calls array settles the answer even when
  // it is empty or has no named call, so tool_use is not consulted. When tool_calls is not an
  // array, tool_use is returned whatever it is, be it 5 or a JSON null. A null tool_calls also
  // hides toolCalls.
  const Case cases[] = {
      {R"([{"type": "text", "text": "x"}, {"type": "tool_use", "id": "a"}, {"type": "tool_use", "id": "b"}])",
       R"({"type": "tool_use", "id": "a"})"},
      {R"([["tool_use"], {"type": "text"}])", nullptr},
      {R"({"type": "tool_use", "name": "Read"})", R"({"type": "tool_use", "name": "Read"})"},
      {R"({"tool_calls": [{"id": 1}, {"name": "Read", "id": "r"}]})",
       R"({"id": "r", "input": {}, "name": "Read", "type": "tool_use"})"},
      {R"({"tool_calls": [], "tool_use": {"id": "u"}})", nullptr},
      {R"({"tool_calls": [{"id": 1}], "tool_use": {"id": "u"}})", nullptr},
      {R"({"tool_calls": "x", "tool_use": 5})", "5"},
      {R"({"toolCalls": {"name": "Read"}, "toolUse": null})", "null"},
      {R"({"tool_calls": null, "toolCalls": [{"name": "Read"}]})", nullptr},
      {R"({"text": "x"})", nullptr},
      {R"("tool_use")", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(written(find_tool_call(parse(c.content))), written(c.want)) << c.content;
}

TEST(ForgecodeToolCalls, BlockOfOneCall) {
  struct Case {
    const char* call;
    const char* want;  // JSON, or nullptr for none
  };
  const Case cases[] = {
      {R"({"name": "ReadFile", "arguments": "{\"b\": 1, \"a\": [2]}"})",
       R"({"id": "tool-readfile", "input": {"a": [2], "b": 1}, "name": "ReadFile", "type": "tool_use"})"},
      {R"({"name": "Read", "call_id": "c", "callId": "d", "arguments": "not json"})",
       R"({"id": "c", "input": "not json", "name": "Read", "type": "tool_use"})"},
      {R"({"name": "Read", "id": 9, "arguments": " [1] "})",
       R"({"id": "9", "input": [1], "name": "Read", "type": "tool_use"})"},
      {R"({"name": "Read", "arguments": "{} x"})", R"({"id": "tool-read", "input": "{} x", "name": "Read", "type": "tool_use"})"},
      {R"({"name": "Read", "arguments": null, "input": {"a": 1}})",
       R"({"id": "tool-read", "input": null, "name": "Read", "type": "tool_use"})"},
      {R"({"name": "Read", "params": {"a": 1}})", R"({"id": "tool-read", "input": {"a": 1}, "name": "Read", "type": "tool_use"})"},
      {R"({"name": 12})", R"({"id": "tool-12", "input": {}, "name": "12", "type": "tool_use"})"},
      {R"({"name": "\u00c9DIT"})", R"({"id": "tool-\u00c9dit", "input": {}, "name": "\u00c9DIT", "type": "tool_use"})"},
      {R"({"id": "x", "arguments": "{}"})", nullptr},
      {R"({"name": null})", nullptr},
      {R"("Read")", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(written(tool_call_block(parse(c.call))), written(c.want)) << c.call;
}

TEST(ForgecodePayloadText, StringTextOrContent) {
  struct Case {
    const char* value;
    std::optional<std::string> want;
  };
  // Text is returned with its spaces. A text member that is not a string is passed over, first for
  // content as a string and then, in a content array, for the first part whose text is a string:
  // here the third of four parts, "second". content as a bare object is not opened.
  const Case cases[] = {
      {R"(" raw ")", " raw "},
      {R"({"text": " t ", "content": "c"})", " t "},
      {R"({"text": 1, "content": "c"})", "c"},
      {R"({"content": [{"type": "image"}, {"text": 2}, {"text": "second"}, {"text": "third"}]})", "second"},
      {R"({"content": [{"type": "image"}]})", std::nullopt},
      {R"({"content": {"text": "nested"}})", std::nullopt},
      {R"({})", std::nullopt},
      {"7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(payload_text(parse(c.value)), c.want) << c.value;
}

}  // namespace
}  // namespace lorevane::providers::forgecode
