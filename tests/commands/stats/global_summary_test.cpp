/*
 * Checks the summary of counts over the files and sessions of several providers, from date ranges
 * and the fold up to whole requests. A file or session yields a GlobalStatsPartial; GlobalFold
 * adds these up, and finish turns them into project, model and provider rows. Tests of the primary
 * provider write logs into a temporary home through GlobalHome, while others swap a provider row's
 * parts for FakeGrok, hooked_parts or KeptRow. A GlobalSummaryMemo passed with the request keeps
 * results between calls, so repeated calls are compared with calls that start from a new memo.
 * FakeGrok and KeptRow hold static state that is set before asking.
 */
#include "commands/stats/global_summary.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "../../providers/reader_fixture.hpp"
#include "../../test_env.hpp"
#include "../../test_tmpdir.hpp"
#include "commands/stats/global_memo.hpp"
#include "stats/models.hpp"
#include "commands/stats/provider_global.hpp"
#include "providers/quorel/summaries.hpp"
#include "stats/workers.hpp"
#include "fake_grok.hpp"
#include "utils/paths.hpp"

namespace lorevane::commands::stats {
namespace {
namespace fs = std::filesystem;
using cache::GlobalStatsPartial;
using records::QuorelMessage;
using records::QuorelSession;
using testing::HasSubstr;
using testing::Not;

// Meant for literals known to parse, as the result is dereferenced without a check.
utils::Instant at(std::string_view text) { return *utils::parse_rfc3339(text); }

// Fractions are printed in groups of three digits, as many as the value needs: .25 becomes .250, a
// microsecond takes six digits, a nanosecond nine, and a whole second none. Offsets are turned
// into UTC, so 10:00+02:00 reads 08:00+00:00.
TEST(GlobalDateRange, UtcTextsWithTheDigitsNeededAndWholeDays) {
  struct Case {
    std::string_view first, last, want_first, want_last;
    std::uint32_t days;
  };
  const Case cases[] = {
      {"2025-03-01T08:00:00.25Z", "2025-03-03T07:59:59Z", "2025-03-01T08:00:00.250+00:00",
       "2025-03-03T07:59:59+00:00", 1},
      {"2025-03-01T10:00:00+02:00", "2025-03-01T10:00:00+02:00", "2025-03-01T08:00:00+00:00",
       "2025-03-01T08:00:00+00:00", 0},
      {"2025-03-01T00:00:00.000001Z", "2025-03-03T00:00:00.000000001Z", "2025-03-01T00:00:00.000001+00:00",
       "2025-03-03T00:00:00.000000001+00:00", 1},  // just short of two whole days
      {"2025-01-01T00:00:00Z", "2025-01-03T00:00:00Z", "2025-01-01T00:00:00+00:00", "2025-01-03T00:00:00+00:00", 2},
  };
  // Days are full spans of 24 hours, not calendar dates touched: the first case covers three dates
  // but lasts 1 day and 23:59:58.75, which gives 1.
  for (const auto& c : cases) {
    const DateRange r = date_range_of(at(c.first), at(c.last));
    EXPECT_EQ(r.first_message, std::string(c.want_first)) << c.first;
    EXPECT_EQ(r.last_message, std::string(c.want_last)) << c.last;
    EXPECT_EQ(r.days_span, c.days) << c.first;
  }
  // One missing end empties the whole range, so the known last time is not shown beside a null
  // first one.
  EXPECT_EQ(to_json_text(date_range_of(std::nullopt, at("2025-01-01T00:00:00Z"))),
            R"({"first_message":null,"last_message":null,"days_span":0})");
}

GlobalStatsPartial partial(std::uint8_t provider, std::string label, std::uint64_t tokens, std::uint32_t messages = 1) {
  GlobalStatsPartial p = cache::new_global_stats_partial();
  p.provider = provider;
  p.project_label = std::move(label);
  p.total_tokens = tokens;
  p.output_tokens = tokens;
  p.message_count = messages;
  return p;
}

TEST(GlobalFold, ProjectsByLabelProvidersByTheirLabelSetsTopTen) {
  GlobalFold fold;
  // The same label under two providers, and twice under one.
  fold.add(partial(0, "app", 5));
  fold.add(partial(0, "app", 7, 2));
  fold.add(partial(22, "app", 100));
  // p0 to p9 hold 10 to 19 tokens, 145 together. With app's 100 that is grok's 245, and with app
  // they make eleven labels for ten places.
  for (int i = 0; i < 10; ++i) fold.add(partial(22, fmt::format("p{}", i), 10 + i));
  const GlobalStatsSummary s = std::move(fold).finish();
  EXPECT_EQ(s.total_sessions, 13u);
  EXPECT_EQ(s.total_projects, 12u);  // quorel:app, grok:app and ten more
  EXPECT_EQ(s.total_messages, 14u);
  ASSERT_EQ(s.top_projects.size(), 10u);
  // Top projects are merged by label alone: quorel's two records and grok's one give 5 + 7 + 100 =
  // 112 in a single row, although total_projects counts app once per provider.
  EXPECT_EQ(to_json_text(s.top_projects[0]), R"({"project_name":"app","sessions":3,"messages":4,"tokens":112})");
  EXPECT_EQ(s.top_projects[9].project_name, "p1");  // p0, the smallest of eleven, is cut
  // Grok comes first with 245 tokens against 12, although quorel was added first.
  ASSERT_EQ(s.provider_distribution.size(), 2u);
  EXPECT_EQ(to_json_text(s.provider_distribution[0]),
            R"({"provider_id":"grok","projects":11,"sessions":11,"messages":11,"tokens":245})");
  EXPECT_EQ(to_json_text(s.provider_distribution[1]),
            R"({"provider_id":"quorel","projects":1,"sessions":2,"messages":3,"tokens":12})");
}

TEST(GlobalFold, ModelRowsByProviderAndKeyCostsOnlyBesideTheirCounters) {
  const std::string bare = "quorel-summit-4-8";
  // A model key may carry a tier after the separator. A bare key has no tier, and a key that ends
  // in the separator has an empty one. The two stay separate rows: one without service_tier, the
  // other with an empty text in it.
  const std::string tiered = model_stats_key(bare, "priority");
  const std::string empty_tier = bare + kModelKeySeparator;
  GlobalStatsPartial a = partial(0, "app", 0);
  a.models[bare] = ModelCounters{.total_tokens = 30, .message_count = 1};
  a.models[tiered] = ModelCounters{.total_tokens = 20, .message_count = 1};
  a.models[empty_tier] = ModelCounters{.total_tokens = 10, .message_count = 1};
  a.model_costs[tiered] = 0.25;
  // A cost whose key has no counters makes no row and is added to no other row, so 9.0 must not
  // appear in the output.
  a.model_costs[model_stats_key(bare, "flex")] = 9.0;  // no counters beside it
  a.context_breakdown[tiered][0] = ContextBreakdown{.min_context_tokens = 0, .token_count = 20};
  GlobalStatsPartial b = partial(22, "app", 0);
  b.models[bare] = ModelCounters{.total_tokens = 26, .message_count = 2};
  GlobalStatsPartial c = partial(0, "other", 0);
  c.models[tiered] = ModelCounters{.total_tokens = 5, .message_count = 1};
  c.model_costs[tiered] = 0.5;
  c.context_breakdown[tiered][0] = ContextBreakdown{.min_context_tokens = 0, .token_count = 5};
  // Breakdown entries are keyed by their lower bound of context tokens and add up per key: 20 + 5
  // = 25 under 0, and 1 under 200001.
  c.context_breakdown[tiered][200001] = ContextBreakdown{.min_context_tokens = 200001, .token_count = 1};

  GlobalFold fold;
  fold.add(std::move(a));
  fold.add(std::move(b));
  fold.add(std::move(c));
  const GlobalStatsSummary s = std::move(fold).finish();
  std::vector<std::string> rows;
  for (const auto& m : s.model_distribution) rows.push_back(to_json_text(m));
  const std::string none = R"("context_breakdown":[])";
  // Rows run from most to fewest tokens: 30, 26, 25, 10. The two bare keys are not joined, since
  // the provider is part of a row's identity. The priority key is shown as tier fast, with costs
  // 0.25 + 0.5 = 0.75, and rows without a cost leave cost_usd out.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      R"({"provider_id":"quorel","model_name":"quorel-summit-4-8","message_count":1,"token_count":30,)"
                      R"("input_tokens":0,"output_tokens":0,"cache_creation_tokens":0,"cache_read_tokens":0,)"
                      R"("reasoning_tokens":0,)" + none + "}",
                      R"({"provider_id":"grok","model_name":"quorel-summit-4-8","message_count":2,"token_count":26,)"
                      R"("input_tokens":0,"output_tokens":0,"cache_creation_tokens":0,"cache_read_tokens":0,)"
                      R"("reasoning_tokens":0,)" + none + "}",
                      R"({"provider_id":"quorel","model_name":"quorel-summit-4-8","service_tier":"fast",)"
                      R"("message_count":2,"token_count":25,"input_tokens":0,"output_tokens":0,)"
                      R"("cache_creation_tokens":0,"cache_read_tokens":0,"reasoning_tokens":0,"cost_usd":0.75,)"
                      R"("context_breakdown":[{"min_context_tokens":0,"token_count":25,"input_tokens":0,)"
                      R"("output_tokens":0,"cache_creation_tokens":0,"cache_creation_tokens_5m":0,)"
                      R"("cache_creation_tokens_1h":0,"cache_read_tokens":0,"reasoning_tokens":0},)"
                      R"({"min_context_tokens":200001,"token_count":1,"input_tokens":0,"output_tokens":0,)"
                      R"("cache_creation_tokens":0,"cache_creation_tokens_5m":0,"cache_creation_tokens_1h":0,)"
                      R"("cache_read_tokens":0,"reasoning_tokens":0}]})",
                      R"({"provider_id":"quorel","model_name":"quorel-summit-4-8","service_tier":"",)"
                      R"("message_count":1,"token_count":10,"input_tokens":0,"output_tokens":0,)"
                      R"("cache_creation_tokens":0,"cache_read_tokens":0,"reasoning_tokens":0,)" + none + "}",
                  }));
}

