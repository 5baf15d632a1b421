// The Gemini store: base folder, path checks, chat files, projects and sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "providers/gemini/gemini.hpp"
#include "providers/kit/fixture_home.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::providers::gemini {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// Each test gets a fresh fixture object and so its own home_. The helpers write chat files below
// .gemini/tmp in that home, and scan and sessions then run the real store functions on
// home_.context(). A test therefore sets up files first and queries afterwards.
class GeminiStore : public ::testing::Test {
 protected:
  // Gives the path only and creates nothing, so tests can run with the folder absent. It comes
  // into being through a chat write, a dir call or a link.
  fs::path tmp() const { return home_.at(".gemini/tmp"); }
  // A chat file below tmp/<hash>/chats.
  fs::path chat(const std::string& hash, const std::string& name, const Json& value) const {
    return home_.write_json(".gemini/tmp/" + hash + "/chats/" + name, value);
  }
  fs::path chat_text(const std::string& hash, const std::string& name, std::string_view text) const {
    return home_.write(".gemini/tmp/" + hash + "/chats/" + name, text);
  }
  // Leaves out "kind", and such a chat is counted as a main one; tests add "subagent" to get the
  // other sort. Message ids run id-0, id-1 and so on, so no two messages of a chat share an id.
  // The updated text goes in unchecked, which lets tests pass values such as "x" or an empty
  // string.
  static Json main_chat(const std::string& id, const std::string& updated, std::size_t messages = 1) {
    Json chat{{"sessionId", id}, {"projectHash", "h"}, {"startTime", "2025-01-01T00:00:00Z"},
              {"lastUpdated", updated}, {"messages", Json::array()}};
    for (std::size_t i = 0; i < messages; ++i)
      chat["messages"].push_back({{"id", id + "-" + std::to_string(i)}, {"type", "user"}, {"content", "hi"}});
    return chat;
  }
  // Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function with a
  // result. On an error the test is marked failed and an empty list comes back, so a check for no
  // rows cannot pass by way of an error.
  std::vector<records::QuorelProject> scan() {
    auto got = scan_projects(home_.context());
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<records::QuorelProject>{};
  }
  std::vector<records::QuorelSession> sessions(const std::string& project_path) {
    auto got = load_sessions(home_.context(), project_path);
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<records::QuorelSession>{};
  }
  FixtureHome home_;
};

TEST_F(GeminiStore, DetectionReportsTheBaseWithOrWithoutTmp) {
  auto info = detect(home_.context());
  // Must stop here on failure, as the lines below dereference info.
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, "gemini");
  EXPECT_EQ(info->display_name, "Gemini CLI");
  EXPECT_EQ(info->base_path, home_.at(".gemini").string());
  EXPECT_FALSE(info->is_available);
  home_.dir(".gemini/tmp");
  EXPECT_TRUE(detect(home_.context())->is_available);
  // A variable naming a file is passed over for the home's folder.
  home_.write("not-a-folder", "x");
  home_.set_env("GEMINI_HOME", home_.at("not-a-folder").string());
  EXPECT_EQ(detect(home_.context())->base_path, home_.at(".gemini").string());
  // With no home and no variable to go by there is no base, so detection gives nothing instead of
  // an entry marked unavailable.
  EXPECT_FALSE(detect(fixture_context(std::nullopt)));
}

