#include "providers/codex/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "desktop_rollout.hpp"
#include "providers/codex/store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "records/message.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codex {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

RolloutQuery query_of(std::string_view typed) {
  auto q = RolloutQuery::build(utils::to_lower_unicode(typed));
  if (!q) throw std::runtime_error(q.error());
  return std::move(q).value();
}

std::string item(std::string_view payload) {
  return R"({"timestamp":"2026-01-01T10:00:00Z","type":"response_item","payload":)" + std::string(payload) + "}";
}
std::string event(std::string_view payload) { return R"({"type":"event_msg","payload":)" + std::string(payload) + "}"; }

TEST(CodexRolloutMatch, KindRules) {
  struct Case {
    std::string line, query;
    bool matches;
  };
  const std::vector<Case> cases = {
      {item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"the Wombat"}]})"), "wombat", true},
      {item(R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"WOMBAT"}]})"), "wombat", true},
      {item(R"({"type":"message","content":[{"type":"input_text","text":"no role: wombat"}]})"), "wombat", true},
      {item(R"({"type":"message","role":7,"content":[{"type":"input_text","text":"wombat"}]})"), "wombat", true},
      {item(R"({"type":"message","role":"developer","content":[{"type":"input_text","text":"wombat"}]})"), "wombat", false},
      {item(R"({"type":"message","role":"system","content":[{"type":"input_text","text":"wombat"}]})"), "wombat", false},
      {item(R"({"type":"function_call","name":"shell","arguments":"{\"command\":\"ls wombat\"}"})"), "wombat", true},
      {item(R"({"type":"message","role":"user","content":[{"wombat":"a key only"}]})"), "wombat", false},
      {event(R"({"type":"agent_message","message":"wombat"})"), "wombat", false},
      // A prompt kept as an event counts in a rollout whose items hold none.
      {event(R"({"type":"user_message","message":"wombat"})"), "wombat", true},
      {event(R"({"type":"user_message","message":"","images":["wombat"]})"), "wombat", false},
      {event(R"({"type":"user_message","message":7,"text":"wombat"})"), "wombat", false},
      {event(R"({"type":"user_message","message":"other"})"), "wombat", false},
      {event(R"({"type":"agent_reasoning","text":"wombat"})"), "wombat", true},
      {event(R"({"message":"wombat"})"), "wombat", true},
      {R"({"type":"compacted","payload":{}})", "Compacted", true},
      {R"({"type":"compacted","payload":{"message":"wombat"}})", "wombat", false},
      {R"({"type":"compacted"})", "compacted", false},
      {R"({"type":"session_meta","payload":{"cwd":"/wombat"}})", "wombat", false},
      {R"({"type":"turn_context","payload":{"model":"wombat"}})", "wombat", false},
      {R"({"payload":{"text":"wombat"}})", "wombat", false},
      {"not json wombat", "wombat", false},
      // Non-ASCII queries meet the line's Unicode lower case.
      {item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"CAFÉ au lait"}]})"), "Café", true},
      {item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"cafe"}]})"), "café", false},
      // The empty query: every line the kind rules accept.
      {event(R"({"count":1})"), "", false},  // no string to hold even the empty text
      {item(R"({"type":"message","role":"user","content":"x"})"), "", true},
      {R"({"type":"compacted","payload":null})", "", true},
  };
  for (const auto& c : cases) {
    const auto q = query_of(c.query);
    EXPECT_EQ(rollout_line_matches(c.line, q), c.matches) << c.line << " / " << c.query;
    EXPECT_EQ(rollout_line_matches(c.line, q, false), c.matches) << "parsed: " << c.line << " / " << c.query;
  }
}

