/*
 * Checks how message counts become a project's statistics summary, from the small helpers up to
 * the full query. The SummaryRows and SummaryFold tests hand made-up counters to the row builders
 * and the fold. The primary tests write transcripts into a temporary home and ask
 * project_stats_summary, or quorel_project_stats_summary with a memo and caches of their own, so
 * that a repeated answer can be compared with a fresh one. The provider tests fill the static
 * FakeGrok tables or install a hook, then enter through the same project_stats_summary with a list
 * of provider rows.
 */
#include "commands/stats/project_summary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "../../providers/reader_fixture.hpp"
#include "../../test_tmpdir.hpp"
#include "fake_grok.hpp"
#include "commands/stats/global_memo.hpp"
#include "providers/quorel/summaries.hpp"
#include "commands/stats/token_commands.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::stats {
namespace {
namespace fs = std::filesystem;
using providers::quorel::ProjectSummaryMemo;
using providers::quorel::quorel_project_stats_summary;
using records::QuorelMessage;
using records::QuorelSession;
using ::testing::HasSubstr;

TEST(SummaryRows, ToolRowsAndModelRowsFromTheirMaps) {
  ToolCountMap tools;
  tools["Read"] = ToolCount{4, 3};
  tools["Bash"] = ToolCount{0, 0};
  std::map<std::string, std::string> json;
  // Keyed by tool name, so the test does not depend on the order in which the rows come out. Read
  // has 3 successes in 4 uses, which gives 75.0; Bash has no uses, and its rate must be 0.0 rather
  // than the result of a division by zero.
  for (const auto& row : collect_tool_usage_rows(tools)) json[row.tool_name] = to_json_text(row);
  EXPECT_EQ(json["Read"], R"({"tool_name":"Read","usage_count":4,"success_rate":75.0,"avg_execution_time":null})");
  EXPECT_EQ(json["Bash"], R"({"tool_name":"Bash","usage_count":0,"success_rate":0.0,"avg_execution_time":null})");

  ModelTotalsMap totals;
  ContextTierMap tiers;
  ModelCostMap costs;
  // The key joins model and service tier, while the bare model name is the key for no tier. Both
  // entries must come back under the same model name, one without a tier and the other with
  // "Priority" reported as "fast".
  const std::string tiered = model_stats_key("quorel-summit-4-8", "Priority");
  totals["quorel-summit-4-8"] = ModelCounters{.total_tokens = 5, .message_count = 1};
  totals[tiered] = ModelCounters{.total_tokens = 9, .message_count = 2};
  // The higher tier goes in first, and the breakdown is still expected in ascending order of
  // min_context_tokens.
  tiers[tiered][200000] = ContextBreakdown{.min_context_tokens = 200000, .token_count = 4};
  tiers[tiered][0] = ContextBreakdown{.min_context_tokens = 0, .token_count = 5};
  costs[tiered] = 0.5;
  // The two rows share their model name, so the tier is what tells them apart here; nullopt is a
  // valid key of its own.
  std::map<std::optional<std::string>, ModelStats> rows;
  for (auto& row : collect_model_rows(std::move(totals), std::move(tiers), std::move(costs), "grok"))
    rows[row.service_tier] = row;
  ASSERT_EQ(rows.size(), 2u);
  const ModelStats& bare = rows.at(std::nullopt);
  EXPECT_EQ(bare.model_name, "quorel-summit-4-8");
  EXPECT_EQ(bare.provider_id, "grok");
  // No cost was entered for the bare key, and that must stay distinct from a cost of zero.
  EXPECT_EQ(bare.cost_usd, std::nullopt);
  EXPECT_TRUE(bare.context_breakdown.empty());
  const ModelStats& fast = rows.at("fast");
  EXPECT_EQ(fast.model_name, "quorel-summit-4-8");
  EXPECT_EQ(fast.token_count, 9u);
  EXPECT_EQ(fast.cost_usd, 0.5);
  ASSERT_EQ(fast.context_breakdown.size(), 2u);
  EXPECT_EQ(fast.context_breakdown[0].min_context_tokens, 0u);
  EXPECT_EQ(fast.context_breakdown[1].min_context_tokens, 200000u);
}

TEST(SummaryRows, ActiveHoursAndTheBusiestCell) {
  // The pairs fit one active hour for every ten messages, rounded down and held between 1 and 24,
  // with zero messages giving zero. So 5 gives 1, 35 gives 3, 239 gives 23 and 300 stops at 24.
  const std::pair<std::uint64_t, std::uint64_t> hours[] = {{0, 0},  {1, 1},   {5, 1},    {9, 1},   {25, 2},
                                                           {35, 3}, {300, 24}, {400, 24}, {249, 24}, {239, 23}};
  for (const auto& [messages, want] : hours) EXPECT_EQ(day_active_hours(messages), want) << messages;

  using E = ActivityHeatmapEntry;
  // An empty heatmap has no busiest cell and gives hour 0, the same value as real activity at
  // midnight.
  EXPECT_EQ(most_active_hour({}), 0);
  EXPECT_EQ(most_active_hour({E{3, 1, 5, 0}, E{7, 2, 5, 0}, E{9, 0, 4, 0}}), 7);  // the later of equal cells
  // The single busiest cell, not the hour with the most over the week.
  EXPECT_EQ(most_active_hour({E{4, 1, 3, 0}, E{4, 2, 3, 0}, E{6, 0, 5, 0}}), 6);
}

// Builds the counters of one session file. Each date gets the full output and one message, while
// the session itself counts them once, so the days of a session with several dates add up to more
// than its totals. Tests that pass dates should therefore not expect the two to match.
cache::ProjectSessionStats session_of(std::uint64_t output, std::uint32_t minutes, std::set<std::string> dates = {}) {
  cache::ProjectSessionStats s;
  s.output_tokens = output;
  s.message_count = 1;
  s.active_minutes = minutes;
  for (const auto& d : dates) {
    s.daily[d] = DailyStats{.date = d, .total_tokens = output, .output_tokens = output, .message_count = 1};
    s.active_dates.insert(d);
  }
  return s;
}

TEST(SummaryFold, SessionsAveragesAndDurations) {
  {
    SummaryFold fold;
    fold.add("a", session_of(400, 0));
    fold.add("b", session_of(300, 10));
    fold.add("c", session_of(300, 0));
    // finish is called on the moved fold, so nothing may be added or read from it afterwards; each
    // block starts a new one.
    const ProjectStatsSummary s = std::move(fold).finish("p", "quorel");
    EXPECT_EQ(s.total_sessions, 3u);
    EXPECT_EQ(s.total_tokens, 1000u);
    // 1000 tokens over 3 sessions, rounded down.
    EXPECT_EQ(s.avg_tokens_per_session, 333u);
    // Sessions without minutes count as sessions, not in the average.
    EXPECT_EQ(s.total_session_duration, 10u);
    // Session b is the only one with minutes, so the divisor is 1 and not 3.
    EXPECT_EQ(s.avg_session_duration, 10u);
  }
  {
    // One group: the largest minutes, each day once.
    SummaryFold fold;
    fold.add("main", session_of(1, 30, {"2025-01-02", "2025-01-01"}));
    fold.add("main", session_of(1, 45, {"2025-01-02", "2025-01-03"}));
    fold.add("other", session_of(1, 7, {"2025-01-02"}));
    const ProjectStatsSummary s = std::move(fold).finish("p", "quorel");
    EXPECT_EQ(s.total_sessions, 2u);
    // Messages are summed over the files of a group, one each from three files. The total comes
    // from the session counters: the days below add up to 5.
    EXPECT_EQ(s.total_messages, 3u);
    // The group main gives the larger of 30 and 45, other gives 7: 45 + 7 = 52, and halved over
    // two sessions 26.
    EXPECT_EQ(s.total_session_duration, 52u);
    EXPECT_EQ(s.avg_session_duration, 26u);
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> days;
    for (const auto& d : s.daily_stats) days.emplace_back(d.date, d.message_count, d.session_count);
    // On 2 January all three files have a message, but two of them belong to main, so the day has
    // 3 messages and 2 sessions.
    EXPECT_EQ(days, (decltype(days){{"2025-01-01", 1, 1}, {"2025-01-02", 3, 2}, {"2025-01-03", 1, 1}}));
  }
}

// Makes one assistant entry as a line of a transcript, newline included, so that calls can be
// joined into a file. Input tokens are zero, which makes the total equal to the output, and the
// message id follows from the uuid, so entries with different uuids are different messages. The
// tools text goes into the content array as it is: it must be empty or JSON objects separated by
// commas.
std::string line(std::string_view session, std::string_view uuid, std::string_view ts, int output,
                 std::string_view tools = "") {
  return fmt::format(R"({{"type":"assistant","uuid":"{}","sessionId":"{}","timestamp":"{}",)"
                     R"("message":{{"id":"m-{}","role":"assistant","content":[{}],"model":"quorel-summit-4-8",)"
                     R"("usage":{{"input_tokens":0,"output_tokens":{}}}}}}})"
                     "\n",
                     uuid, session, ts, uuid, tools, output);
}

// A Skill call counts twice in the summary: as the tool "Skill", and under the skill named in its
// input.
constexpr std::string_view kReadAndSkill =
    R"({"type":"tool_use","id":"t1","name":"Read","input":{}},)"
    R"({"type":"tool_use","id":"t2","name":"Skill","input":{"skill":"pdf"}})";
constexpr std::string_view kAgent = R"({"type":"tool_use","id":"t3","name":"Agent","input":{"subagent_type":"reviewer"}})";

// A main session s on Saturday 1 and Sunday 2 March 2025 (31 minutes), two
// transcripts of it (46 and 1 minutes) on the Sunday and Monday, and a
// transcript whose main session is gone (1 minute) on the Saturday.
struct SummaryHome {
  // Must stay the first member: the paths and the reader context below are initialised from it, in
  // order of declaration.
  TempDir dir;
  fs::path projects = dir.path() / ".quorel/projects";
  fs::path project = projects / "-w-app";
  providers::ReaderContext ctx = providers::fixture_context(dir.path());
  std::vector<fs::path> roots{projects};

