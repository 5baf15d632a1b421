/*
 * Checks the rules by which log entries become statistics: which entries count, which dates a
 * window admits, how token and tool counts are read from a line, and how repeated counts are
 * cancelled. Larger tests walk a table of inputs and expected results and stream the row's text or
 * name, so that a failure tells which row broke. JSON lines pass through message_of to become
 * converted messages, and several tests give the same line to a LightLineReader too, holding both
 * paths to the same figures unless a row says otherwise. Count and high-water maps belong to the
 * test and are filled across calls, so the order of calls matters.
 */
#include "stats/rules.hpp"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include "stats/light_view.hpp"
#include "records/message.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::stats {
namespace {

using ::testing::HasSubstr;
using utils::Instant;

// Typed like the counters, so that the long argument lists below stay short and each absent count
// compares as an empty optional, which differs from a count of zero.
constexpr std::optional<std::uint32_t> none = std::nullopt;

// Takes a JSON line through both steps, raw entry and then converted message, so that the tests
// see what the real conversion yields. The checks are EXPECT because gtest's ASSERT macros need a
// function returning void.
records::QuorelMessage message_of(std::string_view line) {
  auto entry = records::read_raw_log_entry(line);
  EXPECT_TRUE(entry.ok()) << line << ": " << (entry.ok() ? "" : entry.error());
  auto m = records::convert_raw_entry(std::move(entry).value());
  EXPECT_TRUE(m.ok()) << line;
  return std::move(m).value();
}

TEST(ParseStatsMode, ExactTextsAndTheWarning) {
  struct Case {
    std::optional<std::string> text;
    StatsMode want;
    bool warns;
  };
  // Only the exact lower-case text selects conversation_only. An absent text gives the default
  // silently, while an empty one is unknown text and warns.
  const Case cases[] = {
      {std::nullopt, StatsMode::billing_total, false},
      {"billing_total", StatsMode::billing_total, false},
      {"conversation_only", StatsMode::conversation_only, false},
      {"Conversation_Only", StatsMode::billing_total, true},
      {"", StatsMode::billing_total, true},
  };
  for (const auto& c : cases) {
    // Each capture must be closed by GetCapturedStderr before the next begins, as gtest allows one
    // stderr capturer at a time. That also keeps a warning from one row out of the next row's
    // text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_stats_mode(c.text), c.want) << c.text.value_or("(absent)");
    std::string err = testing::internal::GetCapturedStderr();
    if (c.warns) {
      // Dereferencing the text here relies on the table: the row without a text has warns set to
      // false and takes the other branch.
      EXPECT_THAT(err, HasSubstr("Unknown stats_mode '" + *c.text + "', defaulting to 'billing_total'"));
      EXPECT_THAT(err, HasSubstr("lorevane_lib::commands::stats"));
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(ParseDateBound, InstantsInUtcAndWarningsForOtherText) {
  testing::internal::CaptureStderr();
  // The offset is subtracted to reach UTC: midnight on 1 January at +02:00 is 1735689600 - 7200 =
  // 1735682400 seconds.
  EXPECT_EQ(parse_date_bound(std::string("2025-01-01T00:00:00+02:00"), "start_date"),
            (Instant{1735682400, 0}));  // 2024-12-31T22:00:00Z
  EXPECT_EQ(parse_date_bound(std::nullopt, "start_date"), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  // A date without a time is refused and leaves the bound empty instead of being read as midnight.
  // The second argument reappears in the warning, so a caller's label tells which setting was bad.
  EXPECT_EQ(parse_date_bound(std::string("2025-01-01"), "global start_date"), std::nullopt);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Invalid RFC3339 global start_date '2025-01-01': "));
}

TEST(DateWindow, BothBoundsInclusiveAndUndatedOnlyWithoutBounds) {
  const Instant day{1735689600, 0};  // 2025-01-01T00:00:00Z
  // One step past `day` in the second field alone, so the checks below fail if a window compares
  // whole seconds only.
  const Instant later{1735689600, 1};
  DateWindow open;
  EXPECT_TRUE(open.contains(std::nullopt));
  // An entry without a date passes the window with no bounds but fails as soon as one bound is
  // set, since it can't be shown to lie inside.
  DateWindow until{std::nullopt, day};
  EXPECT_TRUE(until.contains(day));
  EXPECT_FALSE(until.contains(later));
  EXPECT_FALSE(until.contains(std::nullopt));
  DateWindow from{later, std::nullopt};
  EXPECT_TRUE(from.contains(later));
  EXPECT_FALSE(from.contains(day));
}

TEST(ShouldCountEntry, ModesTypesSidechainsAndUsage) {
  struct Case {
    const char* type;
    bool sidechain, usage;
    bool billing, conversation;
  };
  // The pairs of rows isolate one factor each. Progress counts for billing only with usage, a
  // summary does not count even with usage, a sidechain entry counts for billing but not as
  // conversation, and the type is compared with its case.
  const Case cases[] = {
      {"system", false, false, true, false},
      {"progress", false, true, true, false},  // usage of zeros still carries usage
      {"progress", false, false, false, false},
      {"file-history-snapshot", false, false, false, false},
      {"summary", false, true, false, false},
      {"assistant", true, false, true, false},
      {"user", false, false, true, true},
      {"Assistant", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_count_entry(c.type, c.sidechain, c.usage, StatsMode::billing_total), c.billing) << c.type;
    EXPECT_EQ(should_count_entry(c.type, c.sidechain, c.usage, StatsMode::conversation_only), c.conversation)
        << c.type;
  }

  auto user = message_of(R"({"type":"user","sessionId":"s","timestamp":"2025-01-01T00:00:00Z"})");
  // A provider whose user messages carry no usage: one without usage is left out.
  user.provider = "antigravity";
  // One factor changes per call: the provider with the flag on refuses the message, the same
  // provider with the flag off accepts it, and no provider with the flag on accepts it. The
  // refusal therefore needs both.
  EXPECT_FALSE(should_count_message(user, StatsMode::billing_total, true));
  EXPECT_TRUE(should_count_message(user, StatsMode::billing_total, false));
  user.provider.reset();
  EXPECT_TRUE(should_count_message(user, StatsMode::billing_total, true));
  // The usage sits under toolUseResult and holds only a zero, yet its presence is enough to make a
  // progress entry count for billing.
  auto progress = message_of(
      R"({"type":"progress","sessionId":"s","toolUseResult":{"usage":{"input_tokens":0}}})");
  EXPECT_TRUE(should_count_message(progress, StatsMode::billing_total, true));
  EXPECT_FALSE(should_count_message(progress, StatsMode::conversation_only, false));
}

// One table through both kinds of JSON value in use.
TEST(ReadUsageCounters, SpellingsRangesAndTheCacheCreationFold) {
  struct Case {
    const char* usage;
    UsageCounters want;
  };
  // The argument order is input, output, cache creation, cache read, five-minute part, one-hour
  // part, reasoning, tier. It has to follow the field order of UsageCounters, because the braces
  // below fill the fields by position.
  auto counters = [](std::optional<std::uint32_t> in, std::optional<std::uint32_t> out,
                     std::optional<std::uint32_t> cc, std::optional<std::uint32_t> cr,
                     std::optional<std::uint32_t> c5, std::optional<std::uint32_t> c1,
                     std::optional<std::uint32_t> reasoning, std::optional<std::string_view> tier = std::nullopt) {
    return UsageCounters{in, out, cc, cr, c5, c1, reasoning, tier};
  };
  // Text, null and 3.0 are not integers, so a later spelling may still supply the count, whereas
  // 5000000000 is an integer that ends the search and is then dropped. The cache parts are summed
  // when no direct count is given: 30 + 70 = 100, and 4294967295 + 1 stays at 4294967295. A
  // cache_creation that is no object still yields a count of 0.
  const Case cases[] = {
      // The first spelling holding an integer is taken, then dropped when too large.
      {R"({"input_tokens":5000000000,"inputTokens":7})", counters(none, none, none, none, none, none, none)},
      {R"({"input_tokens":"12","inputTokens":12})", counters(12, none, none, none, none, none, none)},
      {R"({"input_tokens":-1,"inputTokens":3.0,"output_tokens":null,"outputTokens":4294967295})",
       counters(none, 4294967295u, none, none, none, none, none)},
      {R"({"cacheWrite":3,"cacheRead":4,"reasoning":5})", counters(none, none, 3, 4, none, none, 5)},
      {R"({"reasoning":"x","thoughtsTokenCount":6,"cacheReadInputTokens":2,"cacheRead":9})",
       counters(none, none, none, 2, none, none, 6)},
      {R"({"cache_creation":{"ephemeral_5m_input_tokens":4294967295,"ephemeral_1h_input_tokens":1}})",
       counters(none, none, 4294967295u, none, 4294967295u, 1, none)},
      {R"({"cache_creation":{"ephemeral5mInputTokens":30,"ephemeral1hInputTokens":70}})",
       counters(none, none, 100, none, 30, 70, none)},
      // A count given directly wins over the parts; a part outside the object is not one.
      {R"({"cache_creation_input_tokens":9,"cache_creation":{"ephemeral_1h_input_tokens":2}})",
       counters(none, none, 9, none, none, 2, none)},
      {R"({"ephemeral_5m_input_tokens":5,"cache_creation":"none"})", counters(none, none, 0, none, none, none, none)},
      // The first tier spelling present decides, even when it is no text.
      {R"({"service_tier":"priority","serviceTier":"x"})", counters(none, none, none, none, none, none, none, "priority")},
      {R"({"service_tier":null,"serviceTier":"x"})", counters(none, none, none, none, none, none, none)},
      {R"({"serviceTier":"standard","input_tokens":0})", counters(0, none, none, none, none, none, none, "standard")},
      {R"([{"input_tokens":1}])", counters(none, none, none, none, none, none, none)},
      {R"("input_tokens")", counters(none, none, none, none, none, none, none)},
  };
  for (const auto& c : cases) {
    UsageCounters from_value;
    const Json value = Json::parse(c.usage);
    read_usage_counters(value, from_value);
    EXPECT_EQ(from_value, c.want) << "dynamic value: " << c.usage;

    // A simdjson element refers to memory owned by its parser, so the parser must outlive every
    // read of the element. The input string may be a temporary, as the parsed strings are kept by
    // the parser.
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    // ASSERT ends the test here, because an element left unset by a failed parse must not be read.
    ASSERT_EQ(parser.parse(std::string(c.usage)).get(element), simdjson::SUCCESS);
    UsageCounters from_element;
    read_usage_counters(element, from_element);
    EXPECT_EQ(from_element, c.want) << "parsed element: " << c.usage;
  }

  // Counters the object does not give keep what they held.
  UsageCounters held{1, 2, std::nullopt, std::nullopt, 40, 2, std::nullopt, std::nullopt};
  // The fold works on the parts as they stand after reading, including those held before: the
  // empty cache_creation brings no new parts, so 40 + 2 gives 42. Output goes from 2 to 8 and
  // input stays at 1.
  read_usage_counters(Json::parse(R"({"output_tokens":8,"cache_creation":{}})"), held);
  EXPECT_EQ(held, (UsageCounters{1, 8, 42, none, 40, 2, none, std::nullopt}));
}

// The same lines counted as converted messages and through the light view.
TEST(ExtractTokenUsage, SourcesOfAnEntrysCounts) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::uint32_t> input, output, cache_creation;
    bool light_differs = false;  // the light view stops at a content usage that gives counts
  };
  const std::string msg = R"("sessionId":"s","timestamp":"2025-01-01T00:00:00Z")";
  // The rows follow the order in which sources are tried. totalTokens is a fallback for when no
  // usage gives a count: 99 is ignored beside real counts, but 5 is used beside a tier alone. It
  // becomes output for an assistant and input for a user, and 4294967296, one above the 32-bit
  // maximum, is dropped.
  const Case cases[] = {
      {"message usage first", R"({"type":"assistant",)" + msg +
           R"(,"message":{"role":"assistant","content":[],"usage":{"input_tokens":1}},"toolUseResult":{"totalTokens":9}})",
       1, none, none},
      {"typed fold", R"({"type":"assistant",)" + msg +
           R"(,"message":{"role":"a","content":[],"usage":{"cache_creation":{"ephemeral_1h_input_tokens":4}}}})",
       none, none, 4},
      {"content usage", R"({"type":"assistant",)" + msg + R"(,"message":{"role":"a","content":{"usage":{"outputTokens":4}}}})",
       none, 4, none},
      {"content usage, then the tool result's over it",
       R"({"type":"user",)" + msg +
           R"(,"message":{"role":"u","content":{"usage":{"input_tokens":3,"cacheWrite":2}}},"toolUseResult":{"usage":{"input_tokens":5}}})",
       5, none, 2, true},
      {"tool result usage, totalTokens ignored",
       R"({"type":"user",)" + msg + R"(,"toolUseResult":{"usage":{"inputTokens":6,"output_tokens":7},"totalTokens":99}})", 6,
       7, none},
      {"totalTokens as output of an assistant", R"({"type":"assistant",)" + msg +
           R"(,"message":{"role":"a","content":"x"},"toolUseResult":{"totalTokens":1200}})",
       none, 1200, none},
      {"totalTokens as input otherwise", R"({"type":"user",)" + msg + R"(,"toolUseResult":{"totalTokens":1200}})", 1200, none,
       none},
      {"totalTokens beside a tier only", R"({"type":"user",)" + msg +
           R"(,"toolUseResult":{"usage":{"service_tier":"x"},"totalTokens":5}})",
       5, none, none},
      {"totalTokens above 32 bits dropped", R"({"type":"user",)" + msg + R"(,"toolUseResult":{"totalTokens":4294967296}})",
       none, none, none},
      {"nothing", R"({"type":"user",)" + msg + R"(,"message":{"role":"u","content":"x"}})", none, none, none},
  };
  for (const auto& c : cases) {
    const records::QuorelMessage message = message_of(c.line);
    const UsageCounters full = extract_token_usage(message);
    EXPECT_EQ(full.input, c.input) << c.name;
    EXPECT_EQ(full.output, c.output) << c.name;
    EXPECT_EQ(full.cache_creation, c.cache_creation) << c.name;

    LightLineReader reader;
    const LightStatsEntry* light = reader.read(c.line);
    // The pointer is dereferenced next, so a line that the reader does not accept has to stop the
    // test.
    ASSERT_NE(light, nullptr) << c.name;
    const UsageCounters view = extract_global_token_usage(*light);
    // For this row the full path lays the tool result's input of 5 over the content's 3 and keeps
    // the 2 for cache creation. The light path keeps the content's 3 and 2.
    if (c.light_differs) {
      EXPECT_EQ(view, (UsageCounters{3, none, 2, none, none, none, none, std::nullopt})) << c.name;
    } else {
      EXPECT_EQ(view, full) << c.name;
    }
  }
}

TEST(MessageTokenDelta, GrowthPerMessageKeyAndOneHourShare) {
  auto out = [](std::uint32_t n) { return UsageCounters{none, n, none, none, none, none, none, std::nullopt}; };
  HighWaterMap high;
  std::vector<std::uint64_t> adds;
  // Repeated lines of one message carry running counts, so each adds only what exceeds the highest
  // seen: 10, then 50 - 10 = 40, then 120 - 50 = 70, then 0 for the drop to 100. The sum is 120,
  // the peak.
  for (std::uint32_t n : {10u, 50u, 120u, 100u})
    adds.push_back(message_token_delta(high, "s1", std::string_view("m1"), "u", out(n)).output);
  EXPECT_EQ(adds, (std::vector<std::uint64_t>{10, 40, 70, 0}));
  // Another session reusing the id, a line without id keyed by its uuid, and
  // one with neither key.
  EXPECT_EQ(message_token_delta(high, "s2", std::string_view("m1"), "u", out(120)).output, 120u);
  // An empty id counts as no id, so this call is stored under "u1" and the next one, with an
  // absent id and the same count, adds 0. With neither key there is nothing to remember the count
  // by, and the full 7 is added each time.
  EXPECT_EQ(message_token_delta(high, "s1", std::string_view(""), "u1", out(7)).output, 7u);
  EXPECT_EQ(message_token_delta(high, "s1", std::nullopt, "u1", out(7)).output, 0u);
  EXPECT_EQ(message_token_delta(high, "s1", std::nullopt, "", out(7)).total, 7u);
  EXPECT_EQ(message_token_delta(high, "s1", std::nullopt, "", out(7)).total, 7u);

  auto cache = [](std::uint32_t cc, std::optional<std::uint32_t> one_hour) {
    return UsageCounters{5, none, cc, 2, none, one_hour, 1, std::nullopt};
  };
  HighWaterMap h2;
  // The total is 5 + 0 + 100 + 2 + 1 = 108. The one-hour share of 30 is already part of the 100
  // and is not added again.
  EXPECT_EQ(message_token_delta(h2, "s", std::string_view("m"), "", cache(100, 30)),
            (TokenDelta{5, 0, 100, 2, 1, 108, 30}));
  // The hour share never exceeds the cache-creation growth.
  EXPECT_EQ(message_token_delta(h2, "s", std::string_view("m"), "", cache(110, 90)),
            (TokenDelta{0, 0, 10, 0, 0, 10, 10}));
  // usage_delta takes no map, so the whole count is the growth and the same cap applies: 50 is cut
  // to 20.
  EXPECT_EQ(usage_delta(cache(20, 50)).cache_creation_1h, 20u);
  EXPECT_EQ(usage_delta(cache(20, std::nullopt)).cache_creation_1h, 0u);
}

TEST(CountToolUses, BlocksSkillsAndSubagents) {
  const std::string head = R"({"sessionId":"s","timestamp":"2025-01-01T00:00:00Z",)";
  // Only a boolean true in is_error marks a failure; the text "true" does not, which gives Read
  // three uses and two successes. The Skill block without a skill name counts as a tool use but
  // names no skill.
  auto m = message_of(
      head + R"("type":"assistant","message":{"role":"assistant","content":[)"
             R"({"type":"tool_use","name":"Read","input":{}},)"
             R"({"type":"tool_use","name":"Read","is_error":true},)"
             R"({"type":"tool_use","name":"Read","is_error":"true"},)"
             R"({"type":"tool_use","name":7},{"type":"text","name":"Bash"},)"
             R"({"type":"tool_use","name":"Skill","input":{"skill":"pdf"}},)"
             R"({"type":"tool_use","name":"Skill","input":{"skill":"pdf"},"is_error":true},)"
             R"({"type":"tool_use","name":"Skill","input":{}},)"
             R"({"type":"tool_use","name":"Agent","input":{"subagent_type":"Explore"}}]}})");
  ToolCountMap tools, skills, subagents;
  count_tool_uses(m, tools);
  count_skills_and_subagents(m, skills, subagents);
  EXPECT_EQ(tools["Read"], (ToolCount{3, 2}));
  EXPECT_EQ(tools["Skill"], (ToolCount{3, 2}));
  // The keys are Read, Skill and Agent: neither the numeric name nor the text block adds one.
  EXPECT_EQ(tools.size(), 3u);
  EXPECT_EQ(skills.size(), 1u);
  EXPECT_EQ(skills["pdf"], (ToolCount{2, 1}));
  EXPECT_EQ(subagents["Explore"], (ToolCount{1, 1}));

  // The light view counts the same blocks; its skills come from blocks only.
  LightLineReader reader;
  const LightStatsEntry* light = reader.read(
      head + R"("type":"assistant","message":{"role":"assistant","content":[)"
             R"({"type":"tool_use","name":"Read","is_error":true},{"type":"tool_use","name":"Skill","input":{"skill":"pdf"}}]}})");
  ASSERT_NE(light, nullptr);
  ToolCountMap lt, ls, la;
  count_global_tool_uses(*light, lt);
  count_light_skills_and_subagents(*light, ls, la);
  EXPECT_EQ(lt["Read"], (ToolCount{1, 0}));
  EXPECT_EQ(lt["Skill"], (ToolCount{1, 1}));
  EXPECT_EQ(ls["pdf"], (ToolCount{1, 1}));
}

// A message's own `toolUse` is what readers copy from its first block, and
// where they pair a call with its output the result stands beside it.
TEST(CountToolUses, EachUseOnceAndItsSuccessFromAPairedResult) {
  const std::string head = R"({"sessionId":"s","timestamp":"2025-01-01T00:00:00Z",)";
  const std::string bash = R"({"type":"tool_use","id":"c1","name":"Bash","input":{"command":"ls"}})";
  const std::string read = R"({"type":"tool_use","id":"c2","name":"Read","input":{}})";
  // Closes the message object after the content and the line after the rest, so `rest` must be
  // empty or begin with a comma.
  auto assistant = [&](const std::string& content, const std::string& rest) {
    return head + R"("type":"assistant","message":{"role":"assistant","content":)" + content + "}" + rest + "}";
  };
  struct Case {
    const char* name;
    std::string line;
    std::map<std::string, ToolCount> want;
  };
  // A use found in a block is not counted again from the message's own toolUse. The two differ
  // without a result: a block counts as a success unless an error is reported, while an own
  // toolUse succeeds only with a result beside it. Results pair with blocks by id, so c9 leaves c1
  // untouched.
  const Case cases[] = {
      {"the copy of the first block, the result folded in",
       assistant("[" + bash + R"(,{"type":"tool_result","tool_use_id":"c1","content":"ok"}])", ",\"toolUse\":" + bash),
       {{"Bash", {1, 1}}}},
      {"a failed result fails its own call only",
       assistant("[" + bash + "," + read +
                     R"(,{"type":"tool_result","tool_use_id":"c1","content":"no","is_error":true},)"
                     R"({"type":"tool_result","tool_use_id":"c2","content":"ok"}])",
                 ",\"toolUse\":" + bash),
       {{"Bash", {1, 0}}, {"Read", {1, 1}}}},
      {"a failed result of no call here",
       assistant("[" + bash + R"(,{"type":"tool_result","tool_use_id":"c9","is_error":true}])", ""),
       {{"Bash", {1, 1}}}},
      {"an own toolUse beside no block, with its result",
       assistant("[]", R"(,"toolUse":{"name":"Bash"},"toolUseResult":{"is_error":false})"), {{"Bash", {1, 1}}}},
      {"an own toolUse without a result", assistant("null", R"(,"toolUse":{"name":"Bash"})"), {{"Bash", {1, 0}}}},
      {"a block without a text name stands for nothing",
       assistant(R"([{"type":"tool_use","name":7}])", R"(,"toolUse":{"name":"Bash"})"), {{"Bash", {1, 0}}}},
      {"a user line's blocks count nothing, its own toolUse does",
       head + R"("type":"user","message":{"role":"user","content":[)" + read +
           R"(]},"toolUse":{"name":"Skill"},"toolUseResult":{"is_error":false}})",
       {{"Skill", {1, 1}}}},
  };
  for (const auto& c : cases) {
    ToolCountMap converted, light;
    count_tool_uses(message_of(c.line), converted);
    LightLineReader reader;
    const LightStatsEntry* entry = reader.read(c.line);
    ASSERT_NE(entry, nullptr) << c.name;
    count_global_tool_uses(*entry, light);
    for (const ToolCountMap* got : {&converted, &light}) {
      using Counts = std::map<std::string, ToolCount>;
      // Each result is copied into a std::map to match the type of `want`. Comparing whole maps
      // also catches a tool that should not have been counted, which looking up single names would
      // miss.
      EXPECT_EQ(Counts(got->begin(), got->end()), c.want)
          << c.name << (got == &light ? " (light view)" : "");
    }
  }

  // A Skill call and its copy name one skill use.
  const std::string skill = R"({"type":"tool_use","id":"k1","name":"Skill","input":{"skill":"pdf"}})";
  ToolCountMap skills, subagents;
  count_skills_and_subagents(message_of(assistant("[" + skill + "]", ",\"toolUse\":" + skill)), skills, subagents);
  EXPECT_EQ(skills["pdf"], (ToolCount{1, 1}));
}

TEST(BuildToolUsageList, RatesInSingleWidthAndMostUsedFirst) {
  ToolCountMap counts;
  // The pair is uses, then successes. Equal uses with different successes make Read and Edit tie
  // in the sort yet stay distinguishable by rate.
  counts["Read"] = {3, 1};
  counts["Edit"] = {3, 2};
  counts["Bash"] = {7, 7};
  counts["Glob"] = {0, 0};
  auto rows = build_tool_usage_list(counts);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].tool_name, "Bash");
  EXPECT_EQ(to_json_text(rows[0]), R"({"tool_name":"Bash","usage_count":7,"success_rate":100.0,"avg_execution_time":null})");
  EXPECT_EQ(rows.back().tool_name, "Glob");
  // A tool with no uses gets a rate of 0 and not the NaN that dividing 0 by 0 would give.
  EXPECT_EQ(rows.back().success_rate, 0.0f);
  // Read and Edit tie: the map decides which comes first.
  const bool read_first = rows[1].tool_name == "Read";
  // The last digits depend on the order of operations in float: 1 / 3 rounds to 0.33333334, and
  // times 100 prints as 33.333336, while 100 / 3 would print as 33.333332.
  EXPECT_THAT(to_json_text(rows[read_first ? 1 : 2]), HasSubstr(R"("usage_count":3,"success_rate":33.333336,)"));
  EXPECT_THAT(to_json_text(rows[read_first ? 2 : 1]), HasSubstr(R"("usage_count":3,"success_rate":66.66667,)"));
}

TEST(KeySets, ProjectKeysAndSubagentPaths) {
  utils::TextSet keys;
  // A key joins provider and project, so the same project under two providers gives two keys and
  // the repeated row adds none.
  const ProjectKeyRow rows[] = {{"quorel", "-w-app"}, {"codex", "-w-app"}, {"quorel", "-w-app"}};
  collect_project_keys(rows, keys);
  EXPECT_EQ(keys, (utils::TextSet{"quorel:-w-app", "codex:-w-app"}));
  utils::TextSet more{"gemini:x", "quorel:-w-app"};
  extend_key_set(keys, std::move(more));
  EXPECT_EQ(keys.size(), 3u);

  TempDir t;
  // Resolves links in the temporary folder's path first, because paths are compared by their text
  // and not by the file they reach.
  const auto dir = std::filesystem::canonical(t.path());
  t.write("s1.jsonl", "{}\n");
  t.write("s1/subagents/agent-a.jsonl", "{}\n");
  t.write("subagents/s2/agent-b.jsonl", "{}\n");
  t.write("s1/subagents/notes.txt", "x");
  // Both layouts are searched, a subagents folder inside the session's folder and a session folder
  // inside subagents. s2.jsonl is not created on disk, yet its agent file is found from the name
  // alone, and s1.jsonl given twice yields its agent once.
  const std::filesystem::path files[] = {dir / "s1.jsonl", dir / "s2.jsonl", dir / "s1.jsonl"};
  EXPECT_EQ(collect_subagent_paths(files),
            (std::set<std::filesystem::path>{dir / "s1/subagents/agent-a.jsonl", dir / "subagents/s2/agent-b.jsonl"}));
}

}  // namespace
}  // namespace lorevane::stats
