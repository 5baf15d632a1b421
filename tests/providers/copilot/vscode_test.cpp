/*
 * Checks the VS Code chat reader from the inside out: replaying a log of changes into a state,
 * turning that state into messages and a summary, then finding workspaces and chats on disk.
 * parse_session_file gives one JSON state for both file formats, and convert_session and
 * summarize_session both work on such a state and must agree on the number of messages. The store
 * tests run detection, scanning, loading and searching over editor folders in a fixture home.
 * There a path is accepted only if it resolves to a place inside a known workspaceStorage folder.
 */
#include "providers/copilot/vscode.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "test_tmpdir.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::vscode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

constexpr const char* kStorage = ".config/Code/User/workspaceStorage";

// Applies the operations in order to a copy of the state. One padding count runs through all of
// them, because the limit on padding holds for a whole log and not for a single operation.
Json replay(const Json& state, const std::vector<Json>& ops) {
  Json out = state;
  std::uint64_t padded = 0;
  for (const auto& op : ops) apply_operation(out, op, padded);
  return out;
}
// These helpers build the three kinds of change: 1 sets, 2 appends and 3 deletes. k is the path of
// keys and indexes from the root, v the value. Kind 0 is the snapshot a log starts with, so it has
// no helper here.
Json set(Json k, Json v) { return {{"kind", 1}, {"k", std::move(k)}, {"v", std::move(v)}}; }
Json append(Json k, Json v) { return {{"kind", 2}, {"k", std::move(k)}, {"v", std::move(v)}}; }
Json remove(Json k) { return {{"kind", 3}, {"k", std::move(k)}}; }

TEST(VscodeReplay, OperationsOnTheState) {
  struct Case {
    const char* name;
    Json state;
    std::vector<Json> ops;
    Json want;
  };
  // A step that cannot be taken ends the operation, but what earlier steps created stays. Setting
  // ["requests", 0, "response"] on an empty array first pads it to [null], then cannot enter the
  // null and leaves it there. A missing key on the way becomes an object, so appending to a
  // missing "requests" leaves {} behind; only a null that is already there turns into an array.
  // Index 1,000,001 is over the limit and adds nothing, not even padding.
  const std::vector<Case> cases = {
      {"set inserts missing keys as objects", Json::object(), {set({"a", "b"}, 1)}, {{"a", {{"b", 1}}}}},
      {"set on the root replaces it", {{"x", 1}}, {set(Json::array(), {{"y", 2}})}, {{"y", 2}}},
      {"set without v does nothing", {{"x", 1}}, {{{"kind", 1}, {"k", {"x"}}}}, {{"x", 1}}},
      {"set through a padded null stops, the padding stays",
       {{"requests", Json::array()}},
       {set({"requests", 0, "response"}, 1)},
       {{"requests", {nullptr}}}},
      {"set pads an array to the index", {{"a", Json::array()}}, {set({"a", 2}, "x")}, {{"a", {nullptr, nullptr, "x"}}}},
      {"append at a null key makes an array", {{"a", nullptr}}, {append({"a"}, {1, 2})}, {{"a", {1, 2}}}},
      {"append at a missing key leaves an object", Json::object(), {append({"requests"}, {1})}, {{"requests", Json::object()}}},
      {"append needs an array value", {{"a", Json::array()}}, {append({"a"}, 1)}, {{"a", Json::array()}}},
      {"append at the root of an array", Json::array(), {append(Json::array(), {1})}, {1}},
      {"delete out of range", {{"requests", {1, 2, 3}}}, {remove({"requests", 5})}, {{"requests", {1, 2, 3}}}},
      {"delete with an empty path", {{"a", 1}}, {remove(Json::array())}, {{"a", 1}}},
      {"delete an element and a key", {{"a", {1, 2, 3}}, {"b", 1}}, {remove({"a", 1}), remove({"b"})}, {{"a", {1, 3}}}},
      {"index above the limit skips, earlier keys stay",
       Json::object(),
       {set({"a", "b", 1'000'001, "c"}, 1)},
       {{"a", {{"b", Json::object()}}}}},
      {"index above the limit at the end", {{"a", Json::array()}}, {set({"a", 1'000'001}, 1)}, {{"a", Json::array()}}},
      {"unknown kinds and segments do nothing",
       {{"a", {1}}},
       {{{"kind", 4}, {"k", {"a"}}, {"v", 2}}, {{"kind", "1"}, {"k", {"a"}}, {"v", 2}}, set({"a", -1}, 2), set({"a", 0.5}, 2),
        set({true}, 2), {{"kind", 1}, {"k", "a"}, {"v", 2}}},
       {{"a", {1}}}},
  };
  // The last case runs six operations that must all be ignored; if one of them took effect, the
  // state would no longer be {"a":[1]}.
  for (const auto& c : cases) EXPECT_EQ(replay(c.state, c.ops), c.want) << c.name;
}

