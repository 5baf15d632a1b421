/*
 * Holds the borrowing line reader to the verdicts of records::read_global_stats_log_entry, then
 * checks the values it exposes. The first test gives a table of lines to both and compares only
 * whether they accept, so the table carries no expected outcomes. The second test reads a
 * well-filled line field by field, then a sparser one through the same reader. Since a test keeps
 * one reader for its lines, state left over from an earlier line can show up as a wrong verdict or
 * value.
 */
#include "stats/light_view.hpp"

#include <gtest/gtest.h>

#include "records/log_views.hpp"

namespace lorevane::stats {
namespace {

// Wraps the inner text in that many arrays: nested(2) gives [[1]].
std::string nested(int levels, std::string_view inner = "1") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(levels), ']');
}

// The borrowed view reads exactly the lines the owned view reads.
TEST(LightStatsView, AcceptsAndRefusesLikeTheOwnedView) {
  // The entries probe wrong types, nulls, repeated keys, two spellings of one counter, number
  // limits and depth. For example, 4294967296 is one more than 32 unsigned bits hold. For depth,
  // the line and message objects count as two levels, so nested(125) in content makes 127 and
  // nested(126) makes 128.
  const std::string lines[] = {
      R"({"type":"user"})",
      R"({"type":"user","toolUseResult":"Error: command failed"})",
      R"({"type":"user","toolUseResult":null})",
      R"({"type":"user","toolUseResult":[{"type":"text","text":"x"}]})",
      R"({"type":"user","toolUseResult":7})",
      R"({"type":"user","toolUseResult":{"totalTokens":1.5}})",
      R"({"type":"user","toolUseResult":{"totalTokens":-3}})",
      R"({"type":"user","toolUseResult":{"totalTokens":18446744073709551615}})",
      R"({"type":"user","toolUseResult":{"usage":"any","is_error":true,"totalTokens":5}})",
      R"({"type":"user","toolUseResult":{"is_error":"yes"}})",
      R"({"type":"user","toolUseResult":{"usage":{"a":1,"a":2}}})",
      R"({"type":"user","toolUseResult":{"usage":1,"usage":2}})",
      R"({"type":"user","toolUse":"Bash"})",
      R"({"type":"user","toolUse":{"name":1}})",
      R"({"type":"user","toolUse":{"name":"a","name":"b"}})",
      R"({"type":"user","toolUse":null,"message":null})",
      R"({"type":"user","message":"hi"})",
      R"({"type":"user","message":{"content":"x"}})",
      R"({"type":"user","message":{"role":null}})",
      R"({"type":"user","message":{"role":"u","id":5}})",
      R"({"type":"user","message":{"role":"u","costUSD":true}})",
      R"({"type":"user","message":{"role":"u","usage":5}})",
      R"({"type":"user","message":{"role":"u","usage":[]}})",
      R"({"type":"user","message":{"role":"u","usage":null}})",
      R"({"type":"user","message":{"role":"u","usage":{"input_tokens":"12"}}})",
      R"({"type":"user","message":{"role":"u","usage":{"input_tokens":4294967296}}})",
      R"({"type":"user","message":{"role":"u","usage":{"x":{"y":1,"y":2}}}})",
      R"({"type":"user","message":{"role":"u","content":{"y":1,"y":2}}})",
      R"({"type":"user","message":{"role":"a","usage":{"input_tokens":1,"inputTokens":2}}})",
      R"({"type":"user","message":{"role":"a","usage":{"input_tokens":1,"input_tokens":1}}})",
      R"({"type":"user","message":{"role":"a","usage":{"cache_creation":{"ephemeral_5m_input_tokens":-1}}}})",
      R"({"uuid":"u"})",
      R"({"type":null})",
      R"({"type":"a","type":"a"})",
      R"({"type":"user","isSidechain":"no"})",
      R"({"type":"user","costUSD":"1"})",
      R"({"type":"user","costUSD":2,"timestamp":3})",
      R"({"type":"user","Message":"skipped","x":{"y":[1,null,"z"]},"toolUseResult":{"other":[1]}})",
      R"([{"type":"user"}])",
      R"("user")",
      R"({"type":"user"} trailing)",
      // Kept values may nest to 127 levels counting the line itself.
      R"({"type":"user","message":{"role":"u","content":)" + nested(125) + "}}",
      R"({"type":"user","message":{"role":"u","content":)" + nested(126) + "}}",
      R"({"type":"user","toolUseResult":{"usage":)" + nested(126) + "}}",
      R"({"type":"user","message":{"role":"u","usage":)" + nested(126) + "}}",
      R"({"type":"user","skipped":)" + nested(600) + "}",
      // Beyond what the fast parser holds: read through the owned view.
      R"({"type":"user","skipped":)" + nested(1100) + "}",
      R"({"type":"user","message":{"role":"u","content":)" + nested(126) + R"(},"skipped":)" + nested(1100) + "}",
      R"({"type":"user","n":1e999})",
      R"({"type":"user","n":123456789012345678901234567890,"message":{"role":"u","content":[1]}})",
      R"({"type":"user","n":123456789012345678901234567890,"toolUse":7})",
  };
  LightLineReader reader;
  for (const auto& line : lines) {
    const bool owned = records::read_global_stats_log_entry(line).ok();
    // A null pointer means the line was refused. The failure text is cut because the deepest lines
    // are over 2,200 characters long.
    EXPECT_EQ(reader.read(line) != nullptr, owned) << line.substr(0, 160);
  }
}

