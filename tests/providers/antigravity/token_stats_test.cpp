/*
 * Follows token usage from a single JSON line up to the figures shown for sessions and for the
 * whole provider. The first tests feed lines built by usage_line straight to token_record_of and
 * parse_token_records. The later ones let DesktopHome write those lines to a session's usage.jsonl
 * and list the session in the monitor state, then ask for session statistics or global partials
 * through a context. They write the sessions first and take the context afterwards.
 */
#include "providers/antigravity/token_stats.hpp"

#include <gtest/gtest.h>

#include "usage_home.hpp"
#include "stats/cache/builders.hpp"
#include "stats/models.hpp"

namespace lorevane::providers::antigravity {
namespace {

using stats::StatsMode;
using testing::breakdown;
using testing::DesktopHome;
using testing::usage_line;

// The token count is a Json, not an integer, so that cases can pass strings, fractions and
// negative numbers as well.
Json group(std::string type, Json tokens) { return {{"type", std::move(type)}, {"numTokens", std::move(tokens)}}; }
Json chat(Json tokens) { return group("TOKEN_TYPE_CHAT_MESSAGES", std::move(tokens)); }

// The first three counts are the ones scaled by the conversation's share. At one half, 10, 6 and 4
// become 5, 3 and 2, as in the estimate case below.
const Json kPrompt = {{"inputTokens", 10}, {"cacheWriteTokens", 6}, {"cacheReadTokens", 4}, {"outputTokens", 2}};

TEST(AntigravityTokenRecords, ConversationShareOfTheContextWindow) {
  struct Case {
    std::string name;
    Json window;
    std::uint64_t input, cache_write, cache_read;
  };
  // The share is the sum of the chat groups over the window's total, capped at the whole: 1500 of
  // 1000 leaves 10, 6 and 4 as they are. Where no share can be formed (no window, no list of
  // groups, no positive total) the full counts stand too. A list that is present but holds no
  // countable chat tokens is different: its share is zero, so all three become 0.
  const Case cases[] = {
      // 250 of 1000: 2.5 rounds up to 3, 1.5 to 2, 1.0 stays 1.
      {"quarter", breakdown(1000, Json::array({chat(200), chat(50), group("TOKEN_TYPE_SYSTEM", 700)})), 3, 2, 1},
      {"more chat than context", breakdown(1000, Json::array({chat(1500)})), 10, 6, 4},
      {"empty groups", breakdown(1000, Json::array()), 0, 0, 0},
      {"no groups", breakdown(1000, nullptr), 10, 6, 4},
      {"groups not a list", breakdown(1000, Json::object()), 10, 6, 4},
      {"zero context", breakdown(0, Json::array({chat(10)})), 10, 6, 4},
      {"estimate when the breakdown has no total",
       Json{{"estimatedTokensUsed", 100}, {"tokenBreakdown", {{"groups", Json::array({chat(50)})}}}}, 5, 3, 2},
      {"negative total, no estimate", breakdown(-1, Json::array({chat(10)})), 10, 6, 4},
      {"uncountable group tokens", breakdown(100, Json::array({chat("50"), chat(2.5), chat(-5)})), 0, 0, 0},
      {"no window", nullptr, 10, 6, 4},
  };
  for (const auto& c : cases) {
    auto r = token_record_of(usage_line(kPrompt, c.window));
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->conversation_input, c.input) << c.name;
    EXPECT_EQ(r->conversation_cache_write, c.cache_write) << c.name;
    EXPECT_EQ(r->conversation_cache_read, c.cache_read) << c.name;
    // Scaling fills separate fields; the plain input keeps the full 10 whatever the window says.
    EXPECT_EQ(r->input, 10u) << c.name;
  }
  // The product passes 64 bits before the division: 2^63 × 2 ÷ 3.
  auto big = token_record_of(usage_line({{"inputTokens", std::uint64_t{1} << 63}}, breakdown(3, Json::array({chat(2)}))));
  ASSERT_TRUE(big);
  // 2^64 ÷ 3 is 6148914691236517205.33, rounded to the nearest whole number. In 64-bit arithmetic
  // the product would wrap to 0 and the result with it.
  EXPECT_EQ(big->conversation_input, 6148914691236517205u);
}

TEST(AntigravityTokenRecords, CountersTotalsAndSkippedLines) {
  auto r = token_record_of(usage_line({{"inputTokens", 3}, {"outputTokens", 4}, {"cacheReadTokens", 5},
                                       {"cacheWriteTokens", 6}, {"reasoningTokens", 7}, {"totalTokens", 0}}));
  ASSERT_TRUE(r);
  // The parts are 3 + 4 + 5 + 6 + 7, so reasoning tokens belong to the sum.
  EXPECT_EQ(r->total, 25u);  // a zero total still counts its parts
  EXPECT_EQ(r->model, "quorel-summit-4-8");
  EXPECT_EQ(r->time, *utils::parse_rfc3339("2025-03-01T08:00:00Z"));

  // A stated total above the sum of the parts is kept: 1000 against 3.
  auto larger = token_record_of(usage_line({{"inputTokens", 3}, {"totalTokens", 1000}}));
  ASSERT_TRUE(larger);
  EXPECT_EQ(larger->total, 1000u);

  // Text, a fraction and a negative number each count as 0 without rejecting the line, which
  // leaves the single reasoning token as the total.
  Json odd = usage_line({{"inputTokens", "5"}, {"outputTokens", 2.5}, {"cacheReadTokens", -3}, {"reasoningTokens", 1}});
  odd.erase("model");
  auto uncountable = token_record_of(odd);
  ASSERT_TRUE(uncountable);
  EXPECT_EQ(uncountable->model, "unknown");
  EXPECT_EQ(uncountable->input + uncountable->output + uncountable->cache_read, 0u);
  EXPECT_EQ(uncountable->total, 1u);

  // The creation time sits deep inside the raw chat data, and a line without it gives no record,
  // just like one whose time cannot be parsed.
  Json no_time = usage_line(kPrompt);
  no_time["raw"]["chatModel"]["chatStartMetadata"].erase("createdAt");
  // Seven lines, of which the last two give records. The "\r" added to the first of these makes it
  // end in CRLF once the loop below appends its line feed.
  const std::string lines[] = {
      usage_line({{"recordType", "snapshot"}}).dump(),
      usage_line(kPrompt, nullptr, "yesterday").dump(),
      no_time.dump(),
      "not json",
      usage_line({{"recordType", 1}}).dump(),
      usage_line({{"outputTokens", 1}}, nullptr, "2025-03-01T10:00:00+02:00").dump() + "\r",
      usage_line({{"outputTokens", 2}}).dump(),
  };
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  const auto records = parse_token_records(text);
  // Both remaining records fall on 08:00:00 UTC, since 10:00 at +02:00 is the same instant, so the
  // checks below pin the order of the lines in the text.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].output, 1u);
  EXPECT_EQ(records[1].output, 2u);
}

TEST(AntigravityTokenRecords, TheLastLineNeedsNoLineFeed) {
  // The ending "\r" leaves a carriage return with no line feed after it, and the final line must
  // still parse.
  for (const std::string end : {"", "\r", "\n"}) {
    const std::string text =
        usage_line({{"outputTokens", 1}}).dump() + "\r\n" + usage_line({{"outputTokens", 2}}).dump() + end;
    const auto records = parse_token_records(text);
    ASSERT_EQ(records.size(), 2u) << "ending " << ::testing::PrintToString(end);
    EXPECT_EQ(records[1].output, 2u);
  }
}

TEST(AntigravitySessionStats, RecordsInTheWindowInEitherMode) {
  DesktopHome h;
  const Json share = breakdown(1000, Json::array({chat(500)}));
  // The first line is 08:00:00.750 in UTC and states a total of 5000, far above its parts. The
  // third has neither a context window nor a model, so its counts stay unscaled and it is grouped
  // under "unknown".
  const std::string s1 = h.session(
      "s1", {usage_line({{"inputTokens", 1000}, {"outputTokens", 2}, {"totalTokens", 5000}}, share,
                        "2025-03-01T10:00:00.750+02:00"),
             usage_line({{"inputTokens", 200}, {"outputTokens", 2}, {"cacheReadTokens", 8}}, share, "2025-03-01T08:00:10Z"),
             [] {
               Json l = usage_line({{"inputTokens", 34}, {"outputTokens", 1}}, nullptr, "2025-03-01T08:00:20Z");
               l.erase("model");
               return l;
             }()});
  const auto ctx = h.home.context();
  records::QuorelSession row;
  row.actual_session_id = "s1";
  row.file_path = s1;
  row.project_name = "Antigravity";
  row.summary = "L s1";

  // The result has two layers: the outer one carries an error, the inner one is empty when no
  // record falls in the window. Hence the two assertions and the double dereference.
  auto billing = antigravity_session_stats(ctx, row, StatsMode::billing_total, {});
  ASSERT_TRUE(billing) << billing.error();
  ASSERT_TRUE(*billing);
  const stats::SessionTokenStats& b = **billing;
  EXPECT_EQ(b.message_count, 3u);
  EXPECT_EQ(b.total_input_tokens, 1234u);
  EXPECT_EQ(b.total_cache_read_tokens, 8u);
  // The first record's own total passes the sum of its parts.
  EXPECT_EQ(b.total_tokens, 5000u + 210u + 35u);
  // The fraction of the first record's time is cut: .750 seconds shows as 00.
  EXPECT_EQ(b.first_message_time, "2025-03-01T08:00:00Z");
  EXPECT_EQ(b.last_message_time, "2025-03-01T08:00:20Z");
  EXPECT_EQ(b.session_id, "s1");
  EXPECT_EQ(b.project_name, "Antigravity");
  EXPECT_EQ(b.summary, "L s1");
  ASSERT_EQ(b.model_distribution.size(), 2u);
  // The model with two records is listed ahead of the one with a single record.
  EXPECT_EQ(b.model_distribution[0].model_name, "quorel-summit-4-8");
  EXPECT_EQ(b.model_distribution[0].message_count, 2u);
  EXPECT_EQ(b.model_distribution[1].model_name, "unknown");
  EXPECT_EQ(b.model_distribution[0].provider_id, "antigravity");

  auto conversation = antigravity_session_stats(ctx, row, StatsMode::conversation_only, {});
  ASSERT_TRUE(conversation && *conversation);
  const stats::SessionTokenStats& c = **conversation;
  EXPECT_EQ(c.message_count, 3u);
  // The half share turns 1000 into 500 and 200 into 100, while the 34 of the line without a window
  // counts in full.
  EXPECT_EQ(c.total_input_tokens, 500u + 100u + 34u);
  EXPECT_EQ(c.total_cache_read_tokens, 4u);
  EXPECT_EQ(c.total_output_tokens, b.total_output_tokens);
  // In this mode the total is rebuilt from the parts, 634 + 5 + 4 = 643, and the stated 5000 plays
  // no role. Output is not scaled, so it equals the billing figure.
  EXPECT_EQ(c.total_tokens, c.total_input_tokens + c.total_output_tokens + c.total_cache_read_tokens);

  // An open-ended window from 08:00:05 drops the first record and keeps those at :10 and :20.
  const stats::DateWindow from{utils::parse_rfc3339("2025-03-01T08:00:05Z"), std::nullopt};
  auto late = antigravity_session_stats(ctx, row, StatsMode::billing_total, from);
  ASSERT_TRUE(late && *late);
  EXPECT_EQ((*late)->message_count, 2u);
  EXPECT_EQ((*late)->first_message_time, "2025-03-01T08:00:10Z");
  const stats::DateWindow before{std::nullopt, utils::parse_rfc3339("2025-03-01T07:00:00Z")};
  auto none = antigravity_session_stats(ctx, row, StatsMode::billing_total, before);
  // No record before 07:00 is a success with an empty value, not an error.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(AntigravitySessionStats, SessionPathsIdsAndUnreadableFiles) {
  DesktopHome h;
  const std::string s1 = h.session("s1", {usage_line({{"outputTokens", 2}})});
  // Creating the session first lists it in the monitor state, so the lookup succeeds and the
  // failure comes from reading the file, which is then overwritten with an invalid byte.
  const std::string bad = h.session("bad", {});
  h.home.write(std::filesystem::path(bad) / "usage.jsonl", "{\"recordType\":\"usage\"}\xff\n");
  const auto ctx = h.home.context();
  auto ask = [&](std::string path) {
    return session_stats(ctx, stats::ProviderSessionRequest{.provider = "antigravity", .session_path = path});
  };
  auto found = ask(s1);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->total_output_tokens, 2u);
  EXPECT_TRUE(ask(s1 + "/")) << "a trailing separator names the same session";

