/*
 * Pins which log lines read_raw_log_entry accepts, the values it stores and the exact wording of
 * its errors. One table runs a line for each rule, and the tests after it look at the fields of
 * lines that read, including the many key spellings of token usage. Most errors are compared as
 * whole strings, so changing a message's wording breaks these tests even if the same lines are
 * refused.
 */
#include "records/raw_log_entry.hpp"

#include <gtest/gtest.h>

namespace lorevane::records {
namespace {

struct LineCase {
  std::string what;
  std::string line;
  std::string error;  // empty: the line reads
};

// A null counts as absent, which is fine for isSidechain but gives "missing field" for type.
// Repeats are counted by field, not by spelling: input_tokens and inputTokens together are a
// duplicate, even if one of the two is null. Under unknown keys anything goes, including the
// repeated "a" in the deep case.
TEST(RawLogEntry, LineRules) {
  // Whole-number fields check the written form first, so 1.0 is refused as a floating point. The
  // range comes next: 18446744073709551615 is 2^64 - 1 and fits durationMs, while 4294967296 is
  // 2^32, one more than hookCount holds.
  const LineCase cases[] = {
      {"minimal", R"({"type":"user"})", ""},
      {"no type", R"({"uuid":"u","sessionId":"s"})", "missing field `type`"},
      {"null type", R"({"type":null})", "missing field `type`"},
      {"capital Type is no type", R"({"Type":"user"})", "missing field `type`"},
      {"sidechain as string", R"({"type":"user","isSidechain":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"sidechain null", R"({"type":"user","isSidechain":null})", ""},
      {"cost as string", R"({"type":"user","costUSD":"3"})", "invalid type: string \"3\", expected f64"},
      {"duration fraction", R"({"type":"user","durationMs":12.5})",
       "invalid type: floating point `12.5`, expected u64"},
      {"duration 1.0", R"({"type":"user","durationMs":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {"duration negative", R"({"type":"user","durationMs":-1})", "invalid value: integer `-1`, expected u64"},
      {"duration max", R"({"type":"user","durationMs":18446744073709551615})", ""},
      {"hookCount over u32", R"({"type":"user","hookCount":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"hookCount max", R"({"type":"user","hookCount":4294967295})", ""},
      {"two forms of one usage field",
       R"({"type":"assistant","message":{"role":"assistant","content":[],"usage":{"input_tokens":1,"inputTokens":1}}})",
       "duplicate field `input_tokens`"},
      {"two cache_creation forms",
       R"({"type":"a","message":{"role":"a","content":1,"usage":{"cache_creation":{"ephemeral5mInputTokens":1,"ephemeral_5m_input_tokens":null}}}})",
       "duplicate field `ephemeral_5m_input_tokens`"},
      {"token count 5.0", R"({"type":"a","message":{"role":"a","content":1,"usage":{"output":5.0}}})",
       "invalid type: floating point `5.0`, expected u32"},
      {"message without role", R"({"type":"user","message":{"content":"hi"}})", "missing field `role`"},
      {"message without content", R"({"type":"user","message":{"role":"user"}})", "missing field `content`"},
      {"message not an object", R"({"type":"user","message":"hi"})",
       "invalid type: string \"hi\", expected struct MessageContent"},
      {"top-level key twice", R"({"type":"user","uuid":"a","uuid":"a"})", "duplicate field `uuid`"},
      {"null then value is still twice", R"({"type":"user","cwd":null,"cwd":"/x"})", "duplicate field `cwd`"},
      {"deep unknown key", R"({"type":"user","zzz":{"a":[[[{"b":[1,{"c":null}]}]]],"a":2}})", ""},
      {"not an object", R"(["type"])", "invalid type: sequence, expected struct RawLogEntry"},
      {"trailing CR is white space", "{\"type\":\"user\"}\r", ""},
  };
  for (const auto& c : cases) {
    auto r = read_raw_log_entry(c.line);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not asked of an
      // entry that read.
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.error();
    } else {
      // Stops the test here, because the next line needs a result that holds an error.
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
  // Broken syntax is checked for failure only, not for wording. A complete object followed by more
  // text is refused too.
  for (std::string bad : {"", "   ", "{\"type\":\"user\"", "{\"type\":\"user\"} x", "nope"}) {
    EXPECT_FALSE(read_raw_log_entry(bad).ok()) << bad;
  }
}

TEST(RawLogEntry, ValuesAsRead) {
  // The key b stands twice in toolUseResult, first 1 and then 4, and the 4 stays. The same repeat
  // of a declared key would refuse the line.
  auto r = read_raw_log_entry(
      R"({"type":"assistant","costUSD":3,"durationMs":18446744073709551615,"isSidechain":null,)"
      R"("toolUseResult":{"b":1,"a":{"d":2,"c":3},"b":4},)"
      R"("message":{"role":"user","content":null,"stopReason":"x","usage":{"thoughtsTokenCount":7}}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->cost_usd, 3.0);
  // Shows that the number never passes through a double, which would round it up to 2^64.
  EXPECT_EQ(r->duration_ms, 18446744073709551615ull);
  EXPECT_FALSE(r->is_sidechain);
  // Dynamic objects: keys in byte order, the last repeat wins.
  EXPECT_EQ(r->tool_use_result->dump(), R"({"a":{"c":3,"d":2},"b":4})");
  ASSERT_TRUE(r->message);
  // The content key must be there, but null is an accepted value for it.
  EXPECT_TRUE(r->message->content.is_null());
  // Inside the message stopReason is not a known spelling of stop_reason, so it is passed over
  // like any unknown key.
  EXPECT_FALSE(r->message->stop_reason);
  ASSERT_TRUE(r->message->usage);
  EXPECT_EQ(r->message->usage->reasoning_tokens, 7u);

  // A null message equals no message, so the rules about role and content don't apply.
  auto null_message = read_raw_log_entry(R"({"type":"user","message":null})");
  ASSERT_TRUE(null_message.ok());
  EXPECT_FALSE(null_message->message);
}

// Each count has its own number, so a spelling routed to the wrong field shows: output gives
// output_tokens 2 and cacheWrite gives cache_creation_input_tokens 3. The written form uses one
// spelling and a fixed order whatever the input used, and drops the unknown key. Within
// cache_creation the missing 5m count is written as null.
TEST(TokenUsage, KeyFormsAndWrittenForm) {
  auto r = read_raw_log_entry(
      R"({"type":"a","message":{"role":"a","content":1,"usage":{"inputTokens":1,"output":2,"cacheWrite":3,)"
      R"("cacheReadInputTokens":4,"cache_creation":{"ephemeral1hInputTokens":9},"cacheCreationInputTokens5m":5,)"
      R"("cache_creation_input_tokens_1h":6,"reasoningTokens":7,"serviceTier":"standard","other":true}}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(to_json(*r->message->usage).dump(),
            R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4,)"
            R"("cache_creation":{"ephemeral_5m_input_tokens":null,"ephemeral_1h_input_tokens":9},)"
            R"("cache_creation_input_tokens_5m":5,"cache_creation_input_tokens_1h":6,"reasoning_tokens":7,)"
            R"("service_tier":"standard"})");
  // With nothing set, five keys are still written as null. The cache_creation object, the two flat
  // 5m and 1h counts and reasoning_tokens appear only when they have a value.
  EXPECT_EQ(to_json(TokenUsage{}).dump(),
            R"({"input_tokens":null,"output_tokens":null,"cache_creation_input_tokens":null,)"
            R"("cache_read_input_tokens":null,"service_tier":null})");
}

}  // namespace
}  // namespace lorevane::records
