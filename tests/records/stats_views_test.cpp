/*
 * Checks how one JSON log line becomes an entry of the global statistics view. The first test only
 * asks whether a line reads; the second takes one full line and checks the values that came out. A
 * fault in a declared field rejects the whole line, while undeclared keys are skipped.
 */
#include <gtest/gtest.h>

#include "records/log_views.hpp"

namespace lorevane::records {
namespace {

TEST(GlobalStatsView, WhichLinesRead) {
  struct Case {
    std::string line;
    bool reads;
  };
  // type is required, and so is role once a message object is given. toolUseResult may be null or
  // an object, but text, a list or a number rejects the line. input_tokens and inputTokens name
  // the same field, so giving both is a repeat, as is one key twice even with equal values. Keys
  // are case-sensitive: Message is just an unknown key, so its text value does no harm.
  const Case cases[] = {
      {R"({"type":"user"})", true},
      {R"({"type":"user","toolUseResult":"Error: command failed"})", false},
      {R"({"type":"user","toolUseResult":null})", true},
      {R"({"type":"user","toolUseResult":[{"type":"text","text":"x"}]})", false},
      {R"({"type":"user","toolUseResult":7})", false},
      {R"({"type":"user","toolUseResult":{"totalTokens":1.5}})", false},
      {R"({"type":"user","toolUseResult":{"totalTokens":-3}})", false},
      {R"({"type":"user","toolUseResult":{"usage":"any","is_error":true,"totalTokens":5}})", true},
      {R"({"type":"user","toolUse":"Bash"})", false},
      {R"({"type":"user","message":"hi"})", false},
      {R"({"type":"user","message":{"content":"x"}})", false},
      {R"({"type":"user","message":{"role":null}})", false},
      {R"({"uuid":"u"})", false},
      {R"({"type":null})", false},
      {R"({"type":"user","isSidechain":"no"})", false},
      {R"({"type":"user","costUSD":"1"})", false},
      {R"({"type":"user","message":{"role":"a","usage":{"input_tokens":1,"inputTokens":2}}})", false},
      {R"({"type":"user","message":{"role":"a","usage":{"input_tokens":1,"input_tokens":1}}})", false},
      {R"({"type":"user","Message":"skipped","x":{"y":[1,null,"z"]},"toolUseResult":{"other":[1]}})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(read_global_stats_log_entry(c.line).ok(), c.reads) << c.line;
}

TEST(GlobalStatsView, ReadsTheDeclaredValues) {
  // usage takes inputTokens beside output_tokens, the integer cost 2 reads as 2.0, and totalTokens
  // is the largest 64-bit unsigned value, which a double could not hold exactly.
  auto e = read_global_stats_log_entry(
      R"({"type":"assistant","uuid":"u1","timestamp":"t","isSidechain":true,"costUSD":2,)"
      R"("message":{"role":"assistant","id":"m1","model":"x-1","costUSD":0.5,"content":[{"type":"text"}],)"
      R"("usage":{"inputTokens":10,"output_tokens":20}},"toolUse":{"name":"Bash","input":{}},)"
      R"("toolUseResult":{"is_error":false,"usage":{"a":1},"totalTokens":18446744073709551615}})");
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e->type, "assistant");
  EXPECT_EQ(e->uuid, "u1");
  EXPECT_EQ(e->is_sidechain, true);
  EXPECT_EQ(e->cost_usd, 2.0);
  ASSERT_TRUE(e->message);
  EXPECT_EQ(e->message->id, "m1");
  EXPECT_EQ(e->message->model, "x-1");
  EXPECT_EQ(e->message->cost_usd, 0.5);
  ASSERT_TRUE(e->message->usage);
  EXPECT_EQ(e->message->usage->input_tokens, 10u);
  EXPECT_EQ(e->message->usage->output_tokens, 20u);
  EXPECT_EQ(*e->message->content, Json::parse(R"([{"type":"text"}])"));
  EXPECT_EQ(e->tool_use->name, "Bash");
  EXPECT_EQ(e->tool_use_result->is_error, false);
  EXPECT_EQ(*e->tool_use_result->usage, Json::parse(R"({"a":1})"));
  EXPECT_EQ(e->tool_use_result->total_tokens, 18446744073709551615ull);
}

}  // namespace
}  // namespace lorevane::records
