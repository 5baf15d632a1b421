#include "providers/kimi/code/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/search.hpp"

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

namespace fx = kit::fixtures;

// One session's event log from the dice: prompts as text and as parts,
// steps with thoughts, texts and tool calls, results and calls left without
// one, recorded calls whose arguments are JSON text, objects or text that
// does not parse, images, usage, undo, compactions and clears.
std::string event_log(fx::Dice& dice, int index) {
  std::vector<Json> lines = {{{"type", "profile.bind"}, {"model", "quorel-summit-4-8"}}};
  auto event = [&](Json e) { lines.push_back({{"type", "context.append_loop_event"}, {"event", std::move(e)}}); };
  const int turns = 2 + static_cast<int>(dice.below(5));
  for (int t = 0; t < turns; ++t) {
    const std::string call = "call-" + std::to_string(index) + "-" + std::to_string(t);
    Json prompt = fx::words(dice);
    if (dice.chance(50)) {
      prompt = Json::array({{{"type", "text"}, {"text", fx::words(dice)}}});
      if (dice.chance(20))
        prompt.push_back(Json{{"type", "image_url"}, {"imageUrl", {{"url", "data:image/png;base64,iVBORw0KGgo="}}}});
    }
    Json user{{"type", "context.append_message"}, {"message", {{"role", "user"}, {"content", prompt}, {"id", call}}}};
    if (dice.chance(60)) user["time"] = 1772445600000 + 60000 * t;
    lines.push_back(user);
    event({{"type", "step.begin"}});
    if (dice.chance(60)) event({{"type", "content.part"}, {"part", {{"type", "think"}, {"think", fx::words(dice)}}}});
    event({{"type", "content.part"}, {"part", {{"type", "text"}, {"text", fx::words(dice)}}}});
    event({{"type", "tool.call"}, {"toolCallId", call}, {"name", "Bash"}, {"args", {{"command", fx::words(dice)}}}});
    if (dice.chance(80))
      event({{"type", "tool.result"},
             {"toolCallId", call},
             {"result", {{"output", fx::words(dice)}, {"isError", dice.chance(20)}}}});
    event({{"type", "step.end"}});
    lines.push_back({{"type", "usage.record"}, {"usage", {{"inputOther", 100}, {"output", 10}}}});
    if (dice.chance(40)) {
      const std::string recorded = call + "-r";
      Json arguments = Json{{"file_path", fx::words(dice)}}.dump();
      if (dice.chance(30)) arguments = Json{{"file_path", fx::words(dice)}};
      if (dice.chance(20)) arguments = "not json " + fx::words(dice);
      lines.push_back({{"type", "context.append_message"},
                       {"message",
                        {{"role", "assistant"},
                         {"content", {{{"type", "text"}, {"text", fx::words(dice)}}}},
                         {"toolCalls", {{{"id", recorded}, {"name", "Read"}, {"arguments", arguments}}}}}}});
      lines.push_back({{"type", "context.append_message"},
                       {"message", {{"role", "tool"}, {"toolCallId", recorded}, {"content", fx::words(dice)}}}});
    }
    if (dice.chance(8)) lines.push_back({{"type", "context.apply_compaction"}, {"summary", fx::words(dice)}});
    if (dice.chance(6)) lines.push_back({{"type", "context.undo"}, {"count", 1}});
    if (dice.chance(3)) lines.push_back({{"type", "context.clear"}});
  }
  std::string text;
  for (const auto& line : lines) text += line.dump() + "\n";
  return text;
}

