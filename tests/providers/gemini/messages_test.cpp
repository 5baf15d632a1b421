// Gemini parts, messages and search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "providers/gemini/chats.hpp"
#include "providers/gemini/gemini.hpp"
#include "providers/gemini/internal.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/search_answers.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::gemini {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// This and the next three helpers build expected blocks with their keys in alphabetical order.
// Some tests compare them without sort_keys, so keep that order when adding a key.
Json text_block(const std::string& text) { return {{"text", text}, {"type", "text"}}; }
Json result_block(const std::string& id, const std::string& content) {
  return {{"content", content}, {"tool_use_id", id}, {"type", "tool_result"}};
}
// Takes the display name, such as Bash, not the raw name from the record.
Json use_block(const std::string& id, const std::string& name, const Json& input) {
  return {{"id", id}, {"input", input}, {"name", name}, {"type", "tool_use"}};
}
// type is image or document; media is passed through as the record gave it, even when empty.
Json base64_doc(const std::string& type, const std::string& media, const std::string& data) {
  return {{"source", {{"data", data}, {"media_type", media}, {"type", "base64"}}}, {"type", type}};
}

// Ids below were worked out apart from this code: SipHash-1-3 with a zero
// key over name, 0xFF, the sorted compact arguments, 0xFF.
constexpr const char* kShellNoArgs = "fc_shell_898c8ae57125721f";

// Converts one part at a time, so no part can lean on an earlier one. A key whose value has the
// wrong type does not claim the part: a numeric text beside inlineData still gives the image.
TEST(GeminiParts, EachKindInTestOrder) {
  // An absent want means the part vanishes from the content, which differs from a block with empty
  // text.
  struct Case {
    const char* name;
    Json part;
    std::optional<Json> want;
  };
  // thought must be the boolean true, not the text. image/ is matched whole and in its case, so
  // image and Image/png become documents. A call without an id gets one hashed from its raw name
  // and key-sorted arguments: writing b before a changes nothing, but 2.0 and 2 give different
  // ids. A response without an id gets only fc_ and the raw name, as in fc_shell, which is not the
  // call's hashed id; matching the two is left to the conversion of user content.
  for (const auto& c : std::vector<Case>{
           {"text", {{"text", "hi"}}, text_block("hi")},
           {"thought true", {{"text", "hmm"}, {"thought", true}}, Json{{"thinking", "hmm"}, {"type", "thinking"}}},
           {"thought as a text", {{"text", "hmm"}, {"thought", "true"}}, text_block("hmm")},
           {"text that is a number, nothing else", {{"text", 5}}, std::nullopt},
           {"text that is a number beside inlineData", {{"text", 5}, {"inlineData", {{"mimeType", "image/png"}}}},
            base64_doc("image", "image/png", "")},
           {"image", {{"inlineData", {{"mimeType", "image/png"}, {"data", "iVBO"}}}}, base64_doc("image", "image/png", "iVBO")},
           {"image/ in another case", {{"inlineData", {{"mimeType", "Image/png"}, {"data", "x"}}}},
            base64_doc("document", "Image/png", "x")},
           {"too short for image/", {{"inlineData", {{"mimeType", "image"}}}}, base64_doc("document", "image", "")},
           {"no type", {{"inlineData", {{"data", "x"}}}}, base64_doc("document", "", "x")},
           {"inlineData not an object", {{"inlineData", 1}}, base64_doc("document", "", "")},
           {"fileData",
            {{"fileData", {{"fileUri", "gs://b/f.pdf"}, {"mimeType", "application/pdf"}}}},
            Json{{"source", {{"media_type", "application/pdf"}, {"type", "url"}, {"url", "gs://b/f.pdf"}}},
                 {"type", "document"}}},
           {"call with an id, mapped name",
            {{"functionCall", {{"name", "read_file"}, {"id", "c1"}, {"args", {{"path", "a"}}}}}},
            use_block("c1", "Read", {{"path", "a"}})},
           {"names map in their exact case", {{"functionCall", {{"name", "Read_File"}, {"id", "c1"}}}},
            use_block("c1", "Read_File", Json::object())},
           {"call without args hashes {}", {{"functionCall", {{"name", "shell"}}}},
            use_block(kShellNoArgs, "Bash", Json::object())},
           {"call without a name", {{"functionCall", Json::object()}},
            use_block("fc_unknown_7f35d9e3c8883f8e", "unknown", Json::object())},
           {"arguments hash in key order, a float keeps .0",
            {{"functionCall", {{"name", "run_command"}, {"args", {{"b", 2.0}, {"a", 1}}}}}},
            use_block("fc_run_command_214dc1067b06060c", "Bash", {{"b", 2.0}, {"a", 1}})},
           {"an integer hashes otherwise than the float",
            {{"functionCall", {{"name", "run_command"}, {"args", {{"a", 1}, {"b", 2}}}}}},
            use_block("fc_run_command_9a3aaf17cebf4619", "Bash", {{"a", 1}, {"b", 2}})},
           {"response without an id takes the raw name", {{"functionResponse", {{"name", "shell"},
                                                                                {"response", {{"output", "ok"}}}}}},
            result_block("fc_shell", "ok")},
           {"response with an id", {{"functionResponse", {{"id", "c9"}, {"response", {{"output", "ok"}}}}}},
            result_block("c9", "ok")},
           {"response without response", {{"functionResponse", {{"name", "x"}}}}, result_block("fc_x", "")},
           {"output that is no text", {{"functionResponse", {{"name", "x"}, {"response", {{"output", {1}}}}}}},
            result_block("fc_x", "")},
           {"code", {{"executableCode", {{"code", "print(1)"}}}}, text_block("```python\nprint(1)\n```")},
           {"code in a language", {{"executableCode", {{"language", "bash"}, {"code", "ls"}}}},
            text_block("```bash\nls\n```")},
           {"code result", {{"codeExecutionResult", {{"output", "1"}}}}, text_block("[Code Execution: UNKNOWN]\n1")},
           {"code result with its outcome", {{"codeExecutionResult", {{"outcome", "OUTCOME_OK"}}}},
            text_block("[Code Execution: OUTCOME_OK]\n")},
           {"a bare text", "plain", text_block("plain")},
           {"a bare number", 5, std::nullopt},
           {"a bare array", Json::array({"x"}), std::nullopt},
           {"null", nullptr, std::nullopt},
           {"an object of no known kind", {{"other", 1}}, std::nullopt},
       }) {
    // Presence is checked first, so the comparison below is not made with one side missing.
    auto got = convert_part(c.part);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) EXPECT_EQ(sort_keys(*got), sort_keys(*c.want)) << c.name;
  }
}

