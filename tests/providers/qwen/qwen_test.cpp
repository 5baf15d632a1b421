#include "providers/qwen/qwen.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/multi_provider.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/text.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::qwen {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
namespace mp = commands::multi_provider;

Json user(std::string text, Json extra = Json::object()) {
  Json r = {{"type", "user"}, {"sessionId", "s1"}, {"message", {{"parts", Json::array({{{"text", text}}})}}}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

Json record(std::string type, Json parts, Json extra = Json::object()) {
  Json r = {{"type", type}, {"sessionId", "s1"}, {"message", {{"parts", std::move(parts)}}}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

class QwenStore : public ::testing::Test {
 protected:
  fs::path chat(const std::string& project, const std::string& name, const std::vector<Json>& lines) {
    return home_.write_jsonl(".qwen/projects/" + project + "/chats/" + name, lines);
  }
  ReaderContext ctx() const { return home_.context(); }
  FixtureHome home_;
};

TEST_F(QwenStore, BaseFolderTakesTheFirstNonBlankVariable) {
  home_.dir(".qwen/projects");
  const fs::path runtime = home_.dir("../runtime/projects").parent_path();
  const fs::path bare = home_.dir("../bare");
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    std::optional<fs::path> want;
  };
  for (const auto& c : std::vector<Case>{
           {"home folder", {}, home_.at(".qwen/projects")},
           {"runtime variable trimmed", {{"QWEN_RUNTIME_DIR", "  " + runtime.string() + "\n"}}, runtime / "projects"},
           {"blank runtime variable passed over", {{"QWEN_RUNTIME_DIR", " \t"}, {"QWEN_HOME", runtime.string()}},
            runtime / "projects"},
           {"a folder without projects turns the reader off",
            {{"QWEN_RUNTIME_DIR", bare.string()}, {"QWEN_HOME", runtime.string()}}, std::nullopt},
       }) {
    EXPECT_EQ(get_base_path(fixture_context(home_.home(), c.env)), c.want) << c.name;
  }
  EXPECT_EQ(get_base_path(fixture_context(std::nullopt)), std::nullopt);
}

TEST_F(QwenStore, ListingIsOneLevelWithoutLinksOrOtherExtensions) {
  const auto kept = chat("p", "a.jsonl", {user("hi")});
  chat("p", "B.JSONL", {user("hi")});
  chat("p", "sub/c.jsonl", {user("hi")});
  home_.write(".qwen/projects/p/chats/.jsonl", "{}\n");
  home_.link(".qwen/projects/p/chats/link.jsonl", kept);
  home_.link(".qwen/projects/linked", home_.at(".qwen/projects/p"));
  home_.write(".qwen/projects/q/chats", "not a folder");
  EXPECT_EQ(list_chat_files(home_.at(".qwen/projects")), std::vector<fs::path>{kept});
}

TEST(QwenSummary, TitleCountsTimesAndToolUse) {
  const std::string eighty(80, 'a');
  struct Case {
    const char* name;
    std::vector<Json> records;
    std::optional<std::string> title;
    std::uint64_t count;
    bool tools;
  };
  Json thought_part = Json::array({{{"text", "thinking"}, {"thought", true}}});
  for (const auto& c : std::vector<Case>{
           {"80 characters stay whole", {user(eighty)}, eighty, 1, false},
           {"81 characters are cut", {user(eighty + "b")}, eighty + "\u2026", 1, false},
           {"words collapsed", {user("  one \n\n two   three ")}, "one two three", 1, false},
           {"blank text fixes an empty title", {user("   "), user("later")}, "", 2, false},
           {"a thought is passed over", {record("user", thought_part), user("real")}, "real", 2, false},
           {"tool_result counts and marks tools", {record("tool_result", Json::array())}, std::nullopt, 1, true},
           {"function call marks tools",
            {record("assistant", Json::array({{{"functionCall", {{"name", "Read"}}}}}))},
            std::nullopt, 1, true},
           {"other kinds are not counted", {record("system", Json::array())}, std::nullopt, 0, false},
       }) {
    auto s = summarize_records(c.records);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->title, c.title) << c.name;
    EXPECT_EQ(s->record_count, c.count) << c.name;
    EXPECT_EQ(s->has_tool_use, c.tools) << c.name;
  }
  auto s = read_chat_summary(
      "{\"type\":\"meta\",\"sessionId\":\"\",\"cwd\":\"/w/a\",\"timestamp\":\"t0\"}\r\n"
      "  \u3000{\"type\":\"user\",\"sessionId\":\"sid\",\"cwd\":\"/w/b\",\"timestamp\":\"t1\"}\n"
      "not json\n"
      "{\"type\":\"assistant\",\"timestamp\":\"t2\"} trailing\n"
      "{\"type\":\"assistant\",\"timestamp\":\"t3\"}");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->session_id, "sid");
  EXPECT_EQ(s->working_folder, "/w/a");
  EXPECT_EQ(s->first_timestamp, "t1");
  EXPECT_EQ(s->last_timestamp, "t3");
  EXPECT_EQ(s->record_count, 2u);
  EXPECT_FALSE(read_chat_summary("{\"type\":\"meta\"}\n"));
}

TEST(QwenConversion, PartsInOrderWithTheirShapes) {
  Json parts = Json::array({
      {{"functionCall", Json::object()}},
      {{"functionCall", {{"id", "c1"}, {"name", "Bash"}, {"args", nullptr}}}, {"text", "ignored"}},
      {{"functionResponse", {{"id", "c1"}, {"response", {{"output", {{"b", 1}, {"a", 2}}}}}}}},
      {{"functionResponse", {{"response", "plain"}}}},
      {{"functionResponse", Json::object()}},
      {{"text", "why"}, {"thought", true}},
      {{"text", ""}},
      {{"text", "answer"}, {"thought", "yes"}},
      {{"other", 1}},
  });
  auto blocks = convert_parts(sort_keys(parts));  // as the file reader hands them over
  std::vector<Json> want = {
      {{"id", ""}, {"input", Json::object()}, {"name", "unknown"}, {"type", "tool_use"}},
      {{"id", "c1"}, {"input", nullptr}, {"name", "Bash"}, {"type", "tool_use"}},
      {{"content", "{\"a\":2,\"b\":1}"}, {"tool_use_id", "c1"}, {"type", "tool_result"}},
      {{"content", "plain"}, {"tool_use_id", ""}, {"type", "tool_result"}},
      {{"content", ""}, {"tool_use_id", ""}, {"type", "tool_result"}},
      {{"signature", ""}, {"thinking", "why"}, {"type", "thinking"}},
      {{"text", "answer"}, {"type", "text"}},
  };
  ASSERT_EQ(blocks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(blocks[i].dump(), sort_keys(want[i]).dump()) << i;
}

TEST(QwenConversion, RecordsBecomeMessages) {
  auto m = convert_record(user("hi", {{"uuid", ""}, {"parentUuid", ""}, {"model", "quorel-summit-4-8"},
                                      {"usageMetadata", {{"promptTokenCount", 100}, {"cachedContentTokenCount", 130},
                                                         {"candidatesTokenCount", 4294967301ull},
                                                         {"thoughtsTokenCount", -1}}}}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->uuid, "s1");
  EXPECT_EQ(m->timestamp, "");
  EXPECT_EQ(m->parent_uuid, "");
  EXPECT_EQ(m->model, "quorel-summit-4-8");
  EXPECT_EQ(m->provider, "qwen");
  ASSERT_TRUE(m->usage);
  EXPECT_EQ(m->usage->input_tokens, 0u);
  EXPECT_EQ(m->usage->cache_read_input_tokens, 130u);
  EXPECT_EQ(m->usage->output_tokens, 5u);
  EXPECT_EQ(m->usage->reasoning_tokens, std::nullopt);

  auto result = convert_record(record("tool_result", Json::array({{{"functionResponse", {{"id", "c"}}}}})));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->type, "user");
  EXPECT_EQ(result->role, "user");
  EXPECT_FALSE(result->usage);
  EXPECT_FALSE(convert_record(user("")));
  EXPECT_FALSE(convert_record(record("system", Json::array({{{"text", "x"}}}))));
  EXPECT_FALSE(convert_record({{"type", "user"}, {"message", {{"parts", "x"}}}}));
  auto empty_usage = convert_record(user("x", {{"usageMetadata", "none"}}));
  ASSERT_TRUE(empty_usage && empty_usage->usage);
  EXPECT_EQ(*empty_usage->usage, records::TokenUsage{});
}

TEST_F(QwenStore, FileTimesAreWholeSecondsAndEmptyBefore1970) {
  home_.write("f", "");
  home_.set_mtime("f", 1741064767, 900000000);
  EXPECT_EQ(file_modified_rfc3339(home_.at("f")), "2025-03-04T05:06:07+00:00");
  home_.set_mtime("f", -10);
  EXPECT_EQ(file_modified_rfc3339(home_.at("f")), "");
  EXPECT_EQ(file_modified_rfc3339(home_.at("missing")), "");
}

TEST_F(QwenStore, ProjectsAndSessionsThroughTheCommands) {
  const std::string eighty(80, 'x');
  chat("a", "one.jsonl", {user(eighty + "y", {{"cwd", "/w/repo"}, {"timestamp", "2025-03-01T10:00:00Z"}})});
  chat("b", "two.jsonl",
       {user("second", {{"cwd", "/w/repo"}, {"timestamp", "2025-03-02T10:00:00Z"}}),
        record("assistant", Json::array({{{"text", ""}}}), {{"timestamp", "2025-03-02T10:00:05Z"}})});
  const auto bare = chat("b", "bare.jsonl", {user("no cwd"), record("assistant", Json::array({{{"text", "ok"}}}))});
  home_.set_mtime(".qwen/projects/b/chats/bare.jsonl", 1741064767);
  chat("b", "meta.jsonl", {{{"type", "meta"}, {"cwd", "/w/other"}}});

  auto projects = scan_projects(ctx());
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].path, "qwen://unknown");
  EXPECT_EQ(projects[0].last_modified, "2025-03-04T05:06:07+00:00");
  EXPECT_EQ(projects[1].name, "repo");
  EXPECT_EQ(projects[1].session_count, 2u);
  EXPECT_EQ(projects[1].message_count, 3u);
  EXPECT_EQ(projects[1].last_modified, "2025-03-02T10:00:05Z");

  for (std::string path : {"qwen://unknown", "unknown"}) {
    auto rows = mp::load_provider_sessions(ctx(), "qwen", path, false);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u) << path;
    EXPECT_EQ((*rows)[0].file_path, bare.string());
    EXPECT_EQ((*rows)[0].first_message_time, "2025-03-04T05:06:07+00:00");
    EXPECT_EQ((*rows)[0].last_modified, "2025-03-04T05:06:07+00:00");
  }
  auto repo = mp::load_provider_sessions(ctx(), "qwen", "qwen:///w/repo", false);
  ASSERT_TRUE(repo && repo->size() == 2u);
  EXPECT_EQ((*repo)[0].summary, "second");
  EXPECT_EQ((*repo)[0].actual_session_id, "s1");
  EXPECT_EQ((*repo)[0].message_count, 2u);
  EXPECT_EQ((*repo)[1].summary, eighty + "\u2026");
  EXPECT_EQ((*repo)[1].project_name, "repo");
}

