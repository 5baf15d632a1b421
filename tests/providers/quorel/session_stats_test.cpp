/*
 * Checks session and per-file statistics computed from JSONL transcripts written into a temporary
 * project folder: time windows, missing timestamps, titles, sub-agent files and the reuse of
 * results between calls. Two helpers spell the transcript lines, and the fixture gives each test
 * its own folder and caches. Reuse is checked from two sides, by the number of entries an App
 * keeps and by the opens of the session file. For the second, one test starts this same binary
 * under strace and the child runs a test that is disabled in ordinary runs.
 */
#include "providers/quorel/session_stats.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "lib.hpp"
#include "platform/process.hpp"
#include "providers/context.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::providers::quorel {
namespace {

using namespace lorevane::stats;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using utils::Instant;

// Values go in without JSON escaping, and rest is spliced in just before the closing brace, so it
// has to begin with a comma. An absent ts leaves the key out altogether, which is a different case
// from a timestamp text that cannot be parsed.
std::string line(std::string_view type, std::string_view session, std::optional<std::string_view> ts,
                 std::string_view rest = "") {
  std::string s = R"({"type":")" + std::string(type) + R"(","sessionId":")" + std::string(session) + '"';
  if (ts) s += R"(,"timestamp":")" + std::string(*ts) + '"';
  return s + std::string(rest) + "}\n";
}

// The model is fixed, so replies from different files fall into one model row. The brace added
// after usage closes the message, and line() closes the record. The id is a parameter because two
// lines with the same id count differently from two separate replies.
std::string reply(std::string_view session, std::string_view ts, std::string_view id, std::string_view usage,
                  std::string_view content = "[]") {
  return line("assistant", session, ts,
              R"(,"message":{"role":"assistant","id":")" + std::string(id) +
                  R"(","model":"quorel-summit-4-8","content":)" + std::string(content) + R"(,"usage":)" +
                  std::string(usage) + "}");
}

// An absent bound is left unset, which keeps that side of the window open.
DateWindow window(std::optional<std::string_view> start, std::optional<std::string_view> end) {
  DateWindow w;
  if (start) w.start = utils::parse_rfc3339(*start);
  if (end) w.end = utils::parse_rfc3339(*end);
  return w;
}

// The folder name -w-app comes back as the project name in the results, so renaming it here breaks
// those checks. gtest builds a new fixture object for each test, which is why no cached figure
// passes from one test to another.
class SessionStatsTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& rel, std::string_view text) { return t_.write(fs::path("-w-app") / rel, text); }
  TempDir t_;
  cache::StatsCaches caches_;
};

TEST_F(SessionStatsTest, TimesAndWindowsEntryByEntry) {
  const fs::path file = write("s1.jsonl", line("user", "s1", "2025-01-01T10:00:00Z") +
                                              reply("s1", "2025-01-01T10:00:00.000Z", "m1", R"({"output_tokens":4})") +
                                              line("user", "s1", "not a time") +
                                              reply("s1", "2025-01-02T08:00:00Z", "m2", R"({"input_tokens":6})"));
  struct Case {
    const char* name;
    DateWindow w;
    std::uint64_t messages;
    std::string first, last;
  };
  // The first two entries are one instant spelled two ways, and the third has no readable time.
  // Both bounds are inclusive, so the exact window drops the third alone: 4 - 1 = 3. Starting half
  // a second later also drops the two entries at 10:00:00, which leaves m2 as both first and last.
  const Case cases[] = {
      // Ties keep the first line's text; the unreadable time counts without a window.
      {"no window", {}, 4, "2025-01-01T10:00:00Z", "2025-01-02T08:00:00Z"},
      {"exactly at both bounds", window("2025-01-01T10:00:00Z", "2025-01-02T08:00:00Z"), 3, "2025-01-01T10:00:00Z",
       "2025-01-02T08:00:00Z"},
      {"cut", window("2025-01-01T10:00:00.5Z", std::nullopt), 1, "2025-01-02T08:00:00Z", "2025-01-02T08:00:00Z"},
  };
  for (const auto& c : cases) {
    // The cached and the direct reading have to agree. The cached one gets three windows over the
    // same file and caches, so figures kept for one window would fail the next case if they
    // answered it.
    for (auto figures : {quorel_session_stats(caches_, file, StatsMode::billing_total, c.w),
                         read_session_file_stats(file, StatsMode::billing_total, c.w)}) {
      ASSERT_TRUE(figures) << c.name;
      EXPECT_EQ(figures->message_count, c.messages) << c.name;
      EXPECT_EQ(figures->first_time_text, c.first) << c.name;
      EXPECT_EQ(figures->last_time_text, c.last) << c.name;
    }
  }
  // A window that holds no entry gives no result at all, not figures of zero.
  EXPECT_FALSE(quorel_session_stats(caches_, file, StatsMode::billing_total, window("2026-01-01T00:00:00Z", std::nullopt)));
}

