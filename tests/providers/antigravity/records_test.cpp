/*
 * Checks how the state file's records are read from JSON and written back. The sample texts are
 * nested in one another, from a snapshot up to a whole state, and the tests change one spot by
 * text replacement before reading. read_record gives a record or an error text, and to_text writes
 * a record in a fixed key order without spaces. Reading is strict about the type and presence of
 * known fields but passes over unknown ones.
 */
#include "providers/antigravity/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorevane::providers::antigravity {
namespace {

// This and the samples below are written exactly as to_text writes them, keys in order and no
// white space, because tests compare whole strings. Adding a space here would break the round
// trips.
const std::string kSnapshot =
    R"({"capturedAt":1735689600000,"inputTokens":100,"outputTokens":50,"cacheReadTokens":7,"cacheWriteTokens":3,)"
    R"("reasoningTokens":2,"totalTokens":162,"mode":"reported"})";
const std::string kLifecycle = R"({"status":"archived","lastSeenAt":42,"archivedAt":43})";
// Has both optional members, messageCount and modelTotals, so that tests can remove them or set
// them to null.
const std::string kTotals =
    R"({"sessionId":"abc123","label":"Fix the build","filePath":"/home/u/.gemini/antigravity/brain/abc123",)"
    R"("lastModifiedMs":42,"mode":"reported","source":"rpc-artifact","evidenceCount":2,"messageCount":3,)"
    R"("inputTokens":110,"outputTokens":50,"cacheReadTokens":0,"cacheWriteTokens":0,"reasoningTokens":0,)"
    R"("totalTokens":190,"modelTotals":{"quorel-summit-4-6-thinking":40}})";
// Holds the smaller samples letter for letter, so a piece of one of them can also be found and
// replaced in this text and in kState.
const std::string kPersisted = R"({"signature":"rpc-artifact:abc123:42","latest":)" + kTotals +
                               R"(,"snapshots":[)" + kSnapshot + R"(],"lifecycle":)" + kLifecycle + "}";
const std::string kState = R"({"lastPollAt":99,"sessions":{"abc123":)" + kPersisted + "}}";

// The read's error, or "" when it succeeds.
template <class T>
std::string error_of(const std::string& text) {
  // Letting the type be chosen by template while the signature stays the same allows one table of
  // cases to cover several record types.
  auto r = read_record<T>(text);
  return r ? "" : r.error();
}

template <class T>
std::string round_trip(const std::string& text) {
  auto r = read_record<T>(text);
  // A failed read comes back as text too, so the failing comparison shows the reason.
  if (!r) return "error: " + r.error();
  return to_text(*r);
}

TEST(AntigravityRecords, EveryRecordWritesBackTheTextItWasReadFrom) {
  // Comparing the bytes covers the order of keys and the form of numbers as well as the values.
  EXPECT_EQ(round_trip<SessionSnapshot>(kSnapshot), kSnapshot);
  EXPECT_EQ(round_trip<SessionLifecycle>(kLifecycle), kLifecycle);
  EXPECT_EQ(round_trip<SessionTotals>(kTotals), kTotals);
  EXPECT_EQ(round_trip<PersistedSessionState>(kPersisted), kPersisted);
  EXPECT_EQ(round_trip<AntigravityState>(kState), kState);
  // Only an empty session map: no poll time, and it writes back as it was.
  EXPECT_EQ(round_trip<AntigravityState>(R"( {"sessions":{}} )"), R"({"sessions":{}})");
  auto empty = read_record<AntigravityState>(R"({"sessions":{}})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->last_poll_at);
  EXPECT_TRUE(empty->sessions.empty());
}

TEST(AntigravityRecords, WrittenFormsOfTheEdgeCases) {
  // A status may also be an object with one member whose value is null. It is the same status, and
  // is written back in the plain form.
  auto object_status = read_record<SessionLifecycle>(R"({"status":{"archived":null},"lastSeenAt":1})");
  ASSERT_TRUE(object_status) << object_status.error();
  EXPECT_EQ(to_text(*object_status), R"({"status":"archived","lastSeenAt":1})");

  // Without its optional members the totals write 13 members, the largest
  // count in full digits.
  std::string totals = kTotals;
  // The number is the length of the text searched for, here 17 characters; the two must be changed
  // together or the JSON breaks.
  totals.replace(totals.find(R"("messageCount":3,)"), 17, "");
  totals.replace(totals.find(R"(,"modelTotals":{"quorel-summit-4-6-thinking":40})"), 48, "");
  totals.replace(totals.find(R"("totalTokens":190)"), 17, R"("totalTokens":18446744073709551615)");
  auto t = read_record<SessionTotals>(totals);
  ASSERT_TRUE(t) << t.error();
  const std::string written = to_text(*t);
  EXPECT_EQ(written, totals);
  // With messageCount gone its neighbours follow each other directly, with neither a null nor an
  // empty place between them.
  EXPECT_NE(written.find(R"("evidenceCount":2,"inputTokens":110)"), std::string::npos);
  EXPECT_TRUE(written.ends_with(R"("totalTokens":18446744073709551615})")) << written;
  EXPECT_EQ(Json::parse(written).size(), 13u);

  auto no_snapshots = read_record<PersistedSessionState>(
      R"({"signature":"s","latest":)" + totals + R"(,"snapshots":[],"lifecycle":)" + kLifecycle + "}");
  ASSERT_TRUE(no_snapshots) << no_snapshots.error();
  // An empty list is a value and is written, unlike an absent optional member.
  EXPECT_NE(to_text(*no_snapshots).find(R"("snapshots":[])"), std::string::npos);
}

TEST(AntigravityRecords, NullOptionalsReadAsAbsentAndAreLeftOut) {
  // A null is accepted for an optional member but not kept: after reading it cannot be told from a
  // missing key, so writing drops it.
  auto lifecycle = read_record<SessionLifecycle>(R"({"status":"active","lastSeenAt":5,"archivedAt":null})");
  ASSERT_TRUE(lifecycle) << lifecycle.error();
  EXPECT_FALSE(lifecycle->archived_at);
  EXPECT_EQ(to_text(*lifecycle), R"({"status":"active","lastSeenAt":5})");

  std::string totals = kTotals;
  totals.replace(totals.find(R"("messageCount":3)"), 16, R"("messageCount":null)");
  // Here the null stands for the whole map, which must come out absent and not as an empty map.
  totals.replace(totals.find(R"({"quorel-summit-4-6-thinking":40})"), 33, "null");
  auto t = read_record<SessionTotals>(totals);
  ASSERT_TRUE(t) << t.error();
  EXPECT_FALSE(t->message_count);
  EXPECT_FALSE(t->model_totals);
  const std::string written = to_text(*t);
  EXPECT_EQ(written.find("messageCount"), std::string::npos) << written;
  EXPECT_EQ(written.find("modelTotals"), std::string::npos) << written;
  EXPECT_EQ(written.find("null"), std::string::npos) << written;

  auto state = read_record<AntigravityState>(R"({"lastPollAt":null,"sessions":{}})");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(to_text(*state), R"({"sessions":{}})");
}

// Each case changes one spot of a valid sample and expects either a certain error or, with an
// empty error_part, success. Pairs show where a limit lies: 4294967296 is one too many for the
// 32-bit evidenceCount but fine for the 64-bit inputTokens. A number with a fraction or an
// exponent is refused even if its value is whole.
TEST(AntigravityRecords, StrictReadsFailWithTheKeyOrRecordNamed) {
  // Replaces the first match only. If from is not there, the expectation names it and replace then
  // throws, so a stale pattern cannot quietly test the unchanged sample.
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    // A plain function pointer, filled with error_of for the record type of the case.
    std::string (*read)(const std::string&);
    std::string text;
    std::string error_part;  // empty: the read succeeds
  };
  // Repeating a known field is an error even with equal values, while a repeated key inside an
  // unknown member is ignored with the rest of it. White space may follow the value but nothing
  // else may, and a byte-order mark before it is refused.
  const std::vector<Case> cases{
      {"status in another case", error_of<SessionLifecycle>, with(kLifecycle, R"("archived")", R"("Archived")"),
       "unknown variant `Archived`, expected one of `active` or `archived`"},
      {"another status", error_of<SessionLifecycle>, with(kLifecycle, R"("archived")", R"("gone")"), "unknown variant `gone`"},
      {"a status as its one-member object", error_of<SessionLifecycle>, with(kLifecycle, R"("archived")", R"({"archived":null})"),
       ""},
      {"another status as an object", error_of<SessionLifecycle>, with(kLifecycle, R"("archived")", R"({"gone":null})"),
       "unknown variant `gone`"},
      {"a status object with a value", error_of<SessionLifecycle>, with(kLifecycle, R"("archived")", R"({"archived":1})"),
       "expected variant identifier"},
      {"a status object with two members", error_of<SessionLifecycle>,
       with(kLifecycle, R"("archived")", R"({"active":null,"archived":null})"), "expected variant identifier"},
      {"a snapshot without its mode", error_of<SessionSnapshot>, with(kSnapshot, R"(,"mode":"reported")", ""), "missing field `mode`"},
      {"evidenceCount past the u32 range", error_of<SessionTotals>, with(kTotals, R"("evidenceCount":2)", R"("evidenceCount":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {"the same number as a u64", error_of<SessionTotals>, with(kTotals, R"("inputTokens":110)", R"("inputTokens":4294967296)"), ""},
      {"a whole number with a fraction", error_of<SessionTotals>, with(kTotals, R"("totalTokens":190)", R"("totalTokens":12.0)"),
       "invalid type: floating point `12.0`, expected u64"},
      {"a whole number with an exponent", error_of<SessionTotals>, with(kTotals, R"("totalTokens":190)", R"("totalTokens":1e3)"),
       "expected u64"},
      {"a negative count", error_of<SessionSnapshot>, with(kSnapshot, R"("inputTokens":100)", R"("inputTokens":-1)"),
       "invalid value: integer `-1`, expected u64"},
      {"a number as text", error_of<SessionSnapshot>, with(kSnapshot, R"("inputTokens":100)", R"("inputTokens":"100")"), "expected u64"},
      {"null for a required key", error_of<SessionTotals>, with(kTotals, R"("label":"Fix the build")", R"("label":null)"),
       "invalid type: null, expected a string"},
      {"a repeated field", error_of<SessionLifecycle>, with(kLifecycle, R"("lastSeenAt":42)", R"("lastSeenAt":42,"lastSeenAt":42)"),
       "duplicate field `lastSeenAt`"},
      {"a repeated field inside a session", error_of<AntigravityState>, with(kState, R"("signature")", R"("signature":"x","signature")"),
       "duplicate field `signature`"},
      {"a record that is a number", error_of<AntigravityState>, with(kState, R"("abc123":)" + kPersisted, R"("abc123":7)"),
       "invalid type: integer `7`, expected struct PersistedSessionState"},
      {"totals that are text", error_of<PersistedSessionState>, with(kPersisted, kTotals, R"("x")"),
       "invalid type: string \"x\", expected struct SessionTotals"},
      {"a lifecycle that is true", error_of<PersistedSessionState>, with(kPersisted, kLifecycle, "true"),
       "invalid type: boolean `true`, expected struct SessionLifecycle"},
      {"a snapshot that is null", error_of<PersistedSessionState>, with(kPersisted, kSnapshot, "null"),
       "invalid type: null, expected struct SessionSnapshot"},
      {"a state that is text", error_of<AntigravityState>, R"("state")", "expected struct AntigravityState"},
      {"sessions that are a list", error_of<AntigravityState>, R"({"sessions":[]})", "invalid type: sequence, expected a map"},
      {"no snapshots key", error_of<PersistedSessionState>, with(kPersisted, R"("snapshots":[)" + kSnapshot + "],", ""), "missing field `snapshots`"},
      {"empty snapshots", error_of<PersistedSessionState>, with(kPersisted, kSnapshot, ""), ""},
      {"unknown keys at every level, whatever their values", error_of<AntigravityState>,
       with(with(with(kState, R"({"lastPollAt")", R"({"x":[{"a":1,"a":2}],"lastPollAt")"), R"("signature")",
                 R"("extra":{"deep":[null,-1.5]},"signature")"),
            R"("capturedAt")", R"("more":"text","capturedAt")"),
       ""},
      {"a model count that is negative", error_of<SessionTotals>, with(kTotals, R"(":40})", R"(":-40})"), "expected u64"},
      {"text after the value", error_of<AntigravityState>, kState + " x", "at line 1"},
      {"a second value", error_of<AntigravityState>, kState + "{}", "at line 1"},
      {"white space after the value", error_of<AntigravityState>, kState + " \t\r\n", ""},
      {"a leading byte-order mark", error_of<AntigravityState>, "\xEF\xBB\xBF" + kState, "syntax error"},
  };
  for (const auto& c : cases) {
    const std::string error = c.read(c.text);
    // Success is compared with the empty string, so that a read which fails unexpectedly prints
    // its error.
    if (c.error_part.empty()) {
      EXPECT_EQ(error, "") << c.name;
    } else {
      // Only a part is looked for, as a message may also say where the error is.
      EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
    }
  }
}

TEST(AntigravityRecords, RepeatedSessionAndModelKeysReplaceTheEarlierValue) {
  // Differs from kPersisted in its signature alone, which is how the test sees which of the two
  // sessions was kept.
  std::string second = kPersisted;
  second.replace(second.find("rpc-artifact:abc123:42"), 22, "second");
  auto state = read_record<AntigravityState>(R"({"sessions":{"abc123":)" + kPersisted + R"(,"abc123":)" + second + "}}");
  ASSERT_TRUE(state) << state.error();
  // Session ids are map keys, not fields of a record, so a repeated one is no error: the later
  // value replaces the earlier one.
  ASSERT_EQ(state->sessions.size(), 1u);
  EXPECT_EQ(state->sessions.at("abc123").signature, "second");
  // Keys compare exactly, case included.
  EXPECT_FALSE(state->sessions.contains("ABC123"));

  std::string totals = kTotals;
  totals.replace(totals.find(R"({"quorel-summit-4-6-thinking":40})"), 33,
                 R"({"quorel-summit-4-6-thinking":40,"unknown":1,"quorel-summit-4-6-thinking":7})");
  auto t = read_record<SessionTotals>(totals);
  ASSERT_TRUE(t) << t.error();
  // The later 7 replaces 40, and the key between the two is kept.
  EXPECT_EQ(*t->model_totals, (ModelTotals{{"quorel-summit-4-6-thinking", 7}, {"unknown", 1}}));
}

// A record may be given as an array of its fields in writing order; for a lifecycle that is
// status, lastSeenAt, archivedAt. An optional field may be null but still needs its place, so two
// elements are too few and four too many.
TEST(AntigravityRecords, ArraysAreReadByPosition) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the written record, or the error part
    bool ok;
  };
  for (const auto& c : std::vector<Case>{
           {"every position", R"(["active",5,null])", R"({"status":"active","lastSeenAt":5})", true},
           {"an optional position given", R"(["archived",5,6])", R"({"status":"archived","lastSeenAt":5,"archivedAt":6})",
            true},
           {"an optional position left off", R"(["active",5])",
            "invalid length 2, expected struct SessionLifecycle with 3 elements", false},
           {"one element too many", R"(["active",5,null,1])", "invalid length 4, expected fewer elements in array", false},
           {"a wrong type by position", R"([5,"active",null])", "invalid type: integer `5`", false},
       }) {
    auto r = read_record<SessionLifecycle>(c.text);
    if (c.ok) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      // Reading by position does not carry over to writing: the result is an object with named
      // keys again.
      EXPECT_EQ(to_text(*r), c.want) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_NE(r.error().find(c.want), std::string::npos) << c.name << ": " << r.error();
    }
  }
  // Nested records take the same form, and a state as a whole too.
  auto state = read_record<AntigravityState>(R"([7,{"s":["sig",)" + kTotals + R"(,[],["active",1,null]]}])");
  ASSERT_TRUE(state) << state.error();
  // The outer array is the poll time and the sessions. The session inside is signature, totals,
  // snapshots and lifecycle, where the totals are an ordinary object, so both forms can be mixed
  // in one text.
  EXPECT_EQ(state->last_poll_at, 7u);
  EXPECT_EQ(state->sessions.at("s").signature, "sig");
  EXPECT_EQ(state->sessions.at("s").latest.total_tokens, 190u);
}