TEST(GeminiParts, ToolNames) {
  // The last entries fix what is not mapped: names match in their exact case, so Shell and
  // readfile pass unchanged, as do an unknown name and the empty text.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"read_file", "Read"}, {"ReadFile", "Read"}, {"write_file", "Write"}, {"WriteFile", "Write"},
           {"create_file", "Write"}, {"edit_file", "Edit"}, {"EditFile", "Edit"}, {"run_command", "Bash"},
           {"execute_command", "Bash"}, {"shell", "Bash"}, {"grep", "Grep"}, {"search_files", "Grep"},
           {"list_dir", "Glob"}, {"list_directory", "Glob"}, {"web_fetch", "WebFetch"}, {"web_search", "WebSearch"},
           {"Shell", "Shell"}, {"readfile", "readfile"}, {"", ""}, {"my_tool", "my_tool"}})
    EXPECT_EQ(tool_display_name(from), to) << from;
}

// An empty answer could mean a record that does not convert or a message without content. The
// check inside makes the first a failure, so callers can read it as the second.
std::optional<Json> content_of(const Json& record) {
  auto m = convert_message(record, "s");
  EXPECT_TRUE(m);
  return m ? m->content : std::nullopt;
}

TEST(GeminiMessages, RecordTypes) {
  // The record's type moves to the subtype, and the message becomes a system one without a role.
  // Content given as text comes out as an array with one text block.
  auto info = convert_message({{"id", "i1"}, {"type", "info"}, {"timestamp", "t"}, {"content", "note"}}, "s");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->type, "system");
  EXPECT_EQ(info->role, std::nullopt);
  EXPECT_EQ(info->subtype, "info");
  EXPECT_EQ(info->level, std::nullopt);
  EXPECT_EQ(info->content, Json::array({text_block("note")}));
  EXPECT_EQ(info->uuid, "i1");
  EXPECT_EQ(info->session_id, "s");
  EXPECT_EQ(info->timestamp, "t");
  EXPECT_EQ(info->provider, "gemini");
  EXPECT_EQ(info->project_name, std::nullopt);
  // Without an id or a time the record still converts, with the uuid unknown and an empty
  // timestamp. An error also sets the level, which info leaves unset.
  auto error = convert_message({{"type", "error"}, {"content", "boom"}}, "s");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->subtype, "error");
  EXPECT_EQ(error->level, "error");
  EXPECT_EQ(error->uuid, "unknown");
  EXPECT_EQ(error->timestamp, "");
  EXPECT_EQ(convert_message({{"type", "warning"}}, "s")->subtype, "warning");
  EXPECT_EQ(convert_message({{"type", "warning"}}, "s")->content, std::nullopt);
  // These give no message: a type outside the set, one in the wrong case, one that is a number,
  // and none at all.
  for (const Json& other : {Json{{"type", "tool"}}, Json{{"type", "User"}}, Json{{"type", 1}}, Json{{"id", "x"}}})
    EXPECT_FALSE(convert_message(other, "s")) << other.dump();

  auto user = convert_message({{"type", "user"}, {"content", ""}}, "s");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->type, "user");
  EXPECT_EQ(user->role, "user");
  EXPECT_EQ(user->content, Json::array({text_block("")}));  // even an empty text
  // An empty array, a number and a missing key give no content, whereas the empty text above gives
  // a block.
  EXPECT_EQ(content_of({{"type", "user"}, {"content", Json::array()}}), std::nullopt);
  EXPECT_EQ(content_of({{"type", "user"}, {"content", 7}}), std::nullopt);
  EXPECT_EQ(content_of({{"type", "user"}}), std::nullopt);
}

