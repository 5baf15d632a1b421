/*
 * Checks the project token figures against hand-made values: which transcripts are kept, what a
 * project is called when nothing better names it, how a page is cut, and how one session compares
 * with its project. Small builders make the inputs, and most tests walk a table of cases whose
 * loop streams the inputs or id into the failure message. Order matters throughout: kept files
 * stay in list order, and sessions with equal figures rank as they were listed.
 */
#include "commands/stats/project_tokens.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "test_tmpdir.hpp"

namespace lorevane::commands::stats {
namespace {
namespace fs = std::filesystem;

// The file under a/subagents goes because a.jsonl is in the same list. It stands before a.jsonl,
// so the whole list must be known before a file is dropped. The result keeps the input order b, a,
// orphan and is not sorted by name.
TEST(ExcludeSubagentFiles, DropsTranscriptsOfListedSessionsKeepingOrder) {
  TempDir dir;
  const fs::path b = dir.write("b.jsonl", "{}\n");
  const fs::path a = dir.write("a.jsonl", "{}\n");
  const fs::path sub = dir.write("a/subagents/agent-1.jsonl", "{}\n");
  // A transcript of a session that is not in the list stays.
  const fs::path orphan = dir.write("z/subagents/agent-2.jsonl", "{}\n");
  EXPECT_EQ(exclude_subagent_files({b, sub, a, orphan}), (std::vector<fs::path>{b, a, orphan}));
  EXPECT_EQ(exclude_subagent_files({}), std::vector<fs::path>{});
}

TEST(FallbackProjectName, LastComponentElseProviderId) {
  struct Case {
    std::string_view path, provider, want;
  };
  // The provider id steps in when no usable last component is left: nothing after the scheme, a
  // bare root, a final "..", or a byte that is not valid UTF-8. A trailing slash does not count as
  // an empty component.
  const Case cases[] = {
      {"cursor://workspace/abc", "cursor", "abc"},
      {"/home/u/proj/", "codex", "proj"},
      {"opencode://", "opencode", "opencode"},
      {"/", "antigravity", "antigravity"},
      {"/w/..", "codex", "codex"},
      {"kimi:///w/app://x", "kimi", "x"},
      {"/w/\xff", "codex", "codex"},
  };
  for (const auto& c : cases) EXPECT_EQ(fallback_project_name(c.path, c.provider), c.want) << c.path;
}

}  // namespace
}  // namespace lorevane::commands::stats