TEST(AntigravityRecords, NestingIsCappedAt128Levels) {
  // The state object is the first level; its unknown key holds the rest.
  auto nested = [](int levels) {
    // For 128 levels this writes the object and 127 nested arrays, which is just allowed. With 129
    // there are 128 arrays and the read fails, although the key that holds them is unknown and its
    // value is not used.
    return R"({"sessions":{},"deep":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(read_record<AntigravityState>(nested(128)));
  auto deeper = read_record<AntigravityState>(nested(129));
  ASSERT_FALSE(deeper);
  EXPECT_NE(deeper.error().find("recursion limit exceeded"), std::string::npos) << deeper.error();
}

TEST(AntigravityRecords, SummariesWriteTheirKeysInOrder) {
  // Members that are not set stay zero and are written all the same, as activeSessions and the
  // token sums show; nothing is left out for being zero.
  AntigravityProjectSummary summary;
  summary.session_count = 1;
  summary.archived_sessions = 1;
  summary.total_tokens = 190;
  // The values follow the order of the session's written keys: id, label, lifecycle, last
  // sighting, total tokens, snapshot count.
  summary.sessions.push_back({"abc", "Fix", SessionLifecycleStatus::archived, 5, 190, 0});
  EXPECT_EQ(to_text(summary),
            R"({"sessionCount":1,"activeSessions":0,"archivedSessions":1,"totalInputTokens":0,"totalOutputTokens":0,)"
            R"("totalCacheReadTokens":0,"totalCacheWriteTokens":0,"totalReasoningTokens":0,"totalTokens":190,)"
            R"("snapshotsCount":0,"sessions":[{"sessionId":"abc","label":"Fix","lifecycle":"archived",)"
            R"("lastSeenAt":5,"totalTokens":190,"snapshotsCount":0}]})");
}

}  // namespace
}  // namespace lorevane::providers::antigravity
