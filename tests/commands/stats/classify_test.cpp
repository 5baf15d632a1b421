/*
 * Checks how session paths, project paths and provider id texts are turned into provider ids, with
 * quorel as the answer for a path that no other provider claims. The path tests make a temporary
 * home, hand it over inside a reader context and compare the id that comes back; variables such as
 * CONTINUE_GLOBAL_DIR travel in that same context. Some providers are recognised by scheme or path
 * shape anywhere, others only below a folder of the home or of a variable. Tests that change the
 * current folder or capture stderr, both shared by the whole process, give them back before they
 * end.
 */
#include "commands/stats/classify.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "../../providers/reader_fixture.hpp"
#include "providers/codex/codex.hpp"
#include "providers/copilot/copilot.hpp"
#include "providers/kit/path_shapes.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::stats {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The fixed pairs pin the numbers, which partial records carry in place of the id: renumbering a
// row would credit existing records to another provider.
TEST(StatsProviderIds, NumbersAndIdsRoundTrip) {
  EXPECT_EQ(stats_number("quorel"), 0);
  EXPECT_EQ(stats_provider_id(0), "quorel");
  EXPECT_EQ(stats_provider_id(18), "cursor-agent");
  EXPECT_EQ(stats_provider_id(30), "zcode");
  EXPECT_EQ(stats_number("antigravity"), 24);
  // Every row has a number of its own, and the number leads back to it.
  std::set<std::uint8_t> numbers;
  for (const auto& row : providers::provider_rows()) {
    const auto number = stats_number(row.id);
    ASSERT_TRUE(number) << row.id;
    EXPECT_TRUE(numbers.insert(*number).second) << row.id;
    EXPECT_EQ(stats_provider_id(*number), row.id);
  }
  // Lookup is by exact bytes, so a capital letter finds nothing. The answer is an empty optional
  // and not 0, which is quorel's number.
  EXPECT_EQ(stats_number("Codex"), std::nullopt);
}

TEST(StatsProviderIds, BareUserRuleComesFromTheRow) {
  EXPECT_TRUE(bare_user_uncounted("antigravity"));
  EXPECT_FALSE(bare_user_uncounted("codex"));
  EXPECT_FALSE(bare_user_uncounted("no-such-provider"));
}

// A rollout name starts with rollout- including the hyphen and ends in .jsonl, with an optional
// .zst after it. Upper-case .JSONL passes too.
TEST(PathTests, RolloutNamesAndBases) {
  EXPECT_TRUE(providers::codex::is_rollout_name("rollout-2025.jsonl"));
  EXPECT_TRUE(providers::codex::is_rollout_name("rollout-a.JSONL"));
  EXPECT_TRUE(providers::codex::is_rollout_name("rollout-a.jsonl.zst"));
  // Taking .zst off leaves rollout-a, which has no .jsonl.
  EXPECT_FALSE(providers::codex::is_rollout_name("rollout-a.zst"));
  EXPECT_FALSE(providers::codex::is_rollout_name("rollout-a.json.zst"));
  EXPECT_FALSE(providers::codex::is_rollout_name("rollout.jsonl"));
  EXPECT_FALSE(providers::codex::is_rollout_name("rollout-a.json"));
  EXPECT_FALSE(providers::codex::is_rollout_name("xrollout-a.jsonl"));

  EXPECT_TRUE(providers::kit::path_starts_with_base("/a/b/c", fs::path("/a/b")));
  EXPECT_TRUE(providers::kit::path_starts_with_base("/a/b", fs::path("/a/b")));
  // The comparison goes by whole path components: /a/b is a text prefix of /a/bc, yet bc is a
  // different folder.
  EXPECT_FALSE(providers::kit::path_starts_with_base("/a/bc", fs::path("/a/b")));
  EXPECT_FALSE(providers::kit::path_starts_with_base("/a/b", std::nullopt));

  EXPECT_EQ(providers::kit::absolute_path("/x/y"), fs::path("/x/y"));
  EXPECT_EQ(providers::kit::absolute_path("x/y"), fs::current_path() / "x/y");
}

