// The statistics' routes to the rows of providers other than the primary
// one: project names by each row's naming, the rows' statistics loaders,
// and the Antigravity sessions counted from their token records on every
// statistics page.
#include <gtest/gtest.h>

#include <fstream>

#include "../../providers/antigravity/usage_home.hpp"
#include "../../providers/reader_fixture.hpp"
#include "../../test_tmpdir.hpp"
#include "commands/stats/global_summary.hpp"
#include "commands/stats/global_memo.hpp"
#include "commands/stats/project_summary.hpp"
#include "commands/stats/token_commands.hpp"
#include "fake_grok.hpp"
#include "providers/kimi/kimi.hpp"

namespace lorevane::commands::stats {
namespace {
namespace fs = std::filesystem;
using fakes::FakeGrok;
using providers::antigravity::testing::breakdown;
using providers::antigravity::testing::DesktopHome;
using providers::antigravity::testing::usage_line;

TEST(ProviderProjectName, EachRowsFallbackWhenItsScanFindsNothing) {
  // A home without any store: every scan fails or finds nothing.
  TempDir home;
  const providers::ReaderContext ctx = providers::fixture_context(home.path());
  const ProviderAccess access{ctx};
  struct Case {
    std::string_view provider, path, want;
  };
  const Case cases[] = {
      {"kilo", "kilo://", ""},
      {"kilo", "kilo://proj", "proj"},
      {"opencode", "opencode://p1", "p1"},
      {"opencode", "/w/app", "/w/app"},
      {"forgecode", "forgecode://workspace/ws1", "ws1"},
      {"forgecode", "forgecode-db://workspace/ws1", "forgecode-db://workspace/ws1"},
      {"codex", "codex:///w/app", "app"},
      {"codex", "codex://", ""},
      {"grok", "grok:///h/.grok/projects/%2Fw%2Fheron-app", "heron-app"},
      {"grok", "grok://", "grok://"},
      {"grok", "/w/app", "/w/app"},
      {"kimi", "kimi-code:///w/app", "app"},
      {"kimi", "kimi:///w/app/", "app"},
      {"kimi", "kimi://", "kimi://"},
      {"gemini", "gemini:///w/app", "app"},
      {"gemini", "/w/app", "Gemini"},
      {"antigravity", "/w/app", "Antigravity"},
      {"copilot", "copilot:///w/app", "Copilot"},
      {"cursor", "cursor://workspace/abc", "abc"},
      {"cursor", "cursor://workspace/unassigned", "Cursor"},
      {"cursor", "/w/app", "Cursor"},
      {"pi", "/w/app", "app"},
      {"ompi", "/", "Unknown"},
      {"codebuddy", "/w/caf\xff", "Unknown"},
      {"zed", "zed://threads/t1", "t1"},
      {"cline", "cline://", "cline"},
  };
  for (const auto& c : cases) EXPECT_EQ(provider_project_name(c.provider, c.path, access), c.want) << c.provider << " " << c.path;
}

// A name found by the scan wins over the fallback, and a ProjectScans passed in lets several
// lookups share one scan.
TEST(ProviderProjectName, TheScanNamesFirstOncePerCommand) {
  TempDir dir;
  fs::create_directories(dir.path() / "real");
  // The scan lists the project under "real" while the lookup asks for "link", so comparing the
  // path texts would miss the match.
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  FakeGrok::more_projects = {records::QuorelProject{}};
  FakeGrok::more_projects[0].name = "real from scan";
  FakeGrok::more_projects[0].path = "grok://" + (dir.path() / "real").string();
  const auto rows = providers::rows_with("grok", FakeGrok::parts);
  const providers::ReaderContext ctx = providers::fixture_context(std::nullopt);
  const ProviderAccess access{ctx, rows};

  // The counter belongs to the fake, not to this test, so it is set to zero before the lookups are
  // counted.
  FakeGrok::scans = 0;
  ProjectScans scans;
  EXPECT_EQ(provider_project_name("grok", "grok:///w/app", access, &scans), "app from scan");
  // Grok paths are the same project when they lead to the same folder.
  EXPECT_EQ(provider_project_name("grok", "grok://" + (dir.path() / "link").string(), access, &scans), "real from scan");
  // The scan does not list /w/other, so the last path component names it. The memo answers this
  // miss as well, and the count stays at 1 after three lookups.
  EXPECT_EQ(provider_project_name("grok", "grok:///w/other", access, &scans), "other");
  EXPECT_EQ(FakeGrok::scans, 1);
  // Without a memo each call scans.
  EXPECT_EQ(provider_project_name("grok", "grok:///w/app", access), "app from scan");
  EXPECT_EQ(FakeGrok::scans, 2);
  // The project list is static state of the fake; left filled, it would show up in later tests
  // that scan with it.
  FakeGrok::more_projects.clear();
}

// The folder "sessions" itself counts as inside. "sessions-old" starts with the same letters but
// is another component, so a plain string prefix test would wrongly accept it.
TEST(ProviderProjectName, KimiCodeSessionsByWholeComponents) {
  const fs::path base = "/h/.kimi-code";
  EXPECT_TRUE(providers::kimi::is_under_kimi_code_sessions("/h/.kimi-code/sessions/ws/s1", base));
  EXPECT_TRUE(providers::kimi::is_under_kimi_code_sessions("/h/.kimi-code/sessions", base));
  EXPECT_FALSE(providers::kimi::is_under_kimi_code_sessions("/h/.kimi-code/sessions-old/ws", base));
  EXPECT_FALSE(providers::kimi::is_under_kimi_code_sessions("/h/.kimi/sessions/ws", base));
}

// Stands in for a row's statistics loader. Its reply carries the uuid "u-stats" so that a test can
// tell which loader ran, and one fixed path fails so that the error's way out can be followed.
Result<std::vector<records::QuorelMessage>> stats_form(const providers::ReaderContext&, std::string_view path) {
  if (path == "grok:///broken#s") return Error("Grok statistics unreadable");
  return std::vector<records::QuorelMessage>{fakes::reply(std::string(path), "u-stats", "2025-01-01T00:00:00Z", 7)};
}
void stats_loader(providers::ProviderParts& p) {
  FakeGrok::fake_reader(p);
  // Static, because p.stats keeps the address after this function has returned.
  static const providers::StatsHooks stats{.load_messages = stats_form};
  p.stats = &stats;
}
// Its address is a template argument below, which needs an object with static storage duration, so
// it cannot be a local variable.
constexpr std::string_view kGrok = "grok";
const providers::ProviderParts& stats_loader_parts() { return providers::edited_parts<&kGrok, stats_loader>(); }

TEST(ProviderSessionLoads, TheRowsStatisticsLoaderAndThePrimaryProvider) {
  const auto rows = providers::rows_with("grok", stats_loader_parts);
  const providers::ReaderContext ctx = providers::fixture_context(std::nullopt);
  const ProviderAccess access{ctx, rows};
  // The fake's ordinary messages carry "u-page" for the same path; getting "u-stats" below shows
  // that the statistics loader was preferred.
  FakeGrok::messages = {{"grok:///w/app#s", {fakes::reply("s", "u-page", "2025-01-01T00:00:00Z", 1)}}};
  auto loaded = load_provider_session_messages("grok", "grok:///w/app#s", access);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].uuid, "u-stats");
  // The loader's error text must reach the caller unchanged, not turn into an empty list.
  auto broken = load_provider_session_messages("grok", "grok:///broken#s", access);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Grok statistics unreadable");

