/*
 * Covers finding the sub-agents of a session, first through the file functions and then through
 * the get_session_subagents command. For transcript files the session path leads to neighbouring
 * folders, whose files are read for counts, times and a summary and paired with a meta file for
 * the tool use id. For stores with child sessions, a path with the store's scheme is answered from
 * the store's own data. The tests build folder trees in a temporary directory or read fixture
 * homes, and point HOME at them when the command itself runs.
 */
#include "commands/session/subagents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib.hpp"
#include "providers/reader_fixture.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::session {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Builds one transcript line, ending in a newline so that calls can be joined into a file.
// content_json goes in as it stands, so a plain text must bring its own JSON quotes, as in
// "\"hi\"".
std::string user_line(std::string_view ts, std::string_view content_json) {
  return "{\"type\":\"user\",\"timestamp\":\"" + std::string(ts) + "\",\"message\":{\"role\":\"user\",\"content\":" +
         std::string(content_json) + "}}\n";
}

// Keeps the session s1.jsonl and its folders under "p" in a temporary directory. t_ must stay
// declared before dir_, whose initializer uses it. Just the temporary root is made canonical,
// because "p" does not exist until the first write and fs::canonical fails on a missing path.
class SubagentTest : public ::testing::Test {
 protected:
  fs::path session() const { return dir_ / "s1.jsonl"; }
  fs::path write(const std::string& rel, std::string_view text) { return t_.write(fs::path("p") / rel, text); }
  // Gives the agent ids in the order of the listing, so a test can check order and selection at
  // once.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& r : list_file_subagents(session())) out.push_back(r.agent_id);
    return out;
  }
  TempDir t_;
  fs::path dir_ = fs::canonical(t_.path()) / "p";
};

// Spreads transcripts over the three places that are searched: s1/subagents, subagents/s1 and a
// run folder below s1/subagents/workflows. A meta file sits beside its transcript and shares its
// stem, as agent-a1b2.meta.json does with agent-a1b2.jsonl.
TEST_F(SubagentTest, RowsFromTranscriptsAndMetaFiles) {
  write("s1.jsonl", "{}\n");
  // The summary is the first text of a user message: the image block is passed over and the later
  // user text does not replace it. Of the five lines, the empty one and the one of spaces are
  // skipped, which leaves the count of 3.
  write("s1/subagents/agent-a1b2.jsonl",
        user_line("2024-01-01T00:00:01Z", R"([{"type":"image"},{"type":"text","text":"Fix the login form"}])") +
            "\n   \n{broken\n" + user_line("2024-01-01T00:00:09Z", "\"a later user text\""));
  write("s1/subagents/agent-a1b2.meta.json", R"({"toolUseId":"toolu_1","other":1})");
  // A name without the "agent-" prefix is listed in this folder, with the whole stem as its id.
  // The same kind of name in a run folder is not, as other.jsonl shows.
  write("s1/subagents/notes.jsonl", "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"\"}}\n");
  write("subagents/s1/agent-old.jsonl", user_line("2023-12-31T23:59:59Z", "[]"));
  write("subagents/s1/agent-old.meta.json", R"({"toolUseId":""})");
  // The text of 150 characters is longer than a summary may be and comes back cut to 100. The name
  // of the run folder becomes the row's workflow_run_id.
  write("s1/subagents/workflows/run-7/agent-w.jsonl", user_line("2024-02-01T00:00:00Z", std::string(
                                                                                          "\"") + std::string(150, 'x') + "\""));
  write("s1/subagents/workflows/run-7/other.jsonl", "{}\n");  // not an agent- file: not listed

  auto rows = list_file_subagents(session());
  ASSERT_EQ(rows.size(), 4u);
  // No time first, then by first time.
  EXPECT_EQ(rows[0].agent_id, "notes");
  EXPECT_EQ(rows[0].summary, "");  // an empty string content is a summary
  EXPECT_EQ(rows[0].first_message_time, std::nullopt);
  EXPECT_EQ(rows[1].agent_id, "old");
  EXPECT_EQ(rows[1].summary, std::nullopt);  // an array without text
  // An empty toolUseId in the meta file counts as none.
  EXPECT_EQ(rows[1].tool_use_id, std::nullopt);
  EXPECT_EQ(rows[1].first_message_time, rows[1].last_message_time);

  const SubagentInfo& a = rows[2];
  EXPECT_EQ(a.agent_id, "a1b2");
  EXPECT_EQ(a.file_path, (dir_ / "s1/subagents/agent-a1b2.jsonl").string());
  EXPECT_EQ(a.message_count, 3u);  // blank lines do not count, broken ones do
  EXPECT_EQ(a.file_size, fs::file_size(a.file_path));
  EXPECT_EQ(a.first_message_time, "2024-01-01T00:00:01Z");
  EXPECT_EQ(a.last_message_time, "2024-01-01T00:00:09Z");
  EXPECT_EQ(a.summary, "Fix the login form");
  EXPECT_EQ(a.tool_use_id, "toolu_1");
  EXPECT_EQ(a.workflow_run_id, std::nullopt);

  EXPECT_EQ(rows[3].agent_id, "w");
  EXPECT_EQ(rows[3].workflow_run_id, "run-7");
  EXPECT_EQ(rows[3].summary, std::string(100, 'x'));

  // Fixes the key order and the rule that an absent value is written as null, not left out.
  EXPECT_EQ(to_json(a).dump(),
            "{\"agent_id\":\"a1b2\",\"file_path\":\"" + a.file_path +
                "\",\"message_count\":3,\"file_size\":" + std::to_string(a.file_size) +
                ",\"first_message_time\":\"2024-01-01T00:00:01Z\",\"last_message_time\":\"2024-01-01T00:00:09Z\","
                "\"summary\":\"Fix the login form\",\"tool_use_id\":\"toolu_1\",\"workflow_run_id\":null}");
}

