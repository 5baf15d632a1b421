#include "stats/cache/passes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_tmpdir.hpp"

namespace lorevane::stats::cache {
namespace {

using ::testing::ElementsAre;

// An assistant line of message `id` in session `session` at `ts` (none: no
// timestamp key) with the given usage object.
std::string assistant(std::string_view session, std::string_view id, std::optional<std::string_view> ts,
                      std::string_view usage, std::string_view extra = "") {
  std::string s = R"({"type":"assistant","sessionId":")" + std::string(session) + '"';
  if (ts) s += R"(,"timestamp":")" + std::string(*ts) + '"';
  s += extra;
  s += R"(,"message":{"role":"assistant","id":")" + std::string(id) +
       R"(","model":"quorel-summit-4-8","content":[],"usage":)" + std::string(usage) + "}}\n";
  return s;
}

std::string user(std::optional<std::string_view> ts, std::string_view extra = "") {
  std::string s = R"({"type":"user","sessionId":"s1")";
  if (ts) s += R"(,"timestamp":")" + std::string(*ts) + '"';
  return s + std::string(extra) + R"(,"message":{"role":"user","content":"hi"}})" + "\n";
}

class PassTest : public ::testing::Test {
 protected:
  std::filesystem::path file(std::string_view text) { return t_.write("p/s.jsonl", text); }
  FileStats full(std::string_view text, StatsMode mode = StatsMode::billing_total) {
    auto r = scan_session_file_stats(file(text), mode);
    EXPECT_TRUE(r);
    return r ? std::move(*r) : FileStats{};
  }
  FileStats light(std::string_view text, StatsMode mode = StatsMode::billing_total) {
    auto r = scan_global_file_rows(file(text), mode);
    EXPECT_TRUE(r);
    return r ? std::move(*r) : FileStats{};
  }
  TempDir t_;
};

std::uint64_t outputs(const FileStats& s) {
  std::uint64_t n = s.undated.output_tokens;
  for (const auto& [day, row] : s.dated) n += row.output_tokens;
  return n;
}

std::vector<std::string> days(const FileStats& s) {
  std::vector<std::string> out;
  for (const auto& [day, row] : s.dated) out.push_back(day);
  return out;
}

TEST_F(PassTest, RepeatedMessageLinesCountTheirGrowthAndOneCost) {
  const std::string text = assistant("s1", "m1", "2025-03-01T10:00:00Z", R"({"output_tokens":10})", R"(,"costUSD":0.5)") +
                           "{not json\n" +
                           assistant("s1", "m1", "2025-03-01T10:05:00Z", R"({"output_tokens":25})", R"(,"costUSD":0.5)");
  for (const FileStats& s : {full(text), light(text)}) {
    ASSERT_THAT(days(s), ElementsAre("2025-03-01"));
    const FileStatsRow& row = s.dated.begin()->second;
    EXPECT_EQ(row.output_tokens, 25u);
    EXPECT_EQ(row.message_count, 2u);
    EXPECT_EQ(row.model_costs.at("quorel-summit-4-8"), 0.5);
    EXPECT_EQ(row.model_totals.at("quorel-summit-4-8").message_count, 2u);
    EXPECT_EQ(row.first_time_text, "2025-03-01T10:00:00Z");
    EXPECT_EQ(row.last_time_text, "2025-03-01T10:05:00Z");
    EXPECT_EQ(row.hours[10], (HourCell{2, 25}));
    EXPECT_FALSE(s.date_split);
  }
  EXPECT_EQ(full(text).dated.begin()->second.session_id, "s1");
  EXPECT_EQ(light(text).dated.begin()->second.session_id, std::nullopt);
}

TEST_F(PassTest, LightKeysCarryNoSession) {
  const std::string text = assistant("s1", "m1", "2025-03-01T10:00:00Z", R"({"output_tokens":10})") +
                           assistant("s2", "m1", "2025-03-01T10:01:00Z", R"({"output_tokens":25})");
  EXPECT_EQ(outputs(full(text)), 35u);
  EXPECT_EQ(outputs(light(text)), 25u);
}