// On Linux ru_maxrss is the highest resident size so far, in KiB. It never falls, so the
// difference of two readings shows how far the peak rose between them.
long peak_rss_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(VscodeReplay, PaddingHasOneBudgetPerFile) {
  FixtureHome home;
  std::string log = R"({"kind":0,"v":{}})" "\n";
  // Each key gets an empty array and then a value at index 999,999. Without a shared budget every
  // one of the 2,000 keys would be padded with 999,999 nulls.
  for (int i = 0; i < 2000; ++i) {
    const std::string key = "k" + std::to_string(i);
    log += set({key}, Json::array()).dump() + "\n" + set({key, 999'999}, i).dump() + "\n";
  }
  const fs::path file = home.write("log.jsonl", log);
  const long before = peak_rss_kib();
  auto state = parse_session_file(file);
  ASSERT_TRUE(state) << state.error();
  // The first key takes the whole budget; every later one stays empty.
  EXPECT_EQ(state->at("k0").size(), 1'000'000u);
  EXPECT_EQ(state->at("k0").back(), 0);
  EXPECT_TRUE(state->at("k1").empty());
  EXPECT_TRUE(state->at("k1999").empty());
  EXPECT_LT(peak_rss_kib() - before, 512 * 1024);  // far below what 2,000 padded arrays would take
}

TEST(VscodeFiles, FormatsAndTheirErrors) {
  FixtureHome home;
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the error, or the state's dump
  };
  // The extension picks the format, whatever its case: s.JSON is read as one document, s.txt as a
  // log. In a log blank lines are skipped, and the first line with text must be a snapshot whose
  // kind is the integer 0, so 0.0 is refused. Its v may be null but not absent. A bad first line
  // fails the whole file, while a later line that is not JSON is passed over and the changes after
  // it still apply.
  const std::vector<Case> cases = {
      {"s.JSON", R"({"sessionId":"a"})", R"({"sessionId":"a"})"},
      {"empty.json", "", "Invalid VS Code session: "},
      {"empty.jsonl", "  \n\t\n", "Empty VS Code session file"},
      {"bad.jsonl", "\n{nope\n", "Invalid VS Code session header: "},
      {"nokind.jsonl", R"({"sessionId":"a","requests":[]})", "VS Code session file missing initial snapshot (kind=0)"},
      {"floatkind.jsonl", R"({"kind":0.0,"v":{}})", "VS Code session file missing initial snapshot (kind=0)"},
      {"nov.jsonl", R"({"kind":0})", "VS Code session snapshot has no `v` field"},
      {"null.jsonl", "{\"kind\":0,\"v\":null}\n\n   \n", "null"},
      {"ops.jsonl", "\n{\"kind\":0,\"v\":{\"a\":[]}} \r\nnot json\n{\"kind\":2,\"k\":[\"a\"],\"v\":[1]}\r\n",
       R"({"a":[1]})"},
      {"s.txt", R"({"kind":0,"v":{"x":1}})", R"({"x":1})"},
  };
  for (const auto& c : cases) {
    auto got = parse_session_file(home.write(c.name, c.text));
    const std::string text = got ? got->dump() : got.error();
    // Some errors end in the JSON parser's own text, so the table gives only their beginning.
    EXPECT_TRUE(text.starts_with(c.want)) << c.name << " gave " << text;
  }
  // A lone E9 byte is an accented letter in Latin-1 but an unfinished sequence in UTF-8. The file
  // is refused as a whole instead of having the byte replaced.
  EXPECT_EQ(parse_session_file(home.write("latin.jsonl", "{\"kind\":0,\"v\":\"\xe9\"}")).error(),
            "stream did not contain valid UTF-8");
}

Json request(Json fields) { return fields; }

TEST(VscodeConversion, UuidsShareOneRunningNumber) {
  const Json plain = {{"message", {{"text", "q"}}}, {"response", {{{"value", "a"}}}}};
  Json third = {{"message", {{"text", "q3"}}},
                {"response", {{{"kind", "toolInvocationSerialized"}, {"toolId", "run"}}, {{"value", "done"}}}}};
  auto messages = convert_session({{"sessionId", "s"}, {"requests", {plain, plain, third}}});
  std::vector<std::string> uuids;
  for (const auto& m : messages) uuids.push_back(m.uuid);
  // A made-up uuid holds the request's index and then a number that runs through the whole
  // session. In the third response the tool call has no id and draws 6 while the parts are
  // converted, so the message itself gets 7.
  EXPECT_EQ(uuids, (std::vector<std::string>{"vscode-req-0-1", "vscode-resp-0-2", "vscode-req-1-3", "vscode-resp-1-4",
                                             "vscode-req-2-5", "vscode-resp-2-7"}));
  EXPECT_EQ(messages[5].content->at(0).at("id"), "vscode-tool-2-6");
  EXPECT_EQ(*messages[5].tool_use, messages[5].content->at(0));
}

TEST(VscodeConversion, PartsByKindAndTheAssistantFields) {
  const Json session = {
      {"sessionId", "s-1"},
      {"creationDate", 1'700'000'000'000},
      {"requests",
       {{{"requestId", "r1"},
         {"responseId", ""},
         {"modelId", "quorel-summit-4-8"},
         {"timestamp", 1'700'000'001'000},
         {"completionTokens", 4'294'967'296ull + 7},
         {"elapsedMs", 1500},
         {"message", {{"text", ""}, {"parts", {{{"kind", "text"}, {"text", "a"}}, {{"kind", "file"}, {"text", "x"}},
                                                {{"kind", "text"}, {"text", 5}}, {{"kind", "text"}, {"text", "b"}}}}}},
         {"response",
          {{{"kind", "thinking"}, {"value", "hmm"}},
           {{"kind", "progressTaskSerialized"}, {"content", {{"value", "working"}}}},
           {{"kind", "markdownContent"}, {"value", "skipped"}},
           {{"value", "plain"}},
           {{"kind", 3}, {"value", "kindless"}},
           {{"kind", "toolInvocationSerialized"},
            {"toolCallId", "t1"},
            {"toolId", ""},
            {"invocationMessage", {{"value", "Running"}}},
            {"pastTenseMessage", {{"value", "Ran"}}},
            {"isComplete", true}},
           {{"kind", "toolInvocationSerialized"},
            {"toolCallId", "t2"},
            {"invocationMessage", "plain string"},
            {"pastTenseMessage", {{"value", ""}}},
            {"isComplete", true}},
           {{"kind", "toolInvocationSerialized"}, {"toolCallId", "t3"}, {"pastTenseMessage", {{"value", "x"}}},
            {"isComplete", "true"}}}}}}}};
  auto messages = convert_session(session);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].uuid, "r1");
  // The empty text gives way to the parts. Only parts of kind "text" whose text is a string count,
  // so "a" and "b" are joined with nothing between them, and the file part and the number 5 drop
  // out.
  EXPECT_EQ(*messages[0].content, Json::parse(R"([
    {"text":"ab","type":"text"}])"));
  EXPECT_EQ(messages[0].timestamp, "2023-11-14T22:13:21.000Z");
  const auto& a = messages[1];
  // A responseId that is present but empty is used as it stands; a uuid is made up only when the
  // field is missing.
  EXPECT_EQ(a.uuid, "");
  EXPECT_EQ(a.model, "quorel-summit-4-8");
  // The input is 2 to the power of 32 plus 7. Only the low 32 bits are kept, which leaves 7.
  EXPECT_EQ(a.usage->output_tokens, 7u);
  EXPECT_EQ(a.duration_ms, 1500u);
  EXPECT_EQ(a.session_id, "s-1");
  // A part whose kind is not a string is read like one without a kind, and markdownContent is
  // dropped. A tool result needs isComplete to be the boolean true and a past-tense text that is
  // not empty: t2 fails on the text, t3 on the string "true". An empty toolId stays an empty name,
  // a missing one becomes "tool". An invocationMessage that is a plain string gives no input.
  EXPECT_EQ(*a.content, Json::parse(R"([
    {"thinking":"hmm","type":"thinking"},
    {"text":"working","type":"text"},
    {"text":"plain","type":"text"},
    {"text":"kindless","type":"text"},
    {"id":"t1","input":{"message":"Running"},"name":"","type":"tool_use"},
    {"content":"Ran","tool_use_id":"t1","type":"tool_result"},
    {"id":"t2","input":{},"name":"tool","type":"tool_use"},
    {"id":"t3","input":{},"name":"tool","type":"tool_use"}])"));
  // The message holds three tool calls; tool_use repeats the first.
  EXPECT_EQ(a.tool_use->at("id"), "t1");
}

