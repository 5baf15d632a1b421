/*
 * Gives convert_bubble and map_tool_name hand-written input and checks what comes back, with no
 * files or database involved. The tests are tables of cases: a bubble is parsed from JSON text,
 * converted with the kind the test passes, and compared. Where content_of is used, the content is
 * compared as text, so the order of its keys counts too. The later tests look at the time, id,
 * type and model of the message instead.
 */
#include "providers/cursor/bubbles.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::cursor {
namespace {

// The content of the message a bubble gives, as compact JSON; "none" for no message.
std::string content_of(const char* bubble, std::uint64_t kind) {
  auto m = convert_bubble(Json::parse(bubble), kind, "c1");
  return m ? m->content->dump() : "none";
}

TEST(CursorBubbles, UserTextThenUsableImages) {
  struct Case {
    const char* name;
    const char* bubble;
    const char* content;
  };
  // The media type is what stands before a ';' in the part ahead of the comma, and png when there
  // is none, so "data:image/webp,UklGRg==" comes out as png. In "data:image/gif,R0lG;x" the ';'
  // belongs to the data, where it is outside the Base64 alphabet, and the image is dropped. Empty
  // data passes. A bubble left with neither text nor images gives no message.
  const Case cases[] = {
      {"empty text, no image", R"({"text":""})", "none"},
      {"empty text, one image", R"({"text":"","images":["data:image/jpeg;base64,/9j/4AAQ"]})",
       R"([{"type":"image","source":{"data":"/9j/4AAQ","media_type":"image/jpeg","type":"base64"}}])"},
      {"text first, then images in order",
       R"({"text":"look","images":["data:image/gif;base64,R0lG","data:image/png;base64,iVBO"]})",
       R"([{"type":"text","text":"look"},)"
       R"({"type":"image","source":{"data":"R0lG","media_type":"image/gif","type":"base64"}},)"
       R"({"type":"image","source":{"data":"iVBO","media_type":"image/png","type":"base64"}}])"},
      {"no ';' before the comma names png, whatever the address says", R"({"images":["data:image/webp,UklGRg=="]})",
       R"([{"type":"image","source":{"data":"UklGRg==","media_type":"image/png","type":"base64"}}])"},
      {"';' only after the comma counts as none", R"({"images":["data:image/gif,R0lG;x"]})", "none"},
      {"ends with the comma: empty data", R"({"images":["data:image/png;base64,"]})",
       R"([{"type":"image","source":{"data":"","media_type":"image/png","type":"base64"}}])"},
      {"no comma", R"({"images":["data:image/png;base64"]})", "none"},
      {"not an image type", R"({"images":["data:text/plain;base64,aGk="]})", "none"},
      {"too short", R"({"images":["data:image"]})", "none"},
      {"non-string elements skipped", R"({"text":"t","images":[5,null,{"a":1}]})", R"([{"type":"text","text":"t"}])"},
      {"images not an array", R"({"text":"t","images":"data:image/png;base64,iVBO"})",
       R"([{"type":"text","text":"t"}])"},
      // Only types the page shows, and only Base64 data, pass.
      {"a type outside the list", R"({"images":["data:image/svg+xml;base64,PHN2Zz4="]})", "none"},
      {"data outside the Base64 alphabet", R"({"images":["data:image/png;base64,<script>"]})", "none"},
      {"tool and thought keys are not read for users",
       R"({"text":"hi","isThought":true,"toolFormerData":{"name":"read_file"}})", R"([{"type":"text","text":"hi"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_of(c.bubble, kUserBubble), c.content) << c.name;
}

TEST(CursorBubbles, AssistantTextThoughtAndToolCalls) {
  struct Case {
    const char* name;
    const char* bubble;
    const char* content;
  };
  // The toolFormerData key alone makes a tool call, even when its value is null or 3. The call's
  // id is toolCallId, else bubbleId, else "unknown". Text in such a bubble becomes the result of
  // that call, whatever isThought says. The statuses "rejected" and "error" mark the result as an
  // error, but "Error" does not. rawArgs must be a string holding JSON, where a list or a plain
  // string is fine too; otherwise the input is {}.
  const Case cases[] = {
      {"empty text, no tool", R"({"text":"","isThought":true})", "none"},
      {"text", R"({"text":"done"})", R"([{"type":"text","text":"done"}])"},
      {"thought", R"({"text":"hmm","isThought":true})", R"([{"type":"thinking","thinking":"hmm"}])"},
      {"a thought flag that is no boolean", R"({"text":"hmm","isThought":"true"})",
       R"([{"type":"text","text":"hmm"}])"},
      {"tool with empty text: only the call",
       R"({"bubbleId":"b7","toolFormerData":{"name":"read_file","toolCallId":"call-1","rawArgs":"{\"path\":\"a.md\"}"}})",
       R"([{"type":"tool_use","id":"call-1","name":"Read","input":{"path":"a.md"}}])"},
      {"null tool data: defaults, then the result", R"({"bubbleId":"b7","text":"out","toolFormerData":null})",
       R"([{"type":"tool_use","id":"b7","name":"unknown","input":{}},)"
       R"({"type":"tool_result","tool_use_id":"b7","content":"out","is_error":false}])"},
      {"numeric tool data, no bubble id", R"({"toolFormerData":3})",
       R"([{"type":"tool_use","id":"unknown","name":"unknown","input":{}}])"},
      {"edit_file writes; rejected is an error; the thought flag is not read",
       R"({"text":"no","isThought":true,"toolFormerData":{"name":"edit_file","toolCallId":"c","status":"rejected"}})",
       R"([{"type":"tool_use","id":"c","name":"Write","input":{}},)"
       R"({"type":"tool_result","tool_use_id":"c","content":"no","is_error":true}])"},
      {"error is an error", R"({"text":"x","toolFormerData":{"name":"Bash","toolCallId":"c","status":"error"}})",
       R"([{"type":"tool_use","id":"c","name":"Bash","input":{}},)"
       R"({"type":"tool_result","tool_use_id":"c","content":"x","is_error":true}])"},
      {"Error in capitals is not",
       R"({"text":"x","toolFormerData":{"name":"Read_file","toolCallId":"c","status":"Error"}})",
       R"([{"type":"tool_use","id":"c","name":"Read_file","input":{}},)"
       R"({"type":"tool_result","tool_use_id":"c","content":"x","is_error":false}])"},
      {"arguments that are not JSON", R"({"toolFormerData":{"toolCallId":"c","rawArgs":"not json"}})",
       R"([{"type":"tool_use","id":"c","name":"unknown","input":{}}])"},
      {"arguments that are an array", R"({"toolFormerData":{"toolCallId":"c","rawArgs":"[1,\"a\"]"}})",
       R"([{"type":"tool_use","id":"c","name":"unknown","input":[1,"a"]}])"},
      {"arguments that are a string", R"({"toolFormerData":{"toolCallId":"c","rawArgs":"\"ls\""}})",
       R"([{"type":"tool_use","id":"c","name":"unknown","input":"ls"}])"},
      {"arguments that are no string", R"({"toolFormerData":{"toolCallId":"c","rawArgs":{"a":1}}})",
       R"([{"type":"tool_use","id":"c","name":"unknown","input":{}}])"},
      {"images are not read for assistants", R"({"images":["data:image/png;base64,iVBO"]})", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_of(c.bubble, kAssistantBubble), c.content) << c.name;
}

