/*
 * Checks the cursor-agent reader from single strings up to whole stores. The first tests call the
 * conversion on its own; the store tests run scan_projects, load_sessions, load_messages and
 * search over a copied fixture home or files written on the spot. One numbering ties them
 * together: a message's uuid is the session id and its index in the transcript, and search has to
 * give the same uuid as loading. The last test holds search against a plain parse of every
 * generated transcript.
 */
#include "providers/cursor_agent/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search_answers.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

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
  // Links are copied as links, so one in the fixture stays one here. The times are set after the
  // copy, because newly written files carry the time of the copy; the expected last_modified
  // values and message timestamps rest on them.
  Store() {
    fs::copy(kFixture / "home", h.home(), fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                                              fs::copy_options::overwrite_existing);
    apply_fixture_mtimes(kFixture, h.home());
  }
  std::string at(const std::string& rel) const { return h.at(kProjects / rel).string(); }
};

// Joins each uuid with the text of the first content part. It needs content to be set and to hold
// at least one part, as line_to_message gives it: one text part, however many parts the line had.
std::vector<std::string> uuids(const std::vector<QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid + " " + m.content->at(0).at("text").get<std::string>());
  return out;
}

TEST(CursorAgentUserQuery, UnwrapsTheQueryDropsTagsAndCollapsesSpace) {
  // The first case keeps what stands between the query tags, drops the inner tags and writes each
  // run of white space as one space: "Fix the bug". A query without an end tag runs to the end of
  // the text, an unclosed tag takes the rest with it, and of two queries the first is used.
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
  // The two results are independent. Empty content gives neither a redaction nor a message, and
  // this matters for numbering: a redacted line takes an index, a line that is merely without a
  // message does not.
  struct Case {
    const char* line;
    bool redacted;
    std::optional<std::string> text;  // none: no message
  };
  // White space around [REDACTED] does not count, and visible text beside a redacted part makes
  // the line an ordinary message. Parts are joined with line feeds: in the tool_result case
  // "inner" comes first, then the nested command under "[shell]", then the trimmed output under
  // "[tool output]". A blank command output adds no heading, and text that is missing or not a
  // string is passed over.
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
    // ASSERT rather than EXPECT, since a mismatch would let the checks below read an empty
    // optional.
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
  // The suffix stands for is_renamed, so the expected strings also say that neither title is a
  // stored one yet. message_count can differ from what loading gives: s1 counts 3 here, while
  // load_messages returns two messages for it.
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
  // The same title stays reachable through the link, so the return of "Fix the bug" shows that the
  // link itself is refused.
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
  // By spelling this link lies under the projects root, but its target does not. s1-link.jsonl
  // below has its target inside the root, so it gets past the root check and is refused for being
  // a link.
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
  // Growing the file to one byte past the cap adds zero bytes and leaves its old start, "lantern"
  // included, in place. Size alone must therefore keep it out: the three lantern hits become two,
  // and other, left without a session, drops out of scan_projects.
  fs::resize_file(big, kMaxTranscriptBytes + 1);
  EXPECT_EQ(load_sessions(ctx, s.at("other"))->size(), 0u);
  EXPECT_EQ(search(ctx, "lantern", 10).size(), 2u);
  EXPECT_TRUE(load_messages(ctx, big.string()).error().starts_with("Failed to read session file: ")) << big;
  auto projects = scan_projects(ctx);
  ASSERT_TRUE(projects);
  EXPECT_EQ(projects->size(), 1u);

  // This home has no projects folder. s1 still exists in the first home, yet load_messages reports
  // the missing root.
  FixtureHome none;
  EXPECT_EQ(scan_projects(none.context()).error(), "Cursor projects path not found");
  EXPECT_EQ(load_messages(none.context(), s1).error(), "Cursor projects path not found");
  EXPECT_EQ(detect(none.context()), std::nullopt);
}

// Transcript lines of every kind the conversion reads, from a seeded
// generator: user queries in tags, assistant text and thinking, shell and
// tool output (nested too), redacted lines, lines of other roles.
std::string generated_transcript(kit::fixtures::Dice& dice, int) {
  namespace fx = kit::fixtures;
  std::string text;
  auto add = [&](const Json& line) { text += line.dump() + "\n"; };
  auto part = [](const char* type, const char* key, std::string value) { return Json{{"type", type}, {key, value}}; };
  // turns is drawn once in the loop's init part, so the number of turns is fixed before the first
  // line and the die is not thrown for it again on each pass.
  for (std::size_t t = 0, turns = 1 + dice.below(4); t < turns; ++t) {
    add({{"role", "user"}, {"message", {{"content", {part("text", "text", "<user_query>" + fx::words(dice) + "</user_query>")}}}}});
    Json parts = Json::array({part("thinking", "thinking", fx::words(dice)), part("text", "text", fx::words(dice))});
    if (dice.chance(40)) parts.push_back(part("command_output", "output", fx::words(dice)));
    if (dice.chance(40))
      parts.push_back({{"type", "tool_result"}, {"output", fx::words(dice)}, {"content", {part("text", "text", fx::words(dice))}}});
    add({{"role", "assistant"}, {"message", {{"content", parts}}}});
    // Such a line uses up an index, so the uuids after it show a gap that search has to reproduce.
    // The system lines below use up none.
    if (dice.chance(15)) add({{"role", "user"}, {"message", {{"content", {part("text", "text", "[REDACTED]")}}}}});
    if (dice.chance(15)) add({{"role", "system"}, {"message", {{"content", {part("text", "text", fx::words(dice))}}}}});
  }
  return text;
}

