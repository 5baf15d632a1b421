/*
 * Checks how the Copilot CLI reader turns a store of session folders into projects, sessions,
 * messages and search hits. Most tests write events.jsonl logs, sometimes with a workspace.yaml
 * beside them, under a fixture home and call the reader on that home; the simpler ones hand text
 * straight to a parser. Calls through one fixture share its caches, so the tests of repeated reads
 * depend on the order of their writes and reads. The later tests compare the quicker listing,
 * search and summary paths with plain reference versions built here, which go through every log.
 */
#include "providers/copilot/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/registry.hpp"
#include "providers/copilot/project_ref.hpp"
#include "utils/fs.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::copilot_cli {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelMessage;

// Relative to the fixture home. Below it stands one folder for a session, with its log in
// events.jsonl and, when there is one, its workspace.yaml next to the log.
constexpr const char* kStore = ".copilot/session-state";

// The extra members, such as id and timestamp, end up beside type and data at the top level. Type
// and data are set last, so they replace members of the same name in extra.
Json event(std::string type, Json data, Json extra = Json::object()) {
  Json e = extra;
  e["type"] = std::move(type);
  e["data"] = std::move(data);
  return e;
}
// The working directory goes under data.context.cwd, the place from which sessions are later
// grouped into projects.
Json start(std::string session, std::string cwd = "/w/app") {
  return event("session.start", {{"sessionId", session}, {"context", {{"cwd", cwd}}}});
}
// An empty ts leaves the timestamp key out altogether, which is a different input from a timestamp
// that is an empty string.
Json user(std::string text, std::string ts = "") {
  return event("user.message", {{"content", text}}, ts.empty() ? Json::object() : Json{{"timestamp", ts}});
}
Json assistant(Json data, Json extra = Json::object()) { return event("assistant.message", std::move(data), extra); }

// Feeds the converter one dumped event per line, each ended by a line feed, without going through
// a file or the checks on session paths.
std::vector<QuorelMessage> convert(const std::vector<Json>& events) {
  std::string text;
  for (const auto& e : events) text += e.dump() + "\n";
  return convert_events(text);
}

class CopilotStore : public ::testing::Test {
 protected:
  // Returns the path of the log, not of the folder. Calling it again for the same folder rewrites
  // the log, but without a workspace argument a workspace.yaml already there stays, so a test that
  // wants it gone has to remove it.
  fs::path session(const std::string& folder, const std::vector<Json>& events,
                   std::optional<std::string> workspace = std::nullopt) {
    const std::string dir = std::string(kStore) + "/" + folder;
    if (workspace) home_.write(dir + "/workspace.yaml", *workspace);
    return home_.write_jsonl(dir + "/events.jsonl", events);
  }
  // Every context made here points at the same caches, so a second call within a test can be
  // answered from what the first one kept. Tests that need a cold read build their own
  // ProcessCaches instead.
  ReaderContext ctx() { return home_.context(&caches_); }
  fs::path base() const { return home_.at(".copilot"); }
  // A failed load is recorded as a test failure and then read as an empty list, so the caller can
  // go on without checking the result itself.
  std::vector<records::QuorelSession> sessions(const std::string& path) {
    auto got = load_sessions(ctx(), path);
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<records::QuorelSession>{};
  }

  FixtureHome home_;
  // GoogleTest makes a new fixture object for each test, so nothing kept here reaches another
  // test.
  ProcessCaches caches_;
};

// The environment variable is set in all four cases, also when nothing exists at its path. What
// decides is whether a directory stands there: a missing path or a plain file makes the lookup go
// on to .copilot in the home.
TEST(CopilotBase, EnvironmentFolderThenHomeFolderWhenEachIsADirectory) {
  struct Case {
    const char* name;
    bool env_dir, env_file, home_dir;
    const char* want;  // "env", "home" or "" for none
  };
  for (const Case& c : std::vector<Case>{
           {"env folder wins", true, false, true, "env"},
           {"missing env folder falls to home", false, false, true, "home"},
           {"env naming a file falls to home", false, true, true, "home"},
           {"neither", false, false, false, ""},
       }) {
    FixtureHome home;
    // The variable names the path before anything is created there, so the flags below alone
    // decide whether it is a folder, a file or missing.
    home.set_env("COPILOT_CLI_HOME", home.at("custom").string());
    if (c.env_dir) home.dir("custom");
    if (c.env_file) home.write("custom", "x");
    if (c.home_dir) home.dir(".copilot");
    auto got = get_base_path(home.context());
    const std::string want = std::string(c.want) == "env"    ? home.at("custom").string()
                             : std::string(c.want) == "home" ? home.at(".copilot").string()
                                                             : "";
    EXPECT_EQ(got ? got->string() : "", want) << c.name;
    // Without a base folder the functions built on it have to agree: the store root gives an error
    // text, and both detectors give no provider at all rather than one marked unavailable.
    if (!got) {
      EXPECT_EQ(session_state_root(home.context()).error(), "Copilot CLI not found");
      EXPECT_FALSE(detect_cli(home.context()));
      EXPECT_FALSE(detect_desktop(home.context()));
    }
  }
}

// A base folder without session-state is detected but not available. Creating the store folder
// flips that, and an empty store is enough: the desktop detector reports available here although
// no desktop session exists.
TEST_F(CopilotStore, DetectorsReportTheBaseFolderAndWhetherTheStoreExists) {
  home_.dir(".copilot");
  auto cli = detect_cli(ctx());
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli->display_name, "Copilot CLI");
  EXPECT_EQ(cli->base_path, base().string());
  EXPECT_FALSE(cli->is_available);
  home_.dir(kStore);
  EXPECT_TRUE(detect_desktop(ctx())->is_available);
  EXPECT_EQ(detect_desktop(ctx())->display_name, "Copilot Desktop");
}

TEST(CopilotWorkspace, LinesAreReadAsKeysAndValues) {
  struct Case {
    std::string text;
    CopilotWorkspaceInfo want;
    bool desktop;
  };
  // The cases fix these rules: one matching pair of quotes is taken off, so ""inner"" keeps
  // "inner" and the unmatched "x' stays as it is; an empty value sets nothing; the later of two
  // names wins; indentation does not matter, so a client_name nested under meta counts; a
  // commented line does not; carriage returns and trailing blanks are dropped, also at the end of
  // the text without a line feed. The client name is compared with its case, so GitHub/Autopilot
  // is kept but is not desktop.
  for (const auto& c : std::vector<Case>{
           {"client_name: github/autopilot\n", {"github/autopilot", std::nullopt}, true},
           {"client_name: \"github/autopilot\"\r\nname: 'Fix it'  \n", {"github/autopilot", "Fix it"}, true},
           {"client_name: GitHub/Autopilot\n", {"GitHub/Autopilot", std::nullopt}, false},
           {"# client_name: github/autopilot\n", {}, false},
           {"name: \"\"\n", {}, false},
           {"name: first\nname: second\n", {std::nullopt, "second"}, false},
           {"meta:\n  client_name: github/autopilot\n", {"github/autopilot", std::nullopt}, true},
           {"name: a: b\nno colon here\nname: \"x'\n", {std::nullopt, "\"x'"}, false},
           {"name: \"\"inner\"\"\n", {std::nullopt, "\"inner\""}, false},
           {"client_name: github/autopilot\r\nname: last\r", {"github/autopilot", "last"}, true},
       }) {
    auto got = parse_workspace_yaml(c.text);
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_EQ(is_desktop(got), c.desktop) << c.text;
  }
}

TEST_F(CopilotStore, WorkspaceFileThatIsMissingOrNotUtf8SetsNothing) {
  // The byte \xff cannot occur in UTF-8. Comparing with an empty info shows that client_name
  // itself stays unset, which is more than the session not being desktop: a value with a stray
  // byte would not match the desktop name anyway.
  auto events = session("a", {}, "client_name: github/autopilot\xff\n");
  EXPECT_EQ(read_workspace_yaml(events), CopilotWorkspaceInfo{});
  fs::remove(events.parent_path() / "workspace.yaml");
  EXPECT_EQ(read_workspace_yaml(events), CopilotWorkspaceInfo{});
}