  SummaryHome() {
    write("s.jsonl", line("s", "a1", "2025-03-01T10:00:00Z", 10, kReadAndSkill) +
                         line("s", "a2", "2025-03-01T10:30:00Z", 20) + line("s", "a3", "2025-03-02T09:00:00Z", 5));
    write("s/subagents/agent-1.jsonl", line("s", "b1", "2025-03-02T12:00:00Z", 7, kAgent) +
                                           line("s", "b2", "2025-03-02T12:45:00Z", 8) +
                                           line("s", "b3", "2025-03-03T08:00:00Z", 9));
    write("s/subagents/agent-2.jsonl", line("s", "c1", "2025-03-03T08:30:00Z", 4));
    write("gone/subagents/agent-9.jsonl", line("gone", "d1", "2025-03-01T11:00:00Z", 3));
  }
  // Takes a path relative to the project folder and turns it into one relative to the temporary
  // directory, as TempDir expects. It replaces an existing file, which the change cases below rely
  // on.
  void write(const fs::path& rel, const std::string& text) const {
    dir.write(fs::relative(project, dir.path()) / rel, text);
  }
  // An empty path stands for the fixture's own project, so the handling of a truly empty path
  // cannot be tested through this helper.
  Result<ProjectStatsSummary> summary(ProjectStatsQuery query) const {
    if (query.project_path.empty()) query.project_path = project.string();
    return project_stats_summary(query, ProviderAccess{ctx});
  }
};

// Reduces each day to date, messages, output tokens and sessions, in the order of daily_stats, so
// a comparison checks the sorting by date too.
std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>> day_rows(const ProjectStatsSummary& s) {
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t>> out;
  for (const auto& d : s.daily_stats) out.emplace_back(d.date, d.message_count, d.output_tokens, d.session_count);
  return out;
}

TEST(ProjectStatsSummaryPrimary, TranscriptsFoldIntoTheirSession) {
  SummaryHome home;
  auto s = home.summary({});
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->project_name, "-w-app");
  EXPECT_EQ(s->total_sessions, 2u);  // s with its two transcripts, and the orphaned transcript
  EXPECT_EQ(s->total_messages, 8u);
  // The main file has 10 + 20 + 5 = 35, its transcripts 7 + 8 + 9 = 24 and 4, the orphan 3.
  EXPECT_EQ(s->total_tokens, 66u);
  EXPECT_EQ(s->avg_tokens_per_session, 33u);
  EXPECT_EQ(s->total_session_duration, 47u);  // 46, the largest of s's files, and 1
  // 47 minutes over two sessions, rounded down.
  EXPECT_EQ(s->avg_session_duration, 23u);
  EXPECT_EQ(day_rows(*s), (decltype(day_rows(*s)){
                              {"2025-03-01", 3, 33, 2}, {"2025-03-02", 3, 20, 1}, {"2025-03-03", 2, 13, 1}}));
  for (const auto& d : s->daily_stats) EXPECT_EQ(d.active_hours, 1u) << d.date;
  // Cells of two: (8, Monday), (10, Saturday), (12, Sunday); the last listed wins.
  EXPECT_EQ(s->most_active_hour, 12);
  std::set<std::tuple<int, int, std::uint32_t, std::uint64_t>> cells;
  for (const auto& c : s->activity_heatmap) cells.emplace(c.hour, c.day, c.activity_count, c.tokens_used);
  // Each cell is hour, weekday counted from Sunday as 0, messages and tokens. Both Monday entries,
  // at 08:00 and 08:30, come from different transcripts and still share the cell of hour 8 with 9
  // + 4 = 13 tokens.
  EXPECT_EQ(cells, (decltype(cells){{8, 1, 2, 13}, {9, 0, 1, 5}, {10, 6, 2, 30}, {11, 6, 1, 3}, {12, 0, 2, 15}}));
  ASSERT_EQ(s->model_distribution.size(), 1u);
  EXPECT_EQ(s->model_distribution[0].message_count, 8u);
  EXPECT_EQ(s->model_distribution[0].provider_id, "quorel");
  ASSERT_EQ(s->most_used_skills.size(), 1u);
  // The transcripts hold no tool results, and a call without one is rated as a success.
  EXPECT_EQ(to_json_text(s->most_used_skills[0]),
            R"({"tool_name":"pdf","usage_count":1,"success_rate":100.0,"avg_execution_time":null})");
  EXPECT_EQ(s->most_used_subagents.at(0).tool_name, "reviewer");
  EXPECT_EQ(s->most_used_tools.size(), 3u);  // Read, Skill, Agent
}

