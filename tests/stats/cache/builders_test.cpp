/*
 * Checks what the cache builders make of per-day rows that are put together by hand, so no log
 * file is read here. One group of checks covers which rows a date window may take and how activity
 * spans turn into minutes. The other covers the session, comparison, project and global records
 * summed from the taken rows. A window can be answered only from whole rows, and a row without a
 * date counts only when there is no window.
 */
#include "stats/cache/builders.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stats/cache/passes.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::stats::cache {
namespace {

using utils::Instant;

// The parse result is dereferenced unchecked, so the text must be a well-formed RFC 3339
// timestamp.
Instant at(std::string_view text) { return *utils::parse_rfc3339(text); }

// A dated row with entries at `first` and `last` (given as times of day on
// 2025-03-0<day>), its session id taken from the entry at `index`.
void add_row(FileStats& s, int day, std::string_view first, std::string_view last, std::uint32_t messages,
             std::uint64_t index = 0) {
  // The zero is fixed, so day has to be a single digit: 1 gives 2025-03-01, while 10 would give
  // the malformed 2025-03-010.
  const std::string date = "2025-03-0" + std::to_string(day);
  FileStatsRow& row = s.dated[date];
  row.first_time = at(date + "T" + std::string(first) + "Z");
  row.first_time_text = date + "T" + std::string(first) + "Z";
  row.last_time = at(date + "T" + std::string(last) + "Z");
  row.last_time_text = date + "T" + std::string(last) + "Z";
  // One span runs from the first to the last entry, so the whole stretch between them counts as
  // active time.
  row.spans = {ActivitySpan{*row.first_time, *row.last_time}};
  row.message_count = messages;
  row.input_tokens = messages * 10;
  // The whole row goes into the hour of its first entry: 08:00:00 with 2 messages sets hours[8] to
  // 2 entries and 20 tokens, even when the last entry is at 10:00:00.
  row.hours[static_cast<std::size_t>(std::stoi(std::string(first.substr(0, 2))))] = HourCell{messages, messages * 10u};
  // Index 0 stands for no session id, so the row keeps both session fields at their defaults.
  if (index) {
    row.session_id = "s" + std::to_string(day);
    row.session_id_index = index;
  }
}

// A bound passed as nullopt leaves that side of the window open.
DateWindow window(std::optional<std::string_view> start, std::optional<std::string_view> end) {
  DateWindow w;
  if (start) w.start = at(*start);
  if (end) w.end = at(*end);
  return w;
}

std::vector<std::string> taken(const std::optional<RowSelection>& sel) {
  std::vector<std::string> out;
  // A refused window has to stay distinct from one that selects nothing, which gives an empty
  // list.
  if (!sel) return {"cannot"};
  for (const auto& [day, row] : sel->dated) out.push_back(*day);
  if (sel->undated) out.push_back("undated");
  return out;
}

TEST(SelectCachedRows, WholeDaysOnlyAndNeverAcrossASplit) {
  FileStats s = new_file_stats();
  add_row(s, 1, "08:00:00", "10:00:00", 2, 2);
  add_row(s, 2, "09:30:00", "18:00:00", 1, 4);
  s.undated.message_count = 1;
  struct Case {
    const char* name;
    DateWindow w;
    std::vector<std::string> want;
  };
  // The same start time of 09:00 is fine on the second day, whose entries run from 09:30 to 18:00,
  // but falls between the entries of the first day at 08:00 and 10:00. A row holds only sums, so
  // half of it cannot be taken. Bounds are inclusive, so entries exactly on them still belong to
  // the window.
  const Case cases[] = {
      {"no window", {}, {"2025-03-01", "2025-03-02", "undated"}},
      {"whole first day", window("2025-03-01T00:00:00Z", "2025-03-01T23:59:59Z"), {"2025-03-01"}},
      {"start at 09:00, entries after it", window("2025-03-02T09:00:00Z", std::nullopt), {"2025-03-02"}},
      {"start at 09:00 between 08:00 and 10:00", window("2025-03-01T09:00:00Z", std::nullopt), {"cannot"}},
      {"bounds exactly on the entries", window("2025-03-01T08:00:00Z", "2025-03-02T18:00:00Z"),
       {"2025-03-01", "2025-03-02"}},
      {"excludes every day", window("2025-04-01T00:00:00Z", std::nullopt), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(taken(select_cached_rows(s, c.w)), c.want) << c.name;

  // A message whose lines lie on different dates counts on the later date only by its growth, so
  // the rows lean on one another. Without a window they are still summed together; with one the
  // answer is refused, even here, where both dated rows would fit whole.
  s.date_split = true;
  EXPECT_EQ(taken(select_cached_rows(s, {})), (std::vector<std::string>{"2025-03-01", "2025-03-02", "undated"}));
  EXPECT_EQ(taken(select_cached_rows(s, window("2025-03-01T00:00:00Z", std::nullopt))),
            (std::vector<std::string>{"cannot"}));
}

TEST(SpanActiveMinutes, BlocksAcrossDaysAndAtLeastAMinute) {
  auto span = [](std::string_view a, std::string_view b) { return ActivitySpan{at(a), at(b)}; };
  struct Case {
    const char* name;
    std::vector<ActivitySpan> spans;
    std::uint64_t want;
  };
  // The midnight case runs from 23:30 to 00:20 with its 20 minute gap included, which makes 50. In
  // the next one, 23:59 to 02:00 is 7260 seconds, enough to end a block, so 119 and 30 minutes are
  // added without the gap. Each single instant is raised to one minute, giving 2.
  const Case cases[] = {
      {"none", {}, 0},
      {"40 seconds", {span("2025-03-01T10:00:00Z", "2025-03-01T10:00:40Z")}, 1},
      {"one block over midnight",
       {span("2025-03-01T23:30:00Z", "2025-03-01T23:50:00Z"), span("2025-03-02T00:10:00Z", "2025-03-02T00:20:00Z")},
       50},
      {"7260 seconds apart",
       {span("2025-03-01T22:00:00Z", "2025-03-01T23:59:00Z"), span("2025-03-02T02:00:00Z", "2025-03-02T02:30:00Z")},
       119 + 30},
      {"single instants", {span("2025-03-01T10:00:00Z", "2025-03-01T10:00:00Z"), span("2025-03-02T10:00:00Z", "2025-03-02T10:00:00Z")}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(span_active_minutes(c.spans), c.want) << c.name;
}

TEST(CachedBuilders, AnswersForWindowsThatExcludeEverything) {
  FileStats s = new_file_stats();
  add_row(s, 1, "08:00:00", "10:00:00", 2, 1);
  const DateWindow none = window("2025-04-01T00:00:00Z", std::nullopt);
  using K = CachedAnswer<int>::Kind;
  // Kind is nested in the template, so each CachedAnswer<T> has an enum type of its own; the casts
  // to int make them comparable.
  EXPECT_EQ(static_cast<int>(session_stats_from_cache(s, none).kind), static_cast<int>(K::nothing_counted));
  EXPECT_EQ(static_cast<int>(comparison_figures_from_cache(s, none).kind), static_cast<int>(K::nothing_counted));
  EXPECT_EQ(static_cast<int>(project_session_stats_from_cache(s, none).kind), static_cast<int>(K::nothing_counted));
  // Unlike the three builders above, the global one returns a record even when nothing falls in
  // the window: zero counts under the given project label.
  auto global = global_partial_from_cache(s, "-w-app", none);
  ASSERT_TRUE(global.record);
  EXPECT_EQ(global.record->project_label, "-w-app");
  EXPECT_EQ(global.record->message_count, 0u);
  EXPECT_TRUE(global.record->daily.empty() && global.record->heatmap.empty() && global.record->models.empty());
  // 09:00 cuts the row that runs from 08:00 to 10:00, so this is no answer at all, not an empty
  // one.
  EXPECT_FALSE(global_partial_from_cache(s, "-w-app", window("2025-03-01T09:00:00Z", std::nullopt)).answered());
}

TEST(CachedBuilders, SessionFiguresAndShares) {
  FileStats s = new_file_stats();
  s.title = "Fix login";
  add_row(s, 1, "08:00:00", "10:00:00", 2, 3);
  add_row(s, 2, "09:30:00", "18:00:00", 1, 5);
  s.undated.message_count = 4;
  s.undated.input_tokens = 1;
  s.undated.session_id = "early";
  s.undated.session_id_index = 1;

  // Without a window the undated row's earlier entry gives the session id.
  auto all = session_stats_from_cache(s, {});
  ASSERT_TRUE(all.record);
  EXPECT_EQ(all.record->session_id, "early");
  EXPECT_EQ(all.record->title, "Fix login");
  EXPECT_EQ(all.record->message_count, 7u);
  // Ten tokens for each of the 2 and 1 dated messages, plus the undated token: 20 + 10 + 1.
  EXPECT_EQ(all.record->input_tokens, 31u);
  EXPECT_EQ(all.record->first_time_text, "2025-03-01T08:00:00Z");
  EXPECT_EQ(all.record->last_time_text, "2025-03-02T18:00:00Z");
  // A window leaves the undated row out: the first counted entry among the taken rows.
  auto second = session_stats_from_cache(s, window("2025-03-02T00:00:00Z", std::nullopt));
  ASSERT_TRUE(second.record);
  EXPECT_EQ(second.record->session_id, "s2");
  EXPECT_EQ(second.record->message_count, 1u);

  auto share = comparison_figures_from_cache(s, {});
  ASSERT_TRUE(share.record);
  // From 08:00 on the first day to 18:00 on the second is 34 hours, given in seconds.
  EXPECT_EQ(*share.record, (SessionComparisonFigures{"early", 31, 7, 34 * 3600}));
}

TEST(CachedBuilders, GlobalAndProjectRecordsFromDayRows) {
  FileStats s = new_file_stats();
  add_row(s, 9, "23:10:00", "23:50:00", 3, 1);  // 2025-03-09 was a Sunday
  s.dated.at("2025-03-09").hours = {};
  s.dated.at("2025-03-09").hours[23] = HourCell{3, 30};
  // The literal is split because a hex escape takes in all hex digits that follow it: written in
  // one piece, the f and a of "fast" would become part of \x1f.
  s.dated.at("2025-03-09").model_totals["quorel-summit-4-8\x1f" "fast"] = ModelCounters{30, 30, 0, 0, 0, 3, 0};
  s.dated.at("2025-03-09").tool_counts["Read"] = {2, 1};
  s.undated.message_count = 1;
  s.undated.input_tokens = 5;
  s.undated.tool_counts["Read"] = {1, 1};

  auto g = global_partial_from_cache(s, "-w-app", {});
  ASSERT_TRUE(g.record);
  const GlobalStatsPartial& p = *g.record;
  EXPECT_EQ(p.message_count, 4u);
  EXPECT_EQ(p.total_tokens, 35u);
  EXPECT_EQ(p.tool_counts.at("Read"), (ToolCount{3, 2}));
  EXPECT_EQ(p.heatmap.size(), 1u);
  // The key is the hour and then the weekday, with Sunday as 0. The undated message and its 5
  // tokens have no hour, so they are in the totals above but not in this cell or in the daily
  // figures below.
  EXPECT_EQ((p.heatmap.at({23, 0})), (HeatCell{3, 30}));
  EXPECT_EQ(p.daily.at("2025-03-09"), (DailyStats{"2025-03-09", 30, 30, 0, 3, 0, 0}));
  EXPECT_EQ(p.active_minutes, 40u);
  EXPECT_TRUE(p.models.contains("quorel-summit-4-8\x1f" "fast"));  // model keys keep the tier
  EXPECT_EQ(p.first_time, at("2025-03-09T23:10:00Z"));

  // With a window the undated row drops out, so the counts fall back from 4 messages to 3 and from
  // 3 Read calls to 2.
  auto proj = project_session_stats_from_cache(s, window("2025-03-09T00:00:00Z", "2025-03-09T23:59:59Z"));
  ASSERT_TRUE(proj.record);
  EXPECT_EQ(proj.record->message_count, 3u);
  EXPECT_EQ(proj.record->active_dates, (std::set<std::string>{"2025-03-09"}));
  EXPECT_EQ(proj.record->active_minutes, 40u);
  EXPECT_EQ(proj.record->tool_counts.at("Read"), (ToolCount{2, 1}));
}

}  // namespace
}  // namespace lorevane::stats::cache