// The raw-byte pre-test only spares parses: on every input it must answer
// as parsing every line does, also where the line's bytes hide the query
// behind an escape or where lower-casing makes ASCII of other letters.
TEST(CodexRolloutMatch, PreTestAgreesWithTheFullParse) {
  auto text_line = [](std::string_view json_text) {
    return item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":")" + std::string(json_text) +
                R"("}]})");
  };
  const std::vector<std::string> lines = {
      text_line("caf\\u00e9 noir"),        text_line("say \\\"quoted\\\" now"), text_line("back\\\\slash"),
      text_line("slash \\/ here"),         text_line("\\u0057ombat"),          text_line("WOMBAT"),
      text_line("the \xE2\x84\xAA" "ey"),  text_line("\xC4\xB0stanbul"),       text_line("plain words only"),
      text_line("wom"),                    text_line("\xff broken bytes wombat"), text_line("\xce\xa3\xce\xa3"),
      event(R"({"type":"agent_reasoning","text":"KEY"})"), R"({"type":"compacted","payload":{}})",
      // An escape inside the query, a surrogate pair, the Kelvin sign and
      // "İ" written as escapes, the query cut by a string boundary, and a
      // "compacted" line with an escape but no query in its bytes.
      text_line("wom\\u0062at"),           text_line("\\ud83d\\ude00 wombat"), text_line("\\u212aey"),
      text_line("\\u0130stanbul"),       text_line("\\u0057\\u004FMBAT"),   text_line("\\\\u0077ombat"),
      text_line("\\u005cu0077ombat"),
      item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"wom"},{"type":"input_text","text":"bat"}]})"),
      R"({"type":"compacted","payload":{"message":"a\nb"}})",
  };
  const std::vector<std::string> queries = {"wombat", "é", "\"quoted\"", "back\\slash", "/", "key",
                                            "istanbul", "i\xcc\x87stanbul", "compacted", "σσ", "", "w",
                                            "conversation", "\xf0\x9f\x98\x80"};
  int matched = 0;
  for (const auto& query : queries) {
    const auto q = query_of(query);
    for (const auto& line : lines) {
      const bool full = rollout_line_matches(line, q, false);
      EXPECT_EQ(rollout_line_matches(line, q), full) << line << " / " << query;
      matched += full;
    }
  }
  EXPECT_GT(matched, 10);  // the inputs exercise matches, not only misses
  // The escaped forms are found.
  EXPECT_TRUE(rollout_line_matches(text_line("caf\\u00e9 noir"), query_of("café")));
  EXPECT_TRUE(rollout_line_matches(text_line("say \\\"quoted\\\" now"), query_of("\"quoted\"")));
  EXPECT_TRUE(rollout_line_matches(text_line("the \xE2\x84\xAA" "ey"), query_of("key")));
  EXPECT_TRUE(rollout_line_matches(text_line("\xC4\xB0stanbul"), query_of("i\xcc\x87stanbul")));
  EXPECT_TRUE(rollout_line_matches(text_line("wom\\u0062at"), query_of("wombat")));
  EXPECT_TRUE(rollout_line_matches(text_line("\\u212aey"), query_of("key")));
  // A "compacted" line matches a query the words "conversation compacted" hold.
  EXPECT_TRUE(rollout_line_matches(R"({"type":"compacted","payload":{}})", query_of("conversation")));
}

TEST(CodexRolloutMatch, WholeRollouts) {
  FixtureHome h;
  const std::string hit = item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Wombat"}]})");
  const std::string miss = event(R"({"type":"agent_message","message":"wombat"})");
  auto plain = h.write("s/rollout-a.jsonl", miss + "\n\n" + hit + "\n");
  auto packed = h.zstd("s/rollout-b.jsonl.zst", miss + "\n" + hit);
  auto only_miss = h.write("s/rollout-c.jsonl", miss + "\n");
  h.write("s/rollout-d.jsonl.zst", "not zstd");
  EXPECT_TRUE(rollout_matches_query(plain, "wombat"));
  EXPECT_TRUE(rollout_matches_query(packed, "wombat"));
  EXPECT_FALSE(rollout_matches_query(only_miss, "wombat"));
  EXPECT_FALSE(rollout_matches_query(h.at("s/rollout-d.jsonl.zst"), "wombat"));
  EXPECT_FALSE(rollout_matches_query(h.at("s/missing.jsonl"), "wombat"));
}

