/*
 * Pins the JSON that the stats records are written as, including key order, absent values and the
 * form of floats. Small rows are compared as whole strings; the larger records are checked by
 * their top-level keys and by fragments filled with distinct numbers, so that swapped fields show.
 * The remaining tests run tables through two helpers: one takes the project name from a file path,
 * the other collects a session title line by line in TitleSlots, which is read once at the end.
 */
#include "stats/records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/raw_log_entry.hpp"

namespace lorevane::stats {
namespace {

using ::testing::ElementsAreArray;

// Lists only the top-level keys, in iteration order. The order checks rely on Json keeping the
// order of the text: a sorting type would put project_name before session_id and fail them.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  Json v = Json::parse(text);
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(StatsRecordWriters, RowsWithAbsentValuesAndFloats) {
  ModelStats bare;
  bare.model_name = "unknown";
  bare.message_count = 1;
  bare.token_count = 5;
  bare.input_tokens = 5;
  // Unset provider, tier and cost drop their keys, while an empty breakdown is still written as an
  // empty array.
  EXPECT_EQ(to_json_text(bare),
            R"({"model_name":"unknown","message_count":1,"token_count":5,"input_tokens":5,"output_tokens":0,)"
            R"("cache_creation_tokens":0,"cache_read_tokens":0,"reasoning_tokens":0,"context_breakdown":[]})");

  ModelStats full = bare;
  full.provider_id = "quorel";
  full.service_tier = "fast";
  full.cost_usd = 0.0;
  // The values 1 to 8 differ so that two exchanged fields cannot cancel out.
  full.context_breakdown.push_back(ContextBreakdown{272001, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(to_json_text(full),
            R"({"provider_id":"quorel","model_name":"unknown","service_tier":"fast","message_count":1,)"
            R"("token_count":5,"input_tokens":5,"output_tokens":0,"cache_creation_tokens":0,"cache_read_tokens":0,)"
            R"("reasoning_tokens":0,"cost_usd":0.0,"context_breakdown":[{"min_context_tokens":272001,"token_count":1,)"
            R"("input_tokens":2,"output_tokens":3,"cache_creation_tokens":4,"cache_creation_tokens_5m":5,)"
            R"("cache_creation_tokens_1h":6,"cache_read_tokens":7,"reasoning_tokens":8}]})");
  // JSON has no NaN, so the value becomes null. The key stays, unlike that of an unset cost.
  full.cost_usd = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THAT(to_json_text(full), ::testing::HasSubstr(R"("cost_usd":null,)"));

  // The rate is a float and is written with the digits a float needs; widened to a double first,
  // it would show as 33.33333587646484. An unset execution time is written as null here instead of
  // losing its key.
  EXPECT_EQ(to_json_text(ToolUsageStats{"Read", 3, 1.0f / 3.0f * 100.0f, std::nullopt}),
            R"({"tool_name":"Read","usage_count":3,"success_rate":33.333336,"avg_execution_time":null})");
  // Quotes and line breaks in a name must be escaped, and a whole-number float keeps its .0.
  EXPECT_EQ(to_json_text(ToolUsageStats{"Bash \"x\"\n", 2, 100.0f, std::nullopt}),
            R"({"tool_name":"Bash \"x\"\n","usage_count":2,"success_rate":100.0,"avg_execution_time":null})");

  // An empty range still writes both of its ends, as null.
  EXPECT_EQ(to_json_text(DateRange{}), R"({"first_message":null,"last_message":null,"days_span":0})");
  EXPECT_EQ(to_json_text(SessionComparison{"s", 66.66667f, 0.0f, 1, 2, true}),
            R"({"session_id":"s","percentage_of_project_tokens":66.66667,"percentage_of_project_messages":0.0,)"
            R"("rank_by_tokens":1,"rank_by_duration":2,"is_above_average":true})");
}

TEST(StatsRecordWriters, SessionSummaryKeyOnlyWhenPresent) {
  SessionTokenStats s;
  s.session_id = "s1";
  s.project_name = "-w-app";
  s.first_message_time = "unknown";
  s.last_message_time = "unknown";
  const std::vector<std::string> without = {"session_id",
                                            "project_name",
                                            "total_input_tokens",
                                            "total_output_tokens",
                                            "total_cache_creation_tokens",
                                            "total_cache_read_tokens",
                                            "total_reasoning_tokens",
                                            "total_tokens",
                                            "message_count",
                                            "first_message_time",
                                            "last_message_time",
                                            "most_used_tools",
                                            "model_distribution"};
  EXPECT_THAT(keys_of(to_json_text(s)), ElementsAreArray(without));
  s.summary = "Fix the login form";
  auto with = without;
  // Index 11 is the place right after last_message_time and before most_used_tools.
  with.insert(with.begin() + 11, "summary");
  EXPECT_THAT(keys_of(to_json_text(s)), ElementsAreArray(with));

  // Two items from offset 2 reach position 4 of 7, which agrees with has_more being true.
  TokenStatsPage page{{s, s}, 7, 2, 2, true};
  Json p = Json::parse(to_json_text(page));
  EXPECT_THAT(keys_of(p.dump()), ElementsAreArray({"items", "total_count", "offset", "limit", "has_more"}));
  EXPECT_EQ(p["items"].size(), 2u);
  EXPECT_EQ(p["items"][1]["summary"], "Fix the login form");
}

TEST(StatsRecordWriters, SummariesKeepTheirKeyOrder) {
  ProjectStatsSummary project;
  project.most_active_hour = 23;
  project.daily_stats.push_back(DailyStats{"2025-02-28", 1, 2, 3, 4, 5, 6});
  project.activity_heatmap.push_back(ActivityHeatmapEntry{23, 0, 3, 9});
  const std::string p = to_json_text(project);
  // Tools come before the daily rows in this record, whereas the global summary below puts them
  // after the heatmap. The two lists therefore cannot be shared.
  EXPECT_THAT(keys_of(p), ElementsAreArray({"project_name", "total_sessions", "total_messages", "total_tokens",
                                            "avg_tokens_per_session", "avg_session_duration",
                                            "total_session_duration", "most_active_hour", "most_used_tools",
                                            "most_used_skills", "most_used_subagents", "daily_stats",
                                            "activity_heatmap", "token_distribution", "model_distribution"}));
  // The token distribution was never filled, yet it is written with zeros rather than left out.
  EXPECT_THAT(p, ::testing::HasSubstr(
                     R"("daily_stats":[{"date":"2025-02-28","total_tokens":1,"input_tokens":2,"output_tokens":3,)"
                     R"("message_count":4,"session_count":5,"active_hours":6}],)"
                     R"("activity_heatmap":[{"hour":23,"day":0,"activity_count":3,"tokens_used":9}],)"
                     R"("token_distribution":{"input":0,"output":0,"cache_creation":0,"cache_read":0,"reasoning":0})"));

  GlobalStatsSummary global;
  global.provider_distribution.push_back(ProviderUsage{"quorel", 1, 2, 3, 4});
  global.top_projects.push_back(ProjectRanking{"-w-app", 1, 2, 3});
  const std::string g = to_json_text(global);
  EXPECT_THAT(keys_of(g), ElementsAreArray({"total_projects", "total_sessions", "total_messages", "total_tokens",
                                            "total_session_duration_minutes", "date_range", "token_distribution",
                                            "daily_stats", "activity_heatmap", "most_used_tools", "most_used_skills",
                                            "most_used_subagents", "provider_distribution", "model_distribution",
                                            "top_projects"}));
  // An empty model distribution appears as an empty array between the two filled lists.
  EXPECT_THAT(g, ::testing::HasSubstr(
                     R"("provider_distribution":[{"provider_id":"quorel","projects":1,"sessions":2,"messages":3,)"
                     R"("tokens":4}],"model_distribution":[],)"
                     R"("top_projects":[{"project_name":"-w-app","sessions":1,"messages":2,"tokens":3}]})"));
}

TEST(ProjectNameFromPath, FolderHoldingTheFile) {
  struct Case {
    std::string path;
    std::string want;
  };
  // Only the folder directly above the file counts, so a subagent file gives subagents and not the
  // project. A bare file name has no folder, and the bytes ff fe are not valid UTF-8; both fall
  // back to Unknown.
  const Case cases[] = {
      {"/home/u/.quorel/projects/-w-app/s1.jsonl", "-w-app"},
      {"/home/u/.quorel/projects/-w-app/s1/subagents/agent-a.jsonl", "subagents"},
      {"/s1.jsonl", "Unknown"},  // the root has no name
      {"s1.jsonl", "Unknown"},
      {"/p/\xff\xfe/s1.jsonl", "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(project_name_from_path(c.path), c.want) << c.path;
}

TEST(CaptureSessionTitle, AiTitleWinsAndBlankTitlesAreIgnored) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> want;
  };
  // A summary counts only on a line of type summary, and the latest one with text wins. An AI
  // title beats summaries even when they come later, and is replaced only by another AI title that
  // is not blank. The escaped U+3000 is a wide space, so trimming has to go beyond ASCII.
  const Case cases[] = {
      {"nothing", {R"({"type":"user","summary":"not a summary line"})"}, std::nullopt},
      {"latest summary", {R"({"type":"summary","summary":"one"})", R"({"type":"summary","summary":"two"})"}, "two"},
      {"summary without text", {R"({"type":"summary","summary":"one"})", R"({"type":"summary"})"}, "one"},
      {"ai title trimmed, blank one ignored, later summary does not displace it",
       {R"({"type":"ai-title","aiTitle":"  Fix login\u3000"})", R"({"type":"ai-title","aiTitle":" \t "})",
        R"({"type":"summary","summary":"later"})"},
       "Fix login"},
      {"latest ai title", {R"({"type":"ai-title","aiTitle":"a"})", R"({"type":"ai-title","aiTitle":"b"})"}, "b"},
  };
  for (const auto& c : cases) {
    // Fresh slots for each case, since titles build up over the lines and would otherwise leak
    // into the next one.
    TitleSlots slots;
    for (const auto& line : c.lines) {
      auto entry = records::read_raw_log_entry(line);
      // The entry may be dereferenced only after this check. A failure ends the whole test, so
      // later cases do not run.
      ASSERT_TRUE(entry.ok()) << line;
      capture_session_title(*entry, slots);
    }
    // The title is taken from the slots as an rvalue, so they are not used again after this.
    EXPECT_EQ(std::move(slots).session_title(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace lorevane::stats