// A log line of the primary provider: an assistant reply with its usage.
std::string line(std::string_view uuid, std::string_view ts, int output, std::string_view extra_usage = "",
                 std::string_view content = "") {
  // Braces are doubled for fmt. extra_usage is pasted straight after the output number, so it has
  // to begin with a comma of its own. The one input token makes a reply's total its output plus 1.
  return fmt::format(R"({{"type":"assistant","uuid":"{}","sessionId":"s","timestamp":"{}",)"
                     R"("message":{{"id":"m-{}","role":"assistant","content":[{}],"model":"quorel-summit-4-8",)"
                     R"("usage":{{"input_tokens":1,"output_tokens":{}{}}}}}}})"
                     "\n",
                     uuid, ts, uuid, content, output, extra_usage);
}

// The subagent_type in the input, not the tool name Agent, is what the summary lists among the
// most used subagents.
constexpr std::string_view kAgent = R"({"type":"tool_use","id":"t3","name":"Agent","input":{"subagent_type":"reviewer"}})";

// Two projects under ~/.quorel/projects: -w-app holds session s (one
// reply of each service tier), two transcripts of s and a session whose
// line does not count; -w-lib one session.
struct GlobalHome {
  // Members are initialised in the order written, so dir comes first: base, ctx and home are built
  // from it. HOME is set before the constructor body runs and points into dir, which is how an
  // empty quorel_path finds this .quorel as the default folder.
  TempDir dir;
  fs::path base = dir.path() / ".quorel";
  fs::path app = base / "projects/-w-app";
  providers::ReaderContext ctx = providers::fixture_context(dir.path());
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv config{"QUOREL_CONFIG_DIR", std::nullopt};
  // Folders settle quickly here, so that a repeat may take the listing.
  mutable GlobalSummaryMemo memo{std::chrono::milliseconds(50)};