// Whether a prompt met in an event counts is known only once the rollout
// shows whether any response item is the user's, before or after it, also
// where the item's bytes do not show its kind plainly.
TEST(CodexRolloutMatch, EventPromptsCountOnlyWithoutUserItems) {
  const std::string prompt = event(R"({"type":"user_message","message":"the Wombat"})");
  const std::string answer = item(R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"ok"}]})");
  const std::string asked = item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"asked"}]})");
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"prompts only in events", {answer, prompt, answer}, true},
      {"a user item before", {asked, prompt, answer}, false},
      {"a user item after", {prompt, answer, asked}, false},
      {"an item without a role", {prompt, item(R"({"type":"message","content":[]})")}, false},
      {"an item whose kind is written with escapes", {prompt, item(R"({"typ\u0065":"m\u0065ssage","role":"user"})")}, false},
      {"an item with white space in its kind", {prompt, item(R"({"type" : "message","role":"user"})")}, false},
      {"a developer item is not the user's", {prompt, item(R"({"type":"message","role":"developer"})")}, true},
      {"the last of repeated kinds counts", {prompt, item(R"({"type":"message","role":"user","type":"function_call"})")}, true},
      {"a match elsewhere needs no prompt", {asked, prompt, item(R"({"type":"reasoning","summary":[{"text":"wombat"}]})")}, true},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const auto& line : c.lines) text += line + "\n";
    for (const std::string query : {"wombat", "WOMBAT", ""}) {
      const auto q = query_of(query);
      const bool expected = c.matches || query.empty();
      EXPECT_EQ(rollout_text_matches(text, q), expected) << c.what << " / " << query;
      EXPECT_EQ(rollout_text_matches(text, q, false), expected) << "parsed: " << c.what << " / " << query;
    }
  }
}

}  // namespace
}  // namespace lorevane::providers::codex