TEST(GeminiMessages, UserResponsesTakeTheirCallsIds) {
  const Json call = {{"functionCall", {{"name", "shell"}}}};
  const Json response = {{"functionResponse", {{"name", "shell"}, {"response", {{"output", "ok"}}}}}};
  // The call has no id and gets the hashed one; the response after it takes that id through the
  // shared name shell. Converted alone it would get fc_shell and no longer point to its call.
  EXPECT_EQ(content_of({{"type", "user"}, {"content", {call, response, "tail"}}}),
            Json::array({use_block(kShellNoArgs, "Bash", Json::object()), result_block(kShellNoArgs, "ok"),
                         text_block("tail")}));
  // A later call of the same name replaces the id; a response with its own id keeps it.
  const Json second = {{"functionCall", {{"name", "shell"}, {"id", "c2"}}}};
  const Json own = {{"functionResponse", {{"name", "shell"}, {"id", "r1"}}}};
  const Json other = {{"functionResponse", {{"name", "grep"}}}};
  // Going through the parts in order, shell stands first for the hashed id and then for c2, so the
  // response gets c2. No call is named grep, so that response falls back to fc_grep.
  EXPECT_EQ(content_of({{"type", "user"}, {"content", {call, second, response, own, other}}}),
            Json::array({use_block(kShellNoArgs, "Bash", Json::object()), use_block("c2", "Bash", Json::object()),
                         result_block("c2", "ok"), result_block("r1", ""), result_block("fc_grep", "")}));
  // The assistant's content has no such table.
  auto assistant = content_of({{"type", "gemini"}, {"content", {call, response}}});
  EXPECT_EQ(assistant, Json::array({use_block(kShellNoArgs, "Bash", Json::object()), result_block("fc_shell", "ok")}));
}

