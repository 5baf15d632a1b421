#include "providers/cursor_agent/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::cursor_agent {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelMessage;

const fs::path kFixture = fs::path(LOREVANE_FIXTURES_DIR) / "cursor-agent";
const fs::path kProjects = fs::path(".cursor") / "projects";

// The fixture home copied, with its recorded times.
struct Store {
  FixtureHome h;
  Store() {
    fs::copy(kFixture / "home", h.home(), fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                                              fs::copy_options::overwrite_existing);
    apply_fixture_mtimes(kFixture, h.home());
  }
  std::string at(const std::string& rel) const { return h.at(kProjects / rel).string(); }
};

std::vector<std::string> uuids(const std::vector<QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid + " " + m.content->at(0).at("text").get<std::string>());
  return out;
}

TEST(CursorAgentUserQuery, UnwrapsTheQueryDropsTagsAndCollapsesSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"before <user_query>Fix  <b>the</b>\n bug</user_query> after", "Fix the bug"},
      {"<user_query>open to the end  ", "open to the end"},
      {"no query <i>tags</i>   here", "no query tags here"},
      {"a <unclosed rest", "a"},
      {"x <user_query>one</user_query> <user_query>two</user_query>", "one"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(unwrap_user_query(text), want) << text;
}

TEST(CursorAgentLines, PartsRedactionAndMessages) {
  struct Case {
    const char* line;
    bool redacted;
    std::optional<std::string> text;  // none: no message
  };
  const Case cases[] = {
      {R"({"role":"user","message":{"content":[{"type":"text","text":"<user_query>hi  there</user_query>"}]}})", false,
       "hi there"},
      // Assistant text is kept as written.
      {R"({"role":"assistant","message":{"content":[{"type":"text","text":" <b>x</b> "}]}})", false, " <b>x</b> "},
      {R"({"role":"user","message":{"content":[{"type":"text","text":" [REDACTED]\n"}]}})", true, std::nullopt},
      {R"({"role":"user","message":{"content":[{"type":"redacted"},{"type":"text","text":"[REDACTED]"}]}})", true,
       std::nullopt},
      {R"({"role":"user","message":{"content":[{"type":"redacted"},{"type":"text","text":"seen"}]}})", false, "seen"},
      {R"({"role":"user","message":{"content":[]}})", false, std::nullopt},
      {R"({"role":"assistant","message":{"content":[{"type":"command_output","output":"  ls\n"},
          {"type":"command_output","output":"   "}]}})", false, "[shell]\nls"},
      // Nested parts first, then the result's own output.
      {R"({"role":"assistant","message":{"content":[{"type":"tool_result","output":" done ","content":[
          {"type":"text","text":"inner"},{"type":"command_output","output":"make"}]}]}})", false,
       "inner\n[shell]\nmake\n[tool output]\ndone"},
      {R"({"role":"assistant","message":{"content":[{"type":"text"},{"type":"image"},{"type":"text","text":7}]}})",
       false, std::nullopt},
      {R"({"role":"system","message":{"content":[{"type":"text","text":"rules"}]}})", false, std::nullopt},
      {R"({"message":{"content":[{"type":"text","text":"no role"}]}})", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json line = Json::parse(c.line);
    EXPECT_EQ(is_redacted_line(line), c.redacted) << c.line;
    auto m = line_to_message(line, "s", "t", 4);
    ASSERT_EQ(m.has_value(), c.text.has_value()) << c.line;
    if (!m) continue;
    EXPECT_EQ(m->uuid, "s-4");
    EXPECT_EQ(m->session_id, "s");
    EXPECT_EQ(m->timestamp, "t");
    EXPECT_EQ(m->type, line.at("role"));
    EXPECT_EQ(m->provider, "cursor-agent");
    EXPECT_EQ(m->content->dump(), Json::array({{{"type", "text"}, {"text", *c.text}}}).dump()) << c.line;
  }
}