TEST_F(PassTest, DaysHoursAndTheDateSplit) {
  const std::string text =
      assistant("s1", "m2", "2025-03-01T23:59:59Z", R"({"output_tokens":5})") +
      assistant("s1", "m2", "2025-03-02T00:00:01Z", R"({"output_tokens":8})") +
      user("2025-03-02T01:30:00+02:00");  // 23:30 UTC on the first
  for (const FileStats& s : {full(text), light(text)}) {
    ASSERT_THAT(days(s), ElementsAre("2025-03-01", "2025-03-02"));
    const FileStatsRow& first = s.dated.at("2025-03-01");
    EXPECT_EQ(first.output_tokens, 5u);
    EXPECT_EQ(first.hours[23].entries, 2u);
    EXPECT_EQ(first.first_time_text, "2025-03-02T01:30:00+02:00");
    EXPECT_EQ(first.last_time_text, "2025-03-01T23:59:59Z");
    EXPECT_EQ(s.dated.at("2025-03-02").output_tokens, 3u);
    EXPECT_TRUE(s.date_split);
  }
  // Once with and once without a date splits too.
  const std::string undated = assistant("s1", "m3", "2025-03-01T12:00:00Z", "{}") + assistant("s1", "m3", std::nullopt, "{}");
  EXPECT_TRUE(full(undated).date_split);
  EXPECT_TRUE(light(undated).date_split);
}

// An entry is dated by its own line: a missing or unreadable timestamp
// counts it as undated in both passes, whatever day the pass runs on.
TEST_F(PassTest, EntriesWithoutTheirOwnTimeAreUndated) {
  const std::string text = user(std::nullopt) + user("yesterday") +
                           assistant("s1", "m4", std::nullopt, R"({"input_tokens":7})") + user("2025-03-01T08:00:00Z");
  for (const FileStats& s : {full(text), light(text)}) {
    EXPECT_EQ(s.undated.message_count, 3u);
    EXPECT_EQ(s.undated.input_tokens, 7u);
    EXPECT_FALSE(s.undated.first_time || s.undated.last_time);
    EXPECT_TRUE(s.undated.spans.empty());
    ASSERT_THAT(days(s), ElementsAre("2025-03-01"));
  }
  // The undated row took the session id: it holds the first counted entry.
  const FileStats f = full(text);
  EXPECT_EQ(f.undated.session_id_index, 1u);
  EXPECT_EQ(f.dated.at("2025-03-01").session_id_index, 4u);
}

TEST_F(PassTest, ModesAndTypes) {
  struct Case {
    const char* name;
    std::string line;
    bool billing, conversation;
  };
  const Case cases[] = {
      {"sidechain assistant", assistant("s1", "m", "2025-03-01T00:00:00Z", "{}", R"(,"isSidechain":true)"), true, false},
      {"snapshot without usage", R"({"type":"file-history-snapshot","sessionId":"s1","timestamp":"2025-03-01T00:00:00Z"})",
       false, false},
      {"progress with usage", R"({"type":"progress","sessionId":"s1","timestamp":"2025-03-01T00:00:00Z",)"
                              R"("toolUseResult":{"usage":{"input_tokens":0}}})",
       true, false},
      {"meta user", user("2025-03-01T00:00:00Z", R"(,"isMeta":true)"), true, true},
      {"system", R"({"type":"system","sessionId":"s1","timestamp":"2025-03-01T00:00:00Z"})", true, false},
  };
  auto count = [](const FileStats& s) {
    std::uint64_t n = s.undated.message_count;
    for (const auto& [day, row] : s.dated) n += row.message_count;
    return n;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count(full(c.line, StatsMode::billing_total)), c.billing ? 1u : 0u) << c.name;
    EXPECT_EQ(count(light(c.line, StatsMode::billing_total)), c.billing ? 1u : 0u) << c.name;
    EXPECT_EQ(count(full(c.line, StatsMode::conversation_only)), c.conversation ? 1u : 0u) << c.name;
    EXPECT_EQ(count(light(c.line, StatsMode::conversation_only)), c.conversation ? 1u : 0u) << c.name;
  }
}

