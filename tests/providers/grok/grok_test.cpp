/*
 * Checks how the provider finds its base folder, lists projects and sessions, and searches them,
 * against a copied fixture home or one built in place. The calls form a chain: a project row's
 * path goes into load_sessions_at, and a session row's file_path goes into load_messages_at. The
 * last test walks that whole chain by hand and uses the result as the reference for search_at.
 * Expected paths are compared as strings, so they are built from canonical folders.
 */
#include "providers/grok/grok.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "providers/grok/store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"

namespace lorevane::providers::grok {
namespace {
namespace fs = std::filesystem;

const fs::path kFixture = fs::path(LOREVANE_FIXTURES_DIR) / "grok";

// Copies the fixture home into a folder of its own, so a test can add or overwrite sessions
// without changing the fixture or another test's data.
struct Store {
  kit::fixtures::FixtureHome home;
  Store() { fs::copy(kFixture / "home", home.home(), fs::copy_options::recursive); }
  // Resolves links in the home's path, so that strings built from it can be compared with the
  // paths in the rows. It throws if `.grok` does not exist.
  fs::path base() const { return fs::canonical(home.at(".grok")); }
  std::string b() const { return base().string(); }
  fs::path app() const { return base() / "sessions/%2Fwork%2Fgrok-app"; }
};

TEST(GrokReader, BaseFolderAndDetection) {
  kit::fixtures::FixtureHome h;
  // The home and the environment are both handed in, so the result does not hang on the variables
  // or the home of the user running the tests.
  auto ctx = [&](std::map<std::string, std::string, std::less<>> env) { return fixture_context(h.home(), env); };
  EXPECT_FALSE(detect(ctx({})));
  // The unary plus turns each lambda into a plain function pointer; without it the four would have
  // different types and could not share one list. The paths "/x" do not exist either, yet the
  // expected error is the one for the base folder, so that check has to come first.
  for (auto* op : {+[](const ReaderContext& c) { return scan_projects(c).error(); },
                   +[](const ReaderContext& c) { return load_sessions(c, "/x").error(); },
                   +[](const ReaderContext& c) { return load_messages(c, "/x").error(); },
                   +[](const ReaderContext& c) { return search(c, "x", 5).error(); }})
    EXPECT_EQ(op(ctx({})), "Grok base path not found");

  // From here `.grok` exists but has no sessions folder, while `custom` has one. This separates a
  // base that is found from one that is available.
  h.dir(".grok");
  h.dir("custom/sessions");
  const fs::path home = fs::canonical(h.home());
  // Relative to the working directory of the test process, because that is what a relative
  // GROK_HOME is resolved against. The expected base is the same absolute folder as in the first
  // case.
  const std::string relative = fs::relative(h.at("custom"), fs::current_path()).string();
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    fs::path base;
    bool available;
  };
  for (const auto& c : std::vector<Case>{
           {"GROK_HOME", {{"GROK_HOME", h.at("custom").string()}}, home / "custom", true},
           {"a relative GROK_HOME", {{"GROK_HOME", relative}}, home / "custom", true},
           {"a missing GROK_HOME falls to the home; no sessions folder", {{"GROK_HOME", h.at("none").string()}},
            home / ".grok", false},
       }) {
    // Even the unavailable base gives a result: detect returns nothing only when there is no base
    // folder, and reports a missing sessions folder through is_available.
    auto info = detect(ctx(c.env));
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->id, "grok");
    EXPECT_EQ(info->display_name, "Grok CLI");
    EXPECT_EQ(info->base_path, c.base.string()) << c.name;
    EXPECT_EQ(info->is_available, c.available) << c.name;
  }
  // A base without a sessions folder is an empty list of projects, not an error.
  EXPECT_TRUE(scan_projects(ctx({}))->empty());
}