TEST(CursorAgentStore, ProjectsSessionsAndTitles) {
  Store s;
  const auto ctx = s.h.context();
  auto projects = scan_projects(ctx);
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 2u);
  const auto& proj = (*projects)[0];
  EXPECT_EQ(proj.name, "proj");
  EXPECT_EQ(proj.path, s.at("proj"));
  EXPECT_EQ(proj.actual_path, s.at("proj"));  // "proj" and "-proj" name no folder here
  EXPECT_EQ(proj.session_count, 2u);
  EXPECT_EQ(proj.last_modified, "2025-03-02T10:00:00+00:00");
  EXPECT_EQ(proj.storage_type, "json");
  EXPECT_EQ((*projects)[1].name, "other");

  auto sessions = load_sessions(ctx, s.at("proj"));
  ASSERT_TRUE(sessions) << sessions.error();
  std::vector<std::string> got;
  for (const auto& r : *sessions)
    got.push_back(r.actual_session_id + " " + *r.summary + " " + std::to_string(r.message_count) + " " +
                  r.last_modified + (r.is_renamed ? " renamed" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"s2 Light the lantern 2 2025-03-02T10:00:00+00:00",
                                           "s1 Fix the bug 3 2025-03-01T10:00:00+00:00"}));

  // A stored chat title wins; a link in place of the chats folder is not read.
  s.h.write_json(".cursor/chats/h/s1/meta.json", {{"title", " Named "}});
  sessions = load_sessions(ctx, s.at("proj"));
  ASSERT_TRUE(sessions);
  EXPECT_EQ((*sessions)[1].summary, "Named");
  EXPECT_TRUE((*sessions)[1].is_renamed);
  fs::rename(s.h.at(".cursor/chats"), s.h.at("chats"));
  s.h.link(".cursor/chats", s.h.at("chats"));
  EXPECT_EQ((*load_sessions(ctx, s.at("proj")))[1].summary, "Fix the bug");
}

TEST(CursorAgentStore, TitlesAreCutAtEightyCharacters) {
  FixtureHome h;
  const std::string eighty(80, 'a');
  h.write_jsonl(kProjects / "p/agent-transcripts/c/a.jsonl",
                {Json::parse(R"({"role":"user","message":{"content":[{"type":"text","text":")" + eighty + R"("}]}})")});
  h.write_jsonl(kProjects / "p/agent-transcripts/c/b.jsonl",
                {Json::parse(R"({"role":"user","message":{"content":[{"type":"text","text":")" + eighty +
                             R"(\u00e9"}]}})")});
  // A first user line that unwraps to nothing leaves an empty title.
  h.write_jsonl(kProjects / "p/agent-transcripts/c/c.jsonl",
                {Json::parse(R"({"role":"user","message":{"content":[{"type":"text","text":"<only tags>"}]}})"),
                 Json::parse(R"({"role":"user","message":{"content":[{"type":"text","text":"later"}]}})")});
  auto sessions = load_sessions(h.context(), h.at(kProjects / "p").string());
  ASSERT_TRUE(sessions) << sessions.error();
  std::map<std::string, std::string> titles;
  for (const auto& r : *sessions) titles[r.actual_session_id] = *r.summary;
  EXPECT_EQ(titles, (std::map<std::string, std::string>{
                        {"a", eighty}, {"b", eighty + "\u2026"}, {"c", ""}}));
}