  const std::string folder = (h.root / ".token-monitor/rpc-cache/v1").string();
  // "/" has no last component to serve as an id, and the other path ends in a name that is not
  // valid UTF-8. Both are refused as paths, before the "Session not found" answer given to a
  // well-formed but unlisted id.
  for (const std::string path : {std::string("/"), folder + "/\xff"}) {
    auto r = ask(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "Invalid antigravity session path");
  }
  auto missing = ask(folder + "/s9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Session not found");
  auto unreadable = ask(bad);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Failed to read " + bad + "/usage.jsonl: stream did not contain valid UTF-8");
}

TEST(AntigravityGlobalPartials, OneLabelledRecordPerSessionWithRecordsInTheWindow) {
  DesktopHome h;
  {
    // Installed without a session: nothing.
    h.home.write_json(h.root / "monitor-state.json", h.state);
    // The state file exists here but its session map is empty.
    EXPECT_TRUE(global_partials(h.home.context(), {.provider = "antigravity"}).empty());
  }
  h.session("s1", {usage_line({{"inputTokens", 10}, {"outputTokens", 1}}, nullptr, "2025-06-01T10:30:00Z"),
                   usage_line({{"inputTokens", 5}, {"outputTokens", 1}}, nullptr, "2025-06-02T10:00:00Z")});
  h.session("s2", {usage_line({{"outputTokens", 3}}, nullptr, "2025-05-01T00:00:00Z")});
  const auto ctx = h.home.context();
  // The number given in the request comes back as the provider of each partial.
  auto all = global_partials(ctx, {.provider = "antigravity", .number = 24});
  ASSERT_EQ(all.size(), 2u);
  std::uint64_t tokens = 0;
  for (const auto& p : all) {
    EXPECT_EQ(p.project_label, "Antigravity [antigravity]");
    EXPECT_EQ(p.provider, 24u);
    tokens += p.total_tokens;
  }
  // 11 and 6 from the first session plus 3 from the second.
  EXPECT_EQ(tokens, 20u);

  const stats::DateWindow june{utils::parse_rfc3339("2025-06-01T00:00:00Z"), std::nullopt};
  auto kept = global_partials(ctx, {.provider = "antigravity", .window = june});
  // The second session's one record is from May, so that session yields no partial at all instead
  // of one filled with zeros.
  ASSERT_EQ(kept.size(), 1u);
  const auto& p = kept[0];
  EXPECT_EQ(p.message_count, 2u);
  EXPECT_EQ(p.input_tokens, 15u);
  EXPECT_EQ(p.models.at("quorel-summit-4-8").message_count, 2u);
  ASSERT_EQ(p.daily.size(), 2u);
  EXPECT_EQ(p.daily.at("2025-06-01").total_tokens, 11u);
  // 2025-06-01 is a Sunday: day 0.
  EXPECT_EQ(p.heatmap.at({10, 0}).count, 1u);
  // The key is hour, then weekday: 10:00 on Monday 2025-06-02 is {10, 1}, with 5 + 1 tokens.
  EXPECT_EQ(p.heatmap.at({10, 1}).tokens, 6u);
  EXPECT_EQ(p.active_minutes, 2u);  // two records a day apart: two blocks of one minute
  EXPECT_EQ(p.first_time, utils::parse_rfc3339("2025-06-01T10:30:00Z"));
  EXPECT_EQ(p.last_time, utils::parse_rfc3339("2025-06-02T10:00:00Z"));
}

}  // namespace
}  // namespace lorevane::providers::antigravity
