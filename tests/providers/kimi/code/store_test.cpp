#include "providers/kimi/code/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kimi::code {
namespace {
namespace fs = std::filesystem;

const fs::path kFixture = fs::path(LOREVANE_FIXTURES_DIR) / "kimi-code";

// A copy of the fixture home, so links and times can be added per test.
struct Store {
  kit::fixtures::FixtureHome home;
  Store() {
    fs::copy(kFixture / "home", home.home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  fs::path base() const { return fs::canonical(home.at(".kimi-code")); }
  fs::path workspace(const char* name) const { return base() / "sessions" / name; }
};

TEST(KimiCodeStore, SessionRowsOfAWorkspace) {
  Store s;
  auto rows = load_sessions(s.home.context(), s.workspace("wd_app").string());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);  // session_c has no messages
  const auto& b = (*rows)[0];
  const auto& a = (*rows)[1];
  EXPECT_EQ(b.session_id, "session_b");
  EXPECT_FALSE(b.summary);
  EXPECT_EQ(a.session_id, "session_a");
  EXPECT_EQ(a.first_message_time, "2024-05-01T10:00:00.123+00:00");
  EXPECT_EQ(a.last_message_time, "2024-05-01T10:01:00+00:00");
  EXPECT_EQ(a.summary, "Fix the parser");  // blank state title falls back to the first user text
  EXPECT_EQ(a.entrypoint, "kimi-code-vscode");
  EXPECT_EQ(a.file_path, (s.workspace("wd_app") / "session_a").string());
  EXPECT_EQ(b.entrypoint, "kimi-code-cli");

  // The interrupted call's result is an error, so its session row says so.
  auto replayed = load_sessions(s.home.context(), s.workspace("wd_replay").string());
  ASSERT_TRUE(replayed) << replayed.error();
  auto interrupted = std::find_if(replayed->begin(), replayed->end(),
                                  [](const auto& r) { return r.session_id == "session_interrupted_late_result"; });
  ASSERT_NE(interrupted, replayed->end());
  EXPECT_TRUE(interrupted->has_errors);
  EXPECT_TRUE(interrupted->has_tool_use);
}

TEST(KimiCodeStore, TitlesAreCutAfter200Characters) {
  Store s;
  fs::path session = s.workspace("wd_app") / "session_a";
  std::string exact;
  for (int i = 0; i < 200; ++i) exact += "\u00e9";
  struct Case {
    std::string title;
    std::string expected;
  };
  const Case cases[] = {
      {exact, exact},
      {exact + "x", exact + "..."},
      {" \t ", "Fix the parser"},
  };
  for (const auto& c : cases) {
    s.home.write_json(".kimi-code/sessions/wd_app/session_a/state.json", Json{{"title", c.title}});
    auto summary = read_session_summary(session);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->title, c.expected) << c.title;
  }
}

TEST(KimiCodeStore, PathErrors) {
  Store s;
  auto ctx = s.home.context();
  s.home.write("file", "x");
  s.home.dir("elsewhere");
  s.home.link(".kimi-code/sessions/wd_link", s.home.at("elsewhere"));
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"relative/wd_app", "Kimi Code workspace path must be absolute"},
      {s.home.at("file").string(), "Kimi Code workspace path is not a directory"},
      {s.workspace("wd_link").string(), "Kimi Code workspace path is not a directory"},
      {s.home.at("elsewhere").string(), "Kimi Code workspace path is outside the sessions directory"},
  };
  for (const auto& c : cases) {
    auto r = load_sessions(ctx, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  auto missing = load_messages(fixture_context(s.home.home(), {{"KIMI_CODE_HOME", s.home.at("none").string()}}),
                               s.workspace("wd_app").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Kimi Code root not found");
  EXPECT_TRUE(is_session_path(ctx, (s.workspace("wd_app") / "session_a").string()));
  EXPECT_FALSE(is_session_path(ctx, s.home.at("elsewhere").string()));
}

TEST(KimiCodeStore, ProjectsSearchAndDetection) {
  Store s;
  // A workspace with no workspaces.json member takes a session's cwd.
  s.home.write_json(".kimi-code/sessions/wd_replay/session_usage_sum/state.json", Json{{"cwd", "/work/replay"}});
  s.home.dir(".kimi-code/sessions/WD_caps/session_x");
  auto ctx = s.home.context();
  ASSERT_TRUE(detect(ctx));
  auto projects = scan_projects(ctx);
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].name, "app");  // session_b of 2024-05-02 is the newest
  EXPECT_EQ(projects[0].actual_path, "/work/app");
  EXPECT_EQ(projects[0].path, "kimi-code://" + s.workspace("wd_app").string());
  EXPECT_EQ(projects[0].session_count, 2u);
  EXPECT_EQ(projects[1].actual_path, "/work/replay");
  EXPECT_TRUE(projects[1].git_info);

  auto hits = search(ctx, "FIX THE", 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].project_name, "app");
  EXPECT_EQ(search(ctx, "queued", 1).size(), 1u);

  // Without the member or a cwd, the folder name is the root and no git lookup happens.
  fs::remove(s.home.at(".kimi-code/workspaces.json"));
  projects = scan_projects(ctx);
  auto app = std::find_if(projects.begin(), projects.end(), [](const auto& p) { return p.name == "wd_app"; });
  ASSERT_NE(app, projects.end());
  EXPECT_EQ(app->actual_path, "wd_app");
  EXPECT_FALSE(app->git_info);
}

TEST(KimiCodeStore, MessagesEmbedBlobsOnlyWhenLoaded) {
  Store s;
  fs::path session = s.workspace("wd_app") / "session_img";
  s.home.write(".kimi-code/sessions/wd_app/session_img/agents/main/blobs/b1", "png");
  s.home.write_jsonl(".kimi-code/sessions/wd_app/session_img/agents/main/wire.jsonl",
                     {Json{{"type", "context.append_message"},
                           {"message", {{"role", "user"},
                                        {"content", {{{"type", "image_url"}, {"imageUrl", {{"url", "blobref:image/png;b1"}}}}}}}}}});
  auto messages = load_messages(s.home.context(), session.string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ((*messages)[0].content->at(0)["type"], "image");
  auto summary = read_session_summary(session);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->messages[0].content->at(0)["type"], "image_url");

  // An "agents" link on the way gives no messages, not an error.
  fs::rename(s.home.at(".kimi-code/sessions/wd_app/session_img/agents"), s.home.at("agents"));
  s.home.link(".kimi-code/sessions/wd_app/session_img/agents", s.home.at("agents"));
  messages = load_messages(s.home.context(), session.string());
  ASSERT_TRUE(messages);
  EXPECT_TRUE(messages->empty());
}

TEST(KimiCodeStore, StartTimes) {
  kit::fixtures::FixtureHome home;
  fs::path log = home.write("wire.jsonl", "");
  home.set_mtime("wire.jsonl", 1714557600);
  struct Case {
    Json state;
    const char* expected;
  };
  const Case cases[] = {
      {{{"createdAt", 1714557600123}}, "2024-05-01T10:00:00.123+00:00"},
      {{{"createdAt", 1714644000000}}, "2024-05-02T10:00:00+00:00"},
      {{{"createdAt", "1714644000000"}}, "2024-05-01T10:00:00+00:00"},
      {{{"createdAt", -5}}, "2024-05-01T10:00:00+00:00"},
      {{{"createdAt", 1.5}}, "2024-05-01T10:00:00+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_start_time(c.state, log), c.expected) << c.state.dump();
}

}  // namespace
}  // namespace lorevane::providers::kimi::code