namespace lorevane::providers::codex {
namespace {

Json rollout_line(std::string_view type, Json payload, std::string_view timestamp) {
  return Json{{"timestamp", timestamp}, {"type", type}, {"payload", std::move(payload)}};
}
Json said(std::string_view role, std::string_view text, std::string_view timestamp) {
  return rollout_line("response_item",
                      {{"type", "message"}, {"role", role}, {"content", {{{"type", "input_text"}, {"text", text}}}}},
                      timestamp);
}
Json meta_at(std::string_view id, std::optional<std::string_view> cwd) {
  Json p{{"id", id}};
  if (cwd) p["cwd"] = *cwd;
  return rollout_line("session_meta", p, "2026-01-01T00:00:00Z");
}

// Rollouts whose hits fall in every rank group.
struct SearchStore {
  FixtureHome h;
  SearchStore() {
    h.write_jsonl(".codex/sessions/2026/01/01/rollout-a.jsonl",
                  {meta_at("a", "/work/app"), said("user", "an old needle", "2026-01-01T10:00:00Z"),
                   said("developer", "needle rules", "2026-01-09T10:00:00Z"),
                   said("system", "needle system", "2026-01-09T10:00:00Z"),
                   rollout_line("response_item",
                                {{"type", "function_call"}, {"name", "shell"}, {"call_id", "c1"},
                                 {"arguments", R"({"command":"ls"})"}},
                                "2026-01-09T11:00:00Z"),
                   rollout_line("response_item",
                                {{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "needle.txt"}},
                                "2026-01-09T11:00:01Z")});
    h.write_jsonl(".codex/sessions/2026/01/02/rollout-b.jsonl",
                  {meta_at("b", std::nullopt), said("assistant", "a newer Needle", "2026-01-05T10:00:00Z"),
                   said("user", "needle at no time", "not a time")});
    h.write_jsonl(".codex/archived_sessions/rollout-c.jsonl",
                  {meta_at("c", "/work/app"), said("user", "archived needle", "2026-01-03T10:00:00Z")});
  }
};

std::vector<std::string> texts(const std::vector<records::QuorelMessage>& hits) {
  std::vector<std::string> out;
  for (const auto& m : hits) {
    const Json& c = *m.content;
    out.push_back(c.is_array() && c.at(0).contains("text") ? c.at(0).at("text").get<std::string>()
                                                          : c.at(0).value("type", "?"));
  }
  return out;
}

TEST(CodexSearch, RankGroupsThenNewestFirst) {
  SearchStore s;
  auto ctx = s.h.context();
  auto hits = search(ctx, "NEEDLE", 10, {});
  ASSERT_TRUE(hits) << hits.error();
  // User text hits (newest first, the unreadable time last), assistant
  // text hits, then the hit inside a tool call's result.
  EXPECT_EQ(texts(*hits), (std::vector<std::string>{"archived needle", "an old needle", "needle at no time",
                                                     "a newer Needle", "tool_use"}));
  EXPECT_EQ(hits->at(0).project_name, "app");
  EXPECT_EQ(hits->at(2).project_name, std::nullopt);  // a rollout without a folder
  EXPECT_EQ(hits->at(0).provider, "codex");

  EXPECT_EQ(texts(*search(ctx, "needle", 1, {})), std::vector<std::string>{"archived needle"});
  EXPECT_TRUE(search(ctx, "needle", 0, {})->empty());
  // The same answer on the caller's thread alone.
  for (std::uint64_t limit : {1, 2, 4, 10})
    EXPECT_EQ(texts(*search(ctx, "needle", limit, {}, 1)), texts(*search(ctx, "needle", limit, {}, 8))) << limit;

  // Filters apply before the cut: the first assistant hit, not none.
  records::SearchFilters assistant_only;
  assistant_only.message_type = "assistant";
  EXPECT_EQ(texts(*search(ctx, "needle", 1, assistant_only)), std::vector<std::string>{"a newer Needle"});
}

TEST(CodexSearch, EqualTimesKeepTheListingOrderOnAnyNumberOfThreads) {
  // Rollouts whose sizes do not follow the listing, two user hits each, at
  // one of three times: hits of one time come in the listing's order of
  // their rollouts, and a rollout's own in its line order.
  FixtureHome h;
  const char* const times[] = {"2026-01-01T10:00:00Z", "2026-01-02T10:00:00Z", "2026-01-03T10:00:00Z"};
  for (int i = 0; i < 40; ++i) {
    const std::string name = "rollout-" + std::to_string(i);
    const char* at = times[i % 3];
    std::vector<Json> lines = {meta_at(name, "/work/app"), said("user", "needle " + name + " first", at)};
    for (int pad = 0; pad < (i * 7) % 13; ++pad) lines.push_back(said("user", std::string(2000, 'x'), at));
    lines.push_back(said("user", "needle " + name + " second", at));
    h.write_jsonl(fs::path(i < 30 ? ".codex/sessions/2026/01/01" : ".codex/archived_sessions") / (name + ".jsonl"),
                  lines);
  }
  std::vector<std::pair<std::string, std::string>> listed;  // time, text
  for (const char* dir : {".codex/sessions", ".codex/archived_sessions"})
    for (const auto& file : walk_rollouts(h.at(dir))) {
      const std::string name = file.stem().string();
      const char* at = times[std::stoi(name.substr(name.find('-') + 1)) % 3];
      for (const char* which : {" first", " second"}) listed.emplace_back(at, "needle " + name + which);
    }
  ASSERT_EQ(listed.size(), 80u);
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  auto ctx = h.context();
  for (std::uint64_t limit : {1, 7, 25, 100}) {
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < listed.size() && i < limit; ++i) expected.push_back(listed[i].second);
    for (std::size_t threads : {1, 3, 8}) {
      auto hits = search(ctx, "needle", limit, {}, threads);
      ASSERT_TRUE(hits) << hits.error();
      EXPECT_EQ(texts(*hits), expected) << "limit " << limit << ", threads " << threads;
    }
  }
}

TEST(CodexSearch, PromptsOfDesktopRolloutsAreFoundOnce) {
  FixtureHome h;
  h.write_jsonl(".codex/sessions/2026/02/01/" + desktop::rollout_name(), desktop::rollout_lines());
  // Beside it a CLI rollout, whose event repeats its item's prompt.
  h.write_jsonl(".codex/sessions/2026/02/02/rollout-cli.jsonl",
                {meta_at("cli", "/work/cli"), said("user", "a wombat from the CLI", "2026-02-02T10:00:00Z"),
                 rollout_line("event_msg", {{"type", "user_message"}, {"message", "a wombat from the CLI"}},
                              "2026-02-02T10:00:01Z")});
  for (std::size_t threads : {1, 4}) {
    auto hits = search(h.context(), "WOMBAT", 10, {}, threads);
    ASSERT_TRUE(hits) << hits.error();
    ASSERT_EQ(hits->size(), 2u);
    const auto& cli = hits->at(0);
    const auto& desktop = hits->at(1);
    EXPECT_EQ(cli.uuid, "codex-1");
    EXPECT_EQ(cli.project_name, "cli");
    EXPECT_EQ(desktop.uuid, "codex-user-6");
    EXPECT_EQ(desktop.type, "user");
    EXPECT_EQ(desktop.content->at(0).at("text"), desktop::prompts()[1]);
    EXPECT_EQ(desktop.project_name, "app");
  }
}

TEST(CodexSearch, StoresWithoutRollouts) {
  FixtureHome h;
  EXPECT_EQ(search(h.context(), "needle", 10, {}).error(), "Codex not found");
  h.dir(".codex");
  auto none = search(h.context(), "needle", 10, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(CodexSearch, ProjectNames) {
  FixtureHome h;
  struct Case {
    std::vector<Json> lines;
    std::optional<std::string> name;
  } cases[] = {
      {{meta_at("a", "/work/app/")}, "app"},
      {{meta_at("a", "C:\\Users\\me\\repo")}, "repo"},
      {{meta_at("a", "/")}, "/"},
      {{meta_at("a", "")}, std::nullopt},
      {{meta_at("a", std::nullopt)}, std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto path = h.write_jsonl("s/rollout-" + std::to_string(i++) + ".jsonl", c.lines);
    EXPECT_EQ(rollout_project_name(path), c.name) << c.lines[0];
  }
  EXPECT_EQ(rollout_project_name(h.at("s/none.jsonl")), std::nullopt);
}

}  // namespace
}  // namespace lorevane::providers::codex

namespace lorevane::providers::codex {
namespace {

// Lines of every kind the conversion reads, with the query "wombat" in
// their own text, only in JSON text inside a string, only in a later tool
// result, behind escapes, or nowhere.
const char* const kEveryKind[] = {
    R"({"timestamp":"2026-01-01T00:00:00Z","type":"session_meta","payload":{"id":"s-1","cwd":"/work/app"}})",
    R"({"timestamp":"2026-01-01T00:00:01Z","type":"turn_context","payload":{"model":"quorel-summit-4-8"}})",
    // Prompts as events, one before the first user item: they repeat the
    // items' prompts, or are the only ones where the items hold none.
    R"({"timestamp":"2026-01-01T00:00:01Z","type":"event_msg","payload":{"type":"user_message","message":"a prompt: Find the Wombat","images":["data:image/png;base64,iVBORw0KGgo=","https://x/w.png"]}})",
    R"({"type":"event_msg","payload":{"type":"user_message","message":""}})",
    R"({"timestamp":"2026-01-01T00:00:02Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"Find the Wombat"}]}})",
    R"({"timestamp":"2026-01-01T00:00:03Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"a wom\u0062at in an escape, caf\u00e9 \ud83d\ude00"}]}})",
    R"({"timestamp":"2026-01-01T00:00:04Z","type":"response_item","payload":{"type":"message","role":"developer","content":[{"type":"input_text","text":"wombat rules"}]}})",
    R"({"type":"response_item","payload":{"type":"message","role":7,"content":[{"type":"input_text","text":"a number role, wombat"}]}})",
    R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"nothing to see"}]}})",
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":10,"output_tokens":5}}}})",
    R"({"type":"response_item","payload":{"type":"reasoning","summary":[{"type":"summary_text","text":"thinking of wombats"}]}})",
    // Its usage is the delta from the count read after a message not built.
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":-1,"output_tokens":2},"last_token_usage":{"input_tokens":18,"cached_input_tokens":3,"output_tokens":7}}}})",
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1.5,"output_tokens":2}}}})",
    R"({"type":"response_item","payload":{"type":"reasoning","summary":[],"content":[{"type":"reasoning_text","text":"plain"}]}})",
    R"({"type":"response_item","payload":{"type":"reasoning","summary":[{"text":""},{"text":""}]}})",
    R"({"type":"response_item","payload":{"type":"reasoning","summary":[{"text":""}]}})",
    // A call without the query whose second result holds it only in JSON
    // text inside the output string; the token count falls on the call.
    R"({"timestamp":"2026-01-01T00:01:00Z","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"ls\",\"-la\"],\"note\":\"caf\\u00e9\"}","call_id":"c1"}})",
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":30,"cached_input_tokens":4,"output_tokens":9}},"service_tier":"flex"}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c1","output":"{\"output\":\"first result\"}"}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c1","output":"{\"output\":\"the W\\u006fmbat again\"}"}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c1","output":"a third, plain"}})",
    // A call holding the query, its plain result folded in.
    R"({"type":"response_item","payload":{"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"grep wombat\"}","call_id":"c2"}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c2","output":"Exit code: 0\nOutput:\nplain text"}})",
    R"({"type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","input":"*** wombat patch"}})",
    R"({"type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","input":"*** plain patch"}})",
    R"({"type":"response_item","payload":{"type":"custom_tool_call_output","call_id":"codex-20","output":"patched wombat"}})",
    R"({"type":"response_item","payload":{"type":"local_shell_call","call_id":"c3","action":{"command":["echo","wombat"]}}})",
    R"({"type":"response_item","payload":{"type":"web_search_call","action":{"type":"search","query":"wombat facts"}}})",
    R"({"type":"response_item","payload":{"type":"web_search_call","id":"w1","action":{"type":"search","query":"plain"}}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"w1","output":"wombat pages"}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"nobody","output":"orphan wombat"}})",
    R"({"type":"response_item","payload":{"type":"other_kind","text":"wombat"}})",
    R"({"type":"response_item","payload":{"text":"no type wombat"}})",
    R"({"type":"event_msg","payload":{"type":"agent_reasoning","text":"  wombat thoughts  "}})",
    R"({"type":"event_msg","payload":{"type":"agent_reasoning","text":"   "}})",
    R"({"type":"event_msg","payload":{"type":"agent_reasoning","text":"plain thoughts"}})",
    R"({"type":"event_msg","payload":{"type":"agent_message","message":"wombat"}})",
    R"({"type":"event_msg","payload":{"type":"user_message","message":"the last pr\u006fmpt, W\u004fMBAT"}})",
    R"({"type":"event_msg","payload":{"type":"turn_aborted","reason":"wombat","turn_id":"t1"}})",
    R"({"type":"event_msg","payload":{"type":"task_started","turn_id":"t2"}})",
    R"({"type":"event_msg","payload":{"type":"context_compacted"}})",
    R"({"type":"compacted","payload":{"message":"wombat","replacement_history":[]}})",
    R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"the \u212aey and \u0130stanbul"}]}})",
    "{\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"raw \xE2\x84\xAA" "ey, \xC4\xB0stanbul, \xCE\xA3\xCE\xA3\"}]}}",
    R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"wom"},{"type":"input_text","text":"bat"}]}})",
    R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"refusal","refusal":"no wombat"},{"type":"input_image","image_url":"http://x/w.png"}]}})",
    R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"say \"quoted\", back\\slash"}]}})",
    // A later model, and a second session line that changes nothing.
    R"({"type":"turn_context","payload":{"model":"quorel-summit-5-5"}})",
    R"({"type":"session_meta","payload":{"id":"s-2"}})",
    // Repeated keys: the last one counts, so this is a tool call.
    R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"dup first"}],"type":"function_call","call_id":"c9","name":"shell","arguments":"{}"}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c9","output":"wombat via the repeat"}})",
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":50,"output_tokens":20}}}})",
    "not json wombat",
    "{\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"\xff wombat\"}]}}",
    // Escapes of ASCII characters, in an id and in texts that are only
    // escapes.
    R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{}","call_id":"c\u0034"}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c4","output":"wombat for c4"}})",
    R"({"type":"event_msg","payload":{"type":"agent_reasoning","text":"\u0020\n"}})",
    R"({"type":"event_msg","payload":{"type":"agent_reasoning","text":"\u0041\u0062\u0063"}})",
    R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"W\u004fMB\u0041T, \\u0077ombat"}]}})",
    R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"cmd\":\"grep \\u0077ombat\"}","call_id":"c11"}})",
    // Token counts that fall on a call not built yet, their tier where the
    // usage object has it, or none when it is no text.
    R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{}","call_id":"c8"}})",
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":90,"output_tokens":40}},"usage":{"service_tier":"priority"}}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c8","output":"wombat for c8"}})",
    R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{}","call_id":"c10"}})",
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":95,"output_tokens":45}},"service_tier":7,"usage":{"service_tier":"unused"}}})",
    R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c10","output":"wombat for c10"}})",
    R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"last wombat"}]}})",
};