// Lines whose words stand in the bytes only as escapes, the Kelvin sign and
// "İ" raw and escaped, a Cyrillic word escaped, a line feed escape, a word
// in a member the conversion does not show, a broken line.
std::vector<std::string> escaped_transcript_lines(int index) {
  const std::vector<std::string> all = {
      R"({"role":"user","message":{"content":[{"type":"text","text":"ne\u0065dle in the build"}]}})",
      R"({"role":"assistant","message":{"content":[{"type":"text","text":"\u004e\u0045EDLE"},{"type":"command_output","output":"tw\u0069ce"}]}})",
      R"({"role":"assistant","message":{"content":[{"type":"tool_result","output":"{\"found\":\"n\\u0065edle\"}"}]}})",
      R"({"role":"user","message":{"content":[{"type":"text","text":"\u212aelvin and \u0130D"}]}})",
      "{\"role\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"the \xE2\x84\xAA" "elvin key, \xC4\xB0" "D given\"}]}}",
      R"({"role":"assistant","message":{"content":[{"type":"text","text":"\u041e\u0428\u0418\u0411\u041a\u0410 here"}]}})",
      R"({"role":"assistant","message":{"content":[{"type":"text","text":"line\nbuild and the line\u000aend"}]}})",
      R"({"role":"assistant","model":"hidd\u0065n-model","message":{"content":[{"type":"text","text":"shown"}]}})",
      R"({"role":"user","message":{"content":[{"type":"text","text":"broken needle")",
  };
  return kit::fixtures::drawn_lines(all, index);
}

// The search parses only the transcripts whose bytes can give a hit, on
// several threads: its answer is the one parsing every transcript of the
// walk gives, for words spelled only through escapes, in members the
// message does not show, beyond ASCII, and the empty query.
TEST(CursorAgentStore, SearchEqualsParsingEveryTranscript) {
  FixtureHome h;
  const auto texts = kit::fixtures::seeded_texts(40, 37, generated_transcript, escaped_transcript_lines);
  for (int i = 0; i < 40; ++i)
    h.write(kProjects / ("p" + std::to_string(i % 6)) / "agent-transcripts" / ("c" + std::to_string(i)) /
                ("s" + std::to_string(i) + ".jsonl"),
            texts[i]);
  const auto ctx = h.context();
  const fs::path base = h.at(kProjects);
  // Every line of every transcript parsed, in the walk's order: a message is
  // a hit when its line holds the query.
  auto parsing_all = [&](std::string_view query, std::uint64_t limit) {
    std::vector<QuorelMessage> hits;
    const std::string needle = utils::to_lower_unicode(query);
    // Projects, files and lines are taken in the order the walk lists them, so a limit of 7 means
    // the first seven hits of that order. Once the limit is reached, further files are read but
    // add nothing.
    for (const fs::path& project : list_project_dirs(base)) {
      for (const fs::path& file : list_transcripts(project)) {
        auto bytes = kit::read_file_capped(file, kMaxTranscriptBytes);
        if (!bytes) continue;
        std::string_view rest = *bytes;
        std::uint64_t index = 0;
        while (!rest.empty() && hits.size() < limit) {
          // On a last line without a line feed find returns npos and substr takes all that is
          // left. raw.size() + 1 would then be one more than the view holds, so min keeps
          // remove_prefix within bounds.
          std::string_view raw = rest.substr(0, rest.find('\n'));
          rest.remove_prefix(std::min(rest.size(), raw.size() + 1));
          auto line = kit::parse_json_text(utils::trim_unicode_whitespace(raw));
          if (!line || !line->is_object()) continue;
          // Asking value for a string throws when the member has another type, so the type is
          // tested first; a role that is missing or a number becomes empty and the line is
          // skipped.
          const std::string role = line->value("role", Json()).is_string() ? line->value("role", "") : "";
          if (role != "user" && role != "assistant") continue;
          if (is_redacted_line(*line)) {
            ++index;
            continue;
          }
          auto m = line_to_message(*line, file.stem().string(), file_time_text(file), index);
          if (!m) continue;
          // Counted before the match is tested: a message without the query still takes its
          // number, and a hit keeps the uuid load_messages gives it.
          ++index;
          // The whole line is matched, not the shown text, so "hidden-model" is found in the model
          // member and "user_query" in tags the message no longer has.
          if (!utils::json_value_contains(*line, needle)) continue;
          m->project_name = project.filename().string();
          hits.push_back(std::move(*m));
        }
      }
    }
    return hits;
  };
  // "nbuild" stands in the bytes of line\nbuild, where the escape's n touches the word, but not in
  // the parsed text, which has a line feed there. "shell" is a heading the conversion adds and the
  // line need not hold, and "redacted" appears on lines passed over before matching.
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 10}, {"NEEDLE", 10}, {"build", 50}, {"ed", 50}, {"nbuild", 0}, {"absent-word", 0}, {"", 150},
      {"ошибка", 10}, {"\xE2\x84\xAA" "ELVIN", 10}, {"kelvin", 10}, {"\xC4\xB0" "D", 10}, {"twice", 5},
      {"\\u0065", 0}, {"line\nbuild", 5}, {"line\nend", 5}, {"hidden-model", 5}, {"user", 100}, {"redacted", 0},
      {"user_query", 50}, {"shell", 0},
  };
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000}, [&](std::string_view q, std::uint64_t limit) { return search(ctx, q, limit); },
      parsing_all);
}

}  // namespace
}  // namespace lorevane::providers::cursor_agent