  // With the input token added, s has replies of 11 and 21 tokens, agent-1 of 8 and 9, agent-2 of
  // 5 and l of 51. That makes 54 for -w-app and 51 for -w-lib; changing a line here shifts the
  // numbers expected below.
  GlobalHome() {
    write(app / "s.jsonl", line("a1", "2025-03-01T08:00:00.25Z", 10) +
                               line("a2", "2025-03-01T08:30:00Z", 20, R"(,"service_tier":"priority")"));
    write(app / "s/subagents/agent-1.jsonl",
          line("b1", "2025-03-02T12:00:00Z", 7, "", kAgent) + line("b2", "2025-03-02T13:00:00Z", 8));
    write(app / "s/subagents/agent-2.jsonl", line("c1", "2025-03-03T07:59:59Z", 4));
    write(app / "quiet.jsonl", R"({"type":"summary","summary":"nothing counted"})" "\n");
    write(base / "projects/-w-lib/l.jsonl", line("d1", "2025-03-02T09:00:00Z", 50));
  }
  // TempDir takes paths relative to itself, so the absolute path is turned back into one; file has
  // to lie below dir.
  void write(const fs::path& file, const std::string& text) const { dir.write(fs::relative(file, dir.path()), text); }
  GlobalStatsSummary summary(GlobalStatsQuery q) const {
    // A missing list would ask every provider, so it is narrowed to quorel. An empty list is a
    // value of its own, stays as given and means no provider.
    if (!q.active_providers) q.active_providers = std::vector<std::string>{"quorel"};
    return global_stats_summary(std::move(q), ProviderAccess{ctx}, memo);
  }
};

// Keyed by name, so the order of the top projects is not checked through this map, and two rows
// with one name would leave only the last.
std::map<std::string, std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>> projects_of(const GlobalStatsSummary& s) {
  std::map<std::string, std::tuple<std::uint32_t, std::uint32_t, std::uint64_t>> out;
  for (const auto& p : s.top_projects) out[p.project_name] = {p.sessions, p.messages, p.tokens};
  return out;
}

