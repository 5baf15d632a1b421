/*
 * Checks how raw composer JSON is reduced to plain values: clamped numbers, a time and its text, a
 * has-content flag, and a workspace id with its folder. Each test walks a table, parses the row's
 * literal and calls the function under test directly, so no database or shared state is involved.
 * The row's input is streamed into the expectation, so a failure names its case.
 */
#include "providers/cursor/composers.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lorevane::providers::cursor {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// An empty optional keeps "not a JSON number" apart from a real 0: the string "12" gives nullopt,
// while -5 clamps to 0 and 12.9 drops its fraction to 12.
TEST(CursorNumbers, EveryFormTruncatedAndClamped) {
  struct Case {
    const char* json;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"0", 0},
      {"1700000000000", 1700000000000},
      {"-5", 0},
      {"-0.5", 0},
      {"12.9", 12},
      {"1e3", 1000},
      {"18446744073709551615", kMax},  // through a double: 2^64, beyond the range
      {"1e30", kMax},
      {"\"12\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_number_u64(Json::parse(c.json)), c.want) << c.json;
}

// The fallback looks at the converted value, not at whether the key exists: lastUpdatedAt -7
// clamps to 0, so createdAt 9 is used, and a string is no number, so createdAt 3 is. With neither
// usable the time is 0, even for an array.
TEST(CursorComposerTime, LastUpdatedUnlessZeroThenCreated) {
  struct Case {
    const char* composer;
    std::uint64_t want;
    const char* text;
  };
  const Case cases[] = {
      {R"({"lastUpdatedAt":1700000000000,"createdAt":5})", 1700000000000, "2023-11-14T22:13:20.000Z"},
      {R"({"lastUpdatedAt":0,"createdAt":1700000000000})", 1700000000000, "2023-11-14T22:13:20.000Z"},
      {R"({"lastUpdatedAt":-7})", 0, "1970-01-01T00:00:00.000Z"},
      {R"({"lastUpdatedAt":-7,"createdAt":9})", 9, "1970-01-01T00:00:00.009Z"},
      {R"({"lastUpdatedAt":1700000000000.9})", 1700000000000, "2023-11-14T22:13:20.000Z"},
      {R"({"lastUpdatedAt":"1700000000000","createdAt":3})", 3, "1970-01-01T00:00:00.003Z"},
      {R"({"createdAt":null})", 0, "1970-01-01T00:00:00.000Z"},
      {R"({})", 0, "1970-01-01T00:00:00.000Z"},
      {R"([1,2])", 0, "1970-01-01T00:00:00.000Z"},
      // Past the formatter's last date: no text.
      {R"({"lastUpdatedAt":1e300})", kMax, ""},
  };
  for (const auto& c : cases) {
    const Json composer = Json::parse(c.composer);
    EXPECT_EQ(composer_timestamp(composer), c.want) << c.composer;
    EXPECT_EQ(composer_time_text(composer), c.text) << c.composer;
  }
}

// The total must be an integer above 0 under promptTokenBreakdown, so 5 counts but 5.0 and "5" do
// not. Headers count only as a non-empty array.
TEST(CursorComposerContent, HeadersOrAWholePositiveTokenTotal) {
  struct Case {
    const char* composer;
    bool want;
  };
  const Case cases[] = {
      {R"({"fullConversationHeadersOnly":[{"bubbleId":"b"}]})", true},
      {R"({"fullConversationHeadersOnly":[],"promptTokenBreakdown":{"totalUsedTokens":0}})", false},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":0}})", false},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":5}})", true},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":5.0}})", false},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":-5}})", false},
      {R"({"promptTokenBreakdown":{"totalUsedTokens":"5"}})", false},
      {R"({"totalUsedTokens":5})", false},
      {R"({"fullConversationHeadersOnly":{"0":{}}})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(composer_has_content(Json::parse(c.composer)), c.want) << c.composer;
}

// An fsPath key of the wrong type, 7 or null, still shuts out path and leaves the folder empty;
// path is read only when fsPath is absent. An empty or non-string id becomes "unassigned" without
// losing the folder.
TEST(CursorComposerWorkspace, IdOrUnassignedAndFsPathDecides) {
  struct Case {
    const char* composer;
    const char* id;
    const char* folder;
  };
  const Case cases[] = {
      {R"({"workspaceIdentifier":{"id":"ws-1","uri":{"fsPath":"/home/me/a","path":"/p"}}})", "ws-1", "/home/me/a"},
      {R"({"workspaceIdentifier":{"id":"","uri":{"path":"/home/me/b"}}})", "unassigned", "/home/me/b"},
      {R"({"workspaceIdentifier":{"id":"ws-2","uri":{"fsPath":7,"path":"/home/me/c"}}})", "ws-2", ""},
      {R"({"workspaceIdentifier":{"id":"ws-2","uri":{"fsPath":null,"path":"/home/me/c"}}})", "ws-2", ""},
      {R"({"workspaceIdentifier":{"id":5,"uri":{"path":7}}})", "unassigned", ""},
      {R"({"workspaceIdentifier":{"id":"ws-3"}})", "ws-3", ""},
      {R"({"workspaceIdentifier":{"id":"ws-3","uri":"/home/me/d"}})", "ws-3", ""},
      {R"({"workspaceIdentifier":null})", "unassigned", ""},
      {R"({})", "unassigned", ""},
  };
  for (const auto& c : cases) {
    const auto [id, folder] = composer_workspace(Json::parse(c.composer));
    EXPECT_EQ(id, c.id) << c.composer;
    EXPECT_EQ(folder, c.folder) << c.composer;
  }
}

// The match is exact: another letter case or a trailing space makes an ordinary id, returned
// unchanged.
TEST(CursorWorkspaceIds, ThreeNamesOfTheUnassignedBucket) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "unassigned"},           {"unassigned", "unassigned"},       {"empty-window", "unassigned"},
      {"Unassigned", "Unassigned"}, {"empty-window ", "empty-window "}, {"ws-1", "ws-1"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(normalize_workspace_id(id), want) << id;
}

}  // namespace
}  // namespace lorevane::providers::cursor