TEST(VscodeConversion, TimesFallBackToTheCreationDateThenZero) {
  // A negative time is not usable and the session has no creationDate, so the result is the start
  // of 1970.
  auto messages = convert_session({{"requests", {{{"message", {{"text", "q"}}}, {"timestamp", -5}}}}});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].timestamp, "1970-01-01T00:00:00.000Z");
  // Requests that form an object instead of an array, or a session that is null, give no messages
  // and no error.
  EXPECT_TRUE(convert_session({{"requests", {{"not", "array"}}}}).size() == 0u);
  EXPECT_TRUE(convert_session(nullptr).empty());
}

TEST(VscodeSummary, CountsWhatTheConversionGivesAndToolUseOnlyWhenFirst) {
  const std::string t200(200, 't');
  const Json session = {
      {"sessionId", "s"},
      {"creationDate", 10},
      {"lastMessageDate", 5},
      {"requests",
       {{{"message", {{"text", t200}}}, {"response", {{{"value", "a"}}, {{"kind", "toolInvocationSerialized"}}}}},
        {{"message", {{"text", "later"}}}, {"response", {{{"kind", "markdownContent"}, {"value", "x"}}}}},
        {{"response", {{{"kind", "progressTaskSerialized"}, {"content", {{"value", ""}}}},
                       {{"kind", "toolInvocationSerialized"}}}}}}}};
  auto s = summarize_session(session);
  EXPECT_EQ(s.message_count, convert_session(session).size());
  // The first request gives a question and an answer, the second only a question because its one
  // part is dropped, the third only an answer because it has no message: 2 + 1 + 1 = 4.
  EXPECT_EQ(s.message_count, 4u);
  // Exactly 200 characters are kept whole; the 201 of the session below are cut to 200 and get
  // three dots.
  EXPECT_EQ(s.title, t200);
  // The empty progress text yields no part, which moves the tool call to the front. The first
  // request does not count here, since its tool call comes after the text "a".
  EXPECT_TRUE(s.has_tool_use);  // the third response starts with a tool call
  EXPECT_EQ(s.created_ms, 10u);
  // lastMessageDate is 5 and so before the creation at 10; the later of the two is used.
  EXPECT_EQ(s.last_ms, 10u);

  Json later_tool = Json::parse(R"({"requests":[{"response":[{"value":"a"},{"kind":"toolInvocationSerialized"}]}]})");
  later_tool["requests"][0]["message"] = {{"text", std::string(201, 'u')}};
  auto t = summarize_session(later_tool);
  EXPECT_FALSE(t.has_tool_use);
  EXPECT_EQ(t.title, std::string(200, 'u') + "...");
  // The conversion still reports a tool call that comes after text, so tool_use on a message and
  // has_tool_use in the summary follow different rules.
  EXPECT_EQ(convert_session(later_tool).back().tool_use->at("type"), "tool_use");
}