TEST_F(QwenStore, MessageLoadChecksThePathInOrder) {
  const auto file = chat("p", "c.jsonl",
                         {user("hi", {{"usageMetadata", {{"promptTokenCount", 100}, {"cachedContentTokenCount", 30}}}})});
  auto messages = mp::load_provider_messages(ctx(), "qwen", file.string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ((*messages)[0].usage->input_tokens, 70u);
  EXPECT_EQ((*messages)[0].usage->cache_read_input_tokens, 30u);

  const auto outside = home_.write_jsonl("elsewhere/c.jsonl", {user("hi")});
  const auto link = home_.link(".qwen/projects/p/chats/l.jsonl", file);
  home_.write(".qwen/projects/p/chats/bad.jsonl", "\xff\n");
  struct Case {
    std::string path;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {home_.at("nope").string(), "Session file not found: " + home_.at("nope").string()},
           {outside.string(), "Path is outside the Qwen projects root: " + outside.string()},
           {link.string(), "Session file must not be a symlink"},
           {home_.at(".qwen/projects/p/chats/bad.jsonl").string(),
            "Failed to read session file: stream did not contain valid UTF-8"},
       }) {
    auto got = load_messages(ctx(), c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_EQ(load_messages(fixture_context(home_.root()), file.string()).error(), "Qwen projects path not found");
}

TEST_F(QwenStore, SearchReadsContentOnlyAndStopsAtTheLimit) {
  chat("p", "c.jsonl",
       {user("Find the WOMBAT", {{"cwd", "C:\\w\\repo"}}), user("wombat again"),
        record("assistant", Json::array({{{"functionCall", {{"name", "Grep"}, {"args", {{"q", "wombat"}}}}}}}),
               {{"model", "wombat-model"}}),
        user("nothing", {{"model", "wombat"}})});
  auto hits = search(ctx(), "Wombat", 10);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].project_name, "repo");
  EXPECT_EQ(search(ctx(), "wombat", 2).size(), 2u);
  EXPECT_TRUE(search(ctx(), "wombat", 0).empty());
  EXPECT_TRUE(search(ctx(), "repo", 10).empty());
}