TEST_F(GeminiStore, SessionPathsMustResolveInsideTmp) {
  chat("h1", "session-a.json", main_chat("a", "x"));
  // The folder name tmpx begins with tmp, so a check that only compared leading characters would
  // let this file in. The comparison has to go by whole path parts.
  home_.write(".gemini/tmpx/a.json", "{}");
  home_.write("elsewhere/session-b.json", "{}");
  // The link itself lies inside tmp while its target does not. Only a check made after links are
  // resolved turns it down.
  home_.link(".gemini/tmp/h1/chats/session-out.json", home_.at("elsewhere/session-b.json"));
  const std::string inside = (tmp() / "h1/chats/session-a.json").string();
  struct Case {
    std::string path;
    std::string want;  // the error, or the resolved path
    bool ok;
  };
  // The tmp folder itself counts as inside, and dot parts are folded before the comparison. A path
  // that does not exist fails with the system's error, not the outside message. The NUL byte is
  // added through std::string(1, '\0') because a C string literal would end at it.
  for (const auto& c : std::vector<Case>{
           {inside, inside, true},
           {tmp().string(), tmp().string(), true},
           {(tmp() / "h1/chats/../chats/./session-a.json").string(), inside, true},
           {home_.at(".gemini/tmpx/a.json").string(), "Path is outside Gemini data directory", false},
           {(tmp() / "h1/chats/session-out.json").string(), "Path is outside Gemini data directory", false},
           {(tmp() / "../tmpx/a.json").string(), "Path is outside Gemini data directory", false},
           {(tmp() / "missing.json").string(), "Invalid path: No such file or directory (os error 2)", false},
           {"", "Invalid path: No such file or directory (os error 2)", false},
           {inside + std::string(1, '\0') + "x", "Invalid path: Invalid argument (os error 22)", false},
       }) {
    auto got = resolve_session_path(home_.context(), c.path);
    ASSERT_EQ(bool(got), c.ok) << c.path;
    EXPECT_EQ(got ? got->string() : got.error(), c.want) << c.path;
  }
  // The path is resolved before the base is looked for.
  auto no_home = fixture_context(std::nullopt);
  EXPECT_EQ(resolve_session_path(no_home, (tmp() / "missing").string()).error(),
            "Invalid path: No such file or directory (os error 2)");
  // The same context without a home, but now with a file that exists: resolving succeeds and the
  // missing base becomes the error. Together with the check above, this pins the order of the two
  // steps.
  EXPECT_EQ(resolve_session_path(no_home, inside).error(), "No Gemini base path");
  FixtureHome bare;
  bare.write("x.json", "{}");
  // The third step on its own: the file resolves and the base is known, but there is no tmp folder
  // to compare against.
  EXPECT_EQ(resolve_session_path(bare.context(), bare.at("x.json").string()).error(),
            "Cannot resolve Gemini tmp directory: No such file or directory (os error 2)");
}

// The prefix "session-" must match in case, while the ending .json or .jsonl may be in any case.
// Nothing need stand between them, so session-.jsonl passes; session-f.json.bak fails because the
// ending must come last.
TEST_F(GeminiStore, ChatFilesByNameAndOwnKind) {
  for (const char* name : {"session-a.JSONL", "session-b.Json", "session-c.json", "session-.jsonl", "Session-d.json",
                           "session-e.txt", "chat.json", "session-f.json.bak"})
    home_.write(std::string("chats/") + name, "{}");
  // These three have fitting names and fail by kind alone. The link points at session-c.json,
  // which is accepted itself, so it is turned down for being a link and not for its target.
  home_.dir("chats/session-folder.json");
  home_.link("chats/session-link.json", home_.at("chats/session-c.json"));
  home_.fifo("chats/session-pipe.json");
  auto entries = kit::list_entries(home_.at("chats"));
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries)
    if (is_chat_file(e)) names.push_back(e.path.filename().string());
  // Sorting keeps the test free of the order in which the folder is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"session-.jsonl", "session-a.JSONL", "session-b.Json", "session-c.json"}));
}

// root and message ids of a chat, compactly.
std::string shape(const std::optional<GeminiChat>& chat) {
  // Keeps "no chat" apart from a chat with an empty root, which prints as {}.
  if (!chat) return "none";
  std::string out = chat->root.dump();
  // A message without an id, such as the bare number 5, is printed whole, so the expected strings
  // also show that odd entries are kept.
  for (const auto& m : chat->messages) out += " " + (m.contains("id") ? m["id"].dump() : m.dump());
  return out;
}

// read_chat_file gets the text alone, without a file name, so the extension can play no part in
// choosing the format.
TEST(GeminiChatFile, BothFormatsToldApartByContent) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // In the rewind case the header becomes the root, $set overwrites summary in place and appends
  // lastUpdated, and the carriage return, the padding and the blank line do no harm. m2 stays
  // although the rewind names m1. Without a valid header the root is {}, and a single object line
  // is enough to make a chat. The strings are compared exactly, so key order counts too.
  for (const auto& c : std::vector<Case>{
           {"one JSON object with messages, which leave the root", R"({"sessionId":"s","messages":[{"id":"a"},5]})",
            R"({"messages":[],"sessionId":"s"} "a" 5)"},
           {"a one-line JSONL file holding a messages array reads as JSON", "{\"messages\":[],\"x\":1}\n",
            R"({"messages":[],"x":1})"},
           {"header, set, two messages, rewind",
            "{\"sessionId\":\"s\",\"projectHash\":\"p\",\"summary\":\"old\"}\r\n"
            "{\"$set\":{\"summary\":\"new\",\"lastUpdated\":\"t2\"}}\n"
            "  {\"id\":\"m1\",\"type\":\"user\"}  \n\n"
            "{\"id\":\"m2\",\"type\":\"gemini\"}\n"
            "{\"$rewindTo\":\"m1\"}\n",
            R"({"projectHash":"p","sessionId":"s","summary":"new","lastUpdated":"t2"} "m1" "m2")"},
           {"a $set that is no object falls through to the message test", "{\"$set\":5,\"id\":\"m\"}\n",
            R"({} "m")"},
           {"a $rewindTo line is ignored even with an id", "{\"$rewindTo\":null,\"id\":\"m\"}\n", "{}"},
           {"a header needs both texts", "{\"sessionId\":\"s\",\"projectHash\":1,\"id\":\"m\"}\n",
            R"({} "m")"},
           {"broken and non-object lines are skipped", "nope\n[1]\n{\"id\":\"m\"}\n\"text\"\n", R"({} "m")"},
           {"the same id twice is one record", "{\"id\":\"m\"}\n{\"id\":\"m\"}\n", R"({} "m")"},
           {"only an array and a text: no chat", "[1,2]\n\"text\"\n", "none"},
           {"an empty object is a chat", "{}", "{}"},
           {"an object whose messages is no array, alone", "{\"messages\":5}", "{}"},
           {"nothing", "", "none"},
       })
    EXPECT_EQ(shape(read_chat_file(c.text)), c.want) << c.name;
}

