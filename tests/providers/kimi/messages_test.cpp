#include "providers/kimi/messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/kimi/store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/search.hpp"

namespace lorevane::providers::kimi {
namespace {
namespace fs = std::filesystem;

const fs::path kFixture = fs::path(LOREVANE_FIXTURES_DIR) / "kimi";

struct Store {
  kit::fixtures::FixtureHome home;
  Store() {
    fs::copy(kFixture / "home", home.home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    apply_fixture_mtimes(kFixture, home.home());
  }
  fs::path base() const { return fs::canonical(home.at(".kimi")); }
  fs::path session(const std::vector<Json>& records, const char* name = "t1") const {
    home.write_jsonl(fs::path(".kimi/sessions/tp") / name / "context.jsonl", records);
    return base() / "sessions/tp" / name;
  }
};

TEST(KimiMessages, ContentBlocks) {
  struct Case {
    const char* name;
    std::optional<Json> content;
    const char* blocks;
  };
  for (const auto& c : std::vector<Case>{
           {"absent", std::nullopt, "[]"},
           {"null", Json(), "[]"},
           {"a string", Json("hi"), R"([{"text":"hi","type":"text"}])"},
           {"a number", Json(42), R"([{"text":"42","type":"text"}])"},
           {"an object", Json{{"b", 1}, {"a", true}}, R"([{"text":"{\"b\":1,\"a\":true}","type":"text"}])"},
           {"parts: think loses its other keys, others pass unchanged",
            Json::parse(R"([{"type":"think","think":"plan","encrypted":"x"},{"type":"think"},
                            {"type":"text","text":"t","extra":1},"loose"])"),
            R"([{"thinking":"plan","type":"thinking"},{"thinking":"","type":"thinking"},)"
            R"({"type":"text","text":"t","extra":1},"loose"])"},
       }) {
    EXPECT_EQ(content_to_blocks(c.content ? &*c.content : nullptr).dump(), c.blocks) << c.name;
  }
}

TEST(KimiMessages, MessagesOfTheFixtureSession) {
  Store s;
  auto messages = load_cli_messages(s.base(), (s.base() / "sessions/3f9a/s1").string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 4u);
  std::vector<std::string> uuids, types;
  for (const auto& m : *messages) {
    uuids.push_back(m.uuid);
    types.push_back(m.type + "/" + m.role.value_or(""));
    EXPECT_EQ(m.session_id, "s1");
    EXPECT_EQ(m.timestamp, "2024-05-02T09:59:29.500+00:00");  // the first wire time, on every message
    EXPECT_EQ(m.provider, "kimi");
    EXPECT_FALSE(m.model);
  }
  // Bookkeeping records are not counted.
  EXPECT_EQ(uuids, (std::vector<std::string>{"s1-1", "s1-2", "s1-3", "s1-4"}));
  EXPECT_EQ(types, (std::vector<std::string>{"user/user", "assistant/assistant", "tool/tool", "assistant/assistant"}));
  EXPECT_EQ((*messages)[1].content->dump(),
            R"([{"thinking":"Look it up first.","type":"thinking"},{"text":"Let me read the notes.","type":"text"},)"
            R"({"id":"call-1","input":{"path":"otters.md"},"name":"ReadFile","type":"tool_use"}])");
  EXPECT_EQ((*messages)[2].content->dump(),
            R"([{"content":"Otters sleep in holts.","tool_use_id":"call-1","type":"tool_result"}])");

  // Without a wire log every message carries the context file's time.
  auto dated = load_cli_messages(s.base(), (s.base() / "sessions/3f9a/s2").string());
  ASSERT_TRUE(dated) << dated.error();
  for (const auto& m : *dated) EXPECT_EQ(m.timestamp, "2024-04-30T18:00:00+00:00");
}

TEST(KimiMessages, ToolCallsAndNumbering) {
  Store s;
  // The call shapes themselves are the kit's; here they land after the content.
  const Json assistant{
      {"role", "assistant"},
      {"content", nullptr},
      {"tool_calls",
       Json::array({Json{{"id", "a"}, {"function", {{"name", "Shell"}, {"arguments", "ls -la"}}}},
                    Json{{"name", "Own"}, {"function", {{"name", 5}}}}})}};
  fs::path folder = s.session({
      Json{{"role", "system"}, {"content", "rules"}},
      Json{{"role", "_checkpoint"}},
      assistant,
      Json{{"content", "no role"}},
      Json{{"role", "user"}, {"content", "hi"}, {"id", "u-own"}},
      Json{{"role", "tool"}, {"tool_call_id", 3}},
      Json{{"role", "assistant"}, {"content", "x"}, {"tool_calls", Json::array()}},
  });
  auto messages = load_cli_messages(s.base(), folder.string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 4u);
  // "system" and a missing role give no message but count; "_" roles do neither.
  EXPECT_EQ((*messages)[0].uuid, "t1-2");
  EXPECT_EQ((*messages)[1].uuid, "u-own");
  EXPECT_EQ((*messages)[2].uuid, "t1-5");
  EXPECT_EQ((*messages)[3].uuid, "t1-6");
  EXPECT_EQ((*messages)[0].content->dump(),
            R"([{"id":"a","input":{"input":"ls -la"},"name":"Shell","type":"tool_use"},)"
            R"({"id":"","input":null,"name":"tool","type":"tool_use"}])");
  EXPECT_EQ((*messages)[2].content->dump(), R"([{"content":null,"tool_use_id":"","type":"tool_result"}])");
  EXPECT_EQ((*messages)[3].content->dump(), R"([{"text":"x","type":"text"}])");
}

TEST(KimiMessages, SessionPathsThatAreRefused) {
  Store s;
  const fs::path b = s.base();
  s.home.write(".kimi/sessions/tp/afile", "x");
  s.home.dir(".kimi/sessions/tp/nocontext");
  s.home.link(".kimi/sessions/tp/inlink", b / "sessions/3f9a/s1");
  s.home.link(".kimi/sessions/tp/outlink", s.home.at("outside/kimi/s9"));
  s.home.dir(".kimi/sessions/tp/ctxlink");
  s.home.link(".kimi/sessions/tp/ctxlink/context.jsonl", b / "sessions/3f9a/s1/context.jsonl");
  struct Case {
    std::string path;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"sessions/3f9a/s1", "Kimi session path is outside Kimi base path"},
           {s.home.at("outside/kimi/s9").string(), "Kimi session path is outside Kimi base path"},
           {(b / "sessions/tp/outlink").string(), "Kimi session path is outside Kimi base path"},
           {(b / "sessions/tp/inlink").string(), "Kimi session path is not a directory"},
           {(b / "sessions/tp/afile").string(), "Kimi session path is not a directory"},
           {(b / "sessions/tp/missing").string(), "Failed to resolve path: No such file or directory (os error 2)"},
           {(b / "sessions/tp/ctxlink").string(), "Refusing to read symlinked Kimi JSONL file"},
           {(b / "sessions/tp/nocontext").string(),
            "Failed to read JSONL file: No such file or directory (os error 2)"},
       }) {
    auto got = load_cli_messages(b, c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error) << c.path;
  }
  EXPECT_EQ(load_cli_messages("rel", (b / "sessions/3f9a/s1").string()).error(),
            "Kimi base path must be a non-empty absolute path");
}

