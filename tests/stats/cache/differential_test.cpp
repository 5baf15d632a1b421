// The cached day rows against the direct reads of the same files: over a
// small generated corpus and hand-made edge files, for no window, whole-day
// windows and windows that cut a day, in both modes, every answer the rows
// give equals what reading the file entry by entry gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "stats/cache/builders.hpp"
#include "stats/cache/passes.hpp"
#include "stats/cache/stats_cache.hpp"
#include "stats/light_view.hpp"
#include "providers/quorel/session_stats.hpp"
#include "stats/workers.hpp"
#include "platform/process.hpp"
#include "records/log_views.hpp"
#include "records/message.hpp"
#include "test_tmpdir.hpp"
#include "utils/fs.hpp"
#include "utils/lines.hpp"

namespace lorevane::stats::cache {
namespace {

namespace fs = std::filesystem;
// The direct reads of one session file, which the commands answer from when
// the rows cannot serve a window.
using providers::quorel::read_session_file_share;
using providers::quorel::read_session_file_stats;
using utils::Instant;

// Holds one generated corpus for the whole suite, since producing it means running another
// program. The members are static because suite set-up runs without a fixture object. Tests share
// the file list and must not change it; the one that needs another file copies the list first.
class CorpusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The paths in files_ point into this directory, so it is kept until the last test of the
    // suite has run.
    dir_ = new TempDir();
    auto run = platform::run({LOREVANE_GEN_CORPUS_BIN, "--out", dir_->path().string(), "--projects", "3", "--sessions",
                              "10", "--size", "3M", "--seed", "7", "--jobs", "1"},
                             {}, std::chrono::seconds(60));
    // A failed generator run ends the set-up here, before any files are listed.
    ASSERT_TRUE(run.ok() && run->exit_code == 0);
    for (const auto& e : fs::recursive_directory_iterator(dir_->path()))
      if (e.is_regular_file() && e.path().extension() == ".jsonl") files_.push_back(e.path());
    // Each entry of the fixture folder is taken whatever its extension, unlike in the corpus
    // above, where other files are passed over.
    for (const auto& e : fs::directory_iterator(fs::path(LOREVANE_FIXTURES_DIR) / "stats/-w-app"))
      files_.push_back(e.path());
    // Directory iteration has no specified order; sorting gives the tests and their failure output
    // a steady one.
    std::sort(files_.begin(), files_.end());
  }
  static void TearDownTestSuite() {
    delete dir_;
    files_.clear();
  }
  static TempDir* dir_;
  static std::vector<fs::path> files_;
};
TempDir* CorpusTest::dir_ = nullptr;
std::vector<fs::path> CorpusTest::files_;

Instant day_start(const std::string& day) { return *utils::parse_rfc3339(day + "T00:00:00Z"); }
// Window bounds are inclusive, so the end is the last nanosecond of the day; stopping at 23:59:59
// would lose entries in the fractions of that second.
Instant day_end(const std::string& day) { return *utils::parse_rfc3339(day + "T23:59:59.999999999Z"); }

// No window, whole days, and bounds that fall inside the rows.
std::vector<std::pair<std::string, DateWindow>> windows_for(const FileStats& s) {
  std::vector<std::pair<std::string, DateWindow>> out = {{"none", {}}};
  // Without dated rows there is no day to build windows from, and the lookups below would
  // dereference the end of an empty map. A window far from any entry still tests the case where
  // nothing is counted.
  if (s.dated.empty()) {
    out.push_back({"far future", DateWindow{day_start("2999-01-01"), std::nullopt}});
    return out;
  }
  // The map is ordered by its day keys, so its two ends are the earliest and the latest day.
  const std::string first = s.dated.begin()->first;
  const std::string last = s.dated.rbegin()->first;
  // Half the size is a valid position in any non-empty map: one day gives position 0, three give 1
  // and four give 2.
  const std::string middle = std::next(s.dated.begin(), static_cast<long>(s.dated.size() / 2))->first;
  // This differs from no window at all in that undated entries are left out.
  out.push_back({"all days", DateWindow{day_start(first), day_end(last)}});
  out.push_back({"first day", DateWindow{day_start(first), day_end(first)}});
  out.push_back({"from the middle day", DateWindow{day_start(middle), std::nullopt}});
  out.push_back({"until the middle day", DateWindow{std::nullopt, day_end(middle)}});
  const FileStatsRow& row = s.dated.at(middle);
  Instant inside = *row.first_time;
  // Moves the bound on by one nanosecond, the smallest step an Instant can take, so that the first
  // entry itself falls just outside.
  inside.nanos = inside.nanos == 999999999 ? 0 : inside.nanos + 1;
  // After the line above, nanos is 0 only if it wrapped round from 999999999, so this is the carry
  // into the seconds.
  if (inside.nanos == 0) ++inside.seconds;
  // If the day has a later entry, the window cuts its row and the builders must decline. If its
  // entries share one instant, the whole row is excluded and an answer is possible.
  out.push_back({"cut after the middle day's first entry", DateWindow{inside, std::nullopt}});
  // The inclusive end keeps the first entry and drops later ones, which cuts the row from the
  // other side.
  out.push_back({"ending at the middle day's first entry", DateWindow{std::nullopt, *row.first_time}});
  return out;
}