TEST(ProjectStatsSummaryPrimary, CachedAnswersAndWindowsAgreeWithTheFiles) {
  SummaryHome home;
  const std::string first = to_json_text(*home.summary({}));
  EXPECT_EQ(to_json_text(*home.summary({})), first);  // the second from the cache
  // A window that covers all entries must give the very same text as no window.
  EXPECT_EQ(to_json_text(*home.summary({.start_date = "2025-03-01T00:00:00Z", .end_date = "2025-03-03T23:59:59Z"})),
            first);

  // Only the Monday: s has nothing there, its two transcripts are still one session.
  auto monday = home.summary({.start_date = "2025-03-03T00:00:00Z"});
  ASSERT_TRUE(monday);
  EXPECT_EQ(monday->total_sessions, 1u);
  EXPECT_EQ(day_rows(*monday), (decltype(day_rows(*monday)){{"2025-03-03", 2, 13, 1}}));
  EXPECT_EQ(monday->total_session_duration, 1u);

  // A start inside Saturday's first block: read entry by entry.
  auto cut = home.summary({.start_date = "2025-03-01T10:15:00+00:00", .end_date = "2025-03-02T23:00:00Z"});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->total_sessions, 2u);
  // The entry of 10:00 falls before the start, which leaves 20 from s and 3 from the orphan on
  // Saturday. The end on Sunday evening cuts off both Monday entries.
  EXPECT_EQ(day_rows(*cut), (decltype(day_rows(*cut)){{"2025-03-01", 2, 23, 2}, {"2025-03-02", 3, 20, 1}}));
  EXPECT_EQ(cut->total_session_duration, 46u);  // s: 1 + 1, its transcript 45, the orphan 1

  auto outside = home.summary({.start_date = "2026-01-01T00:00:00Z"});
  ASSERT_TRUE(outside);
  // The JSON must not name a day of the fixture, not even one with zero counts.
  EXPECT_EQ(to_json_text(*outside).find("2025"), std::string::npos);
  EXPECT_EQ(outside->total_sessions, 0u);
}