  // The primary provider's sessions are not read here, whatever the path.
  const providers::ReaderContext home = providers::fixture_context(fs::path("/h"));
  const ProviderAccess real{home};
  // The answer is a success holding an empty list, so a caller that goes over all providers need
  // not treat the primary one as a failure.
  auto messages = load_provider_session_messages("quorel", "/h/.quorel/projects/-w-app/a.jsonl", real);
  ASSERT_TRUE(messages);
  EXPECT_TRUE(messages->empty());
  auto sessions = list_provider_project_sessions("quorel", "/h/.quorel/projects/-w-app", real);
  ASSERT_TRUE(sessions);
  EXPECT_TRUE(sessions->empty());
}

// A desktop root with three sessions: s1 with a record before and two on
// 2025-06-01 (a Sunday), s2 with one on 2025-06-02 whose own total passes
// its parts, and s3 with none in June.
struct AntigravityProject {
  // Members are initialised in the order they are declared: ctx is built from h, and access from
  // ctx. Moving h below them would use it before it exists.
  DesktopHome h;
  std::string s1, s2, s3;
  providers::ReaderContext ctx = h.home.context();
  ProviderAccess access{ctx};
  AntigravityProject() {
    // Of 100 tokens in this breakdown 50 are chat messages, so conversation mode counts half of a
    // record's input: 100 becomes 50, 20 becomes 10 and 40 becomes 20.
    const Json half = breakdown(100, Json::array({Json{{"type", "TOKEN_TYPE_CHAT_MESSAGES"}, {"numTokens", 50}}}));
    // One hour before the June window opens. Its 1000 input tokens are large enough to stand out
    // in any sum that lets the record in.
    s1 = h.session("s1", {usage_line({{"inputTokens", 1000}}, nullptr, "2025-05-31T23:00:00Z"),
                          usage_line({{"inputTokens", 100}, {"outputTokens", 10}}, half, "2025-06-01T10:00:00Z"),
                          usage_line({{"inputTokens", 20}, {"outputTokens", 2}}, half, "2025-06-01T10:30:00Z")});
    s2 = h.session("s2", {usage_line({{"inputTokens", 40}, {"outputTokens", 4}, {"totalTokens", 500}}, half,
                                     "2025-06-02T12:00:00Z")});
    s3 = h.session("s3", {usage_line({{"outputTokens", 9}}, nullptr, "2025-04-01T00:00:00Z")});
    ctx = h.home.context();
  }
  // Only the start date is set, so the window has no upper end.
  ProjectStatsQuery june(StatsMode mode = StatsMode::billing_total) const {
    return ProjectStatsQuery{.project_path = h.root.string(), .mode = mode, .start_date = "2025-06-01T00:00:00Z"};
  }
};