TEST(GrokReader, ProjectRowsOfTheFixture) {
  Store s;
  auto rows = scan_projects_at(s.b());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  const auto& app = (*rows)[0];
  EXPECT_EQ(app.name, "grok-app");
  EXPECT_EQ(app.path, "grok://" + s.app().string());
  EXPECT_EQ(app.actual_path, "/work/grok-app");
  EXPECT_EQ(app.session_count, 2u);  // s3 has no summary
  // The sum over the two listed sessions: 2 entries counted in the history of s1 and 12 taken from
  // the summary of s2.
  EXPECT_EQ(app.message_count, 14u);
  // The later of the two end times: s2 ends on 2025-04-02, s1 on 2025-04-01.
  EXPECT_EQ(app.last_modified, "2025-04-02T10:10:00Z");
  EXPECT_TRUE(app.git_info);
  EXPECT_EQ(app.provider, "grok");
  EXPECT_EQ(app.storage_type, "jsonl");
  // No session names a working folder: the folder name, decoded.
  const auto& legacy = (*rows)[1];
  // The folder is `C%3A%5Cwork%5Clegacy`. The name below is the part after the last backslash, so
  // Windows paths have to be split on any platform.
  EXPECT_EQ(legacy.actual_path, "C:\\work\\legacy");
  EXPECT_EQ(legacy.name, "legacy");
  EXPECT_FALSE(legacy.git_info);
}

TEST(GrokReader, FolderNames) {
  struct Case {
    const char* name;
    const char* decoded;
  };
  // Only whole `%` plus two hex digits sequences are decoded: `%20` becomes a space, while `+`
  // stays a plus and a cut-off `%4` stays as it is. The bytes C3 A9 decode to one letter, so UTF-8
  // can be judged only after the whole name is decoded; if that fails, the name comes back still
  // encoded.
  for (const auto& c : std::vector<Case>{
           {"C%3A%5Cwork%5Capp", "C:\\work\\app"},
           {"a+b%20c", "a+b c"},
           {"100%", "100%"},
           {"%zz%4", "%zz%4"},
           {"bad%FF", "bad%FF"},  // no UTF-8 once decoded
           {"%C3%A9t%C3%A9", "\u00e9t\u00e9"},
       })
    EXPECT_EQ(decode_folder_name(c.name), c.decoded) << c.name;
}

TEST(GrokReader, SessionRowsTakeTheirOwnWorkingFolder) {
  Store s;
  // The histories are empty, so num_messages is what gets these sessions listed: with neither a
  // count nor a chat entry a session is left out.
  s.home.write_json(".grok/sessions/p/a/summary.json", Json{{"info", {{"cwd", "D:\\a"}}}, {"num_messages", 1}});
  s.home.write(".grok/sessions/p/a/chat_history.jsonl", "");
  s.home.write_json(".grok/sessions/p/b/summary.json", Json{{"info", {{"cwd", "D:\\b"}}}, {"num_messages", 1}});
  s.home.write(".grok/sessions/p/b/chat_history.jsonl", "");
  auto rows = load_sessions_at(s.b(), (s.base() / "sessions/p").string());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  std::vector<std::string> names{(*rows)[0].project_name, (*rows)[1].project_name};
  // Sorted first, because neither summary gives a time and the order of the two rows is not what
  // is tested here.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  auto bare = load_sessions_at(s.b(), s.app().string());
  auto schemed = load_sessions_at(s.b(), "grok://" + s.app().string());
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_TRUE(schemed) << schemed.error();
  ASSERT_EQ(bare->size(), 2u);
  // s2 comes before s1 because it ended later. Its session_id is the path of its folder, which
  // load_messages_at takes, while the id from the summary is kept apart in actual_session_id.
  const auto& s2 = (*bare)[0];
  EXPECT_EQ(s2.session_id, (s.app() / "s2").string());
  EXPECT_EQ(s2.file_path, s2.session_id);
  EXPECT_EQ(s2.actual_session_id, "g-2");
  EXPECT_EQ(s2.project_name, "grok-app");
  EXPECT_EQ(s2.message_count, 12u);
  EXPECT_EQ(s2.first_message_time, "2025-04-02T10:00:00Z");
  EXPECT_EQ(s2.last_message_time, "2025-04-02T10:10:00Z");
  EXPECT_TRUE(s2.has_tool_use);
  EXPECT_EQ(s2.summary, "Fix the heron counter");
  EXPECT_EQ(s2.provider, "grok");
  for (std::size_t i = 0; i < bare->size(); ++i) EXPECT_EQ((*schemed)[i].file_path, (*bare)[i].file_path);
  // The legacy project's sessions are named after its decoded folder.
  auto legacy = load_sessions_at(s.b(), (s.base() / "sessions/C%3A%5Cwork%5Clegacy").string());
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ(legacy->front().project_name, "legacy");
}