// Each case works on two identical homes. The first is asked, changed and asked again with the
// same memo and caches; the second gets the same change and is then read with empty ones. Both
// answers must be equal, so anything outdated that the memo or caches still hold shows up as a
// difference.
TEST(ProjectStatsSummaryPrimary, RepeatsKeptUntilAFileTheFoldersOrTheRequestChange) {
  struct Request {
    StatsMode mode = StatsMode::billing_total;
    DateWindow window;
  };
  using Change = std::function<void(const SummaryHome&)>;
  const Request all{};
  const Request conversation{.mode = StatsMode::conversation_only};
  const Request monday{.window = {utils::parse_rfc3339("2025-03-03T00:00:00Z"), std::nullopt}};
  struct Case {
    std::string name;
    Change change;  // applied between the two calls
    Request second;
    // Says whether the second answer must differ from the first. Without it, a change that had no
    // effect at all would pass unnoticed, since both homes would still agree.
    bool answer_changes;
  };
  const Change none = [](const SummaryHome&) {};
  const Case cases[] = {
      {"nothing changed", none, all, false},
      {"a line appended", [](const SummaryHome& h) {
         std::ofstream(h.project / "s.jsonl", std::ios::app) << line("s", "a4", "2025-03-04T09:00:00Z", 5);
       }, all, true},
      {"rewritten to the same size, touched", [](const SummaryHome& h) {
         // The output goes from 4 to 5, one digit each, so the file keeps its length. The old time
         // is read before the rewrite and then moved on by a full second, so that the modification
         // time differs even where the file system keeps coarse times.
         const fs::path f = h.project / "s/subagents/agent-2.jsonl";
         const auto before = fs::last_write_time(f);
         h.write("s/subagents/agent-2.jsonl", line("s", "c1", "2025-03-03T08:30:00Z", 5));
         fs::last_write_time(f, before + std::chrono::seconds(1));
       }, all, true},
      {"a session added", [](const SummaryHome& h) { h.write("t.jsonl", line("t", "e1", "2025-03-05T09:00:00Z", 3)); },
       all, true},
      {"a transcript added", [](const SummaryHome& h) {
         h.write("s/subagents/agent-3.jsonl", line("s", "f1", "2025-03-05T09:00:00Z", 3));
       }, all, true},
      {"a transcript's session appears", [](const SummaryHome& h) {
         h.write("gone.jsonl", line("gone", "g1", "2025-03-01T11:30:00Z", 2));
       }, all, true},
      {"a transcript removed", [](const SummaryHome& h) { fs::remove(h.project / "s/subagents/agent-1.jsonl"); }, all,
       true},
      {"the other counting mode", none, conversation, true},
      {"a window", none, monday, true},
  };
  for (const auto& c : cases) {
    SummaryHome first, fresh;
    // A system entry counts in the billing total only.
    for (const SummaryHome* h : {&first, &fresh})
      h->write("sys.jsonl", R"({"type":"system","uuid":"y1","sessionId":"y","timestamp":"2025-03-02T10:00:00Z"})" "\n");
    // Waits longer than the 50 milliseconds given to the memo below, counted from the last write
    // to either home. With a shorter wait the folders could still count as unsettled and the
    // listing would not be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Folders settle quickly here, so that a repeat may take the listing.
    ProjectSummaryMemo memo(std::chrono::milliseconds(50));
    cache::StatsCaches caches;
    auto ask = [&](const SummaryHome& h, const Request& r, ProjectSummaryMemo& m, cache::StatsCaches& k) {
      // The project name is passed in and is the same for both homes, so their answers can be
      // compared as text although the folders differ. The path is made canonical here and in the
      // lookup below, so that both reach the same memo entry.
      return to_json_text(quorel_project_stats_summary(k, m, "-w-app", fs::canonical(h.project), r.mode, r.window,
                                                       std::chrono::steady_clock::now()));
    };
    const std::string before = ask(first, all, memo, caches);
    // Makes sure that the repeat below really has a kept listing to use; otherwise the cases would
    // pass without testing it.
    EXPECT_TRUE(memo.project(fs::canonical(first.project))->listing.keeps_listing()) << c.name;
    EXPECT_EQ(ask(first, all, memo, caches), before) << c.name;
    // Another project asked in between keeps its own.
    EXPECT_NE(ask(fresh, conversation, memo, caches), before) << c.name;
    c.change(first);
    c.change(fresh);
    ProjectSummaryMemo fresh_memo;
    cache::StatsCaches fresh_caches;
    const std::string after = ask(first, c.second, memo, caches);
    EXPECT_EQ(after, ask(fresh, c.second, fresh_memo, fresh_caches)) << c.name;
    EXPECT_EQ(after != before, c.answer_changes) << c.name;
    // Back to the first request: answered for the files as they are now.
    if (c.second.mode != all.mode || c.second.window.bounded()) EXPECT_EQ(ask(first, all, memo, caches), before) << c.name;
  }
}