// Costs added up by row and then across rows can round differently from costs added entry by
// entry. The tolerance is relative for large values and absolute for those up to 1: a cost of 250
// may differ by 2.5e-7, one of 0.01 by 1e-9.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); }

// Equal sizes together with every key of a being found in b prove the key sets equal. The ASSERT
// macros leave only this helper, so the caller goes on with its remaining checks.
void expect_costs(const ModelCostMap& a, const ModelCostMap& b, const std::string& where) {
  ASSERT_EQ(a.size(), b.size()) << where;
  for (const auto& [key, cost] : a) {
    ASSERT_TRUE(b.contains(key)) << where << " " << key;
    EXPECT_TRUE(near(cost, b.at(key))) << where << " " << key;
  }
}

// The five token sums and the message count, which every record carries.
template <class Record>
void expect_same_sums(const Record& a, const Record& b, const std::string& where) {
  EXPECT_EQ(a.input_tokens, b.input_tokens) << where;
  EXPECT_EQ(a.output_tokens, b.output_tokens) << where;
  EXPECT_EQ(a.cache_creation_tokens, b.cache_creation_tokens) << where;
  EXPECT_EQ(a.cache_read_tokens, b.cache_read_tokens) << where;
  EXPECT_EQ(a.reasoning_tokens, b.reasoning_tokens) << where;
  EXPECT_EQ(a.message_count, b.message_count) << where;
}

void expect_same(const SessionFileStats& a, const SessionFileStats& b, const std::string& where) {
  EXPECT_EQ(a.session_id, b.session_id) << where;
  EXPECT_EQ(a.title, b.title) << where;
  EXPECT_EQ(a.first_time, b.first_time) << where;
  EXPECT_EQ(a.first_time_text, b.first_time_text) << where;
  EXPECT_EQ(a.last_time, b.last_time) << where;
  EXPECT_EQ(a.last_time_text, b.last_time_text) << where;
  EXPECT_EQ(a.tool_counts, b.tool_counts) << where;
  EXPECT_EQ(a.model_totals, b.model_totals) << where;
  EXPECT_EQ(a.context_breakdown, b.context_breakdown) << where;
  // Costs are the one field compared with a tolerance; the rest has to match exactly.
  expect_costs(a.model_costs, b.model_costs, where);
  expect_same_sums(a, b, where);
}

template <class Record>
void expect_same_shared(const Record& a, const Record& b, const std::string& where) {
  EXPECT_EQ(a.tool_counts, b.tool_counts) << where;
  EXPECT_EQ(a.skill_counts, b.skill_counts) << where;
  EXPECT_EQ(a.subagent_counts, b.subagent_counts) << where;
  EXPECT_EQ(a.daily, b.daily) << where;
  EXPECT_EQ(a.heatmap, b.heatmap) << where;
  EXPECT_EQ(a.context_breakdown, b.context_breakdown) << where;
  expect_costs(a.model_costs, b.model_costs, where);
  expect_same_sums(a, b, where);
  EXPECT_EQ(a.active_minutes, b.active_minutes) << where;
}

