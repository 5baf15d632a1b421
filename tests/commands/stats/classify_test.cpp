#include "commands/stats/classify.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "../../providers/reader_fixture.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::stats {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using P = StatsProvider;

TEST(StatsProviderIds, NumbersAndIdsRoundTrip) {
  EXPECT_EQ(stats_provider_id(P::quorel), "quorel");
  EXPECT_EQ(stats_provider_id(P::cursor_agent), "cursor-agent");
  EXPECT_EQ(stats_provider_id(P::zcode), "zcode");
  EXPECT_EQ(static_cast<int>(P::antigravity), 24);
  for (std::size_t i = 0; i < kStatsProviderCount; ++i)
    EXPECT_EQ(stats_provider_from_id(kStatsProviderIds[i]), static_cast<P>(i));
  EXPECT_EQ(stats_provider_from_id("Codex"), std::nullopt);
}

TEST(PathTests, RolloutNamesAndBases) {
  EXPECT_TRUE(is_codex_rollout_name("rollout-2025.jsonl"));
  EXPECT_TRUE(is_codex_rollout_name("rollout-a.JSONL"));
  EXPECT_FALSE(is_codex_rollout_name("rollout.jsonl"));
  EXPECT_FALSE(is_codex_rollout_name("rollout-a.json"));
  EXPECT_FALSE(is_codex_rollout_name("xrollout-a.jsonl"));

  EXPECT_TRUE(path_starts_with_base("/a/b/c", fs::path("/a/b")));
  EXPECT_TRUE(path_starts_with_base("/a/b", fs::path("/a/b")));
  EXPECT_FALSE(path_starts_with_base("/a/bc", fs::path("/a/b")));
  EXPECT_FALSE(path_starts_with_base("/a/b", std::nullopt));

  EXPECT_EQ(absolute_path("/x/y"), fs::path("/x/y"));
  EXPECT_EQ(absolute_path("x/y"), fs::current_path() / "x/y");
}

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
    P want;
  };
  const Case cases[] = {
      {"aider:///w/app", P::aider},
      {"/any/where/.aider.chat.history.md", P::aider},
      {"zcode://s/1", P::zcode},
      {"openinterpreter://x", P::openinterpreter},
      {h(".cursor/projects/p/s.jsonl"), P::cursor_agent},
      {h(".continue/sessions/s.json"), P::continue_},
      {h(".continue/config.json"), P::quorel},
      {h(".pearai/sessions/s.json"), P::pearai},
      {h(".qwen/projects/p/chats/s.jsonl"), P::qwen},
      {h(".vibe/logs/s.json"), P::vibe},
      {h(".openinterpreter/conversations/c.json"), P::openinterpreter},
      {h(".grok/sessions/p/s/chat_history.jsonl"), P::grok},
      {h(".gemini/antigravity/conversations/c.pb"), P::antigravity},
      {"opencode://s", P::opencode},
      {"kilo://s", P::kilo},
      {"cursor://composer/1", P::cursor},
      {h(".kimi/sessions/a/b/wire.jsonl"), P::kimi},
      {h(".gemini/tmp/abc/chats/session-1.json"), P::gemini},
      {h(".gemini/history/x.json"), P::quorel},
      {h(".omp/agent/sessions/--w--/s.jsonl"), P::ompi},
      {h(".pi/agent/sessions/--w--/s.jsonl"), P::pi},
      {"forgecode-db://conv/1", P::forgecode},
      {"/elsewhere/.copilot/session-state/s/events.jsonl", P::copilot},
      {"/c/workspaceStorage/ab/chatSessions/s.JSONL", P::copilot},
      {"/c/workspaceStorage/ab/chatSessions/s.json", P::quorel},
      {h(".codebuddy/projects/p/s.jsonl"), P::codebuddy},
      {"/r/2025/01/rollout-2025-01-01.JSONL", P::codex},
      {"/r/rollout.jsonl", P::quorel},
      // A project scheme is not a session path.
      {"codex:///w/app", P::quorel},
      {h(".quorel/projects/-w-app/s-1.jsonl"), P::quorel},
      // A rollout name inside a claimed folder stays with that folder.
      {h(".pi/agent/sessions/--w--/rollout-1.jsonl"), P::pi},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_session_provider(c.path, ctx()), c.want) << c.path;
}

TEST_F(ClassifyTest, ContinueSessionsFollowTheTrimmedVariable) {
  auto context = providers::fixture_context(home_.path(), {{"CONTINUE_GLOBAL_DIR", "  /data/continue \n"}});
  EXPECT_EQ(classify_session_provider("/data/continue/sessions/s.json", context), P::continue_);
  EXPECT_EQ(classify_session_provider(h(".continue/sessions/s.json"), context), P::quorel);
  EXPECT_EQ(classify_session_provider(h(".pearai/sessions/s.json"), context), P::pearai);
}