// A line without a timestamp is not dated at the time of the pass.
TEST_F(SessionStatsTest, LinesWithoutTimesAnswerUnknownOnAnyDay) {
  const fs::path file = write("s2.jsonl", line("user", "s2", std::nullopt, R"(,"message":{"role":"user","content":"hi"})"));
  auto stats = quorel_session_token_stats(caches_, file, StatsMode::billing_total, {});
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->message_count, 1u);
  EXPECT_EQ(stats->first_message_time, "unknown");
  EXPECT_EQ(stats->last_message_time, "unknown");
  // With any bound it is out of range, today's date included.
  EXPECT_FALSE(quorel_session_token_stats(caches_, file, StatsMode::billing_total, window("2000-01-01T00:00:00Z", std::nullopt)));
  // The two windows are open on one side and both contain the present day, after 2000 here above
  // and before 2999 here. A line dated at the moment of reading would fall inside them and fail
  // the checks.
  EXPECT_FALSE(read_session_file_stats(file, StatsMode::billing_total, window(std::nullopt, "2999-01-01T00:00:00Z")));
}

TEST_F(SessionStatsTest, TitlesAndEmptyFiles) {
  // An empty file, a file of titles and a missing file all give no result: a title by itself does
  // not make a session.
  EXPECT_FALSE(quorel_session_token_stats(caches_, write("empty.jsonl", ""), StatsMode::billing_total, {}));
  EXPECT_FALSE(quorel_session_token_stats(caches_, write("titles.jsonl", R"({"type":"summary","summary":"s"})" "\n"
                                                               R"({"type":"ai-title","aiTitle":"t"})" "\n"),
                                          StatsMode::billing_total, {}));
  EXPECT_FALSE(quorel_session_token_stats(caches_, t_.path() / "missing.jsonl", StatsMode::billing_total, {}));
  // The first title is kept with its outer spaces trimmed. Neither the blank title after it nor
  // the summary at the end of the file replaces it.
  const fs::path file = write("titled.jsonl", std::string(R"({"type":"ai-title","aiTitle":" Fix login "})" "\n") +
                                                  R"({"type":"ai-title","aiTitle":"  "})" "\n" +
                                                  line("user", "s3", "2025-01-01T00:00:00Z") +
                                                  R"({"type":"summary","summary":"later"})" "\n");
  auto stats = quorel_session_token_stats(caches_, file, StatsMode::billing_total, {});
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->summary, "Fix login");
  EXPECT_EQ(stats->project_name, "-w-app");
}

