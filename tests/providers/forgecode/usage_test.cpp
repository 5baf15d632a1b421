/*
 * Pins down how loosely typed JSON from ForgeCode messages becomes counts, amounts, token usage,
 * costs, times and metadata. The value readers are tested first, since the usage, cost and time
 * readers show the same conversions on whole payloads. Those readers try several spellings of a
 * key in a fixed order, and they differ in what an unreadable value does: usage and cost go on to
 * the next key, while a message's time stops at the first one present. Most tests are tables of
 * JSON text and wanted result, with an empty optional for no result.
 */
#include "providers/forgecode/usage.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lorevane::providers::forgecode {
namespace {

// Throws on malformed JSON, so a typing error in a case fails the test instead of passing as an
// absent value.
Json parse(const char* text) { return Json::parse(text); }

TEST(ForgecodeValues, CountsFromNumbersTextsAndWrappers) {
  struct Case {
    const char* value;
    std::optional<std::uint32_t> want;
  };
  // 4294967295 is the largest 32-bit count, and one more gives nothing rather than wrapping to 0.
  // 12.0 and 1e3 are refused although whole, because JSON parsing makes them floating-point
  // numbers. Text may have one leading plus and otherwise only digits. Wrapper objects are opened
  // repeatedly: {"value":{"count":7}} leads through value to count and gives 7.
  const Case cases[] = {
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"-1", std::nullopt},
      {"12.0", std::nullopt},
      {"1e3", std::nullopt},
      {R"("12")", 12u},
      {R"("+12")", 12u},
      {R"("-0")", std::nullopt},
      {R"(" 12")", std::nullopt},
      {R"("12 ")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("4294967296")", std::nullopt},
      {R"("1.5")", std::nullopt},
      {R"({"actual":"12","value":3})", 12u},
      {R"({"value":{"count":7}})", 7u},
      // The first present member decides even when it is no count.
      {R"({"actual":"x","value":3})", std::nullopt},
      {R"({"amount":3})", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(value_as_u32(parse(c.value)), c.want) << c.value;
}

TEST(ForgecodeValues, AmountsFromNumbersTextsAndWrappers) {
  struct Case {
    const char* value;
    std::optional<double> want;
  };
  // Exact comparison works because the finite fractions used, such as 0.25 and 1.5, have exact
  // binary forms, and the 64-bit maximum rounds alike on both sides. The text rules are narrower
  // than C's strtod, which would also take leading spaces, 0x10 and nan(1). Wrappers here know
  // amount but not count, the reverse of the count reader.
  const Case cases[] = {
      {"2", 2.0},
      {"-1.25", -1.25},
      {"18446744073709551615", 18446744073709551615.0},
      {R"("0.25")", 0.25},
      {R"("+1.5e2")", 150.0},
      {R"("-.5")", -0.5},
      {R"("5.")", 5.0},
      {R"("-INF")", -INFINITY},
      {R"("Infinity")", INFINITY},
      {R"("1e")", std::nullopt},
      {R"(" 1")", std::nullopt},
      {R"("+-1")", std::nullopt},
      {R"("0x10")", std::nullopt},
      {"\"nan(1)\"", std::nullopt},
      {R"("abc")", std::nullopt},
      {R"({"amount":"2"})", 2.0},
      {R"({"actual":{"value":1.5},"amount":9})", 1.5},
      {R"({"count":2})", std::nullopt},
      {"false", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(value_as_f64(parse(c.value)), c.want) << c.value;
  // NaN is unequal to itself, so this case cannot be a row in the table above.
  auto nan = value_as_f64(parse(R"("NaN")"));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ForgecodeUsage, KeysInOrderWithPromptLessCacheStandingInForInput) {
  using U = records::TokenUsage;
  // The arguments run input, output, cache creation, cache read, reasoning, tier. An empty one
  // means the payload gave no such value, which differs from a count of 0.
  auto usage = [](std::optional<std::uint32_t> in, std::optional<std::uint32_t> out,
                  std::optional<std::uint32_t> creation, std::optional<std::uint32_t> read,
                  std::optional<std::uint32_t> reasoning = std::nullopt,
                  std::optional<std::string> tier = std::nullopt) {
    U u;
    u.input_tokens = in;
    u.output_tokens = out;
    u.cache_creation_input_tokens = creation;
    u.cache_read_input_tokens = read;
    u.reasoning_tokens = reasoning;
    u.service_tier = std::move(tier);
    return u;
  };
  struct Case {
    const char* payload;
    std::optional<U> want;
  };
  // Prompt tokens include the cached ones, so input is 100 - 30 = 70, but a direct input_tokens of
  // 5 is taken as it is. With 10 prompt and 25 cached tokens the difference stops at 0 instead of
  // wrapping. An unreadable "abc" passes on to inputTokens. A usage member that is null still
  // hides counts beside it; only without that member is the payload itself read. A service tier
  // alone is enough for a result.
  const Case cases[] = {
      {R"({"usage":{"prompt_tokens":100,"cached_tokens":30,"completion_tokens":20}})",
       usage(70, 20, std::nullopt, 30)},
      {R"({"usage":{"prompt_tokens":100,"cached_tokens":30,"completion_tokens":20,"input_tokens":5}})",
       usage(5, 20, std::nullopt, 30)},
      {R"({"usage":{"prompt_tokens":10,"cache_read_input_tokens":25}})", usage(0, std::nullopt, std::nullopt, 25)},
      {R"({"usage":{"promptTokens":"10"}})", usage(10, std::nullopt, std::nullopt, std::nullopt)},
      {R"({"usage":{"input_tokens":"abc","inputTokens":9}})", usage(9, std::nullopt, std::nullopt, std::nullopt)},
      {R"({"usage":{"input_tokens":12.0}})", std::nullopt},
      {R"({"usage":{"input_tokens":{"value":"7"}}})", usage(7, std::nullopt, std::nullopt, std::nullopt)},
      {R"({"usage":{"input_tokens":-1}})", std::nullopt},
      {R"({"usage":{"outputTokens":1,"completion_tokens":2,"cacheCreationInputTokens":3,"reasoningTokens":4}})",
       usage(std::nullopt, 1, 3, std::nullopt, 4)},
      {R"({"usage":{"cached_tokens":2,"cacheReadInputTokens":6}})", usage(std::nullopt, std::nullopt, std::nullopt, 6)},
      {R"({"output_tokens":4})", usage(std::nullopt, 4, std::nullopt, std::nullopt)},
      {R"({"usage":null,"input_tokens":3})", std::nullopt},
      {R"({"usage":{"service_tier":"standard"}})",
       usage(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "standard")},
      {R"({"usage":{"serviceTier":2}})",
       usage(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "2")},
      {R"({"usage":{}})", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(message_usage(parse(c.payload)), c.want) << c.payload;
}

TEST(ForgecodeCost, PayloadKeysThenTheUsagesCost) {
  struct Case {
    const char* payload;
    std::optional<double> want;
  };
  // The payload's own keys come before usage.cost, so 0.5 beats 2. A null or unreadable cost does
  // not end the search: "no number" gives way to costUSD, and null to the usage's "3".
  const Case cases[] = {
      {R"({"cost":"0.25"})", 0.25},
      {R"({"cost_usd":"no number","costUSD":1.5})", 1.5},
      {R"({"usage":{"cost":{"amount":2}}})", 2.0},
      {R"({"cost":0.5,"usage":{"cost":2}})", 0.5},
      {R"({"cost":null,"usage":{"cost":"3"}})", 3.0},
      {R"({"cost":"x","usage":{"cost":"y"}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(message_cost(parse(c.payload)), c.want) << c.payload;
}

TEST(ForgecodeTimes, EpochNumbersOffsetsAndNaiveDateTimes) {
  struct Case {
    const char* value;
    std::optional<std::string> want;
  };
  // Magnitude picks the unit: up to 9999999999 a number is seconds, from 10000000000 on it is
  // milliseconds, so that one is 10000000 seconds, in April 1970. Negative numbers split at the
  // same size. Times with an offset move to UTC and keep a fraction of three or six digits, or
  // none when it is zero; naive ones lose the fraction and end in Z. Text that is no valid time,
  // such as February 30, comes back trimmed, and blank text gives nothing.
  const Case cases[] = {
      {"1700000000", "2023-11-14T22:13:20+00:00"},
      {R"("1700000000")", "2023-11-14T22:13:20+00:00"},
      {R"(" +1700000000 ")", "2023-11-14T22:13:20+00:00"},
      {"1700000000123", "2023-11-14T22:13:20.123+00:00"},
      {"9999999999", "2286-11-20T17:46:39+00:00"},
      {"10000000000", "1970-04-26T17:46:40+00:00"},
      {"-9999999999", "1653-02-10T06:13:21+00:00"},
      {"-10000000000", "1969-09-07T06:13:20+00:00"},
      {"0", "1970-01-01T00:00:00+00:00"},
      {"9223372036854775807", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {R"("9223372036854775808")", "9223372036854775808"},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {R"("2024-03-01 10:20:30.5")", "2024-03-01T10:20:30Z"},
      {R"("2024-03-01T10:20:30")", "2024-03-01T10:20:30Z"},
      {R"("2024-03-01T12:20:30+02:00")", "2024-03-01T10:20:30+00:00"},
      {R"("2024-03-01T10:20:30.120Z")", "2024-03-01T10:20:30.120+00:00"},
      {R"("2024-03-01T10:20:30.1234Z")", "2024-03-01T10:20:30.123400+00:00"},
      {R"("2024-03-01T10:20:30.000Z")", "2024-03-01T10:20:30+00:00"},
      {R"("  yesterday  ")", "yesterday"},
      {R"("2024-02-30 10:20:30")", "2024-02-30 10:20:30"},
      {R"("")", std::nullopt},
      {R"(" \t ")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {R"({"t":1})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_time_value(parse(c.value)), c.want) << c.value;
}

TEST(ForgecodeTimes, FirstPresentTimeMemberDecides) {
  // The unusable true under timestamp ends the search, so the valid created_at after it is not
  // consulted.
  EXPECT_EQ(message_time(parse(R"({"timestamp":true,"created_at":"2024-03-01T10:20:30Z"})")), std::nullopt);
  EXPECT_EQ(message_time(parse(R"({"createdAt":1700000000,"time":"x"})")), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(message_time(parse(R"({"time":" later "})")), "later");
  // A date member is not among the keys read, even with a usable value.
  EXPECT_EQ(message_time(parse(R"({"date":1700000000})")), std::nullopt);
}

TEST(ForgecodeMetadata, MembersPresentInByteOrder) {
  // With no known member the result is absent, not an empty object.
  EXPECT_EQ(message_metadata(parse(R"({"text":"x"})")), std::nullopt);
  // Spellings merge into one camelCase key each: file_operations wins over fileOperations, giving
  // 3 and not 4. Values pass through unchecked, as "not a list" shows. Related ids are gathered
  // from the single member and from the objects in the list, then sorted, so c3 precedes c9.
  auto meta = message_metadata(parse(R"({
      "related_conversation_id": "c9", "relatedConversations": [{"conversationId": "c3"}],
      "rawContent": null, "raw_content": {"kept": true},
      "reasoningDetails": [1], "filesAccessed": "not a list", "file_operations": 3, "fileOperations": 4})"));
  ASSERT_TRUE(meta);
  // Comparing the dumped text also checks key order: fileOperations precedes filesAccessed because
  // a capital O sorts before a small s.
  EXPECT_EQ(meta->dump(), R"({"fileOperations":3,"filesAccessed":"not a list","rawContent":{"kept":true},)"
                          R"("reasoningDetails":[1],"relatedConversationIds":["c3","c9"]})");
}

TEST(ForgecodeMetrics, ChangedFilesStandInForTheListsAndTimesAreConverted) {
  struct Case {
    const char* text;
    std::optional<std::string> want;  // the object's JSON
  };
  // A files_changed object with two names gives a count of 2 and the sorted names, each only where
  // the metrics have no file_operations or files_accessed of their own. A files_changed that is a
  // list yields nothing and also blocks filesChanged. A start time that cannot be converted, such
  // as false, is kept as it is. Related ids are sorted with duplicates dropped, so b, a and a
  // again become a, b.
  const Case cases[] = {
      {R"({"files_changed":{"b.rs":{},"a.rs":{}}})", R"({"fileOperations":2,"filesAccessed":["a.rs","b.rs"]})"},
      {R"({"files_changed":{"b.rs":{},"a.rs":{}},"file_operations":[{"op":"write"}]})",
       R"({"fileOperations":[{"op":"write"}],"filesAccessed":["a.rs","b.rs"]})"},
      {R"({"filesChanged":{"z":1},"files_accessed":["q"]})", R"({"fileOperations":1,"filesAccessed":["q"]})"},
      {R"({"files_changed":["a.rs"],"filesChanged":{"b.rs":1}})", std::nullopt},
      {R"({"startedAt":"not a date"})", R"({"sessionStartTime":"not a date"})"},
      {R"({"start_time":false})", R"({"sessionStartTime":false})"},
      {R"({"session_start_time":1700000000,"startTime":"x"})", R"({"sessionStartTime":"2023-11-14T22:13:20+00:00"})"},
      {R"({"related_conversation_ids":["b","a"],"relatedConversationId":"a"})", R"({"relatedConversationIds":["a","b"]})"},
      {"not json", std::nullopt},
      {"{}", std::nullopt},
      {R"({"title":"x"})", std::nullopt},
      {R"([{"files_changed":{"a":1}}])", std::nullopt},
  };
  for (const auto& c : cases) {
    // Takes raw text, not parsed JSON, so broken text must give an empty result here instead of an
    // exception.
    auto got = conversation_metrics(c.text);
    EXPECT_EQ(got ? std::optional(got->dump()) : std::nullopt, c.want) << c.text;
  }
}

}  // namespace
}  // namespace lorevane::providers::forgecode