TEST_F(ClassifyTest, GeminiTestMakesRelativePathsAbsolute) {
  TempDir cwd;
  auto old = fs::current_path();
  fs::current_path(cwd.path());
  auto context = providers::fixture_context(home_.path(), {{"GEMINI_HOME", "g"}});
  EXPECT_EQ(classify_session_provider("g/tmp/h/chats/s.json", context), P::gemini);
  EXPECT_EQ(classify_session_provider((cwd.path() / "g/tmp/h/s.json").string(), context), P::gemini);
  EXPECT_EQ(classify_session_provider("other/tmp/s.json", context), P::quorel);
  fs::current_path(old);
}

TEST_F(ClassifyTest, CopilotCliEventsThroughALinkedFolder) {
  TempDir elsewhere;
  fs::create_directories(elsewhere.path() / "state/s1");
  home_.write(".copilot/x", "");
  fs::create_directory_symlink(elsewhere.path() / "state", home_.path() / ".copilot/session-state");
  const std::string linked = h(".copilot/session-state/s1/events.jsonl");
  elsewhere.write("state/s1/events.jsonl", "");
  EXPECT_TRUE(is_copilot_cli_events_path(linked, ctx()));
  EXPECT_TRUE(is_copilot_cli_events_path(elsewhere.path() / "state/s1/events.jsonl", ctx()));
  EXPECT_FALSE(is_copilot_cli_events_path(elsewhere.path() / "state/s1/other.jsonl", ctx()));
  EXPECT_FALSE(is_copilot_cli_events_path(h(".copilot/session-state/s1/missing/events.jsonl"), ctx()));
  EXPECT_EQ(classify_session_provider((elsewhere.path() / "state/s1/events.jsonl").string(), ctx()), P::copilot);
}

TEST_F(ClassifyTest, ProjectPaths) {
  fs::create_directories(home_.path() / ".codebuddy/projects");
  fs::create_directories(home_.path() / ".gemini/antigravity");
  struct Case {
    std::string path;
    P want;
  };
  const Case cases[] = {
      {"codex:///w/app", P::codex},
      {"kimi-code:///w", P::kimi},
      {"kimi:///w", P::kimi},
      {"gemini://abc", P::gemini},
      {"forgecode:///w", P::forgecode},
      {h(".omp/agent/sessions/--w--"), P::ompi},
      {h(".pi/agent/sessions/--w--"), P::pi},
      {h(".codebuddy/projects/p"), P::codebuddy},
      {h(".cursor/projects/p"), P::cursor_agent},
      {h(".gemini/antigravity/brain"), P::antigravity},
      {h(".grok/sessions/p"), P::quorel},
      {"copilot-desktop://x", P::copilot},
      {"vscode://ws/1", P::copilot},
      {"forgecode-db://conv", P::quorel},
      {"", P::quorel},
      {h(".quorel/projects/-w-app"), P::quorel},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_project_provider(c.path, ctx()), c.want) << c.path;
  // Without a home no folder test holds.
  auto homeless = providers::fixture_context(std::nullopt);
  EXPECT_EQ(classify_project_provider(h(".pi/agent/sessions/--w--"), homeless), P::quorel);
}

TEST(ParseActiveProviders, KnownIdsKeptUnknownWarnedInOrder) {
  EXPECT_EQ(parse_active_providers(std::nullopt).size(), kStatsProviderCount);

  testing::internal::CaptureStderr();
  auto set = parse_active_providers(std::vector<std::string>{"quorel", "Codex", "bogus", "quorel"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(set, (std::set<P>{P::quorel}));
  EXPECT_THAT(err, HasSubstr("Ignoring unknown providers in active_providers: Codex, bogus"));
  EXPECT_THAT(err, HasSubstr("lorevane_lib::commands::stats"));

  testing::internal::CaptureStderr();
  EXPECT_TRUE(parse_active_providers(std::vector<std::string>{}).empty());
  EXPECT_EQ(parse_active_providers(std::vector<std::string>{"cursor-agent", "zcode"}),
            (std::set<P>{P::cursor_agent, P::zcode}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MatchProviderIds, ExactBytesOnlyUnknownKeptInOrder) {
  std::set<P> known{P::zed};
  std::vector<std::string> unknown{"earlier"};
  std::vector<std::string> ids{"codex", "Codex", " quorel", "cursor-agent", "quorel ", "codex", "cursor_agent"};
  match_provider_ids(std::move(ids), known, unknown);
  EXPECT_EQ(known, (std::set<P>{P::zed, P::codex, P::cursor_agent}));
  EXPECT_EQ(unknown, (std::vector<std::string>{"earlier", "Codex", " quorel", "quorel ", "cursor_agent"}));
}

TEST(CollectSessionFiles, RegularJsonlFilesSortedLinksLogged) {
  TempDir dir;
  const fs::path project = dir.path() / "-w-app";
  dir.write("-w-app/b.jsonl", "{}\n");
  dir.write("-w-app/a.jsonl", "{}\n");
  dir.write("-w-app/s/subagents/agent-1.jsonl", "{}\n");
  dir.write("-w-app/notes.JSONL", "{}\n");
  dir.write("-w-app/c.json", "{}\n");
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