TEST(GeminiMessages, AssistantThoughtsContentAndToolCalls) {
  const Json record = Json::parse(R"json({
    "id": "g1", "type": "gemini", "timestamp": "2025-01-01T00:00:01Z", "model": "",
    "thoughts": [{"subject": "Plan", "description": ""}, {"description": "only this"}, {},
                 {"subject": "Both", "description": "d"}],
    "content": "Answer",
    "toolCalls": [
      {"id": "t1", "name": "shell", "args": {"command": "ls"}},
      {"id": "t2", "name": "read_file", "result": null, "status": "Error", "agentId": "a7"},
      {"id": "t3", "status": "error",
       "result": [{"functionResponse": {"response": {"output": "a"}}}, {"functionResponse": {"response": {"output": "b"}}}],
       "resultDisplay": {"todos": [1], "fileDiff": "-x", "fileName": "a.cpp"}},
      {"id": "t4", "result": {"z": 1.0, "a": [true]}, "resultDisplay": {}},
      {"id": "t5", "result": [1, 2], "resultDisplay": {"todos": 0}},
      {"id": "t6", "result": "plain", "resultDisplay": {"isSubagentProgress": false}},
      {"resultDisplay": "shown"}
    ]})json");
  auto m = convert_message(record, "s");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, "assistant");
  EXPECT_EQ(m->role, "assistant");
  // An empty model is kept, while one that is no text, as in bare below, counts as absent.
  EXPECT_EQ(m->model, "");
  // There is no tokens key, hence no usage. TokenCounts shows that a key holding null is enough to
  // give one.
  EXPECT_EQ(m->usage, std::nullopt);
  // The agent id belongs on the use block, not on the result.
  Json agent_use = use_block("t2", "Read", Json::object());
  agent_use["agentId"] = "a7";
  // Results of toolCalls carry is_error whether true or false, unlike those made from content
  // parts. Only t3 is true below: its status is error in that exact case, while the Error of t2
  // does not count.
  auto failed = [](const std::string& id, const std::string& content, bool error) {
    Json b = result_block(id, content);
    b["is_error"] = error;
    return b;
  };
  const Json want = Json::array({
      Json{{"thinking", "**Plan**\n"}, {"type", "thinking"}},
      Json{{"thinking", "only this"}, {"type", "thinking"}},
      Json{{"thinking", "**Both**\nd"}, {"type", "thinking"}},
      text_block("Answer"),
      use_block("t1", "Bash", {{"command", "ls"}}),
      agent_use,
      failed("t2", "null", false),
      use_block("t3", "unknown", Json::object()),
      failed("t3", "a\nb", true),
      text_block("[File Change] a.cpp"),
      use_block("t4", "unknown", Json::object()),
      failed("t4", R"({"a":[true],"z":1.0})", false),
      use_block("t5", "unknown", Json::object()),
      failed("t5", "[1,2]", false),
      text_block("[Task List Updated]"),
      use_block("t6", "unknown", Json::object()),
      failed("t6", "plain", false),
      text_block("[Subagent: agent]"),
      use_block("unknown", "unknown", Json::object()),
      text_block("shown"),
  });
  ASSERT_TRUE(m->content);
  // The sizes must agree before the loop indexes into both arrays.
  ASSERT_EQ(m->content->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(sort_keys((*m->content)[i]), sort_keys(want[i])) << i;

  // Unlike a user's, an assistant's empty text gives no block, so without thoughts or calls the
  // content is absent.
  auto bare = convert_message({{"type", "gemini"}, {"content", ""}, {"model", 5}}, "s");
  EXPECT_EQ(bare->content, std::nullopt);
  EXPECT_EQ(bare->model, std::nullopt);
}