// Shows that the summary limit counts characters, not bytes. Each Hangul syllable takes three
// bytes in UTF-8, so 100 of the 150 make 300 bytes, and a cut by bytes could split one in the
// middle.
TEST_F(SubagentTest, SummaryCountsCharactersAndSkipsBadLines) {
  std::string hangul;
  for (int i = 0; i < 150; ++i) hangul += "\xED\x95\x9C";  // U+D55C
  // The first line holds a byte that UTF-8 does not allow. Unlike a line of broken JSON, which is
  // counted, this one is left out, and reading goes on to the next.
  auto file = write("t.jsonl", "{\"bad\":\"\xff\"}\n" + user_line("1", "\"" + hangul + "\""));
  auto stats = read_subagent_file_stats(file);
  EXPECT_EQ(stats.message_count, 1u);  // the line of invalid UTF-8 is not counted
  ASSERT_TRUE(stats.summary);
  EXPECT_EQ(stats.summary->size(), 300u);

  // A folder cannot be opened: nothing but zero.
  fs::create_directories(dir_ / "dir.jsonl");
  EXPECT_EQ(read_subagent_file_stats(dir_ / "dir.jsonl"), SubagentFileStats{});
}

// Whatever is wrong with a meta file, the answer is the same empty value, so a caller cannot tell
// a missing file from a bad one. A repeated key yields neither of its values, and a link is
// refused although its target would read well.
TEST_F(SubagentTest, MetaFileCases) {
  write("real.meta.json", R"({"toolUseId":"toolu_9"})");
  fs::create_symlink(dir_ / "real.meta.json", dir_ / "link.meta.json");
  write("empty.meta.json", R"({"toolUseId":""})");
  write("null.meta.json", R"({"toolUseId":null})");
  write("twice.meta.json", R"({"toolUseId":"a","toolUseId":"b"})");
  write("number.meta.json", R"({"toolUseId":5})");
  fs::create_directories(dir_ / "folder.meta.json");
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"real", "toolu_9"},       {"link", std::nullopt},  {"empty", std::nullopt}, {"null", std::nullopt},
      {"twice", std::nullopt},   {"number", std::nullopt}, {"folder", std::nullopt}, {"missing", std::nullopt},
  };
  for (const auto& [name, want] : cases)
    EXPECT_EQ(read_subagent_tool_use_id(dir_ / (name + ".meta.json")), want) << name;
}