// Gives each test its own temporary home. GoogleTest builds a new fixture object per test, so a
// folder made in one test cannot make a provider's folder check hold in another.
class ClassifyTest : public ::testing::Test {
 protected:
  TempDir home_;
  std::string h(std::string_view rel) const { return (home_.path() / rel).string(); }
  providers::ReaderContext ctx() const { return providers::fixture_context(home_.path()); }
};

TEST_F(ClassifyTest, SessionPathsInTestOrder) {
  // These folders count only when they exist.
  for (const char* folder : {".kimi", ".vibe", ".qwen/projects", ".grok", ".openinterpreter", ".gemini/antigravity", ".codebuddy/projects"})
    fs::create_directories(home_.path() / folder);
  struct Case {
    std::string path;
    std::string_view want;
  };
  // None of these session files is written, so the answers rest on the paths and the folders made
  // above. Near misses sit beside the hits: .continue/config.json is outside sessions,
  // .gemini/history is outside tmp, and a chatSessions file ending in .json is not taken while
  // .JSONL is.
  const Case cases[] = {
      {"aider:///w/app", "aider"},
      {"/any/where/.aider.chat.history.md", "aider"},
      {"zcode://s/1", "zcode"},
      {"openinterpreter://x", "openinterpreter"},
      {h(".cursor/projects/p/s.jsonl"), "cursor-agent"},
      {h(".continue/sessions/s.json"), "continue"},
      {h(".continue/config.json"), "quorel"},
      {h(".pearai/sessions/s.json"), "pearai"},
      {h(".qwen/projects/p/chats/s.jsonl"), "qwen"},
      {h(".vibe/logs/s.json"), "vibe"},
      {h(".openinterpreter/conversations/c.json"), "openinterpreter"},
      {h(".grok/sessions/p/s/chat_history.jsonl"), "grok"},
      {h(".gemini/antigravity/conversations/c.pb"), "antigravity"},
      {"opencode://s", "opencode"},
      {"kilo://s", "kilo"},
      {"cursor://composer/1", "cursor"},
      {h(".kimi/sessions/a/b/wire.jsonl"), "kimi"},
      {h(".gemini/tmp/abc/chats/session-1.json"), "gemini"},
      {h(".gemini/history/x.json"), "quorel"},
      {h(".omp/agent/sessions/--w--/s.jsonl"), "ompi"},
      {h(".pi/agent/sessions/--w--/s.jsonl"), "pi"},
      {"forgecode-db://conv/1", "forgecode"},
      {"/elsewhere/.copilot/session-state/s/events.jsonl", "copilot"},
      {"/c/workspaceStorage/ab/chatSessions/s.JSONL", "copilot"},
      {"/c/workspaceStorage/ab/chatSessions/s.json", "quorel"},
      {h(".codebuddy/projects/p/s.jsonl"), "codebuddy"},
      {"/r/2025/01/rollout-2025-01-01.JSONL", "codex"},
      {"/r/2025/01/rollout-2025-01-01.jsonl.zst", "codex"},
      {"/r/rollout.jsonl", "quorel"},
      // A project scheme is not a session path.
      {"codex:///w/app", "quorel"},
      {h(".quorel/projects/-w-app/s-1.jsonl"), "quorel"},
      // A rollout name inside a claimed folder stays with that folder.
      {h(".pi/agent/sessions/--w--/rollout-1.jsonl"), "pi"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_session_provider(c.path, ctx()), c.want) << c.path;
}

TEST_F(ClassifyTest, ContinueSessionsFollowTheTrimmedVariable) {
  // Trimming leaves /data/continue. The variable takes the place of .continue in the home, while
  // .pearai keeps its own folder.
  auto context = providers::fixture_context(home_.path(), {{"CONTINUE_GLOBAL_DIR", "  /data/continue \n"}});
  EXPECT_EQ(classify_session_provider("/data/continue/sessions/s.json", context), "continue");
  EXPECT_EQ(classify_session_provider(h(".continue/sessions/s.json"), context), "quorel");
  EXPECT_EQ(classify_session_provider(h(".pearai/sessions/s.json"), context), "pearai");
}

TEST_F(ClassifyTest, OpenInterpreterSessionsFollowTheTrimmedVariable) {
  TempDir store;
  auto context = providers::fixture_context(home_.path(), {{"INTERPRETER_HOME", "  " + store.path().string() + " \t"}});
  // With this folder present, the quorel answer below comes from the variable and not from a
  // missing folder.
  fs::create_directories(home_.path() / ".openinterpreter");
  // The file has a rollout name, which outside a claimed folder means codex; the store's folder
  // wins.
  EXPECT_EQ(classify_session_provider((store.path() / "sessions/rollout-1.jsonl").string(), context), "openinterpreter");
  // A set variable is final: the home folder's store is not the provider's then.
  EXPECT_EQ(classify_session_provider(h(".openinterpreter/sessions/s.json"), context), "quorel");
}

TEST_F(ClassifyTest, GeminiTestMakesRelativePathsAbsolute) {
  TempDir cwd;
  auto old = fs::current_path();
  fs::create_directories(cwd.path() / "g");  // the variable counts only when it names a folder
  fs::current_path(cwd.path());
  auto context = providers::fixture_context(home_.path(), {{"GEMINI_HOME", "g"}});
  // The variable g and this path are both relative and both resolve below the current folder, here
  // cwd. Comparing the raw texts would fail for the absolute path in the next check.
  EXPECT_EQ(classify_session_provider("g/tmp/h/chats/s.json", context), "gemini");
  EXPECT_EQ(classify_session_provider((cwd.path() / "g/tmp/h/s.json").string(), context), "gemini");
  EXPECT_EQ(classify_session_provider("other/tmp/s.json", context), "quorel");
  // EXPECT goes on after a failure, so this line is reached. It has to run before cwd is
  // destroyed, or later tests would start in a folder that is gone.
  fs::current_path(old);
}

TEST_F(ClassifyTest, CopilotCliEventsThroughALinkedFolder) {
  TempDir elsewhere;
  fs::create_directories(elsewhere.path() / "state/s1");
  // Writing a file makes .copilot, which has to exist before a link can be created in it.
  home_.write(".copilot/x", "");
  fs::create_directory_symlink(elsewhere.path() / "state", home_.path() / ".copilot/session-state");
  const std::string linked = h(".copilot/session-state/s1/events.jsonl");
  elsewhere.write("state/s1/events.jsonl", "");
  EXPECT_TRUE(providers::copilot::is_cli_events_path(linked, ctx()));
  // The target path contains no .copilot, so it matches only once the linked session-state folder
  // is resolved to elsewhere/state.
  EXPECT_TRUE(providers::copilot::is_cli_events_path(elsewhere.path() / "state/s1/events.jsonl", ctx()));
  EXPECT_FALSE(providers::copilot::is_cli_events_path(elsewhere.path() / "state/s1/other.jsonl", ctx()));
  EXPECT_FALSE(providers::copilot::is_cli_events_path(h(".copilot/session-state/s1/missing/events.jsonl"), ctx()));
  EXPECT_EQ(classify_session_provider((elsewhere.path() / "state/s1/events.jsonl").string(), ctx()), "copilot");
}

TEST_F(ClassifyTest, ProjectPaths) {
  fs::create_directories(home_.path() / ".codebuddy/projects");
  fs::create_directories(home_.path() / ".gemini/antigravity");
  struct Case {
    std::string path;
    std::string_view want;
  };
  const Case cases[] = {
      {"codex:///w/app", "codex"},
      {"kimi-code:///w", "kimi"},
      {"kimi:///w", "kimi"},
      {"gemini://abc", "gemini"},
      {"forgecode:///w", "forgecode"},
      {h(".omp/agent/sessions/--w--"), "ompi"},
      {h(".pi/agent/sessions/--w--"), "pi"},
      {h(".codebuddy/projects/p"), "codebuddy"},
      {h(".cursor/projects/p"), "cursor-agent"},
      {h(".gemini/antigravity/brain"), "antigravity"},
      {h(".grok/sessions/p"), "quorel"},
      {"copilot-desktop://x", "copilot"},
      {"vscode://ws/1", "copilot"},
      {"forgecode-db://conv", "quorel"},
      {"", "quorel"},
      {h(".quorel/projects/-w-app"), "quorel"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_project_provider(c.path, ctx()), c.want) << c.path;
  // Without a home no folder test holds.
  auto homeless = providers::fixture_context(std::nullopt);
  EXPECT_EQ(classify_project_provider(h(".pi/agent/sessions/--w--"), homeless), "quorel");
}

TEST(ParseActiveProviders, KnownIdsKeptUnknownWarnedInOrder) {
  // No list at all means every provider, whereas the empty list further down means none and gives
  // no warning.
  EXPECT_EQ(parse_active_providers(std::nullopt).size(), providers::provider_rows().size());

  testing::internal::CaptureStderr();
  // The argument is a temporary that ends with this statement, while the set is read afterwards,
  // so its string_views must not point into that list.
  auto set = parse_active_providers(std::vector<std::string>{"quorel", "Codex", "bogus", "quorel"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(set, (std::set<std::string_view>{"quorel"}));
  EXPECT_THAT(err, HasSubstr("Ignoring unknown providers in active_providers: Codex, bogus"));
  EXPECT_THAT(err, HasSubstr("lorevane_lib::commands::stats"));

  testing::internal::CaptureStderr();
  EXPECT_TRUE(parse_active_providers(std::vector<std::string>{}).empty());
  EXPECT_EQ(parse_active_providers(std::vector<std::string>{"cursor-agent", "zcode"}),
            (std::set<std::string_view>{"cursor-agent", "zcode"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MatchProviderIds, ExactBytesOnlyUnknownKeptInOrder) {
  std::set<std::string_view> known{"zed"};
  std::vector<std::string> unknown{"earlier"};
  std::vector<std::string> ids{"codex", "Codex", " quorel", "cursor-agent", "quorel ", "codex", "cursor_agent"};
  // Both containers are added to, not replaced, so zed and earlier stay. codex is given twice and
  // the set holds it once, while unknown texts keep their blanks, spelling and order.
  match_provider_ids(std::move(ids), known, unknown);
  EXPECT_EQ(known, (std::set<std::string_view>{"zed", "codex", "cursor-agent"}));
  EXPECT_EQ(unknown, (std::vector<std::string>{"earlier", "Codex", " quorel", "quorel ", "cursor_agent"}));
}

TEST(CollectSessionFiles, RegularJsonlFilesSortedLinksLogged) {
  TempDir dir;
  const fs::path project = dir.path() / "-w-app";
  dir.write("-w-app/b.jsonl", "{}\n");
  dir.write("-w-app/a.jsonl", "{}\n");
  dir.write("-w-app/s/subagents/agent-1.jsonl", "{}\n");
  // The extension is matched by case here, unlike in rollout names, so this file is left out.
  dir.write("-w-app/notes.JSONL", "{}\n");
  dir.write("-w-app/c.json", "{}\n");
  // A folder with a session file's name is passed over without a log line, while a link is logged.
  fs::create_directories(project / "folder.jsonl");
  dir.write("outside.jsonl", "{}\n");
  fs::create_symlink(dir.path() / "outside.jsonl", project / "link.jsonl");

  testing::internal::CaptureStderr();
  auto files = collect_session_files(project);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(files, (std::vector<fs::path>{project / "a.jsonl", project / "b.jsonl",
                                          project / "s/subagents/agent-1.jsonl"}));
  EXPECT_THAT(err, HasSubstr("stats: not following symlink " + (project / "link.jsonl").string() + " under " +
                             project.string()));
  EXPECT_THAT(err, Not(HasSubstr("folder.jsonl")));
  EXPECT_TRUE(collect_session_files(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace lorevane::commands::stats