TEST(GlobalStatsSummaryPrimary, TranscriptsFoldIntoTheirSessionUnderItsProject) {
  GlobalHome home;
  const GlobalStatsSummary s = home.summary({.quorel_path = home.base.string()});
  // Five files give three sessions: the folder s beside s.jsonl makes agent-1 and agent-2
  // transcripts of s, and quiet counts as a session of no messages as long as no window is set.
  EXPECT_EQ(s.total_projects, 2u);
  EXPECT_EQ(s.total_sessions, 3u);  // s with its transcripts, quiet, l
  EXPECT_EQ(s.total_messages, 6u);
  EXPECT_EQ(s.total_tokens, 6u + 10 + 20 + 7 + 8 + 4 + 50);
  // The duration checked next takes the longest of a session's files, not their sum: 60 minutes
  // from agent-1 for s and 1 for l give 61, where adding them up would give 92.
  EXPECT_EQ(projects_of(s), (decltype(projects_of(s)){{"-w-app", {2, 5, 54}}, {"-w-lib", {1, 1, 51}}}));
  // s: 30 minutes, its first transcript 60, the second 1; l: 1.
  EXPECT_EQ(s.total_session_duration_minutes, 61u);
  EXPECT_EQ(s.date_range.first_message, "2025-03-01T08:00:00.250+00:00");
  EXPECT_EQ(s.date_range.last_message, "2025-03-03T07:59:59+00:00");
  EXPECT_EQ(s.date_range.days_span, 1u);
  ASSERT_EQ(s.most_used_subagents.size(), 1u);
  EXPECT_EQ(s.most_used_subagents[0].tool_name, "reviewer");
  // The daily rows of this summary hold zero in these two fields, even on days with replies, so
  // session counts have to come from the totals.
  for (const auto& d : s.daily_stats) {
    EXPECT_EQ(d.session_count, 0u) << d.date;
    EXPECT_EQ(d.active_hours, 0u) << d.date;
  }
  std::vector<std::string> dates;
  for (const auto& d : s.daily_stats) dates.push_back(d.date);
  EXPECT_EQ(dates, (std::vector<std::string>{"2025-03-01", "2025-03-02", "2025-03-03"}));
  // The priority reply under its own key, as the cached rows keep it.
  std::set<std::pair<std::string, std::optional<std::string>>> models;
  for (const auto& m : s.model_distribution) models.emplace(m.model_name, m.service_tier);
  EXPECT_EQ(models, (decltype(models){{"quorel-summit-4-8", std::nullopt}, {"quorel-summit-4-8", "fast"}}));
  EXPECT_EQ(s.provider_distribution.size(), 1u);
  EXPECT_EQ(s.provider_distribution[0].projects, 2u);
}

TEST(GlobalStatsSummaryPrimary, WindowDropsSessionsThatCountNothingInIt) {
  GlobalHome home;
  // Only Monday: s counts through its last transcript; quiet and l go.
  const GlobalStatsSummary monday =
      home.summary({.quorel_path = home.base.string(), .start_date = "2025-03-03T00:00:00Z"});
  // Only agent-2's reply falls in the window, 1 + 4 = 5 tokens, and it stands under -w-app because
  // the transcript belongs to s. A session without messages counts only when the window is open.
  EXPECT_EQ(monday.total_sessions, 1u);
  EXPECT_EQ(monday.total_projects, 1u);
  EXPECT_EQ(projects_of(monday), (decltype(projects_of(monday)){{"-w-app", {1, 1, 5}}}));
  EXPECT_EQ(monday.provider_distribution.at(0).projects, 1u);

  // With nothing left, the provider's row goes as well instead of staying as a row of zeros.
  const GlobalStatsSummary later = home.summary({.quorel_path = home.base.string(), .start_date = "2026-01-01T00:00:00Z"});
  EXPECT_EQ(later.total_sessions, 0u);
  EXPECT_TRUE(later.provider_distribution.empty());
  EXPECT_EQ(to_json_text(later.date_range), R"({"first_message":null,"last_message":null,"days_span":0})");
}

// The heatmap's order is the maps'; everything else is compared as written.
std::string comparable(GlobalStatsSummary s) {
  // Sorting by hour and then day gives equal summaries equal text. The summary is taken by value,
  // so the caller's own is not reordered.
  std::sort(s.activity_heatmap.begin(), s.activity_heatmap.end(),
            [](const auto& a, const auto& b) { return std::tie(a.hour, a.day) < std::tie(b.hour, b.day); });
  return to_json_text(s);
}

TEST(GlobalStatsSummaryPrimary, CachedRowsAndTheDirectPassGiveOneAnswer) {
  GlobalHome home;
  std::vector<GlobalFileItem> files;
  providers::quorel::read_quorel_projects_dir(*utils::real_path(home.base / "projects"), files);
  // s, its two transcripts, quiet and l: the listing also holds files that will count no message.
  ASSERT_EQ(files.size(), 5u);
  cache::StatsCaches caches;
  for (StatsMode mode : {StatsMode::billing_total, StatsMode::conversation_only}) {
    // The second window ends one nanosecond before 3 March, so agent-2 at 07:59:59 on that day
    // falls out, while the priority reply of 1 March stays in, as the check for the fast tier
    // below needs.
    for (const DateWindow& w : {DateWindow{}, DateWindow{at("2025-03-01T00:00:00Z"), at("2025-03-02T23:59:59.999999999Z")}}) {
      GlobalFold cached, direct;
      for (const auto& f : files) {
        auto c = global_file_partial(caches, f.path, mode, w);
        auto d = read_global_file_partial(f.path, mode, w);
        // Both ways must agree on whether a file has a record at all; ASSERT stops here, as the
        // lines below dereference both.
        ASSERT_EQ(c.has_value(), d.has_value()) << f.path;
        if (!c) continue;
        // Left out only when both sides counted nothing. If one way alone found messages, both
        // records are folded and the texts differ.
        if (w.bounded() && c->message_count == 0 && d->message_count == 0) continue;
        cached.add(std::move(*c));
        direct.add(std::move(*d));
      }
      const std::string answer = comparable(std::move(cached).finish());
      EXPECT_EQ(answer, comparable(std::move(direct).finish())) << w.bounded();
      EXPECT_THAT(answer, HasSubstr(R"("service_tier":"fast")"));
    }
  }
}