void gather_strings(const Json& v, std::vector<std::string>& out) {
  if (v.is_string()) out.push_back(v.get<std::string>());
  if (v.is_array() || v.is_object())
    for (const auto& e : v) gather_strings(e, out);
}

std::vector<std::string> dumped(const std::vector<records::QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(records::to_json(m).dump());
  return out;
}

// Converting only the lines that can hold the query must give the hits of
// converting every line, for any query: pieces of every text the
// conversion gives, words that are only in its own text, and the escaped,
// case-folded and joined forms above; plain and compressed.
void agree_on_every_query(const std::string& text, bool user_items);

// A rollout's text of the lines above, and the same without its user
// items, whose prompts then come from the events.
std::string every_kind_text(bool user_items) {
  std::string text;
  for (const char* line : kEveryKind) {
    if (!user_items) {
      const Json value = Json::parse(line, nullptr, false);
      const Json* payload = value.is_object() && value.contains("payload") ? &value.at("payload") : nullptr;
      if (payload && payload->is_object() && payload->value("type", "") == "message" &&
          (!payload->contains("role") || !payload->at("role").is_string() || payload->at("role") == "user"))
        continue;
    }
    text += std::string(line) + "\n";
  }
  return text;
}

TEST(CodexSearch, FilteredConversionAgreesWithConvertingEveryLine) {
  for (bool user_items : {true, false}) agree_on_every_query(every_kind_text(user_items), user_items);
}