TEST(VscodeWorkspace, FolderUris) {
  // The "-" stands for no folder. A plain drive letter loses the slash before it, but "c%3A" keeps
  // it, since the drive is looked for before the escapes are decoded. An escape without two hex
  // digits stays as it is, and so does %FF, which would not give valid UTF-8. The scheme must be
  // in lower case.
  for (const auto& [uri, want] : std::vector<std::pair<std::string, std::string>>{
           {"file:///c:/Users/x/my%20repo", "c:/Users/x/my repo"},
           {"file:///c%3A/Users/x/repo", "/c:/Users/x/repo"},
           {"file:///home/u/repo", "/home/u/repo"},
           {"file:///w/app/", "/w/app/"},
           {"file:///w/100%/%zz%4", "/w/100%/%zz%4"},
           {"file:///w/%C3%A9t%C3%A9", "/w/été"},
           {"file:///w/%FF", "/w/%FF"},
           {"vscode-remote://ssh/x", "-"},
           {"FILE:///x", "-"},
       }) {
    auto got = workspace_folder_from_uri(uri);
    EXPECT_EQ(got.value_or("-"), want) << uri;
  }
}

TEST(VscodeWorkspace, WslServerPaths) {
  // Two things must hold: the path names a WSL share, also in its long UNC form, and it runs
  // through a known server folder. Both kinds of slash may be mixed. The Linux path in the last
  // row has the right folder but names no share.
  for (const auto& [path, want] : std::vector<std::pair<std::string, bool>>{
           {R"(\\wsl.localhost\Ubuntu\home\u\.vscode-server\data\User\workspaceStorage\abc\chatSessions\s.jsonl)", true},
           {R"(\\wsl$\Ubuntu/home/u/.vscodium-server/data/User/workspaceStorage/abc)", true},
           {R"(\\?\UNC\wsl.localhost\U\h\.vscode-server-insiders\data\User\workspaceStorage\a)", true},
           {R"(\\wsl.localhost\Ubuntu\home\u\.other-server\data\User\workspaceStorage\abc)", false},
           {"/home/u/.vscode-server/data/User/workspaceStorage/abc", false},
       })
    EXPECT_EQ(is_wsl_vscode_server_path(path), want) << path;
}