TEST(ProjectStatsSummaryPrimary, PathErrorsNamesAndFoldersThatHoldNothing) {
  SummaryHome home;
  TempDir elsewhere;
  // A valid transcript outside the projects folder: the zero summary expected for this path shows
  // that it is not read.
  elsewhere.write("x.jsonl", line("x", "x1", "2025-01-01T00:00:00Z", 5));
  struct Case {
    std::string path;
    std::string_view error;  // empty: the all-zero summary
    std::string name;
  };
  // A path of blanks counts as missing, and a relative one is refused. An absolute path without
  // sessions is no error: it gives zeros under its last folder name, a trailing slash ignored, or
  // "Unknown" where the path ends in ".." or is the root.
  const Case cases[] = {
      {" \t ", "project_path is required", ""},
      {"rel/p", "project_path must be absolute", ""},
      {"./p", "project_path must be absolute", ""},
      {elsewhere.path().string() + "/", "", elsewhere.path().filename().string()},
      {(home.projects / "-w-gone").string(), "", "-w-gone"},
      {(home.project / "..").string(), "", "Unknown"},
      {"/", "", "Unknown"},
  };
  for (const auto& c : cases) {
    auto s = home.summary({.project_path = c.path});
    if (!c.error.empty()) {
      ASSERT_FALSE(s) << c.path;
      EXPECT_EQ(s.error(), c.error);
      continue;
    }
    ASSERT_TRUE(s) << c.path << ": " << s.error();
    // Compares the whole text, so the order of the members and the empty arrays, which must not
    // become null or be left out, are checked as well.
    EXPECT_EQ(to_json_text(*s), fmt::format(R"({{"project_name":"{}","total_sessions":0,"total_messages":0,)"
                                            R"("total_tokens":0,"avg_tokens_per_session":0,"avg_session_duration":0,)"
                                            R"("total_session_duration":0,"most_active_hour":0,"most_used_tools":[],)"
                                            R"("most_used_skills":[],"most_used_subagents":[],"daily_stats":[],)"
                                            R"("activity_heatmap":[],"token_distribution":{{"input":0,"output":0,)"
                                            R"("cache_creation":0,"cache_read":0,"reasoning":0}},"model_distribution":[]}})",
                                            c.name))
        << c.path;
  }
}