TEST_F(SessionStatsTest, SubagentsJoinTheBillingTotal) {
  const std::string tool = R"([{"type":"tool_use","name":"Read","input":{}}])";
  // The session and its sub-agent both call Read, and the sub-agent's two replies lie before and
  // after the session's single one, so each joined figure differs from what the session file gives
  // alone.
  const fs::path main = write("s4.jsonl", reply("s4", "2025-01-01T10:00:00Z", "m1",
                                                R"({"input_tokens":10,"output_tokens":1,"cache_read_input_tokens":3})", tool));
  write("s4/subagents/agent-a.jsonl",
        R"({"type":"ai-title","aiTitle":"sub title"})" "\n" +
            reply("agent-a", "2024-12-31T09:00:00Z", "m9", R"({"input_tokens":5,"reasoning_tokens":2})", tool) +
            reply("agent-a", "2025-01-02T09:00:00Z", "m10", R"({"output_tokens":7})"));

  auto billing = quorel_session_token_stats(caches_, main, StatsMode::billing_total, {});
  ASSERT_TRUE(billing);
  // The session keeps its own id even though the earliest message comes from the sub-agent.
  EXPECT_EQ(billing->session_id, "s4");
  EXPECT_EQ(billing->message_count, 3u);
  EXPECT_EQ(billing->total_input_tokens, 15u);
  EXPECT_EQ(billing->total_output_tokens, 8u);
  // Input is 10 + 5, output 1 + 7, cache reads 3 and reasoning 2, which makes 28. Leaving out any
  // one kind would change the total.
  EXPECT_EQ(billing->total_tokens, 15u + 8u + 3u + 2u);
  EXPECT_EQ(billing->first_message_time, "2024-12-31T09:00:00Z");
  EXPECT_EQ(billing->last_message_time, "2025-01-02T09:00:00Z");
  EXPECT_EQ(billing->summary, "sub title");  // the session has none of its own
  // One use comes from m1 and one from m9, merged into a single row; m10 carries no tool call.
  ASSERT_EQ(billing->most_used_tools.size(), 1u);
  EXPECT_EQ(billing->most_used_tools[0], (ToolUsageStats{"Read", 2, 100.0f, std::nullopt}));
  ASSERT_EQ(billing->model_distribution.size(), 1u);
  EXPECT_EQ(billing->model_distribution[0].message_count, 3u);
  EXPECT_EQ(billing->model_distribution[0].provider_id, "quorel");

  auto conversation = quorel_session_token_stats(caches_, main, StatsMode::conversation_only, {});
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->message_count, 1u);
  // Without the sub-agents their title is not borrowed either, so the summary stays empty.
  EXPECT_EQ(conversation->summary, std::nullopt);

  auto share = quorel_session_share(caches_, main, StatsMode::billing_total, {});
  ASSERT_TRUE(share);
  // The last figure is 0 although the joined messages lie two days apart, so it is not the
  // distance between the earliest and the latest of them.
  EXPECT_EQ(*share, (cache::SessionShare{"s4", 28, 3, 0}));
  // The session's own reply alone: 10 + 1 + 3 = 14.
  EXPECT_EQ(quorel_session_share(caches_, main, StatsMode::conversation_only, {})->total_tokens, 14u);
  // The file is rewritten before the call, so its former content must not answer. Both lines carry
  // the id m9: they count as two messages, but their tokens are taken once, as 9 and not 5 + 9 =
  // 14. From 09:00:00 to 10:00:01 is 3601 seconds.
  EXPECT_EQ(quorel_file_share(caches_, write("s4/subagents/agent-a.jsonl", reply("agent-a", "2024-12-31T09:00:00Z", "m9",
                                                                        R"({"input_tokens":5})") +
                                                                      reply("agent-a", "2024-12-31T10:00:01Z", "m9",
                                                                            R"({"input_tokens":9})")),
                              StatsMode::billing_total, {}),
            (cache::SessionShare{"agent-a", 9, 2, 3601}));

  // A session file that counts nothing takes its sub-agent's figures.
  const fs::path quiet = write("s5.jsonl", R"({"type":"summary","summary":"quiet"})" "\n");
  // This sub-agent lies under subagents/s5, where the earlier one was under s4/subagents; files
  // are found in both layouts.
  write("subagents/s5/agent-b.jsonl", reply("agent-b", "2025-01-03T00:00:00Z", "m1", R"({"input_tokens":1})"));
  auto from_sub = quorel_session_token_stats(caches_, quiet, StatsMode::billing_total, {});
  ASSERT_TRUE(from_sub);
  // With nothing counted in the session file, even the id is the sub-agent's, and the title
  // "quiet" is not carried over.
  EXPECT_EQ(from_sub->session_id, "agent-b");
  EXPECT_EQ(from_sub->project_name, "-w-app");
  EXPECT_EQ(from_sub->summary, std::nullopt);
}

// The command keeps the per-file results in its app's state: the calls of
// one App share them, and another App starts from empty caches.
TEST_F(SessionStatsTest, TheCommandKeepsItsCachesInTheAppState) {
  const fs::path home = fs::canonical(t_.path());
  ScopedEnv home_env{"HOME", home.string()};
  // Unset so that a value from the environment of the test run cannot lead away from the temporary
  // home.
  ScopedEnv config{"QUOREL_CONFIG_DIR", std::nullopt};
  const fs::path file = home / ".quorel/projects/-w-app/s7.jsonl";
  t_.write(".quorel/projects/-w-app/s7.jsonl", reply("s7", "2025-01-01T00:00:00Z", "m1", R"({"input_tokens":3})"));
  auto kept = [](App& app) {
    return app.managed<providers::ProcessCaches>().get<cache::StatsCaches>().sessions.size();
  };
  // A failed call becomes a null value, which makes the comparison with 3 fail without reading an
  // absent answer.
  auto tokens = [&](App& app) -> Json {
    auto answer = invoke_and_wait(app, "get_session_token_stats", Json{{"sessionPath", file.string()}});
    if (!answer || !answer->ok()) return nullptr;
    return answer_value(**answer)["total_tokens"];
  };
  App first, second;
  EXPECT_EQ(tokens(first), 3);
  EXPECT_EQ(kept(first), 1u);
  // Checked before the second App makes its first call; a cache common to the process would
  // already show an entry here.
  EXPECT_EQ(kept(second), 0u);
  EXPECT_EQ(tokens(second), 3);
  EXPECT_EQ(tokens(first), 3);
  // The repeated call found its entry again and did not add another.
  EXPECT_EQ(kept(first), 1u);
  EXPECT_EQ(kept(second), 1u);
}