// A repeat is answered from the kept fold; after a change it must be what
// a first call over the changed files answers. The other home's first call
// is that answer: its paths are new to every cache of the process.
TEST(GlobalStatsSummaryPrimary, RepeatsKeptUntilAFileTheFoldersOrTheRequestChange) {
  using Change = std::function<void(const GlobalHome&)>;
  const GlobalStatsQuery all{};
  const GlobalStatsQuery conversation{.mode = StatsMode::conversation_only};
  const GlobalStatsQuery monday{.start_date = "2025-03-03T00:00:00Z"};
  struct Case {
    std::string name;
    Change change;  // applied between the two calls
    GlobalStatsQuery second;
    bool answer_changes;
  };
  const Change none = [](const GlobalHome&) {};
  const Case cases[] = {
      {"nothing changed", none, all, false},
      {"a line appended", [](const GlobalHome& h) {
         std::ofstream(h.base / "projects/-w-lib/l.jsonl", std::ios::app) << line("d2", "2025-03-04T09:00:00Z", 5);
       }, all, true},
      {"rewritten to the same size, touched", [](const GlobalHome& h) {
         const fs::path l = h.base / "projects/-w-lib/l.jsonl";
         // 49 has as many digits as 50, so the size stays the same and the time has to tell the
         // change. It is set a second ahead by hand, since two quick writes may get the same time.
         const auto before = fs::last_write_time(l);
         h.write(l, line("d1", "2025-03-02T09:00:00Z", 49));
         fs::last_write_time(l, before + std::chrono::seconds(1));
       }, all, true},
      {"a session added", [](const GlobalHome& h) {
         h.write(h.base / "projects/-w-lib/m.jsonl", line("e1", "2025-03-05T09:00:00Z", 3));
       }, all, true},
      {"a transcript added", [](const GlobalHome& h) {
         // The file goes into the existing subagents folder. That changes the time of subagents
         // but not of -w-app, so a check of the project folder alone would miss it.
         h.write(h.app / "s/subagents/agent-3.jsonl", line("f1", "2025-03-05T09:00:00Z", 3));
       }, all, true},
      {"a session removed", [](const GlobalHome& h) { fs::remove(h.base / "projects/-w-lib/l.jsonl"); }, all, true},
      {"a project folder renamed", [](const GlobalHome& h) {
         // A rename leaves the file's content and time as they were; what changes is the label,
         // from -w-lib to -w-lib2.
         fs::rename(h.base / "projects/-w-lib", h.base / "projects/-w-lib2");
       }, all, true},
      {"the other counting mode", none, conversation, true},
      {"a window", none, monday, true},
  };
  for (const auto& c : cases) {
    GlobalHome first, fresh;
    // A system entry counts in the billing total only.
    for (const GlobalHome* h : {&first, &fresh})
      h->write(h->base / "projects/-w-lib/sys.jsonl",
               R"({"type":"system","uuid":"y1","sessionId":"y","timestamp":"2025-03-02T10:00:00Z"})" "\n");
    // The memo in GlobalHome lets folders settle for 50 milliseconds. Waiting 60 gets past that;
    // without it the listing may not be kept, and the keeps_listing check below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    auto ask = [](const GlobalHome& h, GlobalStatsQuery q) {
      q.quorel_path = h.base.string();
      return comparable(h.summary(std::move(q)));
    };
    const std::string before = ask(first, all);
    EXPECT_TRUE(first.memo.keeps_listing()) << c.name;
    // Asked twice before the change, so that a kept answer is already in use when the files
    // change.
    EXPECT_EQ(ask(first, all), before) << c.name;
    c.change(first);
    c.change(fresh);
    const std::string after = ask(first, c.second);
    EXPECT_EQ(after, ask(fresh, c.second)) << c.name;
    // Guards the table itself: with a change that left the summary as it was, a stale answer would
    // pass the comparison with the fresh home.
    EXPECT_EQ(after != before, c.answer_changes) << c.name;
    // Back to the first request: answered for the files as they are now.
    if (c.second.mode != all.mode || c.second.start_date) EXPECT_EQ(ask(first, all), before) << c.name;
  }
}