// A JSONL chat writes a message again under its id as it grows; the last
// writing stands in the place of the first. A JSON chat is read as it is.
TEST(GeminiChatFile, AMessageWrittenAgainReplacesTheFirstInItsPlace) {
  // Prints id:v for each message. The v field is a marker used by these cases to show which
  // writing of an id survived.
  const auto ids_and_types = [](const std::optional<GeminiChat>& chat) {
    std::string out;
    if (!chat) return std::string("none");
    for (const auto& m : chat->messages) out += m.value("id", "?") + ":" + m.value("v", "?") + " ";
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // In the first case a:1 takes the first place, b:1 the second, and a:2 then overwrites the
  // first, giving "a:2 b:1". An id inside a $set value is not a writing of that message, so a
  // stays at 1.
  for (const auto& c : std::vector<Case>{
           {"again after others", R"({"id":"a","v":"1"})" "\n" R"({"id":"b","v":"1"})" "\n" R"({"id":"a","v":"2"})" "\n",
            "a:2 b:1 "},
           {"three writings", R"({"id":"a","v":"1"})" "\n" R"({"id":"a","v":"2"})" "\n" R"({"id":"a","v":"3"})" "\n",
            "a:3 "},
           {"a set record between", R"({"id":"a","v":"1"})" "\n" R"({"$set":{"id":"a"}})" "\n" R"({"id":"b","v":"1"})" "\n",
            "a:1 b:1 "},
           {"the empty id is an id", R"({"id":"","v":"1"})" "\n" R"({"id":"","v":"2"})" "\n", ":2 "},
           {"JSON keeps both", R"({"messages":[{"id":"a","v":"1"},{"id":"a","v":"2"}]})", "a:1 a:2 "},
       })
    EXPECT_EQ(ids_and_types(read_chat_file(c.text)), c.want) << c.name;
}

// As the assistant writes a turn that gains its tool calls: the turn once,
// with its calls, and counted once.
TEST_F(GeminiStore, ATurnWrittenAgainShowsOnce) {
  const std::string header = R"({"sessionId":"s1","projectHash":"h","startTime":"2025-01-01T00:00:00Z","kind":"main"})";
  const std::string user = R"({"id":"u1","timestamp":"2025-01-01T00:00:01Z","type":"user","content":[{"text":"list it"}]})";
  const std::string first =
      R"({"id":"g1","timestamp":"2025-01-01T00:00:02Z","type":"gemini","content":"","thoughts":[],"model":"quorel-summit-4-8","tokens":{"input":10,"output":2,"total":12}})";
  // Same id as the line before, now with toolCalls. If the two were not merged, the turn and its
  // tokens would appear twice.
  const std::string grown =
      R"({"id":"g1","timestamp":"2025-01-01T00:00:02Z","type":"gemini","content":"","thoughts":[],"model":"quorel-summit-4-8","tokens":{"input":10,"output":2,"total":12},"toolCalls":[{"id":"c1","name":"list_directory","args":{"path":"."},"result":[{"functionResponse":{"id":"c1","name":"list_directory","response":{"output":"a.txt"}}}],"status":"success"}]})";
  const std::string reply = R"({"id":"g2","timestamp":"2025-01-01T00:00:03Z","type":"gemini","content":"One file."})";
  // The $set line stands between the two writings of g1, so merging cannot depend on them being
  // neighbours.
  const fs::path file = chat_text("h", "session-1.jsonl",
                                  header + "\n" + user + "\n" + first + "\n" +
                                      R"({"$set":{"lastUpdated":"2025-01-01T00:00:02Z"}})" + "\n" + grown + "\n" + reply +
                                      "\n");
  auto messages = load_messages(home_.context(), file.string());
  ASSERT_TRUE(messages) << messages.error();
  std::vector<std::string> uuids;
  for (const auto& m : *messages) uuids.push_back(m.uuid);
  EXPECT_EQ(uuids, (std::vector<std::string>{"u1", "g1", "g2"}));
  ASSERT_TRUE((*messages)[1].content);
  // The turn has empty content and empty thoughts, and neither leaves an entry: the tool call
  // comes first.
  EXPECT_EQ((*messages)[1].content->at(0).at("type"), "tool_use");
  auto rows = sessions("gemini://" + (tmp() / "h").string());
  ASSERT_EQ(rows.size(), 1u);
  // Five lines follow the header: u1, g1, the $set, g1 again and g2. The $set is no message and g1
  // counts once, which leaves 3.
  EXPECT_EQ(rows[0].message_count, 3u);
  EXPECT_TRUE(rows[0].has_tool_use);
}

TEST_F(GeminiStore, ProjectRowsCountMainChats) {
  chat("h1", "session-a.json", main_chat("a", "2025-01-09T23:00:00Z", 2));
  // With its offset this is 20:00 UTC on the 9th, earlier than chat a's 23:00, yet its text sorts
  // later. It therefore shows which comparison picks last_modified.
  chat("h1", "session-b.json", main_chat("b", "2025-01-10T01:00:00+05:00", 3));
  // Has 7 messages and a date in 2099, so counting it by mistake would show in the session count,
  // the message count and last_modified alike.
  Json sub = main_chat("sub", "2099-01-01T00:00:00Z", 7);
  sub["kind"] = "subagent";
  chat("h1", "session-sub.json", sub);
  chat_text("h1", "session-broken.json", "not json");
  chat("h1", "notes.json", main_chat("n", "2099"));
  // The blanks and the newline around the path are trimmed before it becomes actual_path.
  home_.write(".gemini/tmp/h1/.project_root", "  /work/app \n");
  // Only a sub-agent and an unreadable chat: no row.
  chat("h2", "session-sub.json", sub);
  chat_text("h2", "session-bad.json", "\xff\xfe");
  // Blank .project_root: the folder itself.
  chat("h3", "session-a.jsonl", main_chat("c", ""));
  home_.write(".gemini/tmp/h3/.project_root", " \n\t");
  // A linked project, a linked chats folder and a project without chats.
  home_.link(".gemini/tmp/h4", home_.at(".gemini/tmp/h3"));
  home_.write_json("outside/chats/session-x.json", main_chat("x", "t"));
  home_.dir(".gemini/tmp/h5");
  home_.link(".gemini/tmp/h5/chats", home_.at("outside/chats"));
  home_.dir(".gemini/tmp/h6");
  home_.write(".gemini/tmp/file", "x");

  auto rows = scan();
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // Only h1 and h3 give rows. h2 has no readable main chat, h4 and the chats folder of h5 are
  // links, h6 has no chats, and the plain file is no project.
  ASSERT_EQ(rows.size(), 2u);
  const auto& h1 = rows[0];
  EXPECT_EQ(h1.name, "h1");
  EXPECT_EQ(h1.path, "gemini://" + (tmp() / "h1").string());
  EXPECT_EQ(h1.actual_path, "/work/app");
  EXPECT_EQ(h1.session_count, 2u);
  EXPECT_EQ(h1.message_count, 5u);
  EXPECT_EQ(h1.last_modified, "2025-01-10T01:00:00+05:00");  // by text, not by instant
  EXPECT_EQ(h1.provider, "gemini");
  EXPECT_EQ(h1.storage_type, "json");
  EXPECT_FALSE(h1.git_info);
  EXPECT_EQ(rows[1].name, "h3");
  EXPECT_EQ(rows[1].actual_path, (tmp() / "h3").string());
  // An empty lastUpdated stays empty; the file's own time is not put in its place.
  EXPECT_EQ(rows[1].last_modified, "");
}

TEST_F(GeminiStore, ScanOfAMissingOrLinkedTmpAndOfARelativeBase) {
  // A missing tmp is a success with no rows, since the helper would report an error as a failure.
  EXPECT_TRUE(scan().empty());
  chat("h1", "session-a.json", main_chat("a", "t"));
  // Moves the filled folder away and links back to it, so a project can still be reached and the
  // empty scan is due to the link alone.
  fs::rename(tmp(), home_.at("real-tmp"));
  home_.link(".gemini/tmp", home_.at("real-tmp"));
  EXPECT_TRUE(scan().empty());
  // The session list and the search follow the link.
  EXPECT_EQ(sessions("gemini://" + (tmp() / "h1").string()).size(), 1u);

  TempDir cwd;
  const auto old = fs::current_path();
  // Makes the relative name g point to a real folder from the working directory, so that being
  // relative is the only thing wrong with the base.
  fs::create_directories(cwd.path() / "g/tmp");
  fs::current_path(cwd.path());
  home_.set_env("GEMINI_HOME", "g");
  auto relative = scan_projects(home_.context());
  // The working directory belongs to the whole process. It is put back before the ASSERT, which
  // could leave the test early and strand later tests in the temporary folder.
  fs::current_path(old);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "Gemini base path must be a non-empty absolute path");
  EXPECT_EQ(scan_projects(fixture_context(std::nullopt)).error(), "Could not determine Gemini base path");
}