TEST(GeminiMessages, TokenCounts) {
  using U = records::TokenUsage;
  struct Case {
    const char* name;
    Json tokens;
    U want;
  };
  // Input is counted without its cached part: 100 less 40 gives 60, and 3 less 5 stops at 0
  // instead of wrapping. A cached value that is text takes nothing off. reasoning is used only if
  // there is no thoughts key, and a null one still counts as present. 4294967297 is 2 to the 32nd
  // plus 1, so its low 32 bits give 1.
  for (const auto& c : std::vector<Case>{
           {"thoughts present but null shadows reasoning",
            {{"input", 10}, {"output", 5}, {"cached", 3}, {"thoughts", nullptr}, {"reasoning", 7}},
            U{.input_tokens = 7, .output_tokens = 5, .cache_read_input_tokens = 3}},
           // The cached part of the input is not counted again.
           {"input less its cached part",
            {{"input", 100}, {"cached", 40}, {"output", 10}, {"thoughts", 5}, {"total", 115}},
            U{.input_tokens = 60, .output_tokens = 10, .cache_read_input_tokens = 40, .reasoning_tokens = 5}},
           {"more cached than input", {{"input", 3}, {"cached", 5}}, U{.input_tokens = 0, .cache_read_input_tokens = 5}},
           {"no cached key", {{"input", 100}, {"output", 10}}, U{.input_tokens = 100, .output_tokens = 10}},
           {"a cached count that is no count", {{"input", 100}, {"cached", "40"}}, U{.input_tokens = 100}},
           {"cached without input", {{"cached", 40}}, U{.cache_read_input_tokens = 40}},
           {"reasoning alone", {{"reasoning", 7}}, U{.reasoning_tokens = 7}},
           {"thoughts wins", {{"thoughts", 2}, {"reasoning", 7}}, U{.reasoning_tokens = 2}},
           {"the low 32 bits", {{"input", 4294967297ull}}, U{.input_tokens = 1}},
           {"no negative, float or text counts", {{"input", -1}, {"output", 2.0}, {"cached", "3"}}, U{}},
           {"null tokens", nullptr, U{}},
       }) {
    // The tokens key is present in each case, so usage must be too, even when no count in it can
    // be used.
    auto m = convert_message({{"type", "gemini"}, {"tokens", c.tokens}}, "s");
    ASSERT_TRUE(m && m->usage) << c.name;
    EXPECT_EQ(*m->usage, c.want) << c.name;
  }
}

class GeminiChats : public ::testing::Test {
 protected:
  fs::path tmp() const { return home_.at(".gemini/tmp"); }
  // rel starts at the project folder, whose name becomes the project name of search hits. The path
  // returned is the one to give to load_messages.
  fs::path write_chat(const std::string& rel, const Json& chat) const {
    return home_.write_json(".gemini/tmp/" + rel, chat);
  }
  static Json record(const std::string& id, const std::string& type, const Json& content) {
    // The last character of the id becomes the last digit of the seconds: m3 gives 00:00:03. Ids
    // should therefore end in a digit, and an empty id would make substr throw.
    return {{"id", id}, {"type", type}, {"timestamp", "2025-01-01T00:00:0" + id.substr(id.size() - 1) + "Z"},
            {"content", content}};
  }
  FixtureHome home_;
};

TEST_F(GeminiChats, LoadMessagesOfAChat) {
  const fs::path file = write_chat("h1/chats/session-a.json",
                                   {{"messages",
                                     {record("m1", "user", "run SHELL"), record("m2", "odd", "skipped"),
                                      record("m3", "gemini", "done")}}});
  auto got = load_messages(home_.context(), file.string());
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  // A chat without a sessionId loads as unknown, while search gives the empty text for such a
  // chat.
  EXPECT_EQ((*got)[0].session_id, "unknown");
  EXPECT_EQ((*got)[1].uuid, "m3");

  const std::string folder = (tmp() / "h1").string();
  // Valid JSON but no chat, since the root is an array.
  home_.write(".gemini/tmp/h1/chats/session-b.json", "[1]");
  // A complete document followed by a byte that cannot occur in UTF-8, so it fails as a read error
  // and not as a parse error.
  home_.write(".gemini/tmp/h1/chats/session-c.json", "{\"messages\":[]}\xff");
  // A sibling whose name merely begins with tmp. Comparing paths as plain text would take it for
  // part of the data directory.
  home_.write(".gemini/tmpx/a.json", "{}");
  struct Case {
    std::string path, error;
  };
  // The first error repeats the path as the caller wrote it, /./ included. The gemini scheme is
  // not stripped, so the last path is looked up as it stands and not found.
  for (const auto& c : std::vector<Case>{
           {folder + "/./", "Session file not found: " + folder + "/./"},
           {(tmp() / "h1/chats/session-b.json").string(), "Failed to parse session"},
           {(tmp() / "h1/chats/session-c.json").string(),
            "Failed to read session file: stream did not contain valid UTF-8"},
           {home_.at(".gemini/tmpx/a.json").string(), "Path is outside Gemini data directory"},
           {"gemini://" + file.string(), "Invalid path: No such file or directory (os error 2)"},
       }) {
    auto failed = load_messages(home_.context(), c.path);
    ASSERT_FALSE(failed) << c.path;
    EXPECT_EQ(failed.error(), c.error) << c.path;
  }
}