class VscodeStore : public ::testing::Test {
 protected:
  // A workspace with `folder` in workspace.json and chats by file name.
  fs::path workspace(const std::string& id, const std::optional<std::string>& folder,
                     const std::vector<std::pair<std::string, Json>>& chats, const char* storage = kStorage) {
    const std::string dir = std::string(storage) + "/" + id;
    home_.dir(dir);
    // Without a folder the workspace has no workspace.json, so its chats exist but belong to no
    // known project.
    if (folder) home_.write_json(dir + "/workspace.json", {{"folder", *folder}});
    for (const auto& [name, session] : chats) home_.write_json(dir + "/chatSessions/" + name, session);
    return home_.at(dir);
  }
  static Json chat(const std::string& text, std::uint64_t last) {
    // The text is the session id, the question and the end of the answer, so a search for it hits
    // twice per chat. The creation lies one millisecond before the last message, so last must be
    // at least 1, or the unsigned value would wrap.
    return {{"sessionId", text},
            {"creationDate", last - 1},
            {"lastMessageDate", last},
            {"requests", {{{"message", {{"text", text}}}, {"response", {{{"value", "answer " + text}}}}}}}};
  }
  ReaderContext ctx() const { return home_.context(); }
  FixtureHome home_;
};

TEST_F(VscodeStore, EditionsDetectionAndLabels) {
  EXPECT_FALSE(detect(ctx()));
  EXPECT_TRUE(scan_projects(ctx())->empty());
  // The path is resolved before the editor folders are looked up, so a folder that does not exist
  // gives this error even where no edition is installed.
  EXPECT_EQ(load_sessions(ctx(), "vscode://" + home_.at("x").string()).error(), "Failed to resolve VS Code workspace path: No such file or directory (os error 2)");
  home_.dir(".config/VSCodium/User");
  EXPECT_EQ(user_data_dirs(ctx()).size(), 1u);
  EXPECT_EQ(user_data_dirs(ctx())[0].label, "VSCodium");
  EXPECT_FALSE(detect(ctx())->is_available);
  workspace("w1", "file:///w/insiders", {{"a.json", chat("i", 2000)}}, ".config/Code - Insiders/User/workspaceStorage");
  auto info = detect(ctx());
  // The base path moves to Insiders here, and to the plain Code folder once that exists, although
  // the VSCodium folder was there first: the order of the editions decides, not the order of
  // creation.
  EXPECT_EQ(info->base_path, home_.at(".config/Code - Insiders/User").string());
  EXPECT_TRUE(info->is_available);
  EXPECT_EQ(info->display_name, "VS Code");
  workspace("w2", "file:///w/code", {{"b.json", chat("c", 1000)}});
  EXPECT_EQ(detect(ctx())->base_path, home_.at(".config/Code/User").string());
  auto rows = scan_projects(ctx());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // Rows come newest first, 2000 ms before 1000 ms. The Insiders row carries its edition as a
  // label, while the row of the plain edition has none.
  EXPECT_EQ((*rows)[0].name, "insiders");
  EXPECT_EQ((*rows)[0].custom_directory_label, "VS Code Insiders");
  EXPECT_EQ((*rows)[1].name, "code");
  EXPECT_FALSE((*rows)[1].custom_directory_label);
  EXPECT_EQ((*rows)[1].path, "vscode://" + home_.at(std::string(kStorage) + "/w2").string());
  EXPECT_EQ((*rows)[1].last_modified, "1970-01-01T00:00:01.000Z");
  EXPECT_EQ((*rows)[1].provider, "copilot");
}