TEST(LightStatsView, BorrowsTheDeclaredValues) {
  LightLineReader reader;
  const LightStatsEntry* e = reader.read(
      R"({"type":"assistant","uuid":"u1","timestamp":"t","isSidechain":true,"costUSD":2,)"
      R"("message":{"role":"assistant","id":"m1","model":"quorel-summit-4-8","costUSD":0.5,"content":[{"type":"text"}],)"
      R"("usage":{"inputTokens":10,"output_tokens":20,"service_tier":"priority"}},"toolUse":{"name":"Bash","input":{}},)"
      R"("toolUseResult":{"is_error":false,"usage":{"a":1},"totalTokens":18446744073709551615}})");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, "assistant");
  EXPECT_EQ(e->uuid, "u1");
  EXPECT_EQ(e->timestamp, "t");
  EXPECT_EQ(e->is_sidechain, true);
  // The line and its message have separate costs, and neither may overwrite the other. The integer
  // 2 in the text is read as a double.
  EXPECT_EQ(e->cost_usd, 2.0);
  ASSERT_TRUE(e->message);
  EXPECT_EQ(e->message->id, "m1");
  EXPECT_EQ(e->message->model, "quorel-summit-4-8");
  EXPECT_EQ(e->message->cost_usd, 0.5);
  ASSERT_TRUE(e->message->usage);
  // The input says inputTokens here but output_tokens beside it, so both spellings must reach the
  // counters.
  EXPECT_EQ(e->message->usage->input_tokens, 10u);
  EXPECT_EQ(e->message->usage->service_tier, "priority");
  ASSERT_TRUE(e->message->content);
  EXPECT_TRUE(e->message->content->is_array());
  EXPECT_EQ(e->tool_use_name, "Bash");
  ASSERT_TRUE(e->tool_use_result);
  EXPECT_EQ(e->tool_use_result->is_error, false);
  // Usage in a tool result stays a JSON value, unlike the message usage above, whose counters are
  // already read into fields.
  EXPECT_TRUE(e->tool_use_result->usage->is_object());
  // This is the largest 64-bit unsigned value; a detour through a double or a signed integer would
  // change it.
  EXPECT_EQ(e->tool_use_result->total_tokens, 18446744073709551615ull);

  // The next line replaces the view; the fallback path fills it alike.
  e = reader.read(R"({"type":"user","big":123456789012345678901234567890,"message":{"role":"u","content":{"usage":{"input_tokens":3}}},)"
                  R"("toolUseResult":{"usage":{"outputTokens":4}}})");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, "user");
  // The first line set u1, so a value here would be a leftover from it.
  EXPECT_EQ(e->uuid, std::nullopt);
  // The message has no usage of its own, so the 3 comes from the usage object inside its content.
  EXPECT_EQ(extract_global_token_usage(*e).input, 3u);
  ASSERT_TRUE(e->tool_use_result && e->tool_use_result->usage);
  UsageCounters c;
  // The kept JSON value is turned into counters only on request, and outputTokens is accepted as a
  // spelling here too.
  read_usage_counters(*e->tool_use_result->usage, c);
  EXPECT_EQ(c.output, 4u);
}

}  // namespace
}  // namespace lorevane::stats