using fakes::FakeGrok;

// Every message carries one Skill call, so the tool count expected later equals the number of
// counted messages.
QuorelMessage message(std::string session, std::string uuid, std::string timestamp, std::uint32_t output,
                      std::string type = "assistant") {
  return fakes::reply(std::move(session), std::move(uuid), std::move(timestamp), output, std::move(type),
                      Json::array({Json{{"type", "tool_use"}, {"id", "t"}, {"name", "Skill"}, {"input", {{"skill", "pdf"}}}}}));
}

QuorelSession row(std::string file) { return fakes::session_row(std::move(file)); }

class ProviderProjectSummary : public testing::Test {
 protected:
  // The tables are static and tests change them, so they are filled anew before each test.
  void SetUp() override {
    FakeGrok::rows = {row("/g/a"), row("/g/b"), row("/g/c"), row("/g/undated"), row("/g/none")};
    FakeGrok::messages = {
        // 7,259 seconds apart: one block of 120 minutes; the west-of-UTC
        // evening lies on the next UTC day, hour 1, a Monday.
        {"/g/a",
         {message("a", "a1", "2025-06-01T10:00:00Z", 10), message("a", "a2", "2025-06-01T12:00:59Z", 20),
          message("a", "a3", "2025-06-01T23:30:00-02:00", 30)}},
        // 7,260 seconds apart: two blocks of one minute; two chunks of one reply.
        {"/g/b",
         {message("b", "b1", "2025-06-01T10:00:00Z", 60), message("b", "b1", "2025-06-01T12:01:00Z", 100)}},
        {"/g/c", {message("c", "c1", "2025-06-01T10:30:00Z", 5)}},
        {"/g/undated", {message("u", "u1", "", 7), message("u", "u2", "not a time", 1)}},
        {"/g/none", {message("n", "n1", "2025-06-01T10:00:00Z", 9, "summary")}},
    };
  }
  const std::vector<providers::ProviderRow> rows = providers::rows_with("grok", FakeGrok::parts);
  const providers::ReaderContext ctx = providers::fixture_context(std::nullopt);
  // Built from ctx and rows, which therefore have to be declared above it.
  ProviderAccess access{ctx, rows};
  Result<ProjectStatsSummary> summary(ProjectStatsQuery query = {}) const {
    if (query.project_path.empty()) query.project_path = "grok:///w/app";
    return project_stats_summary(query, access);
  }
};