TEST(CursorBubbles, ToolNamesWholeAndExact) {
  // Names are matched whole and with their case: "read_file" becomes "Read", but with a trailing
  // blank it comes back unchanged, as do unlisted names and the empty one.
  const std::pair<const char*, const char*> cases[] = {
      {"edit_file", "Write"},
      {"read_file", "Read"},
      {"list_dir", "Glob"},
      {"codebase_search", "Grep"},
      {"fetch_url", "WebFetch"},
      {"execute_command", "Bash"},
      {"Read_file", "Read_file"},
      {"read_file ", "read_file "},
      {"read", "read"},
      {"delete_file", "delete_file"},
      {"", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(map_tool_name(name), want) << name;
}

TEST(CursorBubbles, TimestampFromFiveSources) {
  struct Case {
    const char* bubble;
    const char* want;
  };
  // A text in timestamp wins over a number in createdAt, and an empty text is passed over. Numbers
  // are milliseconds: a fraction is cut off and -5 counts as 0. 9223372036854775808 is 2^63, one
  // more than a signed 64-bit integer holds, and counts as 0 like 1e300. The timestamp of 1 tells
  // the cases apart: .000Z means createdAt was used, .001Z that it was given up.
  const Case cases[] = {
      {R"({"createdAt":"yesterday","timestamp":1500000000000})", "yesterday"},
      {R"({"createdAt":"","timestamp":1500000000000})", "2017-07-14T02:40:00.000Z"},
      {R"({"createdAt":1500000000000,"timestamp":"later"})", "later"},
      {R"({"createdAt":-5})", "1970-01-01T00:00:00.000Z"},
      {R"({"createdAt":1500000000000.75})", "2017-07-14T02:40:00.000Z"},
      {R"({"createdAt":9223372036854775808,"timestamp":1})", "1970-01-01T00:00:00.000Z"},
      {R"({"createdAt":1e300,"timestamp":1})", "1970-01-01T00:00:00.000Z"},
      // A time past the formatter's last date gives way to the next source.
      {R"({"createdAt":9000000000000000000,"timestamp":1})", "1970-01-01T00:00:00.001Z"},
      {R"({"createdAt":null,"timestamp":true})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    Json bubble = Json::parse(c.bubble);
    // Without text the bubble would give no message, and the ASSERT below would fail before the
    // time is compared.
    bubble["text"] = "t";
    auto m = convert_bubble(bubble, kUserBubble, "c1");
    ASSERT_TRUE(m) << c.bubble;
    EXPECT_EQ(m->timestamp, c.want) << c.bubble;
  }
}

TEST(CursorBubbles, MessageFieldsByKind) {
  // The type inside the bubble has no say: the kind argument decides, so kind 1 makes a user
  // message of this same bubble.
  const Json bubble = Json::parse(R"({"bubbleId":"b1","text":"hi","type":2})");
  struct Case {
    std::uint64_t kind;
    // Unset for a kind that must give no message.
    std::optional<std::string> type;
    std::optional<std::string> model;
  };
  const Case cases[] = {
      {0, std::nullopt, std::nullopt},
      {1, "user", std::nullopt},
      {2, "assistant", "cursor"},
      {3, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = convert_bubble(bubble, c.kind, "comp-1");
    ASSERT_EQ(m.has_value(), c.type.has_value()) << c.kind;
    if (!m) continue;
    EXPECT_EQ(m->type, *c.type);
    EXPECT_EQ(m->role, c.type);
    EXPECT_EQ(m->model, c.model);
    EXPECT_EQ(m->uuid, "b1");
    EXPECT_EQ(m->session_id, "comp-1");
    EXPECT_EQ(m->provider, "cursor");
    EXPECT_EQ(m->parent_uuid, std::nullopt);
    EXPECT_EQ(m->usage, std::nullopt);
  }
  // A bubble without bubbleId still gives a message, with the word "unknown" as its uuid.
  EXPECT_EQ(convert_bubble(Json::parse(R"({"text":"hi"})"), 1, "c")->uuid, "unknown");
  // A record that is no object has no keys: nothing to show.
  EXPECT_FALSE(convert_bubble(Json::parse(R"(["text","hi"])"), 1, "c"));
}

}  // namespace
}  // namespace lorevane::providers::cursor