void agree_on_every_query(const std::string& text, bool user_items) {
  FixtureHome h;
  const fs::path plain = h.write(".codex/sessions/2026/01/01/rollout-2026-01-01T00-00-00-a.jsonl", text);
  const fs::path packed = h.zstd(".codex/archived_sessions/rollout-2026-01-01T00-00-00-b.jsonl.zst", text);
  auto ctx = h.context();

  std::set<std::string> queries = {"wombat", "café", "caf", "key", "i\xcc\x87stanbul", "istanbul", "\xf0\x9f\x98\x80",
                                   "σς", "σσ", "\"quoted\"", "back\\slash", "bash", "tool_use", "text", "thinking",
                                   "codex-", "codex-2", "20", "ls -la", "[refusal]", "reason:", "conversation",
                                   "compacted", "context", "unknown", "url", "image", "first result", "result",
                                   "patch", "dup first", "flex", "s-1", "", "output:"};
  const auto everything = search_rollout_file(ctx, plain, query_of(""), {}, true);
  ASSERT_GT(everything.size(), 20u);
  for (const auto& m : everything) {
    std::vector<std::string> strings;
    if (m.content) gather_strings(*m.content, strings);
    for (const auto& s : strings) {
      const std::string lowered = utils::to_lower_unicode(s);
      for (std::size_t n : {3, 6})
        for (std::size_t at = 0; at + n <= lowered.size(); at += 4)
          if (utils::is_valid_utf8(lowered.substr(at, n))) queries.insert(lowered.substr(at, n));
    }
  }
  std::size_t with_hits = 0;
  for (const auto& query : queries) {
    const auto q = query_of(query);
    for (const auto& file : {plain, packed}) {
      const auto all = search_rollout_file(ctx, file, q, {}, true);
      EXPECT_EQ(dumped(search_rollout_file(ctx, file, q, {})), dumped(all)) << "query: " << query;
      with_hits += !all.empty();
    }
    // The match test in front of the conversion spares parses only.
    EXPECT_EQ(rollout_text_matches(text, q), rollout_text_matches(text, q, false)) << "query: " << query;
  }
  EXPECT_GT(with_hits, queries.size());  // most queries find something

  // Prompts come from the events exactly where no item is the user's.
  const auto prompts = search_rollout_file(ctx, plain, query_of("prompt"), {});
  EXPECT_EQ(prompts.size(), user_items ? 0u : 2u);
  for (const auto& m : prompts) EXPECT_TRUE(m.uuid.starts_with("codex-user-")) << m.uuid;
  if (!user_items) return;

  // The call whose result holds the query comes whole: both earlier
  // results, the later one, and the token count that fell on it.
  const auto hits = search_rollout_file(ctx, plain, query_of("wombat"), {});
  auto call = std::find_if(hits.begin(), hits.end(), [](const records::QuorelMessage& m) {
    return m.tool_use && m.tool_use->value("id", "") == "c1";
  });
  ASSERT_NE(call, hits.end());
  EXPECT_EQ(call->content->size(), 4u);
  ASSERT_TRUE(call->usage);
  EXPECT_EQ(call->usage->service_tier, "flex");
  EXPECT_EQ(call->model, "quorel-summit-4-8");
}

}  // namespace
}  // namespace lorevane::providers::codex