TEST_F(ProviderProjectSummary, CountsEachSessionsMessagesByTheCountingRules) {
  auto s = summary();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->project_name, "app from scan");
  EXPECT_EQ(s->total_sessions, 4u);  // the session of a summary entry only leaves no trace
  EXPECT_EQ(s->total_messages, 8u);
  // The two chunks of reply b1 count as two messages, but their output is taken once, as 100 and
  // not 160.
  EXPECT_EQ(s->token_distribution.output, 10u + 20 + 30 + 100 + 5 + 7 + 1);
  // 120 + 1 (the late message), 1 + 1 and 1; the undated session has none.
  EXPECT_EQ(s->total_session_duration, 124u);
  // 124 minutes over the three sessions that have any, rounded down; the undated one is not in the
  // divisor.
  EXPECT_EQ(s->avg_session_duration, 41u);
  // The first day has a1, a2, both chunks of b1 and c1: 5 messages with 10 + 20 + 100 + 5 = 135
  // tokens. The undated messages are in the totals but on no day.
  EXPECT_EQ(day_rows(*s), (decltype(day_rows(*s)){{"2025-06-01", 5, 135, 3}, {"2025-06-02", 1, 30, 1}}));
  std::set<std::tuple<int, int, std::uint32_t>> cells;
  for (const auto& c : s->activity_heatmap) cells.emplace(c.hour, c.day, c.activity_count);
  EXPECT_EQ(cells, (decltype(cells){{10, 0, 3}, {12, 0, 2}, {1, 1, 1}}));
  EXPECT_EQ(s->most_active_hour, 10);
  EXPECT_EQ(s->most_used_tools.at(0).tool_name, "Skill");
  EXPECT_EQ(s->most_used_tools.at(0).usage_count, 8u);
  // Unlike the primary path, a provider's Skill calls are counted as a tool and not broken down by
  // skill.
  EXPECT_TRUE(s->most_used_skills.empty());
  EXPECT_TRUE(s->most_used_subagents.empty());
  ASSERT_EQ(s->model_distribution.size(), 1u);
  EXPECT_EQ(s->model_distribution[0].provider_id, "grok");

  // With a bound, messages without a readable time are not counted at all.
  auto bounded = summary({.start_date = "2025-01-01T00:00:00Z"});
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->total_sessions, 3u);
  EXPECT_EQ(bounded->total_messages, 6u);
}