TEST(GlobalStatsSummaryPrimary, AListingOfFoldersChangedJustNowIsDoneAgain) {
  GlobalHome home;
  // With an hour to settle, folders made a moment ago are too young. The listing is then not kept,
  // while the memo still holds one entry for the request.
  GlobalSummaryMemo memo(std::chrono::hours(1));
  const GlobalStatsSummary s = global_stats_summary({.quorel_path = home.base.string(), .active_providers = std::vector<std::string>{"quorel"}},
                                                    ProviderAccess{home.ctx}, memo);
  EXPECT_EQ(s.total_sessions, 3u);
  EXPECT_FALSE(memo.keeps_listing());
  EXPECT_EQ(memo.size(), 1u);
}

TEST(GlobalStatsSummaryPrimary, FoldersChosenCheckedAndReadOnce) {
  GlobalHome home;
  TempDir other;
  // One session, so the totals tell which folders were read: 3 for the home alone, 1 for this one
  // alone, 4 for both.
  other.write("projects/-w-x/x.jsonl", line("x1", "2025-04-01T00:00:00Z", 1));
  using Custom = std::vector<records::CustomQuorelPathParam>;
  struct Case {
    std::string name;
    std::string quorel_path;
    std::optional<Custom> custom;
    std::uint32_t sessions;
    std::string_view warning;  // empty: none
  };
  // Reading the home twice in the second case would give 6. In the fourth, quorel_path is
  // other/projects, which has no projects folder inside, so the 1 comes from the custom path. The
  // last leads to the same real folder as the home, yet a path with a parent step is refused as
  // written and gives 0.
  const Case cases[] = {
      {"the default folder for the empty text", "", std::nullopt, 3, ""},
      {"the base folder again as a custom folder", home.base.string(), Custom{{home.base.string(), "again"}}, 3, ""},
      {"a refused custom folder, then a valid one", home.base.string(),
       Custom{{"relative/path", std::nullopt}, {other.path().string(), std::nullopt}}, 4,
       "Skipping invalid custom Quorel path for global stats: Custom path must be absolute: relative/path"},
      {"a base folder without projects and one custom", other.path().string() + "/projects",
       Custom{{other.path().string(), std::nullopt}}, 1, ""},
      {"a base folder by a parent step", home.base.string() + "/../.quorel", std::nullopt, 0,
       "stats: not reading refused folder"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const GlobalStatsSummary s = home.summary({.quorel_path = c.quorel_path, .custom_paths = c.custom});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.total_sessions, c.sessions) << c.name;
    // When no warning is expected, no line under the summary's log name may appear; other output
    // on stderr is allowed.
    if (c.warning.empty())
      EXPECT_THAT(err, Not(HasSubstr("lorevane_lib::commands::stats"))) << c.name;
    else
      EXPECT_THAT(err, HasSubstr(std::string(c.warning))) << c.name;
  }
}

TEST(GlobalStatsSummaryPrimary, ProjectsFolderListingLinksAndTheActiveSet) {
  GlobalHome home;
  TempDir outside;
  // The linked project and the loose file hold one counting reply each, so following either would
  // raise the three sessions to four.
  outside.write("-w-linked/y.jsonl", line("y1", "2025-04-01T00:00:00Z", 1));
  fs::create_directory_symlink(outside.path() / "-w-linked", home.base / "projects/-w-linked");
  home.write(home.base / "projects/loose.jsonl", line("z1", "2025-04-01T00:00:00Z", 1));

  testing::internal::CaptureStderr();
  const GlobalStatsSummary s = home.summary({.quorel_path = home.base.string()});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.total_sessions, 3u);  // neither the linked project nor the loose file
  EXPECT_THAT(err, HasSubstr("stats: not following symlink " + (home.base / "projects/-w-linked").string()));

  struct Case {
    std::optional<std::vector<std::string>> active;
    std::uint32_t sessions;
  };
  // An empty list asks nobody. Quorel with a capital is an unknown id and is dropped, and codex
  // finds nothing in this home, so the first two give 0; the exact id brings back the three
  // sessions.
  const Case cases[] = {{std::vector<std::string>{}, 0}, {std::vector<std::string>{"codex", "Quorel"}, 0},
                        {std::vector<std::string>{"codex", "quorel"}, 3}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(home.summary({.quorel_path = home.base.string(), .active_providers = c.active}).total_sessions,
              c.sessions);
    testing::internal::GetCapturedStderr();
  }
}

using fakes::FakeGrok;

// The message id is made from the uuid, so two messages with one uuid stand for two chunks of the
// same reply.
QuorelMessage message(std::string uuid, std::string timestamp, std::uint32_t output, std::string type = "assistant") {
  return fakes::reply("g", std::move(uuid), std::move(timestamp), output, std::move(type));
}
using fakes::session_row;

