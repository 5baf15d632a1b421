// Paths with a NUL byte, through the command table. The system reads such
// a path only up to the NUL, so "<project>\0" opened as a folder is the
// project, and a walk that keeps the whole text takes every file below for
// that folder again and never ends. Every such path is refused where it
// enters; the unpaged lists answer [] as for any folder they may not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"
#include "utils/paths.hpp"
#include "utils/walk.hpp"

namespace lorevane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(NulPaths, EveryCommandRefusesThemAndAnswersAtOnce) {
  TempDir t;
  const fs::path home = fs::canonical(t.path());
  ScopedEnv h("HOME", home.string());
  ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").string());
  ScopedEnv data("XDG_DATA_HOME", (home / ".local/share").string());
  ScopedEnv quorel("QUOREL_CONFIG_DIR", std::nullopt);
  const std::string id = "0f1e2d3c-aaaa-bbbb-cccc-1234567890ab";
  const fs::path folder = home / ".quorel";
  const fs::path project = folder / "projects" / "-w-app";
  t.write(".quorel/projects/-w-app/" + id + ".jsonl",
          R"({"type":"user","sessionId":")" + id +
              R"(","uuid":"u1","timestamp":"2025-01-01T00:00:00Z","cwd":"/w/app","message":{"role":"user","content":"hello there"}})"
              "\n");
  const std::string nul = "\0"s;
  const std::string session = (project / (id + ".jsonl")).string();
  struct Case {
    const char* command;
    Json args;
    const char* error;  // nullptr: the answer is `answer`
    Json answer;
  };
  const Case cases[] = {
      {"load_project_sessions", {{"projectPath", project.string() + nul}}, nullptr, Json::array()},
      {"load_project_sessions", {{"projectPath", project.string() + nul + "/x"}}, nullptr, Json::array()},
      {"load_project_sessions_page", {{"projectPath", project.string() + nul}}, "project_path cannot contain NUL characters", {}},
      {"load_provider_sessions", {{"provider", "quorel"}, {"projectPath", project.string() + nul}}, nullptr, Json::array()},
      {"load_provider_sessions_page",
       {{"provider", "quorel"}, {"projectPath", project.string() + nul}},
       "project_path cannot contain NUL characters",
       {}},
      {"load_session_messages", {{"sessionPath", session + nul}}, "session_path cannot contain NUL characters", {}},
      {"get_recent_edits", {{"projectPath", project.string() + nul}}, "Project path cannot contain NUL characters", {}},
      {"rename_session_native",
       {{"filePath", session + nul}, {"newTitle", "t"}},
       "Permission denied: File path cannot contain NUL characters",
       {}},
      {"delete_session", {{"filePath", session + nul}}, "Session path cannot contain NUL characters", {}},
      {"scan_projects", {{"quorelPath", folder.string() + nul}}, nullptr, Json::array()},
      {"scan_all_projects", {{"quorelPath", folder.string() + nul}}, nullptr, Json::array()},
      {"scan_all_projects",
       {{"quorelPath", "/nowhere"}, {"customQuorelPaths", Json::array({Json{{"path", folder.string() + nul}}})}},
       nullptr,
       Json::array()},
      {"search_messages",
       {{"quorelPath", folder.string() + nul}, {"query", "hello"}, {"filters", Json::object()}},
       nullptr,
       Json::array()},
      // What is watched, probed or read by git would be the part before the NUL.
      {"start_file_watcher", {{"quorelFolderPath", folder.string() + nul}}, "Quorel folder path cannot contain NUL characters", {}},
      {"validate_quorel_folder", {{"path", folder.string() + nul}}, nullptr, false},
      {"validate_quorel_folder", {{"path", home.string() + nul}}, nullptr, false},
      {"get_git_log", {{"actualPath", home.string() + nul}, {"limit", 5}}, "Path cannot contain NUL characters", {}},
  };
  App app;
  for (const auto& c : cases) {
    auto answer = invoke_and_wait(app, c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    if (c.error) {
      ASSERT_FALSE(answer->ok()) << c.command << " " << c.args.dump();
      EXPECT_EQ(answer->error(), c.error) << c.command;
    } else {
      ASSERT_TRUE(answer->ok()) << c.command << ": " << answer->error();
      EXPECT_EQ(**answer, c.answer) << c.command << " " << c.args.dump();
    }
  }
  // The same folders without the NUL are read.
  auto rows = invoke_and_wait(app, "load_project_sessions", Json{{"projectPath", project.string()}});
  ASSERT_TRUE(rows && rows->ok());
  EXPECT_EQ((*rows)->size(), 1u);
  auto scanned = invoke_and_wait(app, "scan_projects", Json{{"quorelPath", folder.string()}});
  ASSERT_TRUE(scanned && scanned->ok());
  EXPECT_EQ((*scanned)->size(), 1u);
  auto valid = invoke_and_wait(app, "validate_quorel_folder", Json{{"path", folder.string()}});
  ASSERT_TRUE(valid && valid->ok());
  EXPECT_EQ(**valid, true);
}

// A root whose text holds a NUL is walked not at all: each entry below
// would name the root again.
TEST(NulPaths, WalksRefuseThemAtTheRoot) {
  TempDir t;
  t.write("p/a.jsonl", "{}\n");
  t.write("p/sub/b.jsonl", "{}\n");
  const std::string root = (t.path() / "p").string();
  auto refused = utils::walk_project_files(fs::path(root + "\0"s));
  EXPECT_TRUE(refused.files.empty());
  EXPECT_TRUE(refused.folders.empty());
  EXPECT_EQ(refused.errors.size(), 1u);
  EXPECT_TRUE(utils::list_project_session_files(fs::path(root + "\0"s + "/sub")).empty());
  EXPECT_FALSE(utils::list_child_folders(fs::path(root + "\0"s)).ok());
  EXPECT_EQ(utils::walk_project_files(fs::path(root)).files.size(), 2u);
  EXPECT_EQ(utils::nul_refusal("a\0b"s, "Custom path"), "Custom path cannot contain NUL characters");
  EXPECT_EQ(utils::nul_refusal("/a/b", "Custom path"), std::nullopt);
}

}  // namespace
}  // namespace lorevane