TEST(GrokReader, ProjectPathsThatAreRefused) {
  Store s;
  s.home.write(".grok/sessions/afile", "x");
  s.home.dir("elsewhere");
  // The link leads out of the base, yet the expected error is "not a directory": a linked project
  // folder is refused for being a link before its target is compared with the sessions folder.
  s.home.link(".grok/sessions/plink", s.home.at("elsewhere"));
  s.home.dir(".grok/other");
  struct Case {
    std::string base;
    std::string path;
    std::string error;
  };
  // Being inside the base is not enough. The base itself and its `other` folder are real
  // directories, but a project has to lie below `sessions`.
  for (const auto& c : std::vector<Case>{
           {"", s.app().string(), "Grok base path must be a non-empty absolute path"},
           {s.b(), "relative/missing", "Grok project path must be absolute"},
           {s.b(), "grok://relative", "Grok project path must be absolute"},
           {s.b(), s.b() + "/sessions/afile", "Grok project path is not a directory"},
           {s.b(), s.b() + "/sessions/plink", "Grok project path is not a directory"},
           {s.b(), s.b(), "Grok project path is outside Grok sessions directory"},
           {s.b(), s.b() + "/other", "Grok project path is outside Grok sessions directory"},
           {s.b(), s.home.at("elsewhere").string(), "Grok project path is outside Grok sessions directory"},
       }) {
    auto got = load_sessions_at(c.base, c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error) << c.path;
  }
}

TEST(GrokReader, SearchTestsTheLimitAfterEachHit) {
  Store s;
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> uuids;
  };
  // A limit of 0 still gives one hit, since the limit is compared only after a hit has been added;
  // it therefore answers like a limit of 1. The full list shows the order: the newest session
  // first within a project, then the next project.
  for (const auto& c : std::vector<Case>{
           {0, {"u1"}},
           {1, {"u1"}},
           {3, {"u1", "s2-4", "s2-5"}},
           {100, {"u1", "s2-4", "s2-5", "s2-6", "s2-7", "s1-1", "s4-1"}},
       }) {
    auto hits = search_at(s.b(), "HERON", c.limit);
    ASSERT_TRUE(hits) << hits.error();
    std::vector<std::string> uuids;
    for (const auto& h : *hits) uuids.push_back(h.uuid);
    EXPECT_EQ(uuids, c.uuids) << c.limit;
  }
  auto hits = search_at(s.b(), "heron", 100);
  EXPECT_EQ(hits->front().project_name, "grok-app");
  EXPECT_EQ(hits->back().project_name, "legacy");

  // A listed session that fails to load (its summary carries the count, so
  // listing never parses the history) is skipped; the other hits stay.
  s.home.write(".grok/sessions/%2Fwork%2Fgrok-app/s2/chat_history.jsonl", "{\"type\":\"user\",\"content\":\"\xff\"}\n");
  auto skipped = search_at(s.b(), "heron", 100);
  ASSERT_TRUE(skipped) << skipped.error();
  std::vector<std::string> rest;
  for (const auto& h : *skipped) rest.push_back(h.uuid);
  EXPECT_EQ(rest, (std::vector<std::string>{"s1-1", "s4-1"}));
}


namespace fx = kit::fixtures;