TEST(CopilotConversion, UuidsCountUserSystemAndAssistantEventsAlike) {
  // One counter runs over the user, system and assistant events. "hi" is 1; "with id" is 2 but
  // shows u1; the assistant event without content or requests uses up 3; "reply" is 4; the system
  // event is 5, its own id unused; the user event with empty content takes no number; the one with
  // an empty id is 6 and keeps the empty id; "last" is therefore 7.
  auto messages = convert({
      user("hi", "2025-01-01T00:00:01Z"),
      event("user.message", {{"content", "with id"}}, {{"id", "u1"}}),
      assistant({{"content", ""}, {"toolRequests", Json::array()}}),  // no message, still a number
      assistant({{"content", "reply"}}),
      event("system.message", {{"content", "rules"}}, {{"id", "ignored"}}),
      event("user.message", {{"content", ""}}),  // no message, no number
      event("user.message", {{"content", "empty id"}}, {{"id", ""}}),
      user("last"),
  });
  std::vector<std::string> uuids;
  for (const auto& m : messages) uuids.push_back(m.uuid);
  EXPECT_EQ(uuids, (std::vector<std::string>{"copilot-cli-user-1", "u1", "copilot-cli-assistant-4",
                                             "copilot-cli-system-5", "", "copilot-cli-user-7"}));
  EXPECT_EQ(messages[0].timestamp, "2025-01-01T00:00:01Z");
  // A missing timestamp gives an empty string, not the time of the message before it.
  EXPECT_EQ(messages[1].timestamp, "");
  EXPECT_EQ(messages[3].subtype, "system_prompt");
  EXPECT_EQ(messages[3].level, "info");
  EXPECT_EQ(messages[3].role, "system");
  for (const auto& m : messages) EXPECT_EQ(m.provider, "copilot");
}

// What went wrong in a session stands where it went wrong, in the form of
// an error, and counts as the message it is.
TEST_F(CopilotStore, SessionErrorsAreSystemMessagesInEventOrder) {
  // This event has an id, a stack and a parentId on purpose. The uuid is still made from the
  // running number, and the content compared below holds the message text alone.
  const Json failed = event("session.error",
                            {{"errorType", "query"}, {"message", "Execution failed: 400 model is not supported"},
                             {"stack", "Error: Execution failed\n    at run"}},
                            {{"id", "e-1"}, {"timestamp", "2025-01-01T00:00:03Z"}, {"parentId", "a-1"}});
  struct Case {
    const char* name;
    std::vector<Json> events;
    std::vector<std::string> uuids;
  };
  // An error takes a number from the same counter as the turns: "hi" is 1, the reply is 2 under
  // its own id, the error is 3 and "again" is 4. An error whose message is missing or empty takes
  // none, so "hi" is 1 in the third case. In the last case the message stands beside type instead
  // of inside data and is not read.
  const std::vector<Case> cases = {
      {"between the turns",
       {start("s-1"), user("hi"), assistant({{"content", "on it"}}, {{"id", "a-1"}}), failed, user("again")},
       {"copilot-cli-user-1", "a-1", "copilot-cli-error-3", "copilot-cli-user-4"}},
      {"the only message", {start("s-1"), failed}, {"copilot-cli-error-1"}},
      {"without words",
       {start("s-1"), event("session.error", {{"errorType", "query"}}), event("session.error", {{"message", ""}}),
        user("hi")},
       {"copilot-cli-user-1"}},
      {"without data", {start("s-1"), Json{{"type", "session.error"}, {"message", "x"}}}, {}},
  };
  for (const auto& c : cases) {
    auto messages = convert(c.events);
    std::vector<std::string> uuids;
    for (const auto& m : messages) uuids.push_back(m.uuid);
    EXPECT_EQ(uuids, c.uuids) << c.name;
    for (const auto& m : messages) {
      // Only the rows made from an error are checked field by field; the turns around them are
      // covered by the list of uuids.
      if (!m.uuid.starts_with("copilot-cli-error-")) continue;
      EXPECT_EQ(m.type, "system") << c.name;
      EXPECT_EQ(m.role, "system") << c.name;
      EXPECT_EQ(m.subtype, "error") << c.name;
      EXPECT_EQ(m.level, "error") << c.name;
      EXPECT_EQ(m.session_id, "s-1") << c.name;
      EXPECT_EQ(m.timestamp, "2025-01-01T00:00:03Z") << c.name;
      EXPECT_EQ(*m.content, Json::array({{{"text", "Execution failed: 400 model is not supported"}, {"type", "text"}}}))
          << c.name;
    }
    // The same events go through a file, because the summary counts messages by its own reading of
    // the log and has to reach the number the conversion gives. The case name serves as the
    // folder, so each case has its own path and cache entry.
    auto file = session(c.name, c.events);
    auto summary = read_session_summary(ctx(), file);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->message_count, messages.size()) << c.name;
  }
}

// An event that brings its own id still uses up a number, which is why the reply is 2 and not 1.
TEST(CopilotConversion, ThreeEventsOfThePartsExample) {
  auto messages = convert({event("user.message", {{"content", "a"}}, {{"id", "u1"}}),
                           assistant({{"content", "b"}}), user("c")});
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].uuid, "u1");
  EXPECT_EQ(messages[1].uuid, "copilot-cli-assistant-2");
  EXPECT_EQ(messages[2].uuid, "copilot-cli-user-3");
}

TEST(CopilotConversion, SessionIdAndModelFollowTheSessionEvents) {
  // State is carried forward and not filled in backwards. "before" has neither session id nor
  // model, and "one" has the model but no id, since the start gave an empty one. The first id that
  // is not empty, s-1 from the resume, then stays although a later start says s-2, while a model
  // change replaces the model. The last two events lack data or a type and give no message.
  auto messages = convert({
      user("before"),
      event("session.start", {{"sessionId", ""}, {"selectedModel", "quorel-summit-4-8"}}),
      assistant({{"content", "one"}}),
      event("session.resume", {{"sessionId", "s-1"}}),
      event("session.start", {{"sessionId", "s-2"}}),
      event("session.model_change", {{"newModel", "quorel-swift-4-5"}}),
      assistant({{"content", "two"}, {"messageId", "m2"}}),
      Json{{"type", "user.message"}},  // no data
      Json{{"data", {{"content", "no type"}}}},
  });
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].session_id, "");
  EXPECT_EQ(messages[0].model, std::nullopt);
  EXPECT_EQ(messages[1].session_id, "");
  EXPECT_EQ(messages[1].model, "quorel-summit-4-8");
  EXPECT_EQ(messages[2].session_id, "s-1");
  EXPECT_EQ(messages[2].model, "quorel-swift-4-5");
  EXPECT_EQ(messages[2].message_id, "m2");
}

TEST(CopilotConversion, ToolRequestsBecomeToolUseBlocks) {
  // The four requests separate present from missing. An empty name and null arguments are kept as
  // given, while an empty object and a value that is no object at all, the 7, both get the name
  // "tool" and empty arguments. None of them is dropped.
  auto messages = convert({assistant({{"content", "look"},
                                      {"toolRequests",
                                       {{{"toolCallId", "c1"}, {"name", "bash"}, {"arguments", {{"command", "ls"}}}},
                                        {{"name", ""}, {"arguments", nullptr}},
                                        Json::object(),
                                        7}}})});
  ASSERT_EQ(messages.size(), 1u);
  const Json want = Json::parse(R"([
    {"text":"look","type":"text"},
    {"id":"c1","input":{"command":"ls"},"name":"bash","type":"tool_use"},
    {"id":"","input":null,"name":"","type":"tool_use"},
    {"id":"","input":{},"name":"tool","type":"tool_use"},
    {"id":"","input":{},"name":"tool","type":"tool_use"}])");
  EXPECT_EQ(*messages[0].content, want);
  // The text block comes first, so the first call is at index 1. The tool_use field repeats that
  // one call, however many the message makes.
  EXPECT_EQ(*messages[0].tool_use, want[1]);
  EXPECT_EQ(messages[0].role, "assistant");
}

TEST(CopilotConversion, OutputTokensOnlyFromANonNegativeInteger) {
  struct Case {
    Json tokens;
    std::optional<std::uint32_t> want;
  };
  // A negative number, a fraction and a string of digits each leave usage unset as a whole, not
  // set to zero.
  for (const auto& c : std::vector<Case>{{120, 120u}, {-1, std::nullopt}, {1.5, std::nullopt}, {"9", std::nullopt}}) {
    auto messages = convert({assistant({{"content", "x"}, {"outputTokens", c.tokens}})});
    ASSERT_EQ(messages.size(), 1u);
    if (!c.want) {
      EXPECT_FALSE(messages[0].usage) << c.tokens;
      continue;
    }
    // The whole record is compared, so the conversion may not fill in any other count when only
    // the output tokens are known.
    records::TokenUsage want;
    want.output_tokens = c.want;
    EXPECT_EQ(messages[0].usage, want);
  }
}