namespace lorevane::commands::stats {
namespace {

SessionTokenStats stats_of(std::string id, std::uint64_t tokens) {
  SessionTokenStats s;
  s.session_id = std::move(id);
  s.total_tokens = tokens;
  return s;
}

std::vector<std::string> ids_of(const TokenStatsPage& page) {
  std::vector<std::string> out;
  for (const auto& s : page.items) out.push_back(s.session_id);
  return out;
}

TEST(PageOfSessionStats, CutsAnyOffsetAndLimitOfTheSortedList) {
  std::vector<SessionTokenStats> all;
  // Totals rise with the index, so the list arrives in ascending order and the page must reverse
  // it: s44 comes first.
  for (int i = 0; i < 45; ++i) all.push_back(stats_of("s" + std::to_string(i), static_cast<std::uint64_t>(i)));
  struct Case {
    std::uint64_t offset, limit;
    std::size_t items;
    bool has_more;
    std::string_view first;
  };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // has_more tells whether sessions remain after the cut, so a limit of 0 still gives true at
  // offset 44 and false at 45. With offset 1 and limit kMax, offset + limit would wrap to 0; the
  // expected 44 items rule out a plain sum as the end.
  const Case cases[] = {
      {0, 20, 20, true, "s44"},  {20, 20, 20, true, "s24"}, {40, 20, 5, false, "s4"},
      {45, 20, 0, false, ""},    {100, 20, 0, false, ""},   {0, 0, 0, true, ""},
      {44, 0, 0, true, ""},      {45, 0, 0, false, ""},     {1, kMax, 44, false, "s43"},
      {kMax, kMax, 0, false, ""},
  };
  for (const auto& c : cases) {
    const TokenStatsPage page = page_of_session_stats(all, c.offset, c.limit);
    EXPECT_EQ(page.items.size(), c.items) << c.offset << "+" << c.limit;
    EXPECT_EQ(page.has_more, c.has_more) << c.offset << "+" << c.limit;
    EXPECT_EQ(page.total_count, 45u);
    EXPECT_EQ(page.offset, c.offset);
    EXPECT_EQ(page.limit, c.limit);
    // front() on an empty vector is undefined, so rows with no items skip this check.
    if (!page.items.empty()) EXPECT_EQ(page.items.front().session_id, c.first);
  }
}

TEST(PageOfSessionStats, EqualTotalsKeepTheirOrder) {
  const auto page = page_of_session_stats({stats_of("x", 5), stats_of("a", 9), stats_of("y", 5), stats_of("b", 9)}, 0, 10);
  EXPECT_EQ(ids_of(page), (std::vector<std::string>{"a", "b", "x", "y"}));
}

cache::SessionShare share(std::string id, std::uint64_t tokens, std::uint64_t messages, std::int64_t seconds) {
  return cache::SessionShare{std::move(id), tokens, messages, seconds};
}

TEST(CompareSession, SharesRanksAndAverage) {
  // The tokens sum to 250 and average 83, so a and b with 100 each hold 40% and lie above. All
  // durations are equal, so duration ranks follow list order as the tied token ranks do.
  const std::vector<cache::SessionShare> abc = {share("a", 100, 1, 0), share("b", 100, 1, 0), share("c", 50, 1, 0)};
  struct Case {
    std::vector<cache::SessionShare> figures;
    std::string_view id;
    float tokens_pct, messages_pct;
    std::uint64_t rank_tokens, rank_duration;
    bool above;
  };
  const Case cases[] = {
      {abc, "b", 40.0f, 33.333336f, 2, 2, true},
      {abc, "a", 40.0f, 33.333336f, 1, 1, true},
      {abc, "c", 20.0f, 33.333336f, 3, 3, false},
      // Alone: 100 twice, first twice, equal to its own average.
      {{share("only", 7, 3, 9)}, "only", 100.0f, 100.0f, 1, 1, false},
      // No tokens at all is a share of 0, not a division by zero.
      {{share("z", 0, 2, 0), share("y", 0, 2, 0)}, "y", 0.0f, 50.0f, 2, 2, false},
      // Average 10 (31 / 3 truncated): 11 is above it.
      {{share("p", 10, 1, 5), share("q", 10, 1, -1), share("r", 11, 1, 60)}, "r", 11.0f / 31.0f * 100.0f,
       1.0f / 3.0f * 100.0f, 1, 1, true},
      {{share("p", 10, 1, 5), share("q", 10, 1, -1), share("r", 11, 1, 60)}, "q", 10.0f / 31.0f * 100.0f,
       1.0f / 3.0f * 100.0f, 3, 3, false},
  };
  // EXPECT_EQ compares floats exactly. 33.333336f is 1 / 3 in float, then times 100; 100 / 3 in
  // float would give 33.333332, so the order of the operations matters.
  for (const auto& c : cases) {
    auto got = compare_session(c.figures, c.id);
    ASSERT_TRUE(got) << c.id;
    EXPECT_EQ(got->session_id, c.id);
    EXPECT_EQ(got->percentage_of_project_tokens, c.tokens_pct) << c.id;
    EXPECT_EQ(got->percentage_of_project_messages, c.messages_pct) << c.id;
    EXPECT_EQ(got->rank_by_tokens, c.rank_tokens) << c.id;
    EXPECT_EQ(got->rank_by_duration, c.rank_duration) << c.id;
    EXPECT_EQ(got->is_above_average, c.above) << c.id;
  }
  // "B" differs from the listed "b" only in case, so ids are matched case-sensitively.
  auto missing = compare_session(abc, "B");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Session not found in project");
  EXPECT_FALSE(compare_session({}, "a"));
}

}  // namespace
}  // namespace lorevane::commands::stats