// Run under strace by the test below: three calls with marker opens between.
TEST_F(SessionStatsTest, DISABLED_TracedCalls) {
  // The variable is set by the parent test. Without it the paths below have no meaning, so a plain
  // run with disabled tests enabled skips here.
  const char* dir = std::getenv("LOREVANE_TRACE_DIR");
  if (!dir) GTEST_SKIP();
  const fs::path session = fs::path(dir) / "-w-app/s6.jsonl";
  const fs::path link = fs::path(dir) / "link.jsonl";
  // A marker file need not exist: strace also logs an openat that fails, and closing the -1 it
  // returns does nothing but report an error.
  auto marker = [&](int n) { ::close(::open((fs::path(dir) / ("marker-" + std::to_string(n))).c_str(), O_RDONLY)); };
  ASSERT_TRUE(quorel_session_token_stats(caches_, session, StatsMode::billing_total, {}));
  marker(1);
  ASSERT_TRUE(quorel_session_token_stats(caches_, session, StatsMode::billing_total, {}));
  // The link names the file just read, so the answer has to come from the cache although the path
  // differs.
  ASSERT_TRUE(quorel_session_token_stats(caches_, link, StatsMode::billing_total, {}));
  marker(2);
  // The temporary stream is destroyed at the end of this statement, so the line is written out
  // before the next call looks at the file.
  std::ofstream(session, std::ios::app) << line("user", "s6", "2025-01-01T00:00:01Z");
  auto after = quorel_session_token_stats(caches_, link, StatsMode::billing_total, {});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->message_count, 2u);
  marker(3);
}

TEST_F(SessionStatsTest, RepeatedCallsReadAnUnchangedFileOnce) {
  // Tracing may be forbidden or strace absent, as in many containers, so a trial run decides
  // whether to skip.
  auto probe = platform::run({"strace", "-f", "-o", "/dev/null", "true"}, {}, std::chrono::seconds(20));
  if (!probe.ok() || probe->exit_code != 0) GTEST_SKIP() << "strace cannot trace here";
  const fs::path dir = fs::canonical(t_.path());
  const fs::path session = write("s6.jsonl", line("user", "s6", "2025-01-01T00:00:00Z"));
  fs::create_symlink(session, dir / "link.jsonl");
  const fs::path trace = dir / "trace";
  // /proc/self/exe is this test binary. With -f the threads and children are traced too, and
  // limiting the log to openat leaves little else to search.
  auto run = platform::run({"strace", "-f", "-qq", "-e", "trace=openat", "-o", trace.string(), fs::read_symlink("/proc/self/exe").string(),
                            "--gtest_also_run_disabled_tests", "--gtest_filter=SessionStatsTest.DISABLED_TracedCalls"},
                           // The leak check cannot run under ptrace and fails the traced
                           // child in a sanitizer build; the traced calls need no leak check.
                           // A sharded run's shard would leave the child nothing to run.
                           platform::SpawnOptions{.env = {{"LOREVANE_TRACE_DIR", dir.string()}, {"LSAN_OPTIONS", "detect_leaks=0"}},
                                                  .unset_env = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"},
                                                  .capture_stdout = true,
                                                  .capture_stderr = true},
                           std::chrono::seconds(60));
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run->exit_code, 0) << run->out << run->err;
  // Exit code 0 is not enough: gtest also returns it when the child skipped its test or the filter
  // matched none.
  ASSERT_THAT(run->out, ::testing::HasSubstr("[  PASSED  ] 1 test"));

  // Opens of the session file (by either name) between the markers.
  std::vector<int> opens(4, 0);
  std::ifstream in(trace);
  // Three markers part the trace into phases 0 to 3, which is why opens has four elements.
  int phase = 0;
  for (std::string l; std::getline(in, l);) {
    if (l.find("/marker-") != std::string::npos) ++phase;
    if (l.find("\"" + session.string() + "\"") != std::string::npos ||
        l.find("\"" + (dir / "link.jsonl").string() + "\"") != std::string::npos)
      ++opens[static_cast<std::size_t>(phase)];
  }
  // Confirms that the child got as far as its last marker; with a marker lost, the counts would
  // belong to the wrong phases.
  EXPECT_EQ(phase, 3);
  EXPECT_GE(opens[0], 1);  // the first call reads the file
  EXPECT_EQ(opens[1], 0);  // the repeat, and the link to the same file, read nothing
  EXPECT_GE(opens[2], 1);  // the appended file is read again
}

}  // namespace
}  // namespace lorevane::providers::quorel
