/*
 * Pins how the lines of a Codex rollout turn into QuorelMessage values. The tests work at three
 * levels: convert hands single payloads to parse_response_items with a counter the test owns,
 * Parsed writes lines to a fixture home and runs parse_rollout on the file, and the CodexLoad
 * tests call load_messages on paths inside and outside the session store. Builders such as item,
 * event and tokens make the lines, and many checks compare dumped JSON, so a value's type counts
 * as well as its text. The message counter ties the cases together: uuids come from it, so adding,
 * dropping or moving a payload shifts the numbers expected after it.
 */
#include "providers/codex/rollout.hpp"

#include <gtest/gtest.h>

#include <array>

#include "desktop_rollout.hpp"
#include "providers/codex/codex.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_load.hpp"
#include "records/message.hpp"

namespace lorevane::providers::codex {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelMessage;

// SessionIdFromPath edits this value by position: index 8 is its first dash and index 0 a hex
// digit. A replacement must keep that shape.
constexpr const char* kUuid = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// The counter is the caller's, so several calls in one test number their messages as one rollout
// would. An empty result means the payload made no message; it does not tell whether the counter
// moved.
std::optional<QuorelMessage> convert(const Json& payload, std::uint64_t& counter,
                                     std::optional<std::string> model = "quorel-summit-4-8") {
  return parse_response_items(payload, "s", model, "2026-01-01T00:00:00Z", counter);
}

// Reads only the first content block, and both at calls throw when the block or its input is
// absent, so it suits tool call messages only.
Json input_of(const QuorelMessage& m) { return m.content->at(0).at("input"); }

// A payload without a string type leaves the counter alone, while an unknown type makes no message
// and still takes a number. So the four typed payloads count 1 to 4, and the third is codex-3
// although only one message came before it.
TEST(CodexConvert, CounterAndUuids) {
  std::uint64_t counter = 0;
  EXPECT_FALSE(convert(Json{{"role", "user"}}, counter));
  EXPECT_FALSE(convert(Json{{"type", 7}}, counter));
  EXPECT_EQ(counter, 0u);
  auto first = convert(Json{{"type", "message"}, {"content", Json::array()}}, counter);
  EXPECT_FALSE(convert(Json{{"type", "unheard_of"}}, counter));
  auto third = convert(Json{{"type", "message"}, {"created_at", "t-own"}}, counter);
  // An id that is present is used as it stands, even when empty, and the payload still takes
  // number 4.
  auto empty_id = convert(Json{{"type", "message"}, {"id", ""}}, counter);
  ASSERT_TRUE(first && third && empty_id);
  EXPECT_EQ(first->uuid, "codex-1");
  EXPECT_EQ(third->uuid, "codex-3");
  // The payload's own created_at wins over the time passed in; the first message has none and gets
  // the passed one.
  EXPECT_EQ(third->timestamp, "t-own");
  EXPECT_EQ(first->timestamp, "2026-01-01T00:00:00Z");
  EXPECT_EQ(empty_id->uuid, "");
  EXPECT_EQ(counter, 4u);
}

// A missing role counts as user. A developer message has the type assistant but keeps its own role
// and gets no model, so type and role must be checked apart.
TEST(CodexConvert, MessagesByRole) {
  std::uint64_t counter = 0;
  struct Case {
    Json payload;
    const char* type;
    const char* role;
    std::optional<std::string> model;
    // A null here stands for a message without usable content, as with the image whose address is
    // empty: the message is still made, but its only part is dropped.
    Json content;
  } cases[] = {
      {Json{{"type", "message"}, {"content", {{{"type", "input_text"}, {"text", "hi"}}}}}, "user", "user",
       std::nullopt, Json::parse(R"([{"text":"hi","type":"text"}])")},
      {Json{{"type", "message"}, {"role", "assistant"}, {"content", {{{"type", "refusal"}}}}}, "assistant",
       "assistant", "quorel-summit-4-8", Json::parse(R"([{"text":"[Refusal] Refused","type":"text"}])")},
      {Json{{"type", "message"}, {"role", "developer"}, {"content", {{{"type", "output_text"}}}}}, "assistant",
       "developer", std::nullopt, Json::parse(R"([{"text":"","type":"text"}])")},
      {Json{{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_image"}, {"image_url", ""}}}}},
       "user", "user", std::nullopt, Json()},
      {Json{{"type", "message"}, {"content", {{{"type", "input_image"}, {"image_url", "data:x"}}}}}, "user", "user",
       std::nullopt, Json::parse(R"([{"source":{"type":"url","url":"data:x"},"type":"image"}])")},
  };
  for (const auto& c : cases) {
    auto m = convert(c.payload, counter);
    ASSERT_TRUE(m) << c.payload;
    EXPECT_EQ(m->type, c.type) << c.payload;
    EXPECT_EQ(m->role, c.role) << c.payload;
    EXPECT_EQ(m->model, c.model) << c.payload;
    // The value_or lets absent content and a JSON null both dump as "null", so this line does not
    // tell the two apart.
    EXPECT_EQ(m->content.value_or(Json()).dump(), c.content.dump()) << c.payload;
    EXPECT_EQ(m->provider, "codex");
    EXPECT_FALSE(m->tool_use);
  }
}

// The summary is read first: its texts are joined by line feeds and a part without text is
// skipped, giving "a\nb". Only when the summary yields nothing is the content tried, and there
// just the reasoning_text parts count.
TEST(CodexConvert, Reasoning) {
  std::uint64_t counter = 0;
  auto joined = convert(Json::parse(R"({"type":"reasoning","summary":[{"text":"a"},{"x":1},{"text":"b"}]})"), counter);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->content->dump(), R"([{"thinking":"a\nb","type":"thinking"}])");
  auto from_content = convert(
      Json::parse(R"({"type":"reasoning","summary":[],"content":[{"type":"x","text":"no"},{"type":"reasoning_text","text":" r "}]})"),
      counter);
  ASSERT_TRUE(from_content);
  // Text from a reasoning item keeps its outer spaces, unlike an agent_reasoning event, whose text
  // is trimmed.
  EXPECT_EQ(from_content->content->at(0).at("thinking"), " r ");
  EXPECT_FALSE(convert(Json::parse(R"({"type":"reasoning","summary":[],"content":[{"type":"text","text":"no"}]})"),
                       counter));
  // The last payload made no message, yet its type is known and it took number 3.
  EXPECT_EQ(counter, 3u);
}

// The three shell-like names all become Bash, with an argument list joined by spaces into command.
// A string command is kept, and cmd stays beside the command made from it. Arguments that are no
// JSON text give an empty object, but a valid array such as [1,2] passes through unchanged.
TEST(CodexConvert, ToolCalls) {
  std::uint64_t counter = 0;
  struct Case {
    Json payload;
    const char* name;
    const char* id;
    // A custom tool's string input to apply_patch is put under patch, an object is taken whole,
    // and other values, such as 3, go under input. In a local shell command the parts that are no
    // strings are left out, so git, 1, status gives "git status".
    Json input;
  } cases[] = {
      {Json{{"type", "function_call"}, {"name", "exec_command"}, {"call_id", "c1"},
            {"arguments", R"({"cmd":["ls","-la"],"workdir":"/w"})"}},
       "Bash", "c1", Json::parse(R"({"cmd":["ls","-la"],"command":"ls -la","workdir":"/w"})")},
      {Json{{"type", "function_call"}, {"name", "shell"}, {"arguments", R"({"command":["bash","-lc","pwd"]})"}},
       "Bash", "", Json::parse(R"({"command":"bash -lc pwd"})")},
      {Json{{"type", "function_call"}, {"name", "write_stdin"}, {"arguments", R"({"command":"kept"})"}}, "Bash", "",
       Json::parse(R"({"command":"kept"})")},
      {Json{{"type", "function_call"}, {"name", "read_file"}, {"arguments", "not json"}}, "read_file", "",
       Json::object()},
      {Json{{"type", "function_call"}, {"arguments", 5}}, "unknown", "", Json::object()},
      {Json{{"type", "function_call"}, {"name", "list"}, {"arguments", "[1,2]"}}, "list", "", Json::parse("[1,2]")},
      {Json{{"type", "custom_tool_call"}, {"name", "apply_patch"}, {"call_id", "p"}, {"input", "*** Begin Patch"}},
       "apply_patch", "p", Json::parse(R"({"patch":"*** Begin Patch"})")},
      {Json{{"type", "custom_tool_call"}, {"name", "apply_patch"}, {"call_id", "p"}, {"input", {{"b", 1}, {"a", 2}}}},
       "apply_patch", "p", Json::parse(R"({"a":2,"b":1})")},
      {Json{{"type", "custom_tool_call"}, {"id", "own"}, {"input", 3}}, "custom_tool", "own",
       Json::parse(R"({"input":3})")},
      {Json{{"type", "local_shell_call"}, {"call_id", "l"}, {"action", {{"command", {"git", 1, "status"}}}}}, "Bash",
       "l", Json::parse(R"({"command":"git status"})")},
      {Json{{"type", "local_shell_call"}}, "Bash", "", Json::parse(R"({"command":""})")},
      {Json{{"type", "web_search_call"}, {"id", "w"}, {"action", {{"type", "open_page"}, {"url", "https://x"}}}},
       "WebSearch", "w", Json::parse(R"({"action_type":"open_page","query":"https://x"})")},
      {Json{{"type", "web_search_call"}, {"call_id", "w2"}, {"action", {{"query", "q"}, {"queries", nullptr}}}},
       "WebSearch", "w2", Json::parse(R"({"queries":null,"query":"q"})")},
      {Json{{"type", "web_search_call"}, {"id", "w3"}}, "WebSearch", "w3", Json::object()},
  };
  for (const auto& c : cases) {
    auto m = convert(c.payload, counter);
    ASSERT_TRUE(m) << c.payload;
    EXPECT_EQ(m->type, "assistant");
    EXPECT_EQ(m->model, "quorel-summit-4-8");
    const Json& block = m->content->at(0);
    EXPECT_EQ(block.at("name"), c.name) << c.payload;
    // A function call without call_id gets an empty id rather than none, while the custom tool and
    // web search cases without one take the payload's own id.
    EXPECT_EQ(block.at("id"), c.id) << c.payload;
    // Dumping sorts the keys, which is why the patch object written as b, a matches the expected
    // a, b.
    EXPECT_EQ(input_of(*m).dump(), c.input.dump()) << c.payload;
    ASSERT_TRUE(m->tool_use);
    // The call is held twice, as the first content block and as tool_use, and the two must stay
    // equal.
    EXPECT_EQ(m->tool_use->dump(), block.dump());
  }
}

// A string that parses as an object with an output key is replaced by that key's value, which may
// itself be an object. Plain text is cut after the first "Output:" line, so a second such line
// stays in the result. Without either mark the value comes back as it was, still a string or
// number.
TEST(CodexConvert, ToolOutputs) {
  struct Case {
    Json output;
    Json normalized;
  } cases[] = {
      {R"({"output":"done","metadata":{"exit_code":0}})", "done"},
      {R"({"output":{"k":1}})", Json::parse(R"({"k":1})")},
      {"Exit code: 0\nOutput:\nline\nOutput:\nmore", "line\nOutput:\nmore"},
      {"plain text", "plain text"},
      {R"({"no_output":1})", R"({"no_output":1})"},
      {Json(42), Json(42)},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_tool_output(c.output).dump(), c.normalized.dump()) << c.output;

  std::uint64_t counter = 0;
  auto m = convert(Json{{"type", "custom_tool_call_output"}, {"call_id", "c"}, {"output", "x"}}, counter);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, "user");
  // A tool result is a user message, so it carries no model although convert passed one in.
  EXPECT_FALSE(m->model);
  EXPECT_EQ(m->content->dump(), R"([{"content":"x","tool_use_id":"c","type":"tool_result"}])");
}

// The id is read from the end of the name, before .jsonl or .jsonl.zst. The bad names are one too
// short, one with the dash at index 8 replaced and one that starts with g, which is no hex digit.
TEST(CodexParse, SessionIdFromPath) {
  std::string id = kUuid;
  struct Case {
    std::string name;
    std::optional<std::string> id;
  } cases[] = {
      {"rollout-2026-01-01T00-00-00-" + id + ".jsonl", id},
      {"rollout-2026-01-01T00-00-00-" + id + ".jsonl.zst", id},
      {"rollout-" + std::string(id).replace(8, 1, "x") + ".jsonl", std::nullopt},
      {"rollout-short.jsonl", std::nullopt},
      {"rollout-" + std::string(id).replace(0, 1, "g") + ".jsonl", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session_id_from_path(fs::path("/s") / c.name), c.id) << c.name;
}

// Parses one rollout on construction and keeps the home beside its messages. The default name
// holds no uuid, so the session id can then come only from the lines.
struct Parsed {
  FixtureHome home;
  std::vector<QuorelMessage> messages;
  explicit Parsed(const std::vector<Json>& lines, std::string name = "rollout-x.jsonl") {
    auto result = parse_rollout(home.write_jsonl(name, lines));
    // A constructor cannot use the fatal ASSERT macros, so a failed parse is thrown and the test
    // fails with the error text.
    if (!result) throw std::runtime_error(result.error());
    messages = std::move(result).value();
  }
};

// The "t" here and the "te" of event differ, so a timestamp in a result shows which kind of line
// it came from.
Json item(Json payload) { return Json{{"type", "response_item"}, {"timestamp", "t"}, {"payload", std::move(payload)}}; }
Json event(Json payload) { return Json{{"type", "event_msg"}, {"timestamp", "te"}, {"payload", std::move(payload)}}; }
// The numbers are running totals for the session, not the cost of one reply, and the input total
// includes the cached part: 1000 in with 300 cached means 700 fresh tokens.
Json tokens(int in, int cached, int out) {
  return event(Json{{"type", "token_count"},
                    {"info", {{"total_token_usage", {{"input_tokens", in}, {"cached_input_tokens", cached}, {"output_tokens", out}}}}}});
}
// Without arguments the call still becomes a message, which is all that the folding and token
// tests need.
Json call(const char* id) { return item(Json{{"type", "function_call"}, {"name", "shell"}, {"call_id", id}}); }
Json output(const char* id) { return item(Json{{"type", "function_call_output"}, {"call_id", id}, {"output", "ok"}}); }
Json assistant_text() {
  return item(Json{{"type", "message"}, {"role", "assistant"}, {"content", {{{"type", "output_text"}, {"text", "a"}}}}});
}
Json user_text() { return item(Json{{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_text"}, {"text", "u"}}}}}); }

// The file name gives the session id until the first session_meta line. That line settles it for
// good: an id that is no string gives "unknown", and the later one is ignored. Messages already
// made keep the id they had.
TEST(CodexParse, SessionIdAndModel) {
  std::string name = std::string("rollout-") + kUuid + ".jsonl";
  Parsed p({user_text(), Json{{"type", "session_meta"}, {"payload", {{"id", 3}}}},
            Json{{"type", "session_meta"}, {"payload", {{"id", "later"}}}}, assistant_text(),
            Json{{"type", "turn_context"}, {"payload", {{"model", "quorel-summit-4-8"}}}},
            Json{{"type", "turn_context"}, {"payload", {{"cwd", "/x"}}}}, assistant_text()},
           name);
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_EQ(p.messages[0].session_id, kUuid);
  EXPECT_EQ(p.messages[1].session_id, "unknown");
  EXPECT_FALSE(p.messages[1].model);
  // The second turn_context names no model and leaves the earlier one in force.
  EXPECT_EQ(p.messages[2].model, "quorel-summit-4-8");

  // A session_meta without a payload still uses up the one chance, so "late" is ignored; the file
  // name has no uuid either, which leaves the id empty.
  Parsed blocked({Json{{"type", "session_meta"}}, Json{{"type", "session_meta"}, {"payload", {{"id", "late"}}}},
                  user_text()});
  EXPECT_EQ(blocked.messages.at(0).session_id, "");

  // Lines that are no object, have a type that is no string, lack a payload or have an unknown
  // type are skipped without failing the whole parse.
  Parsed junk({Json("x"), Json{{"type", 1}}, Json{{"type", "response_item"}}, Json{{"type", "other"}}});
  EXPECT_TRUE(junk.messages.empty());
}

// An output is matched by call_id, not by position: the one for c1 joins its call although
// reasoning and a prompt lie between. The output for "nobody" has no call to join and stays as a
// message of its own.
TEST(CodexParse, ToolResultsFoldIntoTheirCalls) {
  Parsed p({call("c1"), item(Json{{"type", "reasoning"}, {"summary", {{{"text", "think"}}}}}), user_text(),
            output("c1"), output("nobody")});
  ASSERT_EQ(p.messages.size(), 4u);
  const auto& caller = p.messages[0];
  ASSERT_EQ(caller.content->size(), 2u);
  EXPECT_EQ(caller.content->at(1).dump(), R"({"content":"ok","tool_use_id":"c1","type":"tool_result"})");
  // Folding adds the result to content only; tool_use goes on holding the call.
  EXPECT_EQ(caller.tool_use->at("id"), "c1");
  const auto& unmatched = p.messages[3];
  EXPECT_EQ(unmatched.type, "user");
  EXPECT_EQ(unmatched.content->at(0).at("tool_use_id"), "nobody");
}

// Each count is turned into its difference from the count before. The second one, 1200/300/80,
// does not change the first reply, which already has its usage, but it does become the base for
// the next: 1500/400/100 then gives 300/100/20.
TEST(CodexParse, TokenDeltas) {
  Parsed p({assistant_text(), tokens(1000, 300, 50), tokens(1200, 300, 80), user_text(), tokens(1500, 400, 100),
            assistant_text(), tokens(2000, 900, 150), assistant_text(), tokens(10, 0, 5),
            event(Json{{"type", "token_count"}, {"info", nullptr}}), assistant_text(), tokens(20, 0, 9)});
  ASSERT_EQ(p.messages.size(), 5u);
  auto usage_of = [&](std::size_t i) { return p.messages[i].usage; };
  ASSERT_TRUE(usage_of(0));
  EXPECT_EQ(usage_of(0)->input_tokens, 700u);
  EXPECT_EQ(usage_of(0)->cache_read_input_tokens, 300u);
  EXPECT_EQ(usage_of(0)->output_tokens, 50u);
  EXPECT_FALSE(usage_of(0)->cache_creation_input_tokens);
  EXPECT_FALSE(usage_of(1));  // user message
  // The count after the user message waited for the turn's reply, which
  // adds its own: 300/100/20 and then 500/500/50.
  ASSERT_TRUE(usage_of(2));
  // The summed input is 300 + 500 = 800, of which 100 + 500 = 600 was cached, leaving 200 fresh.
  EXPECT_EQ(usage_of(2)->input_tokens, 200u);
  EXPECT_EQ(usage_of(2)->cache_read_input_tokens, 600u);
  EXPECT_EQ(usage_of(2)->output_tokens, 70u);
  // Totals that fell give zero deltas.
  ASSERT_TRUE(usage_of(3));
  EXPECT_EQ(usage_of(3)->input_tokens, 0u);
  EXPECT_EQ(usage_of(3)->output_tokens, 0u);
  // A null info changes nothing: the delta runs from 10/0/5.
  ASSERT_TRUE(usage_of(4));
  // From 10/0/5 to 20/0/9 is 10 in and 4 out. The base follows the totals down after a drop;
  // otherwise these would be zero as well.
  EXPECT_EQ(usage_of(4)->input_tokens, 10u);
  EXPECT_EQ(usage_of(4)->output_tokens, 4u);
}

// A count that comes before any assistant message of its turn is the
// turn's first reply's; it counts nowhere only when the turn has none.
TEST(CodexParse, ACountAheadOfItsTurnsFirstReplyWaitsForIt) {
  using Usage = std::optional<std::array<std::uint32_t, 3>>;  // input, cache read, output
  const Json reasoning = item(Json{{"type", "reasoning"}, {"summary", {{{"text", "think"}}}}});
  // A prompt known only from its event must open a turn just as a user item does, or the count
  // after it would not be held.
  const Json prompt_event = event(Json{{"type", "user_message"}, {"message", "u"}});
  const Json thought_event = event(Json{{"type", "agent_reasoning"}, {"text", "think"}});
  struct Case {
    const char* name;
    std::vector<Json> lines;
    std::vector<Usage> want;  // per message
  };
  // In the case of the summed counts, 100/40/10 is held as 60 fresh, 40 cached and 10 out;
  // 150/60/30 then adds 30, 20 and 20, giving 90/60/30. Where a held count is dropped, the base
  // still moves on, so the next reply is charged only 50/0/10. In the "not held" case the orphan
  // output is the last message and the turn already has a reply, so the count lands nowhere.
  const std::vector<Case> cases = {
      {"ahead of the reasoning, then the reply's own",
       {user_text(), tokens(100, 40, 10), reasoning, assistant_text(), tokens(150, 40, 20)},
       {std::nullopt, Usage{{60, 40, 10}}, Usage{{50, 0, 10}}}},
      {"the held count and the reply's own add up",
       {user_text(), tokens(100, 40, 10), call("c1"), output("c1"), tokens(150, 60, 30)},
       {std::nullopt, Usage{{90, 60, 30}}}},
      {"two counts ahead add up", {user_text(), tokens(100, 40, 10), tokens(130, 50, 15), assistant_text()},
       {std::nullopt, Usage{{80, 50, 15}}}},
      {"a prompt kept as an event, a reasoning event",
       {prompt_event, tokens(100, 40, 10), thought_event}, {std::nullopt, Usage{{60, 40, 10}}}},
      {"a turn without a reply drops it",
       {user_text(), tokens(100, 40, 10), user_text(), assistant_text(), tokens(150, 40, 20)},
       {std::nullopt, std::nullopt, Usage{{50, 0, 10}}}},
      {"an aborted turn drops it",
       {user_text(), tokens(100, 40, 10), event(Json{{"type", "turn_aborted"}}), assistant_text()},
       {std::nullopt, std::nullopt, std::nullopt}},
      {"after the turn's first reply a count is not held",
       {user_text(), call("c1"), output("nobody"), tokens(100, 0, 10), assistant_text()},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"a count that adds nothing is not held",
       {user_text(), tokens(100, 40, 10), assistant_text(), user_text(), tokens(100, 40, 10), assistant_text()},
       {std::nullopt, Usage{{60, 40, 10}}, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    Parsed p(c.lines);
    std::vector<Usage> got;
    for (const auto& m : p.messages) {
      if (!m.usage) {
        got.push_back(std::nullopt);
        continue;
      }
      EXPECT_FALSE(m.usage->cache_creation_input_tokens) << c.name;
      // No case expects 99, so a field left unset shows up as a mismatch and cannot pass for a
      // zero.
      got.push_back(Usage{{m.usage->input_tokens.value_or(99), m.usage->cache_read_input_tokens.value_or(99),
                           m.usage->output_tokens.value_or(99)}});
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The keys are tried in order: service_tier, serviceTier, then the one inside usage. Presence
// decides, not value, so a null serviceTier hides the "y" in usage and comes back as a JSON null,
// which differs from no tier.
TEST(CodexParse, ServiceTier) {
  struct Case {
    Json payload;
    std::optional<Json> tier;
  } cases[] = {
      {Json{{"service_tier", "flex"}, {"serviceTier", "x"}}, Json("flex")},
      {Json{{"serviceTier", nullptr}, {"usage", {{"service_tier", "y"}}}}, Json(nullptr)},
      {Json{{"usage", {{"service_tier", "priority"}}}}, Json("priority")},
      {Json::object(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(service_tier_of(c.payload), c.tier) << c.payload;
}

// Ten lines give eight messages: the reasoning made only of blanks, the wide U+3000 space among
// them, and the agent_message make none. The rest share one counter, so the numbers in the uuids
// run from 1 to 8 whatever the prefix.
TEST(CodexParse, EventAndCompactionMessages) {
  Parsed p({item(Json{{"type", "message"}, {"role", "user"}}),  // codex-1
            event(Json{{"type", "turn_aborted"}}),
            event(Json{{"type", "task_started"}, {"turn_id", "t1"}}),
            event(Json{{"type", "agent_reasoning"}, {"text", "  \u3000 "}}),
            event(Json{{"type", "agent_reasoning"}, {"text", " plan "}}),
            event(Json{{"type", "agent_message"}, {"message", "ignored"}}),
            event(Json{{"type", "task_complete"}}),
            event(Json{{"type", "context_compacted"}}),
            Json{{"type", "compacted"}, {"payload", {{"replacement_history", {1, 2}}}}},
            Json{{"type", "compacted"}, {"payload", Json::object()}}});
  ASSERT_EQ(p.messages.size(), 8u);
  const auto& aborted = p.messages[1];
  EXPECT_EQ(aborted.uuid, "codex-abort-2");
  EXPECT_EQ(aborted.type, "system");
  EXPECT_FALSE(aborted.role);
  // With neither reason nor turn in the event, the reason reads "unknown" and the turn is left
  // empty.
  EXPECT_EQ(aborted.content->dump(), R"([{"text":"[Turn Aborted] reason: unknown, turn: ","type":"text"}])");
  EXPECT_EQ(aborted.subtype, "turn_aborted");
  EXPECT_EQ(aborted.level, "warning");
  EXPECT_EQ(aborted.timestamp, "te");
  const auto& started = p.messages[2];
  EXPECT_EQ(started.uuid, "codex-event-3");
  EXPECT_EQ(started.type, "progress");
  EXPECT_FALSE(started.content);
  EXPECT_EQ(started.data->dump(),
            R"({"message":"Task started","status":"started","taskId":"t1","type":"waiting_for_task"})");
  EXPECT_EQ(started.tool_use_id, "t1");
  const auto& reasoning = p.messages[3];
  EXPECT_EQ(reasoning.uuid, "codex-event-4");  // the blank one made nothing and took no number
  EXPECT_EQ(reasoning.content->dump(), R"([{"thinking":"plan","type":"thinking"}])");
  EXPECT_FALSE(reasoning.model);
  EXPECT_EQ(p.messages[4].data->at("status"), "completed");
  // The task_complete event has no turn_id, so the field stays unset instead of holding an empty
  // string.
  EXPECT_FALSE(p.messages[4].tool_use_id);
  EXPECT_EQ(p.messages[5].subtype, "microcompact_boundary");
  EXPECT_EQ(p.messages[5].microcompact_metadata->dump(), R"({"trigger":"context_compacted"})");
  EXPECT_EQ(p.messages[6].uuid, "codex-compacted-7");
  // The content here is a bare string, not the list of blocks the other messages carry.
  EXPECT_EQ(p.messages[6].content->dump(), R"("Conversation compacted")");
  EXPECT_EQ(p.messages[6].compact_metadata->dump(), R"({"replacementHistoryCount":2,"trigger":"compacted"})");
  // A missing replacement_history counts as 0 rather than dropping the field.
  EXPECT_EQ(p.messages[7].compact_metadata->at("replacementHistoryCount"), 0);
}

// Each turn uses five numbers: prompt, reasoning, call, output and answer. The output folds into
// its call but still takes one, hence the jump from codex-3 to codex-5. The empty user_message and
// the agent_message take none, so the next prompt is codex-user-6.
TEST(CodexParse, PromptsFromEventsWhereNoItemIsTheUsers) {
  Parsed p(desktop::rollout_lines(), desktop::rollout_name());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : p.messages) got.emplace_back(m.uuid, m.type);
  // The prompts take their numbers from the counter the items use.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"codex-user-1", "user"},  {"codex-2", "assistant"},  {"codex-3", "assistant"},  {"codex-5", "assistant"},
      {"codex-user-6", "user"},  {"codex-7", "assistant"},  {"codex-8", "assistant"},  {"codex-10", "assistant"},
      {"codex-user-11", "user"}, {"codex-12", "assistant"}, {"codex-13", "assistant"}, {"codex-15", "assistant"},
  };
  EXPECT_EQ(got, expected);
  const auto& first = p.messages[0];
  EXPECT_EQ(first.role, "user");
  EXPECT_EQ(first.timestamp, desktop::time_at(1));
  EXPECT_EQ(first.session_id, desktop::kSessionId);
  EXPECT_FALSE(first.model);
  EXPECT_FALSE(first.tool_use);
  EXPECT_EQ(first.content->dump(), Json::array({{{"text", desktop::prompts()[0]}, {"type", "text"}}}).dump());
  // Only the data address of a type the page shows becomes an image.
  EXPECT_EQ(p.messages[4].content->dump(),
            R"([{"text":"Look at the wombat module as well","type":"text"},)"
            R"({"source":{"data":"iVBORw0KGgo=","media_type":"image/png","type":"base64"},"type":"image"}])");
  // The outputs still fold into their calls.
  EXPECT_EQ(p.messages[2].content->size(), 2u);
}

// Where a response item holds the user's prompt, its "user_message" event
// changes nothing: the messages are those of the rollout without the
// events, in either order of item and event and whatever lies between.
TEST(CodexParse, EventsBesideUserItemsChangeNothing) {
  // Has the same form as the prompts of a Desktop rollout, so only the user items elsewhere in the
  // file can decide that it is left out.
  auto prompt_event = [](const char* text) { return event(Json{{"type", "user_message"}, {"message", text}}); };
  const Json roleless = item(Json{{"type", "message"}, {"content", {{{"type", "input_text"}, {"text", "r"}}}}});
  // The second rollout is the hard one: the item that settles the matter comes last but for two
  // lines, after messages have been numbered and a count seen. Had the early prompt kept its
  // number or its turn, the later uuids or usages would differ.
  const std::vector<std::vector<Json>> rollouts = {
      // As the CLI writes them: the item, then its event.
      {user_text(), prompt_event("u"), call("c1"), output("c1"), assistant_text(), tokens(100, 0, 10), user_text(),
       prompt_event("u")},
      // The event first, with numbered messages and a token count before
      // the item shows the prompts are kept there.
      {prompt_event("u"), event(Json{{"type", "task_started"}, {"turn_id", "t1"}}), assistant_text(),
       tokens(100, 0, 10), item(Json{{"type", "reasoning"}, {"summary", {{{"text", "think"}}}}}),
       item(Json{{"type", "custom_tool_call"}, {"name", "apply_patch"}, {"input", "p"}}), user_text(),
       prompt_event("again"), assistant_text()},
      // A message without a role is the user's too.
      {prompt_event("r"), assistant_text(), tokens(50, 0, 5), roleless, assistant_text()},
  };
  // Comparing the serialized form covers uuids, usage and content at once, and a failure prints
  // both lists.
  auto dumped = [](const std::vector<QuorelMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(records::to_json(m).dump());
    return out;
  };
  for (const auto& lines : rollouts) {
    std::vector<Json> without;
    // The type is tested first, so value, which throws on anything but an object, is called only
    // on the payloads of events.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(without), [](const Json& l) {
      return !(l.at("type") == "event_msg" && l.at("payload").value("type", "") == "user_message");
    });
    Parsed with_events(lines), without_events(without);
    EXPECT_EQ(dumped(with_events.messages), dumped(without_events.messages)) << Json(lines).dump();
    for (const auto& m : with_events.messages) EXPECT_FALSE(m.uuid.starts_with("codex-user-")) << m.uuid;
  }
}

// The compressed archive shows that folding and token counting work through load_messages too:
// call and output become one message, with 1000 - 300 = 700 fresh input tokens.
TEST(CodexLoad, MessagesOfARolloutInTheStore) {
  FixtureHome h;
  auto inside = h.zstd(".codex/archived_sessions/rollout-a.jsonl.zst",
                       call("c").dump() + "\n" + output("c").dump() + "\n" + tokens(1000, 300, 50).dump() + "\n");
  auto messages = load_messages(h.context(), inside.string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ(messages->at(0).usage->input_tokens, 700u);

  // This path lies in the store, so it gets past the location check and fails only because there
  // is no file.
  std::string missing = h.at(".codex/sessions/rollout-none.jsonl").string();
  auto not_found = load_messages(h.context(), missing);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), "Session file not found: " + missing);
  // This file does exist, so the refusal comes from its place outside the session directories and
  // not from a failed read.
  auto outside = h.write_jsonl("rollout-out.jsonl", {user_text()});
  auto refused = load_messages(h.context(), outside.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Session path is outside Codex session directories: " + outside.string());
}

// The load reads each line as the fast parser's element where it lies in
// the mapping or the decoded text; its messages are those of reading every
// line as a dynamic value, over rollouts of odd shapes, plain and
// compressed, ending with a line feed or without one.
TEST(CodexLoad, LoadEqualsReadingEachLineAsAValue) {
  FixtureHome h;
  // Each third file, from i = 2, is compressed, and each third from i = 0 carries the uuid, so
  // names with and without a session id both occur. Files 0, 1 and 2 end in the uuid, in r1 and in
  // r2 with .zst. The 10 + i keeps names distinct where the uuid repeats, and stays two digits
  // wide up to i = 89.
  auto write = [&](int i, const std::string& text) {
    const std::string name = "rollout-2026-03-05T10-00-" + std::to_string(10 + i) + "-" +
                             (i % 3 == 0 ? std::string(kUuid) : "r" + std::to_string(i));
    return i % 3 == 2 ? h.zstd(".codex/sessions/2026/03/05/" + name + ".jsonl.zst", text)
                      : h.write(".codex/sessions/2026/03/05/" + name + ".jsonl", text);
  };
  kit::fixtures::expect_load_equals_values(71, 24, "codex", write,
                                           [&](const fs::path& file) { return load_messages(h.context(), file.string()); });
}

}  // namespace
}  // namespace lorevane::providers::codex