// Results are no messages of their own: each is added to the content of an assistant message
// already made, found by its toolCallId. That is why ten events give only four messages.
TEST(CopilotConversion, ToolResultsJoinTheNewestAssistantMessageThatMadeTheCall) {
  auto call = [](const char* id) { return assistant({{"toolRequests", {{{"toolCallId", id}, {"name", "bash"}}}}}); };
  auto done = [](Json data) { return event("tool.execution_complete", std::move(data)); };
  // c2 is requested twice and both of its results go to the later request, even with a user
  // message in between. The second has success "no", which is not a boolean, so it carries no
  // is_error, and with neither result nor error its content is an empty string. The result for c3
  // matches no call and the one with an empty id names none, so both are dropped. The second
  // result for c1 still reaches the first message after newer calls, with its error object as the
  // content.
  auto messages = convert({
      call("c1"),
      done({{"toolCallId", "c1"}, {"success", false}, {"error", "denied"}}),
      call("c2"),
      call("c2"),
      user("between"),
      done({{"toolCallId", "c2"}, {"success", true}, {"result", {{"content", "ok"}}}}),
      done({{"toolCallId", "c2"}, {"success", "no"}}),
      done({{"toolCallId", "c3"}, {"error", "lost"}}),
      done({{"toolCallId", ""}, {"error", "no id"}}),
      done({{"toolCallId", "c1"}, {"result", {{"other", 1}}}, {"error", {{"code", 2}}}, {"success", false}}),
  });
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(*messages[0].content, Json::parse(R"([
    {"id":"c1","input":{},"name":"bash","type":"tool_use"},
    {"content":"denied","is_error":true,"tool_use_id":"c1","type":"tool_result"},
    {"content":{"code":2},"is_error":true,"tool_use_id":"c1","type":"tool_result"}])"));
  EXPECT_EQ(messages[1].content->size(), 1u);  // the older call of c2 gets nothing
  EXPECT_EQ(*messages[2].content, Json::parse(R"([
    {"id":"c2","input":{},"name":"bash","type":"tool_use"},
    {"content":"ok","tool_use_id":"c2","type":"tool_result"},
    {"content":"","tool_use_id":"c2","type":"tool_result"}])"));
  // The copy of the first call is the call alone.
  EXPECT_EQ(messages[0].tool_use->at("type"), "tool_use");
}

TEST(CopilotConversion, BrokenLinesAreSkipped) {
  // Of the five lines only the object gives a message. Text that is no JSON, an empty line, an
  // array and a bare string are passed over without stopping the lines after them.
  auto messages = convert_events("not json\n\n{\"type\":\"user.message\",\"data\":{\"content\":\"ok\"}}\n[1]\n\"x\"\n");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(convert_events("").empty());
}

TEST(CopilotPaths, WslShareTexts) {
  for (const auto& [text, want] : std::vector<std::pair<std::string, bool>>{
           {R"(\\wsl.localhost\Ubuntu\home\u\.copilot)", true},
           {R"(\\wsl$\Ubuntu\x)", true},
           {R"(\\?\UNC\wsl.localhost\Ubuntu\x)", true},
           {R"(\\?\UNC\wsl$\Ubuntu\x)", true},
           {R"(\\WSL.localhost\Ubuntu\x)", false},
           {R"(\\wsl.localhost)", false},
           {"/home/u/.copilot", false},
           {R"(C:\Users\u\.copilot)", false},
       })
    EXPECT_EQ(is_wsl_unc_path(text), want) << text;
}

// The order of the checks shows in the error texts. A path that does not exist is reported as
// missing even though it also lies outside the store; an existing file outside is then refused for
// its name first and for its place second.
TEST_F(CopilotStore, SessionPathsAreCheckedAgainstTheStore) {
  auto inside = session("a", {user("hello")});
  // Inside the store the file name is not checked: this log is called other.log and loads all the
  // same.
  home_.write(std::string(kStore) + "/a/other.log", user("other name").dump() + "\n");
  auto outside_events = home_.write_jsonl("elsewhere/events.jsonl", {user("outside")});
  auto outside_other = home_.write_jsonl("elsewhere/notes.jsonl", {user("outside")});
  // The link has a path inside the store but leads to a file outside it. It is refused, so the
  // place is judged by where the path leads and not by its text.
  home_.link(std::string(kStore) + "/b/events.jsonl", outside_events);
  const std::string missing = home_.at("nowhere/events.jsonl").string();

  EXPECT_EQ(load_messages(ctx(), inside.string())->size(), 1u);
  auto other = load_messages(ctx(), home_.at(std::string(kStore) + "/a/other.log").string());
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->size(), 1u);
  // Through a ".." that stays inside, too.
  EXPECT_TRUE(load_messages(ctx(), (inside.parent_path() / ".." / "a" / "events.jsonl").string()));

  EXPECT_EQ(load_messages(ctx(), missing).error(), "Session file not found: " + missing);
  EXPECT_EQ(load_messages(ctx(), outside_other.string()).error(),
            "Copilot CLI session path must end with events.jsonl: " + outside_other.string());
  EXPECT_EQ(load_messages(ctx(), outside_events.string()).error(),
            "Session path is outside Copilot CLI session directory: " + outside_events.string());
  const std::string linked = home_.at(std::string(kStore) + "/b/events.jsonl").string();
  EXPECT_EQ(load_messages(ctx(), linked).error(), "Session path is outside Copilot CLI session directory: " + linked);

  // Without a base folder only the share rules are left.
  fs::rename(base(), home_.at("moved"));
  // The file still exists and is called events.jsonl, so the only thing changed is that there is
  // no base folder to compare it with. The load then fails instead of accepting any path.
  const std::string moved = home_.at("moved/session-state/a/events.jsonl").string();
  EXPECT_EQ(load_messages(ctx(), moved).error(), "Session path is outside Copilot CLI session directory: " + moved);
}

// Each entry after the first breaks one rule: a name in other case, a directory called
// events.jsonl, a log one level too deep, a log directly in the store, a linked file and a linked
// folder. Links are left out even when they lead to a log that is kept, so no session is listed
// twice.
TEST_F(CopilotStore, EventFilesAreRegularFilesExactlyTwoLevelsDown) {
  auto kept = session("a", {user("x")});
  home_.write(std::string(kStore) + "/b/Events.jsonl", "");
  home_.dir(std::string(kStore) + "/c/events.jsonl");
  home_.write(std::string(kStore) + "/d/deeper/events.jsonl", "");
  home_.write(std::string(kStore) + "/events.jsonl", "");
  home_.link(std::string(kStore) + "/e/events.jsonl", kept);
  home_.link(std::string(kStore) + "/f", kept.parent_path());
  EXPECT_EQ(collect_events_files(home_.at(kStore)), std::vector<fs::path>{kept});
}

