/*
 * Pins down the empty form of the per-file statistics, which the passes fill and the builders
 * read, and the order in which its dated rows are walked.
 */
#include "stats/cache/file_stats.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lorevane::stats::cache {
namespace {

TEST(FileStats, EmptyFormAndDayOrder) {
  FileStats s = new_file_stats();
  EXPECT_TRUE(s.dated.empty());
  EXPECT_FALSE(s.title);
  EXPECT_FALSE(s.date_split);
  const FileStatsRow& u = s.undated;
  EXPECT_EQ(u.message_count, 0u);
  EXPECT_EQ(u.token_sum(), 0u);
  // Counted entries are numbered from 1, so 0 is free to mean that no entry gave a session id.
  EXPECT_EQ(u.session_id_index, 0u);
  EXPECT_FALSE(u.session_id || u.first_time || u.last_time || u.first_time_text || u.last_time_text);
  EXPECT_TRUE(u.spans.empty() && u.tool_counts.empty() && u.skill_counts.empty() && u.subagent_counts.empty() &&
              u.model_totals.empty() && u.context_breakdown.empty() && u.model_costs.empty());
  for (const HourCell& h : u.hours) EXPECT_EQ(h, HourCell{});

  // Keys written from the instants order as dates.
  for (std::int64_t seconds : {1740873600LL /* 2025-03-02 */, 1740700800LL /* 2025-02-28 */,
                               1740787200LL /* 2025-03-01 */, 1609459200LL /* 2021-01-01 */})
    s.dated.try_emplace(std::string(utils::utc_day_key(seconds).view()));
  // The keys are zero-padded year, month and day, so their text order is date order, although the
  // instants were inserted out of order.
  std::vector<std::string> keys;
  for (const auto& [k, row] : s.dated) keys.push_back(k);
  EXPECT_THAT(keys, ::testing::ElementsAre("2021-01-01", "2025-02-28", "2025-03-01", "2025-03-02"));
}

}  // namespace
}  // namespace lorevane::stats::cache