class ProviderGlobal : public testing::Test {
 protected:
  void SetUp() override {
    FakeGrok::rows = {session_row("/g/a"), session_row("/g/lost"), session_row("/g/none"), session_row("/g/empty")};
    FakeGrok::messages = {
        {"/g/a", {message("a1", "2025-06-01T10:00:00Z", 10), message("a1", "2025-06-01T10:00:05Z", 15)}},
        {"/g/none", {message("n1", "2025-06-01T10:00:00Z", 9, "summary")}},
        {"/g/empty", {}},
    };
    FakeGrok::more_projects = {records::QuorelProject{}, records::QuorelProject{}};
    FakeGrok::more_projects[0].name = "broken";
    FakeGrok::more_projects[0].path = "grok:///broken";
    FakeGrok::more_projects[1].name = "second";
    FakeGrok::more_projects[1].path = "grok:///w/second";
  }
  // The extra projects are static and outlive the fixture; left in place, they would turn up in
  // the scan of a later test that uses FakeGrok.
  void TearDown() override { FakeGrok::more_projects.clear(); }
  const std::vector<providers::ProviderRow> rows = providers::rows_with("grok", FakeGrok::parts);
  const providers::ReaderContext ctx = providers::fixture_context(std::nullopt);
  // Declared last because it is built from ctx and rows, and members are initialised in the order
  // written.
  ProviderAccess access{ctx, rows};
  std::vector<GlobalStatsPartial> partials(DateWindow window = {}) const {
    return compute_provider_global_stats({"grok", StatsMode::billing_total, window}, access);
  }
};

TEST_F(ProviderGlobal, EachSessionOfEachProjectInScanOrder) {
  // Per project: a (its chunks once, at the largest usage) and none, which
  // counts nothing; lost cannot be loaded and empty has no messages.
  const auto all = partials();
  std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t, std::uint8_t>> got;
  for (const auto& p : all) got.emplace_back(p.project_label, p.message_count, p.output_tokens, p.provider);
  // The error of broken, scanned between the other two, drops that project alone. For /g/a both
  // chunks count as messages but share the id m-a1, so the output is the larger of 10 and 15, not
  // 25. The last value, 22, is grok's number.
  EXPECT_EQ(got, (decltype(got){{"app from scan [grok]", 2, 15, 22},
                                {"app from scan [grok]", 0, 0, 22},
                                {"second [grok]", 2, 15, 22},
                                {"second [grok]", 0, 0, 22}}));
  // The two chunks are five seconds apart, which comes out as one minute.
  EXPECT_EQ(all[0].active_minutes, 1u);

  // A provider whose row has no reader here adds nothing.
  EXPECT_TRUE(compute_provider_global_stats({"codex", StatsMode::billing_total, {}},
                                            ProviderAccess{ctx, providers::rows_with("codex", nullptr)})
                  .empty());
}

TEST_F(ProviderGlobal, TheSummaryTakesProvidersRecordsAndWindowsThem) {
  TempDir home;
  GlobalSummaryMemo memo;
  // Without a window the four records count, two per project. With one, the records of /g/none
  // hold no messages and go, leaving one session in each of the two projects. The quorel folder
  // asked for does not exist, so quorel gets no provider row.
  for (const auto& [window, sessions, projects] :
       {std::tuple{std::optional<std::string>{}, 4u, 2u}, std::tuple{std::optional<std::string>{"2025-01-01T00:00:00Z"}, 2u, 2u}}) {
    const GlobalStatsSummary s = global_stats_summary(
        {.quorel_path = (home.path() / "none").string(), .active_providers = std::vector<std::string>{"grok", "quorel"},
         .start_date = window},
        access, memo);
    EXPECT_EQ(s.total_sessions, sessions);
    EXPECT_EQ(s.total_projects, projects);
    ASSERT_EQ(s.provider_distribution.size(), 1u);
    EXPECT_EQ(s.provider_distribution[0].provider_id, "grok");
    EXPECT_EQ(s.provider_distribution[0].sessions, sessions);
  }
}

// Gives one record that echoes the request: the label shows the mode, and the count shows whether
// a window was set, so a test can tell that both reached the hook.
std::vector<GlobalStatsPartial> hooked_partials(const providers::ReaderContext&, const ProviderGlobalRequest& request) {
  GlobalStatsPartial p = cache::new_global_stats_partial();
  p.provider = stats_number(request.provider).value_or(0);
  p.project_label = request.mode == StatsMode::conversation_only ? "Antigravity [antigravity] conversation"
                                                                  : "Antigravity [antigravity]";
  p.message_count = request.window.bounded() ? 0 : 3;
  return {p};
}
const providers::ProviderParts& hooked_parts() {
  // Both objects are static because parts keeps a pointer to stats and the function returns a
  // reference to parts.
  static const providers::StatsHooks stats{.global_partials = hooked_partials};
  static const providers::ProviderParts parts{.stats = &stats};
  return parts;
}