TEST_F(CopilotStore, SummaryCountsWhatLoadingGivesAndTakesItsTitle) {
  const std::string long_text(250, 'x');
  // The two starts show that the first session id and folder stay. The tool events are no messages
  // but mark the session as using tools, one of them without data. The empty assistant event is
  // not counted, the one with a request is, which leaves three messages. Its empty timestamp does
  // not disturb the first and last times, taken from the user messages at :02 and :09.
  auto file = session("a", {
                               start("s-1", "/w/app"),
                               event("session.start", {{"sessionId", "s-2"}, {"context", {{"cwd", "/w/other"}}}}),
                               event("tool.execution_start", Json::object()),
                               Json{{"type", "tool.execution_complete"}},
                               user(long_text, "2025-01-01T00:00:02Z"),
                               assistant({{"content", ""}}),
                               assistant({{"toolRequests", {{{"toolCallId", "c"}}}}}, {{"timestamp", ""}}),
                               user("second", "2025-01-01T00:00:09Z"),
                           });
  auto s = read_session_summary(ctx(), file);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->session_id, "s-1");
  EXPECT_EQ(s->cwd, "/w/app");
  EXPECT_EQ(s->message_count, load_messages(ctx(), file.string())->size());
  EXPECT_EQ(s->message_count, 3u);
  EXPECT_TRUE(s->has_tool_use);
  EXPECT_EQ(s->first_message_time, "2025-01-01T00:00:02Z");
  EXPECT_EQ(s->last_message_time, "2025-01-01T00:00:09Z");
  // The last message time stands in for the modification time of the file when the log has one.
  EXPECT_EQ(s->last_modified, "2025-01-01T00:00:09Z");
  // The text has 250 characters, so 200 are kept and three dots follow. The next session has
  // exactly 200 and gets no dots.
  EXPECT_EQ(s->title, std::string(200, 'x') + "...");
  EXPECT_EQ(s->path, file.string());
  EXPECT_FALSE(s->is_desktop);

  auto exact = session("b", {user(std::string(200, 'y'))}, "client_name: github/autopilot\n");
  // This log has no timestamps, so last_modified falls back to the time of the file. 1735689600
  // seconds is the start of 2025 in UTC, and the nanoseconds set here have to come out in full.
  home_.set_mtime(std::string(kStore) + "/b/events.jsonl", 1735689600, 123456789);
  s = read_session_summary(ctx(), exact);
  EXPECT_EQ(s->title, std::string(200, 'y'));
  EXPECT_EQ(s->last_modified, "2025-01-01T00:00:00.123456789+00:00");
  EXPECT_TRUE(s->is_desktop);
  EXPECT_EQ(s->cwd, std::nullopt);

  // A name in workspace.yaml goes before the first words of the user.
  auto named = session("c", {user("first words")}, "name: Chosen name\n");
  EXPECT_EQ(read_session_summary(ctx(), named)->title, "Chosen name");
}

// A cached summary is tied to the size and modification time of the log and to the state of the
// workspace file. Each write here is followed by a fixed time wherever the test has to decide
// which of these differs.
TEST_F(CopilotStore, CachedSummaryHoldsWhileTheFilesAreUnchanged) {
  const std::string rel = std::string(kStore) + "/a/events.jsonl";
  // "aaaa" and the "bbbb" written later have the same length, so the two logs have the same size
  // and only their content differs.
  session("a", {user("aaaa")});
  home_.set_mtime(rel, 1735689600, 5);
  auto file = home_.at(rel);
  EXPECT_EQ(read_session_summary(ctx(), file)->title, "aaaa");

  // Same size and time: the cached summary stands, the file is not read.
  session("a", {user("bbbb")});
  home_.set_mtime(rel, 1735689600, 5);
  EXPECT_EQ(read_session_summary(ctx(), file)->title, "aaaa");

  // An append within the same clock tick changes the size.
  home_.write(rel, user("bbbb").dump() + "\n" + user("more").dump() + "\n");
  home_.set_mtime(rel, 1735689600, 5);
  EXPECT_EQ(read_session_summary(ctx(), file)->message_count, 2u);

  // workspace.yaml appearing, changing and going is noticed.
  home_.write(std::string(kStore) + "/a/workspace.yaml", "client_name: github/autopilot\n");
  EXPECT_TRUE(read_session_summary(ctx(), file)->is_desktop);
  home_.write(std::string(kStore) + "/a/workspace.yaml", "client_name: other-client\n");
  // A time of its own is set for each rewrite, so the change does not depend on how finely the
  // file system stamps two writes close together.
  home_.set_mtime(std::string(kStore) + "/a/workspace.yaml", 1735689700);
  EXPECT_FALSE(read_session_summary(ctx(), file)->is_desktop);
  home_.write(std::string(kStore) + "/a/workspace.yaml", "client_name: github/autopilot\n");
  home_.set_mtime(std::string(kStore) + "/a/workspace.yaml", 1735689800);
  EXPECT_TRUE(read_session_summary(ctx(), file)->is_desktop);
  fs::remove(home_.at(std::string(kStore) + "/a/workspace.yaml"));
  // With the workspace file gone the session has to turn back into a CLI session, although the log
  // has not changed since the append.
  EXPECT_FALSE(read_session_summary(ctx(), file)->is_desktop);
}

// A scan repeated in one process answers from what it kept while the store
// is unchanged, and follows each change: an events file growing, a
// workspace.yaml appearing, a session added or removed, another label.
TEST_F(CopilotStore, RepeatedScansFollowEachChangeOfTheStore) {
  session("a", {start("s-a", "/w/app"), user("one", "2025-01-01T00:00:01Z")});
  session("b", {start("s-b", "/w/app"), user("two", "2025-01-02T00:00:01Z")});
  // Makes one string for each project, its path followed by sessions/messages, so that a whole
  // scan compares as a list and its order is checked too.
  auto counts = [&](Kind kind, const std::optional<std::string>& label = std::nullopt) {
    std::vector<std::string> out;
    for (const auto& p : scan_projects(ctx(), base(), label, kind))
      out.push_back(p.path + " " + std::to_string(p.session_count) + "/" + std::to_string(p.message_count));
    return out;
  };
  using Rows = std::vector<std::string>;
  EXPECT_EQ(counts(Kind::Cli), (Rows{"copilot-cli:///w/app 2/2"}));
  // The second identical call runs with the caches filled by the first and has to give the same
  // rows.
  EXPECT_EQ(counts(Kind::Cli), (Rows{"copilot-cli:///w/app 2/2"}));

  const std::string a = std::string(kStore) + "/a/";
  // The log of a now holds two user messages and b still has one, which gives 2/3.
  home_.write(a + "events.jsonl", start("s-a", "/w/app").dump() + "\n" + user("one").dump() + "\n" +
                                      user("again").dump() + "\n");
  EXPECT_EQ(counts(Kind::Cli), (Rows{"copilot-cli:///w/app 2/3"}));

  home_.write(a + "workspace.yaml", "client_name: github/autopilot\n");
  // The new workspace file moves a, with its two messages, from the CLI list to the desktop list.
  // The log itself is unchanged, so a scan that watched only the logs would still count it here.
  EXPECT_EQ(counts(Kind::Cli), (Rows{"copilot-cli:///w/app 1/1"}));
  EXPECT_EQ(counts(Kind::Desktop), (Rows{"copilot-desktop:///w/app 1/2"}));

  session("c", {start("s-c", "/w/lib"), user("three", "2025-01-03T00:00:01Z")});
  // Projects come newest first: c ends on 3 January and b on 2 January, so /w/lib stands before
  // /w/app.
  EXPECT_EQ(counts(Kind::Cli), (Rows{"copilot-cli:///w/lib 1/1", "copilot-cli:///w/app 1/1"}));
  fs::remove_all(home_.at(std::string(kStore) + "/b"));
  EXPECT_EQ(counts(Kind::Cli), (Rows{"copilot-cli:///w/lib 1/1"}));

  // With a label the path takes the JSON form that also names the base folder. The unlabelled scan
  // after it has to give the plain path again, so the label may not stick to what was kept.
  const std::string labelled = format_project_path("/w/lib", base().string(), Kind::Cli);
  EXPECT_EQ(counts(Kind::Cli, "Ubuntu"), (Rows{labelled + " 1/1"}));
  EXPECT_EQ(counts(Kind::Cli), (Rows{"copilot-cli:///w/lib 1/1"}));
}

TEST(CopilotProjectPaths, JsonFormReadsStrictly) {
  struct Case {
    std::string text;
    std::string want;  // "base|cwd", or the error
  };
  // Both an object and an array of two are read, and unknown members are passed over, but a
  // repeated, missing or wrongly typed field is an error. Blanks after the closing brace are
  // allowed, while other text there is not, as the check after the loop shows.
  for (const auto& c : std::vector<Case>{
           {R"({"basePath":"/b","cwd":"/w"})", "/b|/w"},
           {R"({"cwd":"/w","extra":1,"basePath":"/b"})", "/b|/w"},
           {R"(["/b","/w"])", "/b|/w"},
           {"{\"basePath\":\"/b\",\"cwd\":\"/w\"}\n \t\r", "/b|/w"},
           {R"({"basePath":"/b","cwd":"/w","cwd":"/x"})", "duplicate field `cwd`"},
           {R"({"basePath":"/b"})", "missing field `cwd`"},
           {R"({"basePath":"/b","cwd":5})", "invalid type: integer `5`, expected a string"},
           {R"(["/b"])", "invalid length 1, expected struct CopilotProjectPath with 2 elements"},
       }) {
    auto got = parse_project_path_json(c.text);
    // Only the start of the text is compared, so an error message may go on after the part given
    // here.
    const std::string text = got ? got->base_path + "|" + got->cwd : got.error();
    EXPECT_TRUE(text.starts_with(c.want)) << c.text << " gave " << text;
  }
  EXPECT_FALSE(parse_project_path_json(R"({"basePath":"/b","cwd":"/w"}x)"));
  EXPECT_FALSE(parse_project_path_json("{"));
}