TEST_F(PassTest, TitlesModelsSkillsAndSpans) {
  const std::string titles = R"({"type":"summary","summary":"first"})" "\n"
                             R"({"type":"ai-title","aiTitle":" Fix login "})" "\n"
                             R"({"type":"ai-title","aiTitle":"   "})" "\n"
                             R"({"type":"summary","summary":"later"})" "\n";
  FileStats only_titles = full(titles);
  EXPECT_EQ(only_titles.title, "Fix login");
  EXPECT_TRUE(only_titles.dated.empty());
  EXPECT_EQ(only_titles.undated.message_count, 0u);
  EXPECT_EQ(full(R"({"type":"summary","summary":"only"})").title, "only");
  EXPECT_EQ(light(titles).title, std::nullopt);

  const std::string text =
      R"({"type":"assistant","sessionId":"s1","timestamp":"2025-03-01T10:00:00Z","message":{"role":"assistant",)"
      R"("content":[{"type":"tool_use","name":"Skill","input":{"skill":"pdf"},"is_error":true},)"
      R"({"type":"tool_use","name":"Skill","input":{}}],"usage":{"input_tokens":3}}})" "\n" +
      user("2025-03-01T12:00:59Z",
           R"(,"toolUse":{"name":"Skill","input":{"skill":"xlsx"}},"toolUseResult":{"is_error":false})") +
      user("2025-03-01T14:01:59Z") + user("2025-03-01T16:02:59Z");
  for (const FileStats& s : {full(text), light(text)}) {
    const FileStatsRow& row = s.dated.at("2025-03-01");
    EXPECT_EQ(row.model_totals.at("unknown").input_tokens, 3u);  // a message without model
    EXPECT_EQ(row.model_totals.size(), 1u);                      // lines without model nor tokens add no model
    EXPECT_EQ(row.tool_counts.at("Skill"), (ToolCount{3, 2}));
    EXPECT_EQ(row.skill_counts.at("pdf"), (ToolCount{1, 0}));
    // 10:00 to 12:00:59 is 7259 s: one span; 14:01:59 is 7260 s later: a new one.
    EXPECT_THAT(row.spans, ElementsAre(ActivitySpan{{1740823200, 0}, {1740830459, 0}},
                                       ActivitySpan{{1740837719, 0}, {1740837719, 0}},
                                       ActivitySpan{{1740844979, 0}, {1740844979, 0}}));
  }
  // The full pass also counts the user line's own toolUse as a skill.
  EXPECT_EQ(full(text).dated.at("2025-03-01").skill_counts.at("xlsx"), (ToolCount{1, 1}));
  EXPECT_FALSE(light(text).dated.at("2025-03-01").skill_counts.contains("xlsx"));
}

TEST_F(PassTest, UnreadableAndEmptyFiles) {
  EXPECT_FALSE(scan_session_file_stats(t_.path() / "missing.jsonl", StatsMode::billing_total));
  EXPECT_FALSE(scan_global_file_rows(t_.path() / "missing.jsonl", StatsMode::billing_total));
  std::filesystem::create_directories(t_.path() / "folder.jsonl");
  EXPECT_FALSE(scan_session_file_stats(t_.path() / "folder.jsonl", StatsMode::billing_total));
  const FileStats empty = full("");
  EXPECT_TRUE(empty.dated.empty());
  EXPECT_EQ(empty.undated.message_count, 0u);
}

}  // namespace
}  // namespace lorevane::stats::cache