// A chat of generated records: prompts, thoughts, answers, calls with and
// without a name, results given as text, as JSON or as a whole response,
// and records of kinds that are not counted.
std::string generated_chat(kit::fixtures::Dice& dice, int index) {
  namespace fx = kit::fixtures;
  const std::string sid = "s" + std::to_string(index);
  std::string text;
  auto add = [&](std::string type, Json parts) {
    Json r = {{"type", type}, {"sessionId", sid}, {"uuid", sid + "-" + std::to_string(text.size())},
              {"timestamp", fx::time_of(dice)}, {"message", {{"parts", std::move(parts)}}}};
    if (dice.chance(30)) r["model"] = "quorel-summit-4-8";
    text += r.dump() + "\n";
  };
  Json meta = {{"type", "meta"}, {"sessionId", sid}};
  if (index % 6 != 4) meta["cwd"] = "/w/repo-" + std::to_string(index % 4);
  text += meta.dump() + "\n";
  const int turns = 1 + static_cast<int>(dice.below(5));
  for (int t = 0; t < turns; ++t) {
    const std::string call = "call-" + std::to_string(index) + "-" + std::to_string(t);
    add("user", Json::array({{{"text", fx::words(dice)}}}));
    Json parts = Json::array();
    if (dice.chance(40)) parts.push_back({{"text", fx::words(dice)}, {"thought", true}});
    parts.push_back({{"text", fx::words(dice)}});
    Json fn = {{"id", call}, {"args", {{"command", fx::words(dice)}, {"count", t}}}};
    if (dice.chance(70)) fn["name"] = "Bash";
    parts.push_back({{"functionCall", fn}});
    add("assistant", parts);
    Json response;
    switch (dice.below(3)) {
      case 0: response = {{"output", fx::words(dice)}}; break;
      case 1: response = {{"output", {{"lines", t}, {"text", fx::words(dice)}}}}; break;
      default: response = {{"error", fx::words(dice)}}; break;
    }
    add("tool_result", Json::array({{{"functionResponse", {{"id", call}, {"response", response}}}}}));
    if (dice.chance(20)) add("system", Json::array({{{"text", fx::words(dice)}}}));
  }
  return text;
}