TEST(CopilotProjectPaths, FormatAndParseRoundTrip) {
  const std::string wsl = R"(\\wsl.localhost\Ubuntu\home\user\.copilot)";
  // Without a base path the folder follows the scheme as it is, backslashes included. With one,
  // both go into a JSON object, where each backslash is doubled.
  EXPECT_EQ(format_project_path("/w/app", std::nullopt, Kind::Cli), "copilot-cli:///w/app");
  EXPECT_EQ(format_project_path(R"(C:\work\app)", std::nullopt, Kind::Desktop), R"(copilot-desktop://C:\work\app)");
  const std::string labelled = format_project_path("/w/app", wsl, Kind::Desktop);
  EXPECT_EQ(labelled, R"(copilot-desktop://{"basePath":"\\\\wsl.localhost\\Ubuntu\\home\\user\\.copilot","cwd":"/w/app"})");
  EXPECT_EQ(parse_project_path(labelled).value(), (ProjectPathParts{"/w/app", wsl, Kind::Desktop}));
  // Blanks around a plain folder belong to it and are kept. A text without a scheme, as in the
  // next line, counts as a CLI project.
  EXPECT_EQ(parse_project_path("copilot-cli:// /w/a ").value(), (ProjectPathParts{" /w/a ", std::nullopt, Kind::Cli}));
  EXPECT_EQ(parse_project_path(R"(C:\work\app)").value(), (ProjectPathParts{R"(C:\work\app)", std::nullopt, Kind::Cli}));
  // A brace as the first character that is not blank means the JSON form. When that fails to parse
  // the answer is an error, and the text is not taken as a folder with an odd name.
  for (const char* bad : {"copilot-cli://{", R"(copilot-cli://  {"basePath":"/b"})"})
    EXPECT_TRUE(parse_project_path(bad).error().starts_with("Invalid Copilot project path: ")) << bad;
}

TEST_F(CopilotStore, ProjectsGroupSessionsByWorkingDirectoryAndKind) {
  // Five sessions for two kinds: a and b share a CLI project, c has no folder and falls under
  // "unknown", d has the folder of a and b but is desktop, and e has a start and a tool event but
  // no message, so it makes no project.
  session("a", {start("s-a", "/w/app"), user("one", "2025-01-01T00:00:01Z")});
  session("b", {start("s-b", "/w/app"), user("two", "2025-01-02T00:00:01Z"), user("three")});
  session("c", {event("session.start", {{"sessionId", "s-c"}}), user("no cwd", "2025-01-03T00:00:00Z")});
  session("d", {start("s-d", "/w/app"), user("desk", "2025-01-04T00:00:00Z")}, "client_name: github/autopilot\n");
  session("e", {start("s-e", "/w/empty"), event("tool.execution_start", Json::object())});

  auto cli = scan_projects(ctx(), base(), std::nullopt, Kind::Cli);
  ASSERT_EQ(cli.size(), 2u);
  // "unknown" comes first because its session ends on 3 January, a day after the newest one of
  // /w/app.
  EXPECT_EQ(cli[0].name, "unknown");
  EXPECT_EQ(cli[0].path, "copilot-cli://unknown");
  EXPECT_EQ(cli[1].path, "copilot-cli:///w/app");
  EXPECT_EQ(cli[1].name, "app");
  EXPECT_EQ(cli[1].actual_path, "/w/app");
  EXPECT_EQ(cli[1].session_count, 2u);
  EXPECT_EQ(cli[1].message_count, 3u);
  // The message "three" of b has no timestamp, so the last known time stays that of "two".
  EXPECT_EQ(cli[1].last_modified, "2025-01-02T00:00:01Z");
  EXPECT_EQ(cli[1].provider, "copilot");
  EXPECT_FALSE(cli[1].storage_type);
  EXPECT_FALSE(cli[1].custom_directory_label);

  auto desktop = scan_projects(ctx(), base(), std::nullopt, Kind::Desktop);
  ASSERT_EQ(desktop.size(), 1u);
  EXPECT_EQ(desktop[0].path, "copilot-desktop:///w/app");

  auto rows = sessions("copilot-cli:///w/app");
  ASSERT_EQ(rows.size(), 2u);
  // The id from the log is in actual_session_id, while session_id is the path of the log. A caller
  // that looks for s-b in session_id finds nothing.
  EXPECT_EQ(rows[0].actual_session_id, "s-b");
  EXPECT_EQ(rows[0].project_name, "app");
  EXPECT_EQ(rows[0].entrypoint, "copilot-cli");
  EXPECT_EQ(rows[0].summary, "two");
  EXPECT_EQ(rows[0].file_path, home_.at(std::string(kStore) + "/b/events.jsonl").string());
  EXPECT_EQ(rows[0].session_id, rows[0].file_path);
  EXPECT_EQ(sessions("/w/app").size(), 2u);  // no scheme: CLI
  auto desk = sessions("copilot-desktop:///w/app");
  ASSERT_EQ(desk.size(), 1u);
  EXPECT_EQ(desk[0].entrypoint, "copilot-desktop");
  EXPECT_EQ(sessions("copilot-cli://unknown").size(), 1u);
  // The same rule as in the scan: a session without messages is not listed, even when its folder
  // is asked for by name.
  EXPECT_TRUE(sessions("copilot-cli:///w/empty").empty());
}

TEST_F(CopilotStore, LabelledScansNameProjectsByTheJsonFormWhichReadsOnlyTheLocalHome) {
  session("a", {start("s-a", "/w/app"), user("one")});
  auto rows = scan_projects(ctx(), base(), "Ubuntu", Kind::Cli);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].custom_directory_label, "Ubuntu");
  EXPECT_EQ(rows[0].path, format_project_path("/w/app", base().string(), Kind::Cli));
  // The path made by the scan has to lead back to its sessions when it names the base folder of
  // this home.
  EXPECT_EQ(sessions(rows[0].path).size(), 1u);

  // This other store really exists, so the refusal below comes from the base being a different one
  // and not from a folder that cannot be found.
  home_.dir("other/.copilot/session-state");
  for (const std::string& named : {home_.at("other/.copilot").string(), std::string(R"(C:\Users\user\.copilot)"),
                                   std::string(R"(\\wsl.localhost\Ubuntu\home\user\.copilot)")})
    EXPECT_EQ(load_sessions(ctx(), format_project_path("/w/app", named, Kind::Cli)).error(),
              "Copilot CLI project path has an unsupported base path")
        << named;
}

// Lists and searches treat a missing store as one without sessions and give no error, first with
// no base folder and then with a base folder that has no session-state.
TEST_F(CopilotStore, ListsOfAMissingStoreAreEmpty) {
  EXPECT_TRUE(sessions("copilot-cli:///w/app").empty());
  home_.dir(".copilot");
  EXPECT_TRUE(scan_projects(ctx(), base(), std::nullopt, Kind::Cli).empty());
  EXPECT_TRUE(sessions("copilot-cli:///w/app").empty());
  EXPECT_TRUE(search(base(), "x", 5, Kind::Cli).empty());
}

TEST_F(CopilotStore, SearchStopsAtTheLimitAndKeepsToItsKind) {
  std::vector<Json> five;
  // Each message matches, so the limit alone decides how many come back. With a limit of 2 the
  // hits are the first two of the log, whose uuids end in 1 and 2.
  for (int i = 0; i < 5; ++i) five.push_back(user("heron " + std::to_string(i)));
  session("a", five);
  session("d", {user("desktop heron")}, "client_name: github/autopilot\n");
  auto two = search(base(), "HERON", 2, Kind::Cli);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].uuid, "copilot-cli-user-2");
  // A limit of zero means no hits, not hits without a limit.
  EXPECT_TRUE(search(base(), "heron", 0, Kind::Cli).empty());
  EXPECT_EQ(search(base(), "heron", 10, Kind::Cli).size(), 5u);
  auto desk = search(base(), "heron", 10, Kind::Desktop);
  ASSERT_EQ(desk.size(), 1u);
  // The message itself does not say which project it belongs to, and the search leaves
  // project_name unset.
  EXPECT_FALSE(desk[0].project_name);
}