TEST(AntigravityProjectStats, SessionRouteCountsOnlyItsRecordsInTheWindow) {
  AntigravityProject p;
  const DateWindow june{utils::parse_rfc3339("2025-06-01T00:00:00Z"), std::nullopt};
  // Input is 100 + 20 = 120, without the 1000 from May. The first message time is likewise that of
  // the first record inside the window, not the start of the session.
  auto s = session_token_stats(p.s1, StatsMode::billing_total, june, p.access);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->message_count, 2u);
  EXPECT_EQ(s->total_input_tokens, 120u);
  EXPECT_EQ(s->first_message_time, "2025-06-01T10:00:00Z");
  EXPECT_EQ(s->project_name, "Antigravity");
  // The session exists, but its one record is from April. With nothing left in the window the
  // result is an error, not a row of zeros.
  auto none = session_token_stats(p.s3, StatsMode::billing_total, june, p.access);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No valid messages found in session");
}

TEST(AntigravityProjectStats, PageAndComparisonFromTheSessionsRecords) {
  AntigravityProject p;
  // s1 totals 100 + 10 + 20 + 2 = 132 and so follows s2 in the descending order. s3 has no record
  // in the window and is missing from the count too.
  auto page = project_token_stats(p.june(), 0, 20, p.access);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->total_count, 2u);
  EXPECT_EQ(page->items[0].session_id, "s2");  // 500 by its own total
  EXPECT_EQ(page->items[0].total_tokens, 500u);
  EXPECT_EQ(page->items[1].session_id, "s1");
  EXPECT_EQ(page->items[1].total_tokens, 132u);

  // Looked up by session id here, not by the path kept in p.s1. The average is (500 + 132) / 2 =
  // 316, so 132 is below it, and s1 holds 2 of the 3 messages.
  auto cmp = session_comparison("s1", p.june(), p.access);
  ASSERT_TRUE(cmp) << cmp.error();
  EXPECT_EQ(cmp->rank_by_tokens, 2u);
  EXPECT_EQ(cmp->rank_by_duration, 1u);  // 30 minutes against none
  EXPECT_FALSE(cmp->is_above_average);
  EXPECT_FLOAT_EQ(cmp->percentage_of_project_messages, 200.0f / 3.0f);
  auto outside = session_comparison("s3", p.june(), p.access);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "Session not found in project");
}