// hooked_parts sets no reader, so the three messages come from the hook alone. The second request
// has only an end date, which is enough to bound the window.
TEST(ProviderGlobalHook, ARowWithItsOwnRecordsAnswersForItself) {
  const auto rows = providers::rows_with("antigravity", hooked_parts);
  const providers::ReaderContext ctx = providers::fixture_context(std::nullopt);
  GlobalSummaryMemo memo;
  const GlobalStatsSummary s = global_stats_summary(
      {.quorel_path = "", .active_providers = std::vector<std::string>{"antigravity"}, .mode = StatsMode::conversation_only},
      ProviderAccess{ctx, rows}, memo);
  EXPECT_EQ(s.total_messages, 3u);
  ASSERT_EQ(s.top_projects.size(), 1u);
  EXPECT_EQ(s.top_projects[0].project_name, "Antigravity [antigravity] conversation");
  // Its record of nothing counted leaves the window.
  EXPECT_EQ(global_stats_summary({.quorel_path = "", .active_providers = std::vector<std::string>{"antigravity"},
                                  .end_date = "2025-01-01T00:00:00Z"},
                                 ProviderAccess{ctx, rows}, memo)
                .total_sessions,
            0u);
}

// A row whose part of the summary may be kept: each file of its one folder
// is one session of one message; it counts how often it counted.
struct KeptRow {
  // Both are static because the hooks are plain functions without an object; a test sets the
  // folder before asking and resets the counter per case.
  static inline fs::path folder;
  static inline int counted = 0;
  static std::vector<fs::path> folders(const providers::ReaderContext&, const ProviderGlobalRequest&) {
    return {folder};
  }
  static void list(const fs::path& from, std::vector<GlobalFileItem>& files, ListingTrace* trace) {
    // directory_iterator has no fixed order, which does not matter here since each file gives the
    // same record. The trace may be null; otherwise the folder that was read is entered in it.
    for (const auto& entry : fs::directory_iterator(from)) files.push_back({entry.path(), "kept", files.size()});
    if (trace) trace->folders.push_back(from);
  }
  static std::vector<GlobalStatsPartial> partials(const providers::ReaderContext&, const ProviderGlobalRequest& request,
                                                  const std::vector<GlobalFileItem>& files) {
    // Counts calls, not files: a second ask answered from the memo leaves it unchanged.
    ++counted;
    std::vector<GlobalStatsPartial> out;
    for (const auto& f : files) {
      GlobalStatsPartial p = cache::new_global_stats_partial();
      p.provider = request.number;
      p.project_label = f.label;
      p.message_count = 1;
      out.push_back(std::move(p));
    }
    return out;
  }
  static const providers::ProviderParts& parts() {
    // Listing and counting are separate hooks here, unlike the single global_partials of
    // hooked_parts. That lets the summary list the files first and skip the counting when they are
    // unchanged.
    static const providers::StatsHooks stats{
        .global_folders = folders, .list_global_folder = list, .global_file_partials = partials};
    static const providers::ProviderParts p{.stats = &stats};
    return p;
  }
};

// A kept part is taken again for unchanged files, but only as the start of
// the summary: after another provider's records it is counted afresh, and
// a part kept alone never brings records of rows asked before it once.
TEST(ProviderGlobalHook, AKeptPartStandsOnlyForTheStartOfTheSummary) {
  TempDir dir;
  dir.write("kept/a.jsonl", "{}\n");
  dir.write("kept/b.jsonl", "{}\n");
  KeptRow::folder = dir.path() / "kept";
  // Before antigravity in the summary's order, codex adds one record of its own.
  auto rows = providers::rows_with("antigravity", KeptRow::parts);
  // rows_with was given one id, so codex gets its parts by hand, in this local copy of the rows
  // only.
  for (auto& r : rows)
    if (r.id == "codex") r.parts = hooked_parts;
  const providers::ReaderContext ctx = providers::fixture_context(std::nullopt);
  // codex gives one session and antigravity two, one per file. Behind codex the kept row counts on
  // both asks, hence 2; alone, the second ask takes the kept part, hence 1. The third case repeats
  // the first once a part for antigravity alone has been kept, and that part must not push out
  // codex's record.
  struct Case {
    std::vector<std::string> active;
    std::uint32_t sessions;
    int counted;  // by the kept row, over both asks
  } cases[] = {
      {{"codex", "antigravity"}, 3, 2},
      {{"antigravity"}, 2, 1},
      {{"codex", "antigravity"}, 3, 2},
  };
  // Shared by the cases, so that what one keeps is there for the next.
  GlobalSummaryMemo memo;
  for (const auto& c : cases) {
    KeptRow::counted = 0;
    auto ask = [&](GlobalSummaryMemo& m) {
      return comparable(
          global_stats_summary({.quorel_path = "", .active_providers = c.active}, ProviderAccess{ctx, rows}, m));
    };
    const std::string first = ask(memo);
    EXPECT_EQ(ask(memo), first) << c.active.size();
    // Checked before the fresh memo is asked, because that call counts as well.
    EXPECT_EQ(KeptRow::counted, c.counted) << c.active.size();
    GlobalSummaryMemo fresh;
    EXPECT_EQ(ask(fresh), first) << c.active.size();
    // The comma closes the number, so an expected 3 does not match a total of 30.
    EXPECT_THAT(first, HasSubstr(R"("total_sessions":)" + std::to_string(c.sessions) + ",")) << c.active.size();
  }
}

}  // namespace
}  // namespace lorevane::commands::stats