// The row reads CLI projects and then desktop projects into one project of
// their folder, and searches both.
TEST_F(CopilotStore, ProviderRowReadsBothKinds) {
  session("a", {start("s-a", "/w/app"), user("heron one", "2025-01-01T00:00:00Z")});
  session("d", {start("s-d", "/w/app"), user("heron two", "2025-01-09T00:00:00Z")},
          "client_name: github/autopilot\n");
  // Goes through the registry entry, as a caller that knows only the provider's name does, so the
  // joining of the two kinds is tested and not just each kind alone.
  const ReaderOps* reader = find_reader("copilot");
  ASSERT_TRUE(reader);
  auto projects = reader->scan_projects(ctx());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  auto ref = copilot::decode_project_ref((*projects)[0].path);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->sources, (std::vector<copilot::SourceRef>{{copilot::SourceKind::Desktop, "copilot-desktop:///w/app"},
                                                           {copilot::SourceKind::Cli, "copilot-cli:///w/app"}}));
  EXPECT_EQ(reader->search(ctx(), "heron", 10, {})->size(), 2u);
  // Both sessions match "heron", one of each kind. The limit holds for the two kinds together, so
  // a limit of 1 gives one hit and not one from each.
  EXPECT_EQ(reader->search(ctx(), "heron", 1, {})->size(), 1u);
  EXPECT_EQ(reader->detect(ctx())->display_name, "Copilot");
}

// A session list of one project reads the other projects' logs only as far
// as the event naming their working directory, and not again once that is
// known: its rows are the ones the summaries of every session give,
// whichever list came first and whatever the scan kept, for a working
// directory named on the first line or only later (a resume, a second
// record on a line, an escaped type or folder), none ("unknown"), and one
// spelled "unknown".
TEST_F(CopilotStore, SessionsOfOneProjectAreTheOnesEverySummaryGives) {
  // The folder is not found quickly here: the first start has no context, the second has a number
  // for cwd, then a message follows, and only the resume names /w/lib. A search that stopped at
  // the first start or the first message would put this session under "unknown".
  const std::string resume_only = R"({"type":"session.start","data":{"sessionId":"r"}})"
                                  "\n"
                                  R"({"type":"session.start","data":{"context":{"cwd":7}}})"
                                  "\n" +
                                  user("before the folder").dump() +
                                  "\n"
                                  R"({"type":"session.resume","data":{"context":{"cwd":"/w/lib"}}})"
                                  "\n";
  home_.write(std::string(kStore) + "/resumed/events.jsonl", resume_only);
  home_.write(std::string(kStore) + "/escaped/events.jsonl",
              R"({"type":"session.st\u0061rt","data":{"context":{"cwd":"/w/\u0061pp"}}})"
              "\n" +
                  user("escaped folder").dump() + "\n");
  // The second record follows on the same line without a line feed, and the folder is in that
  // second record.
  home_.write(std::string(kStore) + "/paired/events.jsonl",
              user("first").dump() + R"({"type":"session.resume","data":{"context":{"cwd":"/w/lib"}}})" + "\n");
  // The first line breaks off in the middle of an object. It is skipped, and the start on the next
  // line still names the folder.
  home_.write(std::string(kStore) + "/broken/events.jsonl", "{\"type\":\"session.start\",\"data\":{\"context\"\n" +
                                                                start("b", "/w/app").dump() + "\n" +
                                                                user("after a broken line").dump() + "\n");
  // Lines longer than what one read takes, the last without a line feed.
  home_.write(std::string(kStore) + "/long/events.jsonl",
              user(std::string(10000, 'x')).dump() + "\n" + start(std::string(9000, 's'), "/w/lib").dump());
  session("app", {start("s-app", "/w/app"), user("one")});
  session("app-desk", {start("s-d", "/w/app"), user("desk")}, "client_name: github/autopilot\n");
  session("lib", {start("s-lib", "/w/lib"), user("two"), user("three")});
  session("none", {user("no folder")});
  session("named-unknown", {start("s-u", "unknown"), user("called unknown")});
  // Has a folder but no message, so it may not appear among the rows of /w/lib.
  session("empty", {start("s-e", "/w/lib")});
  // /w/none belongs to no session, which tests a list that has to go through the whole store and
  // come back empty.
  const std::vector<std::string> projects = {"copilot-cli:///w/app", "copilot-desktop:///w/app", "copilot-cli:///w/lib",
                                             "copilot-cli://unknown", "copilot-cli:///w/none"};
  // The rows as the summary of every session gives them.
  auto from_every_summary = [&](const std::string& path) {
    // The reference takes every log of the walk, makes its full summary with new caches, and keeps
    // the row if it fits the folder and kind asked for. Nothing kept from an earlier read can
    // reach it.
    auto parts = parse_project_path(path);
    std::vector<std::string> out;
    for (const auto& file : collect_events_files(home_.at(kStore))) {
      ProcessCaches fresh;
      auto s = read_session_summary(home_.context(&fresh), file);
      if (!s) continue;
      if (auto row = session_source_kind(*s, parts->cwd, parts->kind)) out.push_back(records::to_json(*row).dump());
    }
    // Sorted on both sides, because the walk and the session list may give the same rows in a
    // different order. The order of a list is checked in the test of grouping by folder.
    std::sort(out.begin(), out.end());
    return out;
  };
  // The caller passes the caches and so decides whether the list runs cold or with what earlier
  // lists and scans left behind.
  auto listed = [&](ProcessCaches& caches, const std::string& path) {
    std::vector<std::string> out;
    auto rows = load_sessions(home_.context(&caches), path);
    EXPECT_TRUE(rows) << rows.error();
    for (const auto& row : rows ? *rows : std::vector<records::QuorelSession>{})
      out.push_back(records::to_json(row).dump());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Fixed numbers keep the comparisons from passing with two empty lists. For /w/lib they are
  // resumed, paired, long and lib, without the session that has no message; for "unknown" they are
  // none and named-unknown.
  EXPECT_EQ(from_every_summary("copilot-cli:///w/lib").size(), 4u);
  EXPECT_EQ(from_every_summary("copilot-cli://unknown").size(), 2u);
  // Cold, each list first; then lists after lists of other projects; then
  // after a scan, and after a log changed its folder.
  for (const auto& path : projects) {
    // New caches for each path make every one of these lists the first of its process.
    ProcessCaches cold;
    EXPECT_EQ(listed(cold, path), from_every_summary(path)) << "first " << path;
  }
  ProcessCaches kept;
  // In the first round each list meets folders learned by the lists before it. In the second each
  // project is asked again with everything known.
  for (int round = 0; round < 2; ++round)
    for (const auto& path : projects) EXPECT_EQ(listed(kept, path), from_every_summary(path)) << "again " << path;
  scan_projects(home_.context(&kept), base(), std::nullopt, Kind::Cli);
  // The session moves from /w/lib to /w/app, so a folder remembered for this log is now wrong. The
  // time set next lies before the one it had, so a check that looked only for a newer file would
  // miss the change.
  session("lib", {start("s-lib", "/w/app"), user("moved")});
  home_.set_mtime(std::string(kStore) + "/lib/events.jsonl", 1735689600);
  for (const auto& path : projects) EXPECT_EQ(listed(kept, path), from_every_summary(path)) << "moved " << path;
  // A workspace file that appears, or changes, beside an unchanged log.
  home_.write(std::string(kStore) + "/app/workspace.yaml", "client_name: github/autopilot\nname: Now desktop\n");
  for (const auto& path : projects) EXPECT_EQ(listed(kept, path), from_every_summary(path)) << "desktop " << path;
  home_.write(std::string(kStore) + "/app-desk/workspace.yaml", "client_name: other\n");
  for (const auto& path : projects) EXPECT_EQ(listed(kept, path), from_every_summary(path)) << "changed " << path;
}

// Events of every kind the conversion reads, from a seeded generator:
// turns with tool calls whose arguments and results are strings, objects
// or arrays, failed calls, errors, model changes.
std::string generated_log(kit::fixtures::Dice& dice, int index) {
  namespace fx = kit::fixtures;
  std::string text;
  auto add = [&](const Json& e) { text += e.dump() + "\n"; };
  // Some logs have no start, so that no byte of theirs spells "text".
  if (index % 7 != 3)
    add(event("session.start", {{"sessionId", "s" + std::to_string(index)},
                                {"selectedModel", "quorel-summit-4-8"},
                                {"context", {{"cwd", "/w/p" + std::to_string(index % 4)}}}}));
  const std::size_t turns = 1 + dice.below(4);
  for (std::size_t t = 0; t < turns; ++t) {
    // The day is drawn anew for each turn, so a later turn may have an earlier time. First and
    // last times therefore have to follow the order of the log and not the order of the dates.
    const std::string at = "2025-03-0" + std::to_string(1 + dice.below(9)) + "T10:00:00Z";
    add(event("user.message", {{"content", fx::words(dice)}}, {{"timestamp", at}, {"id", "u" + std::to_string(t)}}));
    Json requests = Json::array();
    const std::string call = "c" + std::to_string(index) + "-" + std::to_string(t);
    if (dice.chance(70))
      requests.push_back({{"toolCallId", call}, {"name", "bash"}, {"arguments", {{"command", fx::words(dice)}}}});
    // With empty content and no request the assistant event makes no message, so the logs also
    // have events that take a number without giving a row.
    Json data = {{"content", dice.chance(80) ? fx::words(dice) : ""}, {"messageId", "m" + std::to_string(t)}};
    if (!requests.empty()) data["toolRequests"] = requests;
    add(assistant(data, {{"timestamp", at}}));
    if (!requests.empty()) {
      add(event("tool.execution_start", {{"toolCallId", call}}));
      // Success is drawn apart from what follows, so a failed call may have a result and a
      // successful one an error. The result itself comes as a string or as an object with an array
      // inside.
      Json done = {{"toolCallId", call}, {"success", !dice.chance(20)}};
      if (dice.chance(50))
        done["result"] = {{"content", fx::words(dice)}};
      else if (dice.chance(50))
        done["result"] = {{"content", {{"lines", Json::array({fx::words(dice), 3})}}}};
      else
        done["error"] = fx::words(dice);
      add(event("tool.execution_complete", done));
    }
    if (dice.chance(20)) add(event("session.model_change", {{"newModel", "quorel-summit-4-8"}}));
    if (dice.chance(15)) add(event("session.error", {{"message", fx::words(dice)}}));
    if (dice.chance(15)) add(event("system.message", {{"content", fx::words(dice)}}));
  }
  return text;
}

// Events whose words stand in the bytes only as escapes: a letter as a \u
// escape (once, or twice inside a result that is JSON text), the Kelvin sign
// and "İ" as escapes and as themselves, a Cyrillic word escaped, a line feed
// escape before letters, a call without a name, a type spelled with
// escapes, two records on one line, a line that is not UTF-8.
std::vector<std::string> escaped_events(int index) {
  const std::vector<std::string> all = {
      R"({"type":"user.message","data":{"content":"ne\u0065dle in the build"}})",
      R"({"type":"assistant.message","data":{"content":"\u004e\u0045EDLE","toolRequests":[{"toolCallId":"c-e","name":"Gr\u0065p","arguments":{"pattern":"tw\u0069ce"}}]}})",
      R"({"type":"tool.execution_complete","data":{"toolCallId":"c-e","success":true,"result":{"content":"{\"found\":\"n\\u0065edle\",\"at\":\"w\\u006frd\"}"}}})",
      R"({"type":"user.message","data":{"content":"\u212aelvin and \u0130D"}})",
      "{\"type\":\"user.message\",\"data\":{\"content\":\"the \xE2\x84\xAA" "elvin key, \xC4\xB0" "D given\"}}",
      R"({"type":"system.message","data":{"content":"\u041e\u0428\u0418\u0411\u041a\u0410 here"}})",
      R"({"type":"session.error","data":{"message":"line\nbuild and the line\nend"}})",
      R"({"type":"assistant.message","data":{"toolRequests":[{"toolCallId":"c-n","arguments":{"n":1E2,"say":"line\u000aone"}}]}})",
      R"({"type":"tool.execution_complete","data":{"toolCallId":"c-n","success":false,"error":{"why":"deni\u0065d"}}})",
      R"({"type":"us\u0065r.message","data":{"content":"an escaped type, twofold"}})",
      R"({"type":"user.message","data":{"content":"pair one"}}{"type":"user.message","data":{"content":"pair two"}})",
      "{\"type\":\"user.message\",\"data\":{\"content\":\"bad \xff needle\"}}",
  };
  return kit::fixtures::drawn_lines(all, index);
}