TEST(KimiMessages, SearchStopsAtTheLimit) {
  Store s;
  // The first listed project holds s1 (four hits); the second s5 (two).
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> uuids;
  };
  for (const auto& c : std::vector<Case>{
           {0, {"s1-1"}},
           {3, {"s1-1", "s1-2", "s1-3"}},
           {100, {"s1-1", "s1-2", "s1-3", "s1-4", "s5-1", "s5-2"}},
       }) {
    auto hits = search_cli(s.base(), "OTTER", c.limit);
    ASSERT_TRUE(hits) << hits.error();
    std::vector<std::string> uuids;
    for (const auto& h : *hits) uuids.push_back(h.uuid);
    EXPECT_EQ(uuids, c.uuids) << c.limit;
  }
  auto hits = search_cli(s.base(), "otter", 100);
  EXPECT_EQ(hits->front().project_name, "kimi-app");
  EXPECT_EQ(hits->back().project_name, "legacy");
  EXPECT_EQ(search_cli("", "otter", 1).error(), "Kimi base path must be a non-empty absolute path");
}

namespace fx = kit::fixtures;

// One session's context from the dice: a system prompt naming its folder,
// prompts as text, as parts and as other JSON (numbers such as 1E2,
// objects), thoughts, tool calls whose arguments are JSON text or text that
// does not parse, results, and records the conversion passes over.
std::string context_log(fx::Dice& dice, int index) {
  std::string text = Json{{"role", "_system_prompt"}, {"content", "The current working directory is `/work/app`."}}.dump() + "\n";
  auto add = [&](const Json& record) { text += record.dump() + "\n"; };
  const int turns = 2 + static_cast<int>(dice.below(5));
  for (int t = 0; t < turns; ++t) {
    const std::string call = "call-" + std::to_string(index) + "-" + std::to_string(t);
    switch (dice.below(5)) {
      case 0: add({{"role", "user"}, {"content", {{{"type", "text"}, {"text", fx::words(dice)}}}}}); break;
      case 1: add({{"role", "user"}, {"content", {{"note", fx::words(dice)}}}}); break;
      case 2: text += R"({"role":"user","content":1E2})" "\n"; break;
      default: add({{"role", "user"}, {"content", fx::words(dice)}});
    }
    Json content = Json::array({{{"type", "text"}, {"text", fx::words(dice)}}});
    if (dice.chance(50)) content.insert(content.begin(), Json{{"type", "think"}, {"think", fx::words(dice)}});
    Json arguments = Json{{"command", fx::words(dice)}}.dump();
    if (dice.chance(20)) arguments = "not json " + fx::words(dice);
    add({{"role", "assistant"},
         {"content", content},
         {"tool_calls", {{{"id", call}, {"function", {{"name", "Shell"}, {"arguments", arguments}}}}}}});
    if (dice.chance(80)) add({{"role", "tool"}, {"tool_call_id", call}, {"content", fx::words(dice)}});
    if (dice.chance(20)) add({{"role", "_checkpoint"}, {"id", t}});
  }
  return text;
}