TEST_F(ProviderProjectSummary, ASessionThatCannotBeLoadedIsLeftOutAndLogged) {
  auto whole = summary();
  ASSERT_TRUE(whole) << whole.error();
  // Among the others, and where no session loads at all.
  FakeGrok::rows.insert(FakeGrok::rows.begin() + 1, row("/g/lost"));
  FakeGrok::rows.push_back(row("/g/gone"));
  testing::internal::CaptureStderr();
  auto s = summary();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(to_json_text(*s), to_json_text(*whole));
  EXPECT_THAT(log, HasSubstr("stats: skipping session /g/lost of project grok:///w/app: Grok session not found"));
  EXPECT_THAT(log, HasSubstr("stats: skipping session /g/gone of project grok:///w/app"));
  EXPECT_THAT(log, HasSubstr("stats: project summary of grok:///w/app left out 2 session(s) that could not be loaded"));
  // A provider path meets none of the primary path checks.
  testing::internal::CaptureStderr();
  auto blank = summary({.project_path = "grok://"});
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(blank->total_sessions, whole->total_sessions);
  // With no loadable session left the summary still succeeds, with zero sessions, and the log is
  // what tells this apart from an empty project.
  FakeGrok::rows = {row("/g/lost")};
  auto none = summary();
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->total_sessions, 0u);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("left out 1 session(s)"));
  // A session list that cannot be read still fails the summary.
  auto broken = summary({.project_path = "grok:///broken"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Grok base path not found");
}

// Puts the request into the result: path and start date into the name, the mode into the session
// count. The test can thus see what was handed to the hook.
Result<ProjectStatsSummary> hooked_summary(const providers::ReaderContext&, const ProviderProjectRequest& request) {
  if (request.project_path.ends_with("broken")) return Error("Antigravity conversation unreadable");
  ProjectStatsSummary s;
  s.project_name = std::string(request.project_path) + (request.start_date ? " from " + *request.start_date : "");
  s.total_sessions = request.mode == StatsMode::conversation_only ? 2 : 1;
  return s;
}
void hooked_stats(providers::ProviderParts& p) {
  // Static because the row keeps only a pointer to the hooks, which must outlive this call.
  static const providers::StatsHooks stats{.project_summary = hooked_summary};
  // Without a reader, the answer can come only from the hook.
  p.reader = nullptr;
  p.stats = &stats;
}
// Its address is a template argument below, so it has to be an object with static storage and not
// a local.
constexpr std::string_view kAntigravity = "antigravity";
// The antigravity row, its facts kept, with a summary of its own.
const providers::ProviderParts& hooked_parts() { return providers::edited_parts<&kAntigravity, hooked_stats>(); }

TEST(ProviderProjectSummaryHook, ARowWithItsOwnSummaryAnswersForItsProjects) {
  TempDir home;
  fs::create_directories(home.path() / ".gemini/antigravity/brain");
  const auto rows = providers::rows_with("antigravity", hooked_parts);
  const providers::ReaderContext ctx = providers::fixture_context(home.path());
  const std::string project = (home.path() / ".gemini/antigravity/brain").string();
  // The start date cannot be parsed on purpose. Parsing it before the hook is called would lose
  // the text or fail the query.
  auto s = project_stats_summary(
      {.project_path = project, .mode = StatsMode::conversation_only, .start_date = "not a date"},
      ProviderAccess{ctx, rows});
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->project_name, project + " from not a date");  // the texts go on unparsed
  EXPECT_EQ(s->total_sessions, 2u);
  // This folder is never created; the hook is asked all the same, and its error comes back
  // unchanged.
  auto broken = project_stats_summary({.project_path = project + "/broken"}, ProviderAccess{ctx, rows});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Antigravity conversation unreadable");
}

}  // namespace
}  // namespace lorevane::commands::stats
