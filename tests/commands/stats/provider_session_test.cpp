/*
 * Checks how one session's messages become a row of token statistics. Raw log lines are parsed and
 * converted by the same record functions the program offers, then handed over with a context that
 * carries the session id, project name, provider and date window. The cases cover repeated lines
 * of one message, costs without a key, messages without a model, and the window's edges. No
 * statistics at all come back when no message is left to count.
 */
#include "commands/stats/provider_session.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "records/message.hpp"

namespace lorevane::commands::stats {
namespace {

// EXPECT and not ASSERT, since the fatal form returns without a value and does not compile in a
// function that returns one. The line is streamed so that a bad fixture can be found.
records::QuorelMessage message_of(std::string_view line) {
  auto entry = records::read_raw_log_entry(line);
  EXPECT_TRUE(entry.ok()) << line;
  auto m = records::convert_raw_entry(std::move(entry).value());
  EXPECT_TRUE(m.ok()) << line;
  return std::move(m).value();
}

std::vector<records::QuorelMessage> messages_of(std::initializer_list<std::string_view> lines) {
  std::vector<records::QuorelMessage> out;
  for (auto l : lines) out.push_back(message_of(l));
  return out;
}

// The default window has neither start nor end, so no message is dropped for its time.
SessionStatsContext context(DateWindow window = {}) {
  SessionStatsContext c;
  c.session_id = "s";
  c.project_name = "app";
  c.window = window;
  c.provider = "codex";
  return c;
}

// The three lines have different uuids but share message id m1, which is what joins them. Input is
// the largest of 100, 150 and 150, not the sum of 400, and total tokens are 150 + 5 = 155. The
// message count still takes each line.
TEST(ProviderSessionTokenStats, RepeatedLinesCountOnceAtTheirLargestUsage) {
  auto msgs = messages_of({
      R"({"type":"assistant","uuid":"u1","sessionId":"s","timestamp":"2025-01-01T00:00:00Z","costUSD":0.5,)"
      R"("message":{"id":"m1","role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"input_tokens":100,"output_tokens":5}}})",
      R"({"type":"assistant","uuid":"u2","sessionId":"s","timestamp":"2025-01-01T00:00:01Z","costUSD":0.5,)"
      R"("message":{"id":"m1","role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"input_tokens":150,"output_tokens":5}}})",
      R"({"type":"assistant","uuid":"u3","sessionId":"s","timestamp":"2025-01-01T00:00:02Z",)"
      R"("message":{"id":"m1","role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"input_tokens":150,"output_tokens":5}}})",
  });
  auto stats = provider_session_token_stats(context(), msgs);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->total_input_tokens, 150u);
  EXPECT_EQ(stats->total_output_tokens, 5u);
  EXPECT_EQ(stats->total_tokens, 155u);
  EXPECT_EQ(stats->message_count, 3u);
  EXPECT_EQ(stats->first_message_time, "2025-01-01T00:00:00Z");
  EXPECT_EQ(stats->last_message_time, "2025-01-01T00:00:02Z");
  EXPECT_EQ(stats->summary, std::nullopt);
  ASSERT_EQ(stats->model_distribution.size(), 1u);
  // The lines name no provider, so this id comes from the context.
  EXPECT_EQ(stats->model_distribution[0].provider_id, "codex");
  ASSERT_TRUE(stats->model_distribution[0].cost_usd);
  // Two of the lines state 0.5 for the same message, and it is charged once.
  EXPECT_DOUBLE_EQ(*stats->model_distribution[0].cost_usd, 0.5);
}

TEST(ProviderSessionTokenStats, UnkeyedCostsAndModellessMessages) {
  auto msgs = messages_of({
      // No message id and no uuid: both costs count.
      R"({"type":"assistant","uuid":"","sessionId":"s","timestamp":"x","costUSD":1.0,"message":{"role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"output_tokens":1}}})",
      R"({"type":"assistant","uuid":"","sessionId":"s","timestamp":"x","costUSD":1.0,"message":{"role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"output_tokens":1}}})",
      // No model, no tokens, no cost: no "unknown" row, yet counted.
      R"({"type":"user","uuid":"u9","sessionId":"s","timestamp":"y","message":{"role":"user","content":"hi"}})",
  });
  auto stats = provider_session_token_stats(context(), msgs);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->message_count, 3u);
  // Neither "x" nor "y" parses as a time. The messages count all the same, and both ends read
  // "unknown".
  EXPECT_EQ(stats->first_message_time, "unknown");
  EXPECT_EQ(stats->last_message_time, "unknown");
  ASSERT_EQ(stats->model_distribution.size(), 1u);
  EXPECT_EQ(stats->model_distribution[0].model_name, "quorel-summit-4-8");
  ASSERT_TRUE(stats->model_distribution[0].cost_usd);
  // With nothing to tell the two lines apart, 1.0 + 1.0 is kept as 2.0 and not merged as a repeat.
  EXPECT_DOUBLE_EQ(*stats->model_distribution[0].cost_usd, 2.0);

  auto tokens_without_model = messages_of({
      R"({"type":"assistant","uuid":"u1","sessionId":"s","timestamp":"x","message":{"role":"assistant","content":[],"usage":{"output_tokens":4}}})"});
  // Four output tokens without a model must not vanish from the distribution, so here the
  // "unknown" row does appear.
  auto unknown = provider_session_token_stats(context(), tokens_without_model);
  ASSERT_TRUE(unknown);
  ASSERT_EQ(unknown->model_distribution.size(), 1u);
  EXPECT_EQ(unknown->model_distribution[0].model_name, "unknown");
}

TEST(ProviderSessionTokenStats, WindowTiesAndEmptyResults) {
  auto msgs = messages_of({
      R"({"type":"assistant","uuid":"a","sessionId":"s","timestamp":"2025-01-01T02:00:00+02:00","message":{"role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"output_tokens":1}}})",
      R"({"type":"assistant","uuid":"b","sessionId":"s","timestamp":"2025-01-01T00:00:00Z","message":{"role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"output_tokens":1}}})",
      R"({"type":"assistant","uuid":"c","sessionId":"s","timestamp":"bad","message":{"role":"assistant","content":[],"model":"quorel-summit-4-8","usage":{"output_tokens":1}}})",
  });
  // 02:00 at +02:00 is midnight UTC, the same instant as the second line. Without a window the
  // unparsable third line is counted but cannot become either end.
  auto all = provider_session_token_stats(context(), msgs);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->message_count, 3u);
  // The same instant twice: both ends keep the text listed first.
  EXPECT_EQ(all->first_message_time, "2025-01-01T02:00:00+02:00");
  EXPECT_EQ(all->last_message_time, "2025-01-01T02:00:00+02:00");

  const utils::Instant day{1735689600, 0};  // 2025-01-01T00:00:00Z
  // Start and end are the same instant, and both messages at that instant stay, so the two bounds
  // are inclusive.
  auto bounded = provider_session_token_stats(context({.start = day, .end = day}), msgs);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->message_count, 2u);  // the unparsable one is skipped

  const utils::Instant later{1735689600 + 3600, 0};
  // An hour later nothing is left. The result is nullopt and not a row of zeros, just as for an
  // empty message list.
  EXPECT_EQ(provider_session_token_stats(context({.start = later, .end = std::nullopt}), msgs), std::nullopt);
  EXPECT_EQ(provider_session_token_stats(context(), {}), std::nullopt);
}

}  // namespace
}  // namespace lorevane::commands::stats