// Places a link at each level: a transcript, the subagents/s1 folder and a run folder. All of them
// lead to agent-x.jsonl, so a link that was followed would add a row next to "real".
TEST_F(SubagentTest, LinkedTranscriptsAndFoldersAreLeftOut) {
  write("s1.jsonl", "{}\n");
  write("s1/subagents/agent-real.jsonl", "{}\n");
  auto outside = t_.write("outside/agent-x.jsonl", "{}\n");
  fs::create_symlink(outside, dir_ / "s1/subagents/agent-link.jsonl");
  fs::create_directories(dir_ / "subagents");
  fs::create_directory_symlink(outside.parent_path(), dir_ / "subagents/s1");
  fs::create_directories(dir_ / "s1/subagents/workflows");
  fs::create_directory_symlink(outside.parent_path(), dir_ / "s1/subagents/workflows/run-1");
  EXPECT_THAT(ids(), ElementsAre("real"));
  // A session with no folders beside it gives an empty list.
  EXPECT_TRUE(list_file_subagents(dir_ / "none.jsonl").empty());
}

TEST(SubagentCommand, UsesTheRootsOfTheKnownFolders) {
  TempDir t;
  fs::path home = fs::canonical(t.path());
  ScopedEnv home_env{"HOME", home.string()};
  // Cleared so that a value from the surrounding environment cannot affect the run; the home
  // folder above then decides.
  ScopedEnv config{"QUOREL_CONFIG_DIR", std::nullopt};
  t.write(".quorel/projects/p/s.jsonl", "{}\n");
  t.write(".quorel/projects/p/s/subagents/agent-1.jsonl", user_line("2024-01-01T00:00:00Z", "\"hi\""));
  t.write("extra/projects/p/s.jsonl", "{}\n");
  // This session really has a sub-agent. The empty answer for it further down therefore comes from
  // its place outside the roots, not from a lack of files.
  t.write("extra/projects/p/s/subagents/agent-2.jsonl", "{}\n");
  App app;
  auto call = [&](const fs::path& p) {
    return invoke_and_wait(app, "get_session_subagents", Json{{"sessionPath", p.string()}}).value();
  };
  auto rows = call(home / ".quorel/projects/p/s.jsonl");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["summary"], "hi");
  // Another provider's session: a file outside the roots, or a virtual path, has no sub-agents.
  for (const std::string other : {(home / "extra/projects/p/s.jsonl").string(), std::string("openhands://s-1")}) {
    auto none = call(other);
    ASSERT_TRUE(none.ok()) << other << ": " << none.error();
    EXPECT_EQ(none->size(), 0u) << other;
  }
  // The link points to a valid session inside the roots and is still refused. Like the relative
  // path and the one with "..", it gives an error, whereas a missing file gives an empty list.
  fs::create_symlink(home / ".quorel/projects/p/s.jsonl", home / ".quorel/projects/p/link.jsonl");
  const std::pair<std::string, std::string> refused[] = {
      {"relative/s.jsonl", "session_path must be an absolute path"},
      {(home / ".quorel/projects/p/../p/s.jsonl").string(), "session_path must not contain '..'"},
      {(home / ".quorel/projects/p/link.jsonl").string(), "Session file cannot be a symlink"},
  };
  for (const auto& [path, error] : refused) EXPECT_EQ(call(path).error(), error) << path;
  EXPECT_EQ(call(home / ".quorel/projects/p/none.jsonl")->size(), 0u);
  // A registered extra folder joins the roots.
  t.write(".lorevane/user-data.json",
          R"({"version":1,"sessions":{},"projects":{},"settings":{"customQuorelPaths":[{"path":")" +
              (home / "extra").string() + R"(","label":"x"}]}})");
  // The settings file is written after the first App was built, so a second one is made and the
  // test does not depend on the first noticing the change. The registered path is "extra" itself,
  // while the session lies in "projects" below it.
  App fresh;
  auto extra = invoke_and_wait(fresh, "get_session_subagents",
                               Json{{"sessionPath", (home / "extra/projects/p/s.jsonl").string()}})
                   .value();
  ASSERT_TRUE(extra.ok()) << extra.error();
  EXPECT_EQ(extra->size(), 1u);
}