// Rows are ordered by file name, descending: c, b, a. Chat b has the latest lastUpdated and still
// comes second, so the times do not decide. The sub-agent chat d would be first by name but gets
// no row.
TEST_F(GeminiStore, SessionRowsNewestNameFirst) {
  Json a = main_chat("a", "2025-01-02T00:00:00Z", 2);
  a["summary"] = "Fix the build";
  a["messages"][0]["toolCalls"] = Json::array({{{"name", "shell"}}});
  chat("h1", "session-a.json", a);
  Json c = main_chat("c", "2025-01-03T00:00:00Z");
  // A summary that is not text is dropped, and a missing sessionId gives an empty
  // actual_session_id. Neither costs the chat its row.
  c["summary"] = 5;
  c.erase("sessionId");
  chat("h1", "session-c.jsonl", c);
  Json b = main_chat("b", "2025-01-04T00:00:00Z");
  b["messages"][0]["toolCalls"] = Json::array();
  chat("h1", "session-b.json", b);
  Json sub = main_chat("s", "t");
  sub["kind"] = "subagent";
  chat("h1", "session-d.json", sub);
  // Must follow the writing of the file, which would set the time anew. 1736000000 seconds is
  // 2025-01-04T14:13:20Z, and the 123'999'999 nanoseconds are cut to .123, not rounded up to .124.
  home_.set_mtime(".gemini/tmp/h1/chats/session-a.json", 1736000000, 123'999'999);

  const std::string folder = (tmp() / "h1").string();
  auto rows = sessions("gemini://" + folder);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.actual_session_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"", "b", "a"}));
  ASSERT_EQ(rows.size(), 3u);
  const auto& ra = rows[2];
  // session_id is the full path of the chat file, while the id stored inside the chat goes to
  // actual_session_id.
  EXPECT_EQ(ra.session_id, folder + "/chats/session-a.json");
  EXPECT_EQ(ra.file_path, ra.session_id);
  EXPECT_EQ(ra.project_name, "h1");
  EXPECT_EQ(ra.message_count, 2u);
  // The messages carry no timestamps here, so the first and last times come from the chat's
  // startTime and lastUpdated.
  EXPECT_EQ(ra.first_message_time, "2025-01-01T00:00:00Z");
  EXPECT_EQ(ra.last_message_time, "2025-01-02T00:00:00Z");
  EXPECT_EQ(ra.last_modified, "2025-01-04T14:13:20.123Z");
  EXPECT_TRUE(ra.has_tool_use);
  EXPECT_FALSE(rows[1].has_tool_use);  // an empty list is no tool call
  EXPECT_EQ(ra.summary, "Fix the build");
  EXPECT_EQ(rows[0].summary, std::nullopt);
  EXPECT_EQ(ra.provider, "gemini");
  EXPECT_EQ(ra.storage_type, "json");

  EXPECT_EQ(sessions(folder).size(), 3u);
  // Nothing is left once the prefix is taken off, and the empty path fails to resolve. The next
  // check uses an existing folder just above tmp, which fails as outside instead.
  EXPECT_EQ(load_sessions(home_.context(), "gemini://").error(), "Invalid path: No such file or directory (os error 2)");
  EXPECT_EQ(load_sessions(home_.context(), home_.at(".gemini").string()).error(),
            "Path is outside Gemini data directory");
  // A project folder without a chats folder is an empty list, not an error.
  home_.dir(".gemini/tmp/h2");
  EXPECT_TRUE(sessions((tmp() / "h2").string()).empty());
}

}  // namespace
}  // namespace lorevane::providers::gemini