// The search converts only the logs whose bytes can give a hit, on several
// threads: its answer for each kind is the one converting every log of the
// walk gives, for words spelled only through escapes, words beyond ASCII,
// the conversion's own texts and the empty query.
TEST_F(CopilotStore, SearchEqualsConvertingEveryLog) {
  const auto texts = kit::fixtures::seeded_texts(48, 29, generated_log, escaped_events);
  for (int i = 0; i < 48; ++i) {
    const std::string dir = std::string(kStore) + "/f" + std::to_string(i);
    // Every fifth log, starting with number 1, is a desktop session: ten of the 48.
    if (i % 5 == 1) home_.write(dir + "/workspace.yaml", "client_name: github/autopilot\n");
    home_.write(dir + "/events.jsonl", texts[i]);
  }
  // Every log of the walk loaded, in the walk's order, one kind after the other.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    std::vector<QuorelMessage> out;
    for (Kind kind : {Kind::Cli, Kind::Desktop}) {
      // A new collector for each kind means the limit counts for each kind on its own, so the
      // joined list can hold up to twice the limit.
      kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
      for (const fs::path& file : collect_events_files(home_.at(kStore))) {
        // Checked before the log is loaded, so once the limit is reached the remaining files of
        // this kind are passed over.
        if (hits.full() || is_desktop(read_workspace_yaml(file)) != (kind == Kind::Desktop)) continue;
        auto messages = load_messages(ctx(), file.string());
        if (!messages) continue;
        for (auto& m : *messages)
          if (hits.offer(std::move(m))) break;
      }
      for (auto& m : std::move(hits).take()) out.push_back(std::move(m));
    }
    return out;
  };
  auto searching = [&](std::string_view query, std::uint64_t limit) {
    // The desktop list is compared first and joined to the CLI list afterwards, since joining
    // moves the messages out of it. CLI before desktop is also the order in which the reference
    // builds its list.
    auto both = search_by_kind(base(), query, limit);
    // The search of one kind gives that kind's list.
    EXPECT_EQ(kit::fixtures::answer_texts(search(base(), query, limit, Kind::Desktop)),
              kit::fixtures::answer_texts(both.desktop));
    for (auto& m : both.desktop) both.cli.push_back(std::move(m));
    return std::move(both.cli);
  };
  // Some queries show why bytes alone do not decide. The escape in line\nbuild spells "nbuild" in
  // the log, but the decoded text has a line feed before "build". The other way round, "text" and
  // "tool_use" are written by the conversion and may be in no byte of a log; since the word
  // "context" in a start contains "text", some generated logs have no start.
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 20}, {"NEEDLE", 20}, {"build", 100}, {"ed", 60}, {"nbuild", 0}, {"absent-word", 0}, {"", 300},
      {"ошибка", 20}, {"\xE2\x84\xAA" "ELVIN", 20}, {"kelvin", 20}, {"\xC4\xB0" "D", 20}, {"grep", 10},
      {"twice", 10}, {"\\u0065", 10}, {"word", 0}, {"line\none", 10}, {"line\nbuild", 10}, {"denied", 10},
      {"pair two", 10}, {"twofold", 10},
      // Texts the conversion writes itself: no log byte spells them.
      {"tool_use", 100}, {"tool_result", 50}, {"TEXT", 100}, {"ool", 100},
  };
  // The limits 1 and 7 stop early when more messages match. The threads may finish in any order,
  // yet the hits kept have to be the first ones of the walk.
  kit::fixtures::expect_same_answers(cases, {0, 1, 7, 100000}, searching, converting_all);
}