TEST_F(VscodeStore, ChatFilesOfAFolder) {
  const auto dir = workspace("w", "file:///w/app", {});
  // Where a document and a log share a stem, the log wins whatever the case of the extension:
  // a.jsonl over a.json, c.jsonl over c.JSON. b.JSON has no log beside it and stays. The extension
  // must be the last one, so d.json.bak is out.
  for (const char* name : {"a.json", "a.jsonl", "b.JSON", "c.JSON", "c.jsonl", "d.json.bak", "e.txt", "f.JsonL"})
    home_.write(std::string(kStorage) + "/w/chatSessions/" + name, "{}");
  // A folder and a symlink are passed over even when their names fit; the link here points to a
  // chat that is listed under its own name.
  home_.dir(std::string(kStorage) + "/w/chatSessions/g.json");
  home_.link(std::string(kStorage) + "/w/chatSessions/h.json", dir / "chatSessions" / "b.JSON");
  auto files = list_session_files(dir / "chatSessions");
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> names;
  for (const auto& f : *files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"a.jsonl", "b.JSON", "c.jsonl", "f.JsonL"}));
  // A chatSessions folder that is itself a link is not followed. It counts as empty and gives no
  // error.
  home_.link(std::string(kStorage) + "/v/chatSessions", dir / "chatSessions");
  EXPECT_TRUE(list_session_files(home_.at(std::string(kStorage) + "/v/chatSessions"))->empty());
}

TEST_F(VscodeStore, ProjectsSessionsAndMessages) {
  // a.json and b.json share one time to test the tie. c.json has no messages, so it counts neither
  // as a session nor towards the total of 2 x 2 = 4 messages.
  const auto w = workspace("w", "file:///w/my%20app", {{"b.json", chat("beta", 3000)}, {"a.json", chat("alpha", 3000)},
                                                        {"c.json", Json{{"requests", Json::array()}}}});
  // The next three workspaces stay out of the project list for different reasons: no folder is
  // known, the folder is not a file URI, or no chat holds a message.
  workspace("bare", std::nullopt, {{"x.json", chat("orphan heron", 1)}});
  workspace("remote", "vscode-remote://ssh/x", {{"y.json", chat("remote heron", 1)}});
  workspace("empty", "file:///w/none", {{"z.json", Json{{"requests", Json::array()}}}});
  auto rows = scan_projects(ctx());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].name, "my app");
  EXPECT_EQ((*rows)[0].actual_path, "/w/my app");
  EXPECT_EQ((*rows)[0].session_count, 2u);
  EXPECT_EQ((*rows)[0].message_count, 4u);

  for (const std::string& path : {(*rows)[0].path, w.string()}) {
    auto sessions = load_sessions(ctx(), path);
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 2u);
    // Equal times keep the ascending order of the paths.
    EXPECT_EQ((*sessions)[0].actual_session_id, "alpha");
    EXPECT_EQ((*sessions)[0].project_name, "my app");
    EXPECT_EQ((*sessions)[0].entrypoint, "copilot-vscode");
    EXPECT_EQ((*sessions)[0].summary, "alpha");
    EXPECT_EQ((*sessions)[0].last_modified, "1970-01-01T00:00:03.000Z");
    EXPECT_EQ((*sessions)[0].first_message_time, "1970-01-01T00:00:02.999Z");
  }
  // A workspace whose folder is unknown takes the editor's name as its project name. One without a
  // chatSessions folder gives an empty list and no error.
  EXPECT_EQ(load_sessions(ctx(), home_.at(std::string(kStorage) + "/bare").string())->at(0).project_name, "VS Code");
  EXPECT_TRUE(load_sessions(ctx(), home_.dir(std::string(kStorage) + "/nochats").string())->empty());
  EXPECT_EQ(load_sessions(ctx(), "w/rel").error(), "VS Code workspace path must be absolute");
  EXPECT_EQ(load_sessions(ctx(), home_.dir("elsewhere").string()).error(), "VS Code workspace path is outside workspaceStorage");

  auto messages = load_messages(ctx(), (w / "chatSessions/a.json").string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ(messages->at(0).provider, "copilot");

  // Two chats hold the word, each in its question and its answer, which makes four hits. The upper
  // case of the query does not matter.
  auto hits = search(ctx(), "HERON", 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 4u);  // workspaces the scan leaves out are searched too
  EXPECT_EQ(search(ctx(), "heron", 3)->size(), 3u);
  EXPECT_TRUE(search(ctx(), "heron", 0)->empty());
}