TEST(CursorAgentStore, MessagesAndSearchNumberAlike) {
  Store s;
  const auto ctx = s.h.context();
  auto s1 = load_messages(ctx, s.at("proj/agent-transcripts/c1/s1.jsonl"));
  ASSERT_TRUE(s1) << s1.error();
  EXPECT_EQ(uuids(*s1), (std::vector<std::string>{"s1-0 Fix the bug", "s1-1 done"}));
  EXPECT_EQ((*s1)[0].timestamp, "2025-03-01T10:00:00+00:00");
  auto s2 = load_messages(ctx, s.at("proj/agent-transcripts/c2/s2.jsonl"));
  ASSERT_TRUE(s2) << s2.error();
  // The redacted line takes index 1.
  EXPECT_EQ(uuids(*s2), (std::vector<std::string>{"s2-0 Light the lantern",
                                                  "s2-2 [shell]\nlit the lantern\nwick trimmed\n[tool output]\nok"}));

  // A hit's uuid is the loaded message's, past a line that gives none.
  auto done = search(ctx, "done", 10);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].uuid, "s1-1");
  EXPECT_EQ(done[0].project_name, "proj");
  std::vector<std::string> lantern;
  for (const auto& m : search(ctx, "LANTERN", 10)) lantern.push_back(m.uuid + " " + *m.project_name);
  std::sort(lantern.begin(), lantern.end());
  EXPECT_EQ(lantern, (std::vector<std::string>{"s2-0 proj", "s2-2 proj", "s4-0 other"}));
  EXPECT_EQ(search(ctx, "lantern", 1).size(), 1u);
  EXPECT_EQ(search(ctx, "lantern", 0).size(), 0u);
}

TEST(CursorAgentStore, PathChecksInOrder) {
  Store s;
  const auto ctx = s.h.context();
  const std::string s1 = s.at("proj/agent-transcripts/c1/s1.jsonl");
  const std::string outside = s.h.at("outside/cursor-agent/c9/s9.jsonl").string();
  s.h.link(kProjects / "linked", s.h.at("outside/cursor-agent"));
  s.h.link(kProjects / "proj/agent-transcripts/c1/s1-link.jsonl", s1);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case messages[] = {
      {s.at("proj/missing.jsonl"), "Session file not found: " + s.at("proj/missing.jsonl")},
      {outside, "Path is outside the Cursor projects root: " + outside},
      {s.at("linked/c9/s9.jsonl"), "Path is outside the Cursor projects root: " + s.at("linked/c9/s9.jsonl")},
      {s.at("proj/agent-transcripts/c1/s1-link.jsonl"), "Session file must not be a symlink"},
  };
  for (const auto& c : messages) EXPECT_EQ(load_messages(ctx, c.path).error(), c.error) << c.path;
  const Case sessions[] = {
      {"  ", "project_path is required"},
      {s.h.at("outside/cursor-agent").string(),
       "Path is outside the Cursor projects root: " + s.h.at("outside/cursor-agent").string()},
  };
  for (const auto& c : sessions) EXPECT_EQ(load_sessions(ctx, c.path).error(), c.error) << c.path;
  EXPECT_EQ(load_sessions(ctx, s.at("gone"))->size(), 0u);
  s.h.dir(kProjects / "empty/agent-transcripts");
  EXPECT_EQ(load_sessions(ctx, s.at("empty"))->size(), 0u);

  // An over-cap transcript is in no list and no search, and does not load.
  const fs::path big = s.h.at(kProjects / "other/agent-transcripts/c4/s4.jsonl");
  fs::resize_file(big, kMaxTranscriptBytes + 1);
  EXPECT_EQ(load_sessions(ctx, s.at("other"))->size(), 0u);
  EXPECT_EQ(search(ctx, "lantern", 10).size(), 2u);
  EXPECT_TRUE(load_messages(ctx, big.string()).error().starts_with("Failed to read session file: ")) << big;
  auto projects = scan_projects(ctx);
  ASSERT_TRUE(projects);
  EXPECT_EQ(projects->size(), 1u);

  FixtureHome none;
  EXPECT_EQ(scan_projects(none.context()).error(), "Cursor projects path not found");
  EXPECT_EQ(load_messages(none.context(), s1).error(), "Cursor projects path not found");
  EXPECT_EQ(detect(none.context()), std::nullopt);
}

}  // namespace
}  // namespace lorevane::providers::cursor_agent