TEST_F(GeminiChats, SearchReadsRawRecordsOfMainChats) {
  // m1 and m4 match whatever the case, and shell-id3 matches by its id alone. m2 holds the word
  // but does not convert to a message, so it is no hit.
  write_chat("h1/chats/session-a.json",
             {{"messages",
               {record("m1", "user", "run the shell"), record("m2", "odd", "shell but no message"),
                record("shell-id3", "gemini", "nothing"), record("m4", "user", "Shell again")}}});
  write_chat("h2/chats/session-b.json",
             {{"sessionId", "sb"}, {"messages", {record("m5", "info", {{{"text", "SHELL out"}}})}}});
  // Holds the word too, but search leaves sub-agent chats out.
  write_chat("h2/chats/session-sub.json",
             {{"kind", "subagent"}, {"sessionId", "sub"}, {"messages", {record("m6", "user", "shell")}}});
  // h3 leads to the same chats as h2. They must not be found a second time, so the expected list
  // has no h3.
  home_.link(".gemini/tmp/h3", tmp() / "h2");

  auto hits = search(home_.context(), "SHELL", 100);
  ASSERT_TRUE(hits) << hits.error();
  std::vector<std::string> got;
  // The two blanks in the expected h1 rows enclose an empty session id.
  for (const auto& m : *hits) got.push_back(*m.project_name + " " + m.session_id + " " + m.uuid);
  // The order of hits is left open here; SearchEqualsConvertingEveryChat checks it.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"h1  m1", "h1  m4", "h1  shell-id3", "h2 sb m5"}));

  auto two = search(home_.context(), "shell", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  EXPECT_TRUE(search(home_.context(), "shell", 0)->empty());
  EXPECT_TRUE(search(home_.context(), "nowhere", 10)->empty());

  // The sub-agent chat still loads.
  EXPECT_EQ(load_messages(home_.context(), (tmp() / "h2/chats/session-sub.json").string())->size(), 1u);

  // A home without Gemini data gives an empty answer; a base path that cannot be determined is an
  // error.
  FixtureHome bare;
  auto none = search(bare.context(), "shell", 10);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(search(fixture_context(std::nullopt), "shell", 10).error(), "Could not determine Gemini base path");
}

// The load takes the records out of the chat instead of copying them; its
// messages are those of converting copies of the whole document's records.
TEST_F(GeminiChats, LoadEqualsConvertingTheWholeDocument) {
  kit::fixtures::Dice dice(37);
  // The index picks the form: i % 3 == 2 gives JSONL, the rest JSON. All are written under a .json
  // name, so JSONL has to load from such a file as well.
  for (int i = 0; i < 30; ++i) {
    const std::string text = fixtures::generated_chat(dice, i, fixtures::escaped_records(i));
    const fs::path file = home_.write(".gemini/tmp/p/chats/session-" + std::to_string(i) + ".json", text);
    std::vector<records::QuorelMessage> want;
    auto whole = kit::parse_json_text(text);
    const Json* records = whole ? kit::json_member(*whole, "messages") : nullptr;
    // JSON chats take this branch. A JSONL text holds several documents and does not parse as one,
    // so it goes to the other.
    if (records && records->is_array()) {
      // Copies the records before converting, so the expected messages do not depend on the
      // document being taken apart.
      for (const Json& record : std::vector<Json>(records->begin(), records->end()))
        if (auto m = convert_message(record, string_or(*whole, "sessionId", "unknown"))) want.push_back(std::move(*m));
    } else {
      // Rewinds, settings and rewritten lines must be applied before converting, and the reference
      // leaves that to read_chat_file.
      auto chat = read_chat_file(text);
      ASSERT_TRUE(chat);
      for (const Json& record : chat->messages)
        if (auto m = convert_message(record, string_or(chat->root, "sessionId", "unknown"))) want.push_back(std::move(*m));
    }
    auto got = load_messages(home_.context(), file.string());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(kit::fixtures::answer_texts(*got), kit::fixtures::answer_texts(want)) << i;
  }
}

// The search passes over chats whose bytes cannot hold the query and reads
// the rest side by side; its answers are those of reading every chat in
// walk order.
TEST_F(GeminiChats, SearchEqualsConvertingEveryChat) {
  kit::fixtures::Dice dice(29);
  for (int i = 0; i < 90; ++i) {
    // Most chats hold the escaped words; the rest only what the generator
    // writes, so that the screen has chats to pass over.
    const auto extra = i % 3 != 1 ? fixtures::escaped_records(i) : std::vector<std::string>{};
    // As 6 is a multiple of 3, each folder gets generated chats of one form: p2 and p5 hold the
    // JSONL ones.
    home_.write(".gemini/tmp/p" + std::to_string(i % 6) + "/chats/session-" + std::to_string(i) +
                    (i % 3 == 2 ? ".jsonl" : ".json"),
                fixtures::generated_chat(dice, i, extra));
  }
  // Not UTF-8: no chat, whatever its words.
  home_.write(".gemini/tmp/p1/chats/session-bad.json", "{\"messages\":[{\"id\":\"needle\",\"type\":\"user\"}]}\xff");
  // Reads, matches and converts one chat after another, with no screen on the bytes. It relies on
  // read_chat_file and convert_message itself, so it checks which hits come and in what order, not
  // the conversion.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    std::vector<records::QuorelMessage> hits;
    // The limit is tested only after a hit is added, so without this line a limit of 0 could give
    // one hit.
    if (limit == 0) return hits;
    const std::string needle = utils::to_lower_unicode(query);
    const auto projects = kit::list_entries(tmp()).value();
    for (const auto& project : projects) {
      auto listed = kit::list_entries(project.path / "chats");
      // A project folder without chats to list is skipped and is no error.
      if (!listed) continue;
      for (const auto& file : chat_files(*listed)) {
        auto text = read_text(file);
        if (!text) continue;
        auto chat = read_chat_file(*text);
        if (!chat || string_or(chat->root, "kind", "") == "subagent") continue;
        for (const Json& record : chat->messages) {
          // The raw record is searched, not the message made from it, so an id alone can be a hit.
          if (!utils::json_value_contains(record, needle)) continue;
          auto m = convert_message(record, string_or(chat->root, "sessionId", ""));
          if (!m) continue;
          m->project_name = project.path.filename().string();
          hits.push_back(std::move(*m));
          // Leaves all three loops at once, so the hits are the first in walk order. The search
          // must return the same ones although it reads chats side by side.
          if (hits.size() >= limit) return hits;
        }
      }
    }
    return hits;
  };
  auto cases = kit::fixtures::escaped_word_cases();
  cases.insert(cases.end(), {{"needle-id", 10}, {"does not convert", 0}, {"quorel-summit", 20}, {"plan", 10},
                             {"n\\u0065edle", 5}, {"\"found\"", 5}, {"e6-", 5}});
  // The small limits stop the search partway, where a wrong order would show; 100000 is far more
  // than ninety chats can give, so it compares all hits.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 40, 100000},
      [&](std::string_view query, std::uint64_t limit) { return search(home_.context(), query, limit).value(); },
      converting_all);
}

}  // namespace
}  // namespace lorevane::providers::gemini