TEST_F(VscodeStore, SessionPathChecksInOrder) {
  const auto w = workspace("w", "file:///w/app", {{"a.json", chat("alpha", 1)}});
  home_.write_json("outside/chatSessions/o.json", chat("o", 1));
  home_.link(std::string(kStorage) + "/w/chatSessions/l.json", w / "chatSessions/a.json");
  // This link makes a folder from elsewhere look like a workspace inside the storage. The location
  // is judged on the resolved path, so the chat behind it must be refused.
  home_.link(std::string(kStorage) + "/linked", home_.at("outside"));
  home_.write(std::string(kStorage) + "/w/chatSessions/broken.jsonl", "");
  struct Case {
    std::string path;
    std::string want;
  };
  // The paths below "/x" do not exist, yet a wrong extension or a folder spelled "ChatSessions" is
  // reported first: these checks work on the text alone. l.json is refused as a link although its
  // target is a valid chat. The last path passes all the checks, so its error comes from parsing
  // the file.
  for (const auto& c : std::vector<Case>{
           {"rel/chatSessions/s.json", "VS Code session path must be absolute"},
           {"/x/chatSessions/s.txt", "VS Code session path must be a .json or .jsonl file"},
           {(w / "chatSessions/l.json").string(), "VS Code session path must not be a symlink"},
           {"/x/ChatSessions/s.json", "VS Code session path must be inside a chatSessions directory"},
           {"/x/chatSessions/s.json", "Failed to resolve VS Code session path: No such file or directory (os error 2)"},
           {home_.at("outside/chatSessions/o.json").string(), "VS Code session path is outside workspaceStorage"},
           {home_.at(std::string(kStorage) + "/linked/chatSessions/o.json").string(),
            "VS Code session path is outside workspaceStorage"},
           {(w / "chatSessions/broken.jsonl").string(), "Empty VS Code session file"},
       }) {
    auto got = load_messages(ctx(), c.path);
    EXPECT_EQ(got ? std::string("ok") : got.error(), c.want) << c.path;
  }
}

TEST(VscodeNoEdition, SessionsAndMessagesNeedAUserDataFolder) {
  FixtureHome home;
  // The file and its folder exist, so resolving them succeeds and the missing user data folder is
  // what both calls report.
  home.write_json("w/chatSessions/s.json", Json::object());
  EXPECT_EQ(load_messages(home.context(), home.at("w/chatSessions/s.json").string()).error(),
            "VS Code user data directory not found");
  EXPECT_EQ(load_sessions(home.context(), home.at("w").string()).error(), "VS Code user data directory not found");
}

// The chats of the fixture home: a mutation log whose older ".json" copy is
// passed over, and a remote workspace that only the search reaches.
TEST(VscodeFixture, WorkspaceOfTheFixtureHome) {
  TempDir home;
  // The fixture is copied, so the home that the context points to belongs to this test alone.
  fs::copy(fs::path(LOREVANE_FIXTURES_DIR) / "copilot/home", home.path(), fs::copy_options::recursive);
  const auto ctx = fixture_context(home.path());
  auto rows = scan_projects(ctx);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].actual_path, "/w/app/");
  EXPECT_EQ((*rows)[0].name, "app");
  auto sessions = load_sessions(ctx, (*rows)[0].path);
  ASSERT_TRUE(sessions) << sessions.error();
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].actual_session_id, "vs-app");
  EXPECT_TRUE((*sessions)[0].has_tool_use);
  auto messages = load_messages(ctx, (*sessions)[0].file_path);
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 2u);
  // has_tool_use already shows that the response starts with a tool call, so part 1 is the result
  // that directly follows it.
  EXPECT_EQ(messages->at(1).content->at(1).at("content"), "Found icon.svg");
  EXPECT_EQ(search(ctx, "heron", 10)->size(), 2u);
}

}  // namespace
}  // namespace lorevane::providers::vscode