// Lines whose words stand in the bytes only as JSON escapes: a letter as a
// \u escape, once or (inside recorded tool arguments, which are JSON text)
// twice, the Kelvin sign and "İ" as escapes and as themselves, and a line
// feed escape before letters, whose bytes then show words the text does not
// hold. A compaction comes first, so that it drops none of them.
std::string escaped_log(int index) {
  const std::vector<std::string> all = {
      R"({"type":"context.append_message","message":{"role":"user","content":"ne\u0065dle in the build"}})",
      R"({"type":"context.append_message","message":{"role":"user","content":[{"type":"text","text":"\u004e\u0045EDLE"}]}})",
      R"({"type":"context.append_loop_event","event":{"type":"step.begin"}})",
      R"({"type":"context.append_loop_event","event":{"type":"content.part","part":{"type":"text","text":"N\u0065edle and \u212aey"}}})",
      R"({"type":"context.append_loop_event","event":{"type":"content.part","part":{"type":"think","think":"\u0130D of the step"}}})",
      R"({"type":"context.append_loop_event","event":{"type":"tool.call","toolCallId":"e1","name":"Bash","args":{"command":"echo n\u0065edle"}}})",
      R"({"type":"context.append_loop_event","event":{"type":"step.end"}})",
      R"({"type":"context.append_message","message":{"role":"assistant","content":"calls","toolCalls":[{"id":"e2","name":"Bash","arguments":"{\"command\":\"echo ne\\u0065dle \\u212aey tw\\u006ffold\"}"}]}})",
      "{\"type\":\"context.append_message\",\"message\":{\"role\":\"user\",\"content\":\"the \xE2\x84\xAA" "ey to the build\"}}",
      "{\"type\":\"context.append_message\",\"message\":{\"role\":\"user\",\"content\":\"\xC4\xB0" "D given\"}}",
      R"({"type":"context.append_message","message":{"role":"user","content":"line\nbuild and line\nneedle"}})",
  };
  return R"({"type":"context.apply_compaction","contextSummary":{"content":[{"type":"text","text":"the n\u0065edle so far"}]}})"
         "\n" +
         fx::most_lines(all, index);
}

// The search replays only the sessions whose logs can give a hit: its answer
// is the one replaying every session gives, for words that stand in the
// bytes only as escapes, for words the conversion writes itself, and for
// logs the replay stops reading early.
TEST(KimiCodeStore, SearchEqualsReplayingEverySession) {
  fx::FixtureHome home;
  fx::Dice dice(71);
  home.write_json(".kimi-code/workspaces.json",
                  Json{{"workspaces", {{"wd_0", {{"root", "/work/app"}}}, {"wd_2", {{"root", "/work/replay"}}}}}});
  for (int i = 0; i < 40; ++i) {
    const fs::path session = fs::path(".kimi-code/sessions") / ("wd_" + std::to_string(i % 4)) /
                             ("session_" + std::to_string(100 + i));
    // Most logs hold the escaped words; the others only what the generator
    // writes, so that the screen has logs to pass over.
    std::string text = i % 3 != 2 ? escaped_log(i) : std::string();
    text += event_log(dice, i);
    // The replay stops at a line that is not UTF-8; the word after it is never read.
    if (i % 11 == 4) text += "\xFF\n" R"({"type":"context.append_message","message":{"role":"user","content":"needle"}})" "\n";
    home.write(session / "agents/main/wire.jsonl", text);
    if (i % 5 == 0) home.write_json(session / "state.json", Json{{"createdAt", 1772445000000 + i}});
  }
  // A log that is a folder, and a session whose agents folder is a link.
  home.dir(".kimi-code/sessions/wd_1/session_folder/agents/main/wire.jsonl");
  home.write("elsewhere/main/wire.jsonl",
             R"({"type":"context.append_message","message":{"role":"user","content":"needle"}})" "\n");
  home.link(".kimi-code/sessions/wd_1/session_linked/agents", home.at("elsewhere"));
  const auto ctx = home.context();
  const fs::path root = *sessions_root(*get_base_path(ctx));

  // Every session of the walk replayed, in the walk's order.
  auto replaying_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::FirstHit);
    auto roots = read_workspace_roots(root);
    for (const auto& ws : list_workspace_dirs(root)) {
      const std::string key = ws.filename().string();
      auto named = roots.find(key);
      const std::string display = named != roots.end() ? fs::path(named->second).filename().string() : key;
      for (const auto& dir : list_session_dirs(ws)) {
        auto summary = read_session_summary(dir);
        if (!summary) continue;
        for (auto& m : summary->messages)
          if (hits.offer(std::move(m), display)) break;
        if (hits.full()) break;
      }
      if (hits.full()) break;
    }
    return std::move(hits).take();
  };
  std::vector<fx::SearchCase> cases = fx::escaped_word_cases();
  cases.insert(cases.end(), {
      {"nbuild", 0},
      // Texts the conversion writes itself, which no log byte spells.
      {"tool_use", 40}, {"Thinking", 20}, {"tool_result", 40}, {"was interrupted before", 5},
      {"[Compacted context", 20}, {"summary]\n\nthe n", 10}, {"image", 1},
  });
  fx::expect_same_answers(
      cases, {0, 1, 7, 100000}, [&](std::string_view query, std::uint64_t limit) { return search(ctx, query, limit); },
      replaying_all);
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