void expect_same(const GlobalStatsPartial& a, const GlobalStatsPartial& b, const std::string& where) {
  expect_same_shared(a, b, where);
  EXPECT_EQ(a.project_label, b.project_label) << where;
  EXPECT_EQ(a.models, b.models) << where;
  EXPECT_EQ(a.total_tokens, b.total_tokens) << where;
  EXPECT_EQ(a.first_time, b.first_time) << where;
  EXPECT_EQ(a.last_time, b.last_time) << where;
  EXPECT_EQ(a.provider, b.provider) << where;
}

void expect_same(const ProjectSessionStats& a, const ProjectSessionStats& b, const std::string& where) {
  expect_same_shared(a, b, where);
  EXPECT_EQ(a.model_totals, b.model_totals) << where;
  EXPECT_EQ(a.active_dates, b.active_dates) << where;
}

void expect_same(const SessionComparisonFigures& a, const SessionComparisonFigures& b, const std::string& where) {
  EXPECT_EQ(a, b) << where;
}

// Counts how often the rows could and could not answer, so that the test can show at its end that
// it compared something.
struct Tally {
  int answered_in_window = 0;
  int cannot = 0;
};

// The builder's answer against the direct read, unless it cannot answer.
template <class T>
void compare(const CachedAnswer<T>& cached, const std::optional<T>& direct, const std::string& where, Tally& tally,
             bool windowed) {
  // Declining is allowed for any window, because the commands then read the file directly. It is
  // only counted, while a wrong answer fails below.
  if (!cached.answered()) {
    ++tally.cannot;
    return;
  }
  if (windowed) ++tally.answered_in_window;
  // An answer may come without a record when nothing was counted; the direct read must then have
  // none either.
  ASSERT_EQ(cached.record.has_value(), direct.has_value()) << where;
  // The overload for T is chosen here. The expect_same functions have to stay above this template
  // so that ordinary name lookup finds them.
  if (direct) expect_same(*cached.record, *direct, where);
}

TEST_F(CorpusTest, CachedRowsAnswerAsTheDirectReads) {
  // Guards against a run that passes only because the generator or the fixtures gave next to no
  // files.
  ASSERT_GT(files_.size(), 20u);
  // Beside the corpus, lines where reading a whole line and converting it
  // differ from the light view: the message's content, usage and id taken
  // from the line itself, stand-in session ids and uuids, lines refused for
  // a key no statistic reads.
  std::vector<fs::path> files = files_;
  files.push_back(fs::path(LOREVANE_FIXTURES_DIR) / "stats/views/views.jsonl");
  Tally tally;
  StatsCaches caches;
  for (const fs::path& file : files) {
    for (StatsMode mode : {StatsMode::billing_total, StatsMode::conversation_only}) {
      // The two caches hold the results of different passes: the full rows answer the three
      // session and project builders below, the light rows only the global one.
      SharedFileStats full = caches.sessions.get(file, mode);
      SharedFileStats light = caches.global_rows.get(file, mode);
      ASSERT_TRUE(full && light) << file;
      // The windows come from the full rows and are used for the light ones too, so both are asked
      // about the same cuts.
      for (const auto& [name, w] : windows_for(*full)) {
        const std::string where = file.filename().string() + (mode == StatsMode::billing_total ? " billing " : " conversation ") + name;
        const bool windowed = w.bounded();
        compare(session_stats_from_cache(*full, w), read_session_file_stats(file, mode, w), where, tally, windowed);
        compare(comparison_figures_from_cache(*full, w), read_session_file_share(file, mode, w), where, tally, windowed);
        compare(project_session_stats_from_cache(*full, w), read_project_session_file_stats(file, mode, w), where,
                tally, windowed);
        // The cached rows do not know their project, so the label is worked out from the path
        // here, while the direct read finds it from the file it is given. expect_same checks that
        // the two agree.
        compare(global_partial_from_cache(*light, project_name_from_path(file), w),
                read_global_file_partial(file, mode, w), where, tally, windowed);
      }
    }
  }
  // Both kinds of answer occur, so neither side of the comparison is idle.
  EXPECT_GT(tally.answered_in_window, 100);
  EXPECT_GT(tally.cannot, 10);
}