// Records whose words stand in the bytes only as JSON escapes: a letter as a
// \u escape, once or (inside tool arguments, which are JSON text) twice, the
// Kelvin sign and "İ" as escapes and as themselves, a line feed escape
// before letters, whose bytes then show words the text does not hold, and
// content written back as JSON text.
std::string escaped_context(int index) {
  const std::vector<std::string> all = {
      R"({"role":"user","content":"ne\u0065dle in the build"})",
      R"({"role":"user","content":[{"type":"text","text":"\u004e\u0045EDLE"}]})",
      R"({"role":"assistant","content":[{"type":"think","think":"N\u0065edle and \u212aey"}],"tool_calls":[{"id":"e1","function":{"name":"Shell","arguments":"{\"command\":\"echo ne\\u0065dle \\u212aey tw\\u006ffold\"}"}}]})",
      R"({"role":"tool","tool_call_id":"e1","content":"\u0130D of the step"})",
      "{\"role\":\"user\",\"content\":\"the \xE2\x84\xAA" "ey to the build\"}",
      "{\"role\":\"user\",\"content\":\"\xC4\xB0" "D given\"}",
      R"({"role":"user","content":"line\nbuild and line\nneedle"})",
      R"({"role":"user","content":{"note":"n\u0065edle \u212aey"}})",
      // Written back, the line feed is "\n" again and the unit separator "\u001f".
      R"({"role":"user","content":{"note":"line\u000abuild and x\u001F\u0061b"}})",
  };
  return fx::most_lines(all, index);
}

// The search converts only the sessions whose contexts can give a hit: its
// answer is the one converting every session gives, for words that stand in
// the bytes only as escapes, for words the conversion writes itself, and for
// content it writes back as JSON text.
TEST(KimiMessages, SearchEqualsConvertingEverySession) {
  fx::FixtureHome home;
  fx::Dice dice(29);
  for (int i = 0; i < 40; ++i) {
    const fs::path session = fs::path(".kimi/sessions") / ("p" + std::to_string(i % 4)) / ("s" + std::to_string(i));
    // Most contexts hold the escaped words; the others only what the
    // generator writes, so that the screen has sessions to pass over.
    home.write(session / "context.jsonl", (i % 3 != 2 ? escaped_context(i) : std::string()) + context_log(dice, i));
    if (i % 2 == 0)
      home.write_jsonl(session / "wire.jsonl", {Json{{"timestamp", 1772445600.5 + 60 * (i % 7)}}});
  }
  const fs::path base = fs::canonical(home.at(".kimi"));

  // Every session of the walk converted, in the walk's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::FirstHit);
    auto projects = scan_cli_projects(base);
    EXPECT_TRUE(projects) << projects.error();
    for (const auto& p : *projects) {
      auto sessions = load_cli_sessions(base, p.path);
      EXPECT_TRUE(sessions) << sessions.error();
      for (const auto& row : *sessions) {
        auto messages = load_cli_messages(base, row.file_path);
        EXPECT_TRUE(messages) << messages.error();
        for (auto& m : *messages)
          if (hits.offer(std::move(m), p.name)) break;
        if (hits.full()) break;
      }
      if (hits.full()) break;
    }
    return std::move(hits).take();
  };
  std::vector<fx::SearchCase> cases = fx::escaped_word_cases();
  cases.insert(cases.end(), {
      {"nbuild", 10},
      // Texts the conversion writes itself, which no context byte spells.
      {"tool_use", 40}, {"Thinking", 20}, {"tool_result", 40},
      // Content written back as JSON text: the number anew, members quoted.
      {"100.0", 5}, {"\"note\":\"", 10}, {"{\"note", 10}, {"u001fab", 10},
  });
  fx::expect_same_answers(
      cases, {0, 1, 7, 100000},
      [&](std::string_view query, std::uint64_t limit) {
        auto hits = search_cli(base, query, limit);
        EXPECT_TRUE(hits) << hits.error();
        return hits ? std::move(hits).value() : std::vector<records::QuorelMessage>{};
      },
      converting_all);
}

}  // namespace
}  // namespace lorevane::providers::kimi