// The summary as the reader made it from every event's whole value: the
// oracle of the one that reads only the keys it needs.
CopilotSessionSummary summary_of_whole_values(const fs::path& file) {
  auto non_empty = [](const Json* v) { return v && v->is_string() && !v->get_ref<const std::string&>().empty(); };
  // Passes a null through, so lookups can be chained: data without a context gives no cwd instead
  // of reading through a null pointer.
  auto member = [](const Json* v, const char* key) { return v ? kit::json_member(*v, key) : nullptr; };
  CopilotSessionSummary s;
  auto bytes = utils::read_regular_file(file);
  EXPECT_TRUE(bytes);
  kit::for_each_json_value(
      bytes ? bytes.value() : std::string(),
      [&](Json&& v) {
        const std::string* type = kit::json_string_member(v, "type");
        if (!type) return true;
        // Stands before the check for data, so a tool event without data still marks the session.
        if (*type == "tool.execution_start" || *type == "tool.execution_complete") s.has_tool_use = true;
        const Json* data = kit::json_member(v, "data");
        if (!data) return true;
        if (*type == "session.start" || *type == "session.resume") {
          const std::string* id = kit::json_string_member(*data, "sessionId");
          // An empty id leaves the place open for a later one. For the folder below it is
          // different: the first cwd that is a string is kept, even an empty one.
          if (s.session_id.empty() && id) s.session_id = *id;
          const Json* cwd = member(member(data, "context"), "cwd");
          if (!s.cwd && cwd && cwd->is_string()) s.cwd = cwd->get<std::string>();
          return true;
        }
        const Json* content = member(data, "content");
        const Json* requests = member(data, "toolRequests");
        // Has to accept the same events as the conversion: non-empty content for user and system,
        // a non-empty message for errors, and for the assistant either content or a request array
        // that is not empty. An object in place of the array does not count.
        const bool makes = ((*type == "user.message" || *type == "system.message") && non_empty(content)) ||
                           (*type == "session.error" && non_empty(member(data, "message"))) ||
                           (*type == "assistant.message" &&
                            (non_empty(content) || (requests && requests->is_array() && !requests->empty())));
        if (!makes) return true;
        ++s.message_count;
        // The last time is overwritten by each message that has one, so it is the last in the log
        // and not the latest date. A missing, empty or non-string timestamp leaves both times as
        // they were.
        if (const Json* t = kit::json_member(v, "timestamp"); non_empty(t)) {
          s.last_message_time = t->get<std::string>();
          if (s.first_message_time.empty()) s.first_message_time = s.last_message_time;
        }
        // The first user message whose shortened text is not empty gives the title. The content
        // can be read without a check, because a user event only gets here when it is a non-empty
        // string.
        if (!s.title && *type == "user.message")
          if (auto title = truncate_title(content->get<std::string>()); !title.empty()) s.title = std::move(title);
        return true;
      },
      kit::JsonlOptions{.require_utf8 = false});
  s.last_modified = !s.last_message_time.empty()
                        ? s.last_message_time
                        : kit::file_mtime_text(file, kit::Digits::Fewest, kit::WhenUnreadable::Now);
  const auto workspace = read_workspace_yaml(file);
  s.is_desktop = is_desktop(workspace);
  // Comes after the log has been read, so a name in the workspace file replaces a title taken from
  // a message. It is shortened in the same way.
  if (workspace.name) s.title = truncate_title(*workspace.name);
  s.path = file.string();
  return s;
}

// Events whose reading turns on repeated keys, values of other kinds,
// nesting or numbers the fast parse refuses, records run together.
std::vector<std::string> odd_events(int index) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // Decoded, this is one accented letter, 198 times w and three more characters: 202 characters
  // but 209 bytes. A cut at 200 falls in a different place for each way of counting, and the
  // escapes make the raw text longer still.
  const std::string long_text = R"(\u00e9)" + std::string(198, 'w') + R"(\u65e5\u672c\u8a9e)";
  // The repeated keys tell readers apart: taking the first content of the first line gives no
  // message, taking the second gives one. Others put a string or a number where an object is
  // expected, nest 300 arrays, or hold numbers out of range, 1e400 for a double and
  // 18446744073709551617 for 64 bits. These sit beside the fields the summary needs, so skipping
  // them must not change what is read from the line.
  const std::vector<std::string> all = {
      R"({"type":"user.message","type":"assistant.message","data":{"content":"","content":"kept"}})",
      R"({"type":"user.message","data":{"content":""},"timestamp":"2025-04-01T00:00:00Z"})",
      R"({"type":"user.message","data":"only text","timestamp":"2025-04-01T00:00:01Z"})",
      R"({"type":"assistant.message","data":{"toolRequests":[]},"timestamp":"2025-04-01T00:00:02Z"})",
      R"({"type":"assistant.message","data":{"toolRequests":{"a":1}}})",
      R"({"type":"assistant.message","data":{"toolRequests":[7]},"timestamp":7})",
      R"({"type":"session.error","data":{"message":5}})",
      R"({"type":"session.start","data":{"context":"/w/flat","sessionId":9}})",
      R"({"type":"session.resume","data":{"sessionId":"s-late","context":{"cwd":"/w/late","cwd":"/w/later"}}})",
      R"({"type":"system.message","data":{"content":"deep","nest":)" + deep + R"(},"timestamp":"2025-04-01T00:00:03Z"})",
      R"({"type":"user.message","data":{"content":"huge","n":1e400},"timestamp":"2025-04-01T00:00:04Z"})",
      R"({"type":"assistant.message","data":{"content":"wide","outputTokens":18446744073709551617}})",
      R"({"type":"tool.execution_start"}{"type":"session.start","data":{"context":{"cwd":"/w/run"}}})",
      R"({"type":7,"data":{"content":"typed by a number"}})",
      R"({"type":"user.message","data":{"content":")" + long_text + R"("},"timestamp":""})",
      "{\"type\":\"user.message\",\"data\":{\"content\":\"bad \xff bytes\"},\"timestamp\":\"2025-04-01T00:00:05Z\"}",
      R"(["type","user.message"])",
  };
  return kit::fixtures::drawn_lines(all, index);
}

// The summaries the scan and the lists are made of read only the keys they
// need; each equals the one made from every event's whole value.
TEST_F(CopilotStore, SummaryEqualsReadingEveryEventWhole) {
  const auto texts = kit::fixtures::seeded_texts(40, 31, generated_log, [](int i) {
    auto lines = odd_events(i);
    // The escaped lines are joined to the odd ones, so both kinds of trouble can meet in one log.
    for (auto& line : escaped_events(i + 1)) lines.push_back(std::move(line));
    // The order matters, since the first folder, the first title and the last time depend on it.
    // The shuffle draws from a generator seeded by the index, so a failing log comes out the same
    // in the next run.
    kit::fixtures::Dice order(static_cast<std::uint64_t>(i) + 7);
    for (std::size_t k = lines.size(); k > 1; --k) std::swap(lines[k - 1], lines[order.below(k)]);
    return lines;
  });
  std::vector<fs::path> files;
  for (int i = 0; i < 40; ++i) {
    const std::string dir = std::string(kStore) + "/o" + std::to_string(i);
    // The workspace file has no line feed at its end, so the name has to be read from an
    // unfinished last line.
    if (i % 6 == 1) home_.write(dir + "/workspace.yaml", "client_name: github/autopilot\nname: Named " + std::to_string(i));
    files.push_back(home_.write(dir + "/events.jsonl", texts[i]));
  }
  // Puts all fields into one line, so a failure shows the two summaries next to each other. A
  // missing folder or title reads (none) and so differs from an empty one. The count is followed
  // by two flags of one digit each: 12 messages with tool use in a CLI session end in 1210.
  auto shown = [](const CopilotSessionSummary& s) {
    return s.session_id + "|" + s.first_message_time + "|" + s.last_message_time + "|" + s.last_modified + "|" +
           s.path + "|" + s.cwd.value_or("(none)") + "|" + s.title.value_or("(none)") + "|" +
           std::to_string(s.message_count) + std::to_string(s.has_tool_use) + std::to_string(s.is_desktop);
  };
  for (const auto& file : files) {
    // New caches for each file make sure that the summary is read from the log and not taken from
    // an earlier one.
    ProcessCaches fresh;
    const auto got = read_session_summary(home_.context(&fresh), file);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(shown(*got), shown(summary_of_whole_values(file))) << file;
  }
}

}  // namespace
}  // namespace lorevane::providers::copilot_cli