// Builds one history from the dice. The draws are taken in a fixed sequence, so adding, removing
// or moving one changes everything generated after it. The index, not the dice, picks the special
// histories, which lets the test below give the same indexes matching summaries.
std::string generated_history(fx::Dice& dice, int index) {
  std::string text;
  auto line = [&](const Json& value) { text += value.dump() + "\n"; };
  // No entry of a chat type: with no count in its summary, the lists leave it out.
  if (index % 11 == 5) {
    line({{"type", "progress"}, {"content", fx::words(dice)}});
    return text;
  }
  line({{"type", "system"}, {"content", dice.chance(30) ? "  " : "you are an agent"}});
  // Appended as text, because dump() throws on a string that is not UTF-8. It spoils the whole
  // history, so both ways of searching have to skip the session.
  if (index % 13 == 7) text += "{\"type\":\"user\",\"content\":\"bad \xFF byte build\"}\n";
  // The number of turns, 1 to 3, is drawn once in the loop's initialiser; drawn in the condition
  // it would change on each pass and use up more dice.
  for (std::size_t t = 0, turns = 1 + dice.below(3); t < turns; ++t) {
    Json user = {{"type", "user"}, {"content", fx::words(dice)}};
    if (dice.chance(30)) user["content"] = Json::array({{{"type", "text"}, {"text", fx::words(dice)}}});
    // Only some entries bring an id. The others are named after the session folder and their place
    // in the history, so both kinds of id occur in the hits.
    if (dice.chance(30)) user["id"] = "m" + std::to_string(index) + "-" + std::to_string(t);
    line(user);
    if (dice.chance(40))
      line({{"type", "reasoning"}, {"summary", Json::array({{{"text", fx::words(dice)}}, fx::words(dice)})}});
    Json assistant = {{"type", "assistant"}, {"content", fx::words(dice)}};
    if (dice.chance(15)) assistant["content"] = {{"note", fx::words(dice)}, {"n", 1E2}};
    if (dice.chance(30)) assistant["model_id"] = "quorel-summit-4-8";
    // Kept in a variable because the tool result further down must appear exactly when the call
    // does and carry the same id, `c` plus the turn.
    const bool call = dice.chance(50);
    if (call)
      assistant["tool_calls"] = Json::array(
          {{{"id", "c" + std::to_string(t)},
            {"function", {{"name", "ReadFile"}, {"arguments", dice.chance(80) ? Json{{"path", fx::words(dice)}}.dump()
                                                                                : "not json " + fx::words(dice)}}}}});
    line(assistant);
    if (call) line({{"type", "tool_result"}, {"tool_call_id", "c" + std::to_string(t)}, {"content", fx::words(dice)}});
    if (dice.chance(25))
      line({{"type", "backend_tool_call"},
            {"kind", {{"tool_type", "web_search"}, {"action", {{"query", fx::words(dice)}}}}}});
  }
  return text;
}

// Entries whose words stand in the bytes only as escapes, the Kelvin sign
// and "İ" raw and escaped, a Cyrillic word escaped, arguments whose JSON
// text escapes a word once more, content written back with a line feed
// escape and a number that JSON text writes anew, reasoning pieces the
// conversion joins, a backend call given an id of the conversion's own.
std::vector<std::string> escaped_history_lines(int index) {
  const std::pair<const char*, std::string> entries[] = {
      {"user", R"("content":"ne\u0065dle in the build")"},
      {"assistant",
       R"("content":[{"type":"text","text":"\u004e\u0045EDLE"}],"tool_calls":[{"id":"x","function":{"name":"R\u0065adFile","arguments":"{\"path\":\"tw\\u0069ce\"}"}}])"},
      {"tool_result", R"("tool_call_id":"x","content":"{\"found\":\"n\\u0065edle\"}")"},
      {"user", R"("content":"\u212aelvin and \u0130D")"},
      {"user", "\"content\":\"the \xE2\x84\xAA" "elvin key, \xC4\xB0" "D given\""},
      {"assistant", R"("content":"\u041e\u0428\u0418\u0411\u041a\u0410 here")"},
      {"assistant", R"("content":{"say": "line\u000aone", "n": 1E2})"},
      {"reasoning", R"("summary":[{"text":"a heron"},"builds a nest"])"},
      {"backend_tool_call", R"("kind":{"tool_type":"web_search","action":{"query":"a heron"}})"},
  };
  std::vector<std::string> all;
  for (const auto& [type, rest] : entries) all.push_back(std::string("{\"type\":\"") + type + "\"," + rest + "}");
  return fx::drawn_lines(all, index);
}