TEST_F(CorpusTest, TheLightViewReadsTheLinesTheOwnedViewReads) {
  std::size_t lines = 0, refused = 0;
  for (const fs::path& file : files_) {
    auto mapped = utils::MappedFile::open(file);
    ASSERT_TRUE(mapped.ok());
    // One reader serves all lines of a file, so state left over from one line would show up as a
    // wrong verdict on a later one.
    LightLineReader reader;
    for (const auto& r : utils::split_lines_to_ranges(mapped->bytes())) {
      const std::string_view line = utils::line_text(mapped->bytes(), r);
      const bool owned = records::read_global_stats_log_entry(line).ok();
      // Only acceptance is compared: a null result from the light reader has to coincide with a
      // failed owned read. The line is cut to 200 characters to keep failure output short.
      ASSERT_EQ(reader.read(line) != nullptr, owned) << file << ": " << line.substr(0, 200);
      ++lines;
      refused += owned ? 0 : 1;
    }
  }
  // Both outcomes must occur, since two readers that accept everything would also agree on a
  // corpus without refused lines.
  EXPECT_GT(lines, 2000u);
  EXPECT_GT(refused, 0u);
}

TEST_F(CorpusTest, LightAndFullPassesAgreeOnTokens) {
  for (const fs::path& file : files_) {
    for (StatsMode mode : {StatsMode::billing_total, StatsMode::conversation_only}) {
      auto full = scan_session_file_stats(file, mode);
      auto light = scan_global_file_rows(file, mode);
      ASSERT_TRUE(full && light);
      // Adds the undated row and the dated ones into six totals; the first five are tokens and the
      // sixth is the message count.
      auto sums = [](const FileStats& s) {
        std::array<std::uint64_t, 6> t{};
        auto add = [&](const FileStatsRow& r) {
          t[0] += r.input_tokens, t[1] += r.output_tokens, t[2] += r.cache_creation_tokens;
          t[3] += r.cache_read_tokens, t[4] += r.reasoning_tokens, t[5] += r.message_count;
        };
        add(s.undated);
        for (const auto& [day, row] : s.dated) add(row);
        return t;
      };
      auto f = sums(*full), l = sums(*light);
      const std::string where = file.filename().string() + (mode == StatsMode::billing_total ? " billing" : " conversation");
      // The loop stops before the message count, which may differ and is checked below. The token
      // sums can only agree while a file does not repeat a message id under two sessions, since
      // the light pass does not tell sessions apart.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(f[i], l[i]) << where << " sum " << i;

      // The counts differ by the counted lines whose tool result is no object,
      // which the light view refuses.
      std::uint64_t refused_counted = 0;
      auto mapped = utils::MappedFile::open(file);
      for (const auto& r : utils::split_lines_to_ranges(mapped->bytes())) {
        const std::string_view line = utils::line_text(mapped->bytes(), r);
        // Lines the light view accepts are counted by both passes, so only the refused ones can
        // explain a difference.
        if (records::read_global_stats_log_entry(line).ok()) continue;
        auto raw = records::read_raw_log_entry(line);
        // A line that the raw reader also refuses, or that fails to convert further down, is
        // missing from both counts and explains nothing.
        if (!raw.ok()) continue;
        // This has to be read before the next statement moves raw away.
        const bool odd_result = raw->tool_use_result && !raw->tool_use_result->is_object();
        auto m = records::convert_raw_entry(std::move(raw).value());
        if (!m.ok()) continue;
        // A line that only the full view can read must owe that to a tool result that is not an
        // object; any other cause is a disagreement between the views.
        EXPECT_TRUE(odd_result) << where << ": " << line.substr(0, 200);
        // The same rule the passes follow decides whether the line counts in this mode; a refused
        // line that would not count anyway makes no difference.
        if (should_count_entry(m->type, m->is_sidechain.value_or(false), extract_token_usage(*m).any(), mode))
          ++refused_counted;
      }
      // If the light pass counts 11 messages and one counted line was refused, the full pass must
      // have 12.
      EXPECT_EQ(f[5], l[5] + refused_counted) << where;
    }
  }
}

}  // namespace
}  // namespace lorevane::stats::cache