// Records whose words stand in the bytes only as escapes: a letter as a \u
// escape, once or (inside a result that is JSON text) twice, the Kelvin sign
// and "İ" as escapes and as themselves, a Cyrillic word escaped, a line feed
// escape before letters, and results written back as JSON text (1E2 as
// 100.0, "[1, 2]" as [1,2]).
std::vector<std::string> escaped_records(int index) {
  const std::string head = R"({"type":"user","sessionId":"e)" + std::to_string(index) + R"(","message":{"parts":[)";
  auto rec = [&](std::string_view parts) { return head + std::string(parts) + "]}}"; };
  const std::vector<std::string> all = {
      rec(R"({"text":"ne\u0065dle in the build"})"),
      rec(R"({"text":"\u004e\u0045EDLE"},{"text":"\u212aelvin and \u0130D"})"),
      rec("{\"text\":\"the \xE2\x84\xAA" "elvin key, \xC4\xB0" "D given\"}"),
      rec(R"({"text":"\u041e\u0428\u0418\u0411\u041a\u0410 here","thought":true})"),
      rec(R"({"text":"line\nbuild and the line\nend"})"),
      rec(R"({"functionCall":{"id":"c-e","name":"Gr\u0065p","args":{"pattern":"tw\u0069ce"}}})"),
      rec(R"({"functionResponse":{"id":"c-e","response":{"output":"{\"found\":\"n\\u0065edle\",\"at\":\"w\\u006frd\"}"}}})"),
      rec(R"({"functionResponse":{"id":"c-f","response":{"output":{"n":1E2,"list":[1, 2],"say":"line\u000aone"}}}})"),
      rec(R"({"functionResponse":{"response":{"status":-0.5e1}}})"),
  };
  return kit::fixtures::drawn_lines(all, index);
}