// The search reads only the histories that can give a hit, and the ones
// whose summaries leave to them whether the lists take the session: its
// answer is the one walking every project, session and message of the
// lists gives, for words spelled only through escapes, beyond ASCII, in
// the conversion's own texts and ids, in JSON written back, and the empty
// query.
TEST(GrokReader, SearchEqualsConvertingEveryListedSession) {
  // Enough for the special cases to recur: no chat entry at 5, 16, 27 and 38, a broken summary at
  // 4, 21 and 38, a bad byte in the generated history at 7, 20 and 33.
  constexpr int kSessionCount = 44;
  Store s;
  const auto histories = fx::seeded_texts(kSessionCount, 29, generated_history, escaped_history_lines);
  fx::Dice dice(5);
  for (int i = 0; i < kSessionCount; ++i) {
    const std::string project = i % 5 == 3 ? "%2Fw%2Fq" : "p" + std::to_string(i % 5);
    const std::string dir = ".grok/sessions/" + project + "/k" + std::to_string(i);
    Json summary = {{"info", {{"id", "s" + std::to_string(i)}}}, {"created_at", "2024-05-01T09:00:00Z"}};
    // Sessions of one project get different working folders, and some get none, so project names
    // come both from the summary and from the folder name.
    if (i % 7 != 2) summary["info"]["cwd"] = "/w/c" + std::to_string(i % 3);
    // Without a count the history decides whether the session is listed. The `i % 11 != 5` part
    // must stay in step with generated_history: those histories have no chat entry, and a count
    // here would get them listed after all.
    if (i % 4 != 1 && i % 11 != 5) summary["num_chat_messages"] = 3;
    // Few times, shared across projects and within them; the sessions the
    // lists leave out are the newest.
    if (i % 11 == 5 || i % 17 == 4)
      summary["updated_at"] = "2024-05-09T10:00:00Z";
    else if (dice.chance(80))
      summary["updated_at"] = "2024-05-0" + std::to_string(1 + dice.below(3)) + "T10:00:00Z";
    else if (dice.chance(50))
      summary["last_active_at"] = "2024-05-02T10:00:00Z";
    if (i % 17 == 4)
      s.home.write(dir + "/summary.json", "{broken");
    else
      s.home.write_json(dir + "/summary.json", summary);
    // Written for the broken summaries too. A search that read histories without asking whether
    // the lists take the session would find extra hits there.
    s.home.write(dir + "/chat_history.jsonl", histories[i]);
    if (dice.chance(50))
      s.home.write_json(dir + "/signals.json", {{"contextTokensUsed", 12}, {"primaryModelId", "quorel-summit-4-8"}});
  }
  // The reference answer: it loads and converts the messages of the listed sessions.
  // ZeroLimit::FirstHit and SkipUnreadable have to match how search_at treats a limit of 0 and a
  // history that fails to load, or the two would differ for reasons other than the search.
  auto walking_all = [&](std::string_view query, std::uint64_t limit) {
    auto got = kit::search_project_rows(
        {.projects = [&] { return scan_projects_at(s.b()); },
         .sessions = [&](const records::QuorelProject& p) { return load_sessions_at(s.b(), p.path); },
         .messages = [&](const records::QuorelSession& one) { return load_messages_at(s.b(), one.file_path); }},
        query, limit, kit::ZeroLimit::FirstHit, kit::SkipUnreadable{.log_target = "grok", .display_name = "Grok"});
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<records::QuorelMessage>{};
  };
  // Like the walk above, it turns a failure into a recorded test failure and an empty answer, so
  // the comparison can go on without reading a value that is not there.
  auto searching = [&](std::string_view query, std::uint64_t limit) {
    auto got = search_at(s.b(), query, limit);
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<records::QuorelMessage>{};
  };
  const std::vector<fx::SearchCase> cases = {
      {"needle", 10},       {"NEEDLE", 10},     {"build", 50},        {"ed", 50},        {"twice", 3},
      {"readfile", 5},      {"\xE2\x84\xAA" "ELVIN", 10}, {"kelvin", 10}, {"\xC4\xB0" "D", 10}, {"ошибка", 10},
      {"line\\none", 3},    {"100.0", 5},       {"\"n\":100.0,\"say\"", 3}, {"heron\nbuilds", 3}, {"thinking", 10},
      {"tool_use", 10},     {"tool_result", 5}, {"text", 50},         {"k3-", 2},        {"-4", 1},
      {"web_search", 3},    {"\\u0065", 1},     {"bad", 0},           {"absent-word", 0}, {"", 200}};
  fx::expect_same_answers(cases, {0, 1, 4, 25, 100000}, searching, walking_all);
}

}  // namespace
}  // namespace lorevane::providers::grok