TEST(AntigravityProjectStats, SummaryByRecordsInEitherMode) {
  AntigravityProject p;
  auto billing = project_stats_summary(p.june(), p.access);
  ASSERT_TRUE(billing) << billing.error();
  const ProjectStatsSummary& b = *billing;
  EXPECT_EQ(b.project_name, "Antigravity");
  EXPECT_EQ(b.total_sessions, 2u);
  EXPECT_EQ(b.total_messages, 3u);
  // s2's own total counts, not the sum of the distribution.
  EXPECT_EQ(b.total_tokens, 632u);
  // The distribution adds the inputs 100 + 20 + 40, while the total above is 132 + 500, so the two
  // need not agree. The average per session is 632 / 2 = 316.
  EXPECT_EQ(b.token_distribution.input, 160u);
  EXPECT_EQ(b.avg_tokens_per_session, 316u);
  EXPECT_EQ(b.total_session_duration, 31u);  // 30 minutes, and 1 for a single record
  // Two of the three records fall in the hour from 10:00, the third at 12:00.
  EXPECT_EQ(b.most_active_hour, 10u);
  ASSERT_EQ(b.daily_stats.size(), 2u);
  EXPECT_EQ(b.daily_stats[0].date, "2025-06-01");
  EXPECT_EQ(b.daily_stats[0].message_count, 2u);
  EXPECT_EQ(b.daily_stats[0].session_count, 1u);
  EXPECT_EQ(b.daily_stats[1].total_tokens, 500u);
  ASSERT_EQ(b.model_distribution.size(), 1u);
  EXPECT_EQ(b.model_distribution[0].message_count, 3u);

  // Input halves to 50 + 10 + 20 = 80 and output stays 10 + 2 + 4 = 16. The total is their sum, so
  // the 500 that s2 states for itself plays no part in this mode.
  auto conversation = project_stats_summary(p.june(StatsMode::conversation_only), p.access);
  ASSERT_TRUE(conversation) << conversation.error();
  EXPECT_EQ(conversation->total_sessions, b.total_sessions);
  EXPECT_EQ(conversation->token_distribution.input, 80u);
  EXPECT_EQ(conversation->token_distribution.output, b.token_distribution.output);
  EXPECT_EQ(conversation->total_tokens, 80u + 16u);
}

TEST(AntigravityProjectStats, ASessionWhoseRecordsCannotBeReadIsLeftOutOfTheSummary) {
  AntigravityProject p;
  // Taken before s3 is damaged, as the reference for the second run.
  auto whole = project_stats_summary(p.june(), p.access);
  ASSERT_TRUE(whole) << whole.error();
  // s3 holds no June record: leaving it out changes no figure.
  std::ofstream(fs::path(p.s3) / "usage.jsonl", std::ios::trunc) << "{\"inputTokens\":\"\xff\"}\n";
  // Capture starts after the first summary, so the log holds the output of the second run alone.
  // The temporary stream above is already closed, so its bytes are on disk when the summary reads
  // them.
  testing::internal::CaptureStderr();
  auto s = project_stats_summary(p.june(), p.access);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s) << s.error();
  // Comparing the JSON texts covers all written fields at once.
  EXPECT_EQ(to_json_text(*s), to_json_text(*whole));
  EXPECT_NE(log.find("stats: skipping session " + p.s3 + " of project " + p.h.root.string() + ": Failed to read "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("left out 1 session(s) that could not be loaded"), std::string::npos) << log;
}

TEST(AntigravityProjectStats, GlobalRowsCarryOneLabel) {
  AntigravityProject p;
  GlobalSummaryMemo memo;
  // The totals agree with the project's own June summary, 2 sessions and 3 messages. The provider
  // id is added to the project name in brackets.
  const GlobalStatsSummary s = global_stats_summary(
      {.quorel_path = "", .active_providers = std::vector<std::string>{"antigravity"}, .start_date = "2025-06-01T00:00:00Z"},
      p.access, memo);
  EXPECT_EQ(s.total_sessions, 2u);
  EXPECT_EQ(s.total_messages, 3u);
  ASSERT_EQ(s.top_projects.size(), 1u);
  EXPECT_EQ(s.top_projects[0].project_name, "Antigravity [antigravity]");
  ASSERT_EQ(s.provider_distribution.size(), 1u);
  EXPECT_EQ(s.provider_distribution[0].provider_id, "antigravity");
}

}  // namespace
}  // namespace lorevane::commands::stats