TEST_F(QwenStore, SearchEqualsConvertingEveryChat) {
  const auto texts = kit::fixtures::seeded_texts(40, 41, generated_chat, escaped_records);
  for (int i = 0; i < 40; ++i)
    home_.write(".qwen/projects/p" + std::to_string(i % 5) + "/chats/c" + std::to_string(i) + ".jsonl", texts[i]);
  // Not UTF-8: no chat, whatever its words.
  home_.write(".qwen/projects/p1/chats/bad.jsonl", R"({"type":"user","message":{"parts":[{"text":"needle"}]}})"
                                                   "\n\xff\n");
  const auto base = get_base_path(ctx());
  ASSERT_TRUE(base);
  // Every chat of the walk loaded, in the walk's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    for (const fs::path& file : list_chat_files(*base)) {
      if (hits.full()) break;
      auto messages = load_messages(ctx(), file.string());
      if (!messages) continue;
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto summary = read_chat_summary(bytes);
      std::string project;
      if (summary && summary->working_folder)
        project = kit::last_component_text(*summary->working_folder, *summary->working_folder);
      for (auto& m : *messages)
        if (hits.offer(std::move(m), project)) break;
    }
    return std::move(hits).take();
  };
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 20}, {"NEEDLE", 20}, {"build", 100}, {"ed", 60}, {"nbuild", 0}, {"absent-word", 0}, {"", 300},
      {"ошибка", 20}, {"\xE2\x84\xAA" "ELVIN", 20}, {"kelvin", 20}, {"\xC4\xB0" "D", 20}, {"grep", 10},
      {"twice", 10}, {"\\u0065", 10}, {"word", 0}, {"line\none", 0},
      // Texts the conversion writes itself: no chat byte spells them.
      {"tool_use", 100}, {"Thinking", 20}, {"tool_result", 100}, {"unknown", 10}, {"text", 100},
      // Results written back as JSON text.
      {"100.0", 10}, {"[1,2]", 10}, {"\"n\":100", 10}, {"-5.0", 5}, {"line\\none", 10}, {"{\"lines\":", 10},
      // A line feed spelled "\u000a", written back as "\n": its letter meets the next word.
      {"none", 10},
  };
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000}, [&](std::string_view query, std::uint64_t limit) { return search(ctx(), query, limit); }, converting_all);
}

}  // namespace
}  // namespace lorevane::providers::qwen