// Stores that keep sub-agents as child sessions answer for their own
// session paths, in the store's order; every other shape of such a path has
// none, and a path of no such scheme is left to the transcripts.
TEST(ChildSessionSubagents, RowsOfTheStoreThatKeepsThem) {
  const fs::path fixtures = LOREVANE_FIXTURES_DIR;
  const auto ctx = providers::fixture_context(fixtures / "opencode" / "home");
  // The result has two layers: a list, perhaps empty, when the path has a scheme of such a store,
  // and no value when it has not.
  auto rows = list_child_session_subagents("opencode://proj_1/ses_1", ctx);
  ASSERT_TRUE(rows);
  // The child with the later times comes first, the reverse of the transcript listing. ses_child_b
  // has no messages, so its summary is absent.
  EXPECT_THAT(*rows, ElementsAre(SubagentInfo{"ses_child_b", "opencode://proj_1/ses_child_b", 0, 0,
                                              "2024-05-01T10:20:30.423+00:00", "2024-05-01T10:20:30.523+00:00",
                                              std::nullopt, std::nullopt, std::nullopt},
                                 SubagentInfo{"ses_child_a", "opencode://proj_1/ses_child_a", 2, 0,
                                              "2024-05-01T10:20:30.223+00:00", "2024-05-01T10:20:30.323+00:00",
                                              "Check the burrow tests", std::nullopt, std::nullopt}));
  // These have a store's scheme but lead to no children: missing, extra or unsuitable path parts,
  // a session under another project, or a child that has none of its own. Each must give an empty
  // list, not a missing one.
  for (const char* none : {"opencode://proj_1", "opencode://proj_1/", "opencode://proj_1/..", "opencode:///ses_1",
                           "opencode://../ses_1", "opencode://proj_1/ses_1/x", "opencode://proj_1/ses_1/",
                           "opencode://proj_1/a\\b", "opencode://C:/ses_1", "opencode://proj_2/ses_1",
                           "opencode://proj_1/ses_child_a", "kilo:///s", "kilo://proj_1/ses_1"}) {
    auto got = list_child_session_subagents(none, ctx);
    ASSERT_TRUE(got) << none;
    EXPECT_TRUE(got->empty()) << none;
  }
  for (const char* other : {"Opencode://proj_1/ses_1", "opencode:/proj_1/ses_1", "zcode:///w#s", "/w/s.jsonl"})
    EXPECT_FALSE(list_child_session_subagents(other, ctx)) << other;

  auto kilo = list_child_session_subagents("kilo://proj_k/ses_k1", providers::fixture_context(fixtures / "kilo" / "home"));
  ASSERT_TRUE(kilo);
  ASSERT_EQ(kilo->size(), 2u);
  EXPECT_EQ((*kilo)[0].file_path, "kilo://proj_k/ses_k3");
  EXPECT_EQ((*kilo)[1].summary, "Check the kite string");
}

// Runs the same lookup through the command. HOME leads to the fixture, and the other two variables
// are cleared so that they cannot direct the search elsewhere.
TEST(ChildSessionSubagents, TheCommandAnswersThemWithNulls) {
  ScopedEnv home{"HOME", (fs::path(LOREVANE_FIXTURES_DIR) / "opencode" / "home").string()};
  ScopedEnv own{"OPENCODE_HOME", std::nullopt};
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  App app;
  auto rows = invoke_and_wait(app, "get_session_subagents", Json{{"sessionPath", "opencode://proj_1/ses_1"}}).value();
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].dump(),
            R"({"agent_id":"ses_child_b","file_path":"opencode://proj_1/ses_child_b","message_count":0,"file_size":0,)"
            R"("first_message_time":"2024-05-01T10:20:30.423+00:00","last_message_time":"2024-05-01T10:20:30.523+00:00",)"
            R"("summary":null,"tool_use_id":null,"workflow_run_id":null})");
}

}  // namespace
}  // namespace lorevane::commands::session
