/*
 * Checks which session logs are reported as close to being cleaned up, and with how many days
 * left. The fixture writes logs with a chosen age and, where needed, a settings file with the
 * clean-up period, then passes in its own home folder, roots and current time, so the results do
 * not depend on the machine's settings or on how long a test runs. A log is listed once its age in
 * whole days reaches the period minus the threshold.
 */
#include "commands/archive/expiring.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_tmpdir.hpp"

namespace lorevane::commands::archive {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

class ExpiringTest : public ::testing::Test {
 protected:
  // A session log last modified `age` before `now_`.
  fs::path log(const std::string& name, Clock::duration age, std::string_view text = "{}\n") {
    auto p = t_.write(project_ / name, text);
    auto when = std::chrono::duration_cast<std::chrono::nanoseconds>((now_ - age).time_since_epoch()).count();
    // utimensat wants whole seconds and the remaining nanoseconds apart. The first element is the
    // access time and the second the modification time; both get the same value.
    struct timespec times[2] = {{when / 1'000'000'000, when % 1'000'000'000}, {when / 1'000'000'000, when % 1'000'000'000}};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return p;
  }
  void settings(std::string_view text) { t_.write(home_ / ".quorel" / "settings.json", text); }
  Result<std::vector<ExpiringSession>> run(std::int64_t threshold, std::string path = {}) {
    return get_expiring_sessions(path.empty() ? project_.string() : path, threshold, home_, roots_, now_);
  }
  std::vector<std::pair<std::string, std::int64_t>> listed(std::int64_t threshold) {
    auto r = run(threshold);
    // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
    // A failed call is recorded and gives an empty list.
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<std::pair<std::string, std::int64_t>> out;
    if (r.ok())
      for (const auto& e : *r) out.emplace_back(e.session.actual_session_id, e.days_remaining);
    return out;
  }

  TempDir t_;
  fs::path base_ = fs::canonical(t_.path());
  fs::path home_ = base_ / "home";
  fs::path project_ = home_ / ".quorel" / "projects" / "-w-app";
  std::vector<fs::path> roots_{home_ / ".quorel" / "projects"};
  Clock::time_point now_ = Clock::now();
};

using Rows = std::vector<std::pair<std::string, std::int64_t>>;

TEST_F(ExpiringTest, ListsWhatTheCleanUpReachesWithinTheThreshold) {
  // With no settings file the period is 30 days. The age is cut to whole days: 23 days and 1 hour
  // leaves 30 - 23 = 7 and is listed at threshold 7, while 22 days and 23 hours counts as 22,
  // leaves 8 and is not. The oldest would be at -10, which is shown as 0.
  log("old.jsonl", 40 * 24h);
  log("soon.jsonl", 23 * 24h + 1h);
  log("later.jsonl", 22 * 24h + 23h);
  EXPECT_EQ(listed(7), (Rows{{"old", 0}, {"soon", 7}}));
  EXPECT_EQ(listed(0), (Rows{{"old", 0}}));
  // A negative threshold asks for logs that are overdue: 30 + 20 = 50 days, which the 40-day log
  // has not reached.
  EXPECT_EQ(listed(-20), (Rows{}));
  EXPECT_EQ(listed(30).size(), 3u);
}

TEST_F(ExpiringTest, ThePeriodComesFromTheSettings) {
  log("a.jsonl", 10 * 24h);
  log("b.jsonl", 1h);
  struct Case {
    std::string settings;
    std::int64_t threshold;
    Rows rows;
  };
  const Case cases[] = {
      {R"({"cleanupPeriodDays":12})", 2, {{"a", 2}}},
      {R"({"cleanupPeriodDays":0})", 0, {{"a", 0}, {"b", 0}}},
      {R"({"cleanupPeriodDays":-5})", -5, {{"a", 0}, {"b", 0}}},
      {R"({"cleanupPeriodDays":14.5})", 21, {{"a", 20}}},
      {R"({"cleanupPeriodDays":"14"})", 21, {{"a", 20}}},
      {R"({"cleanupPeriodDays":18446744073709551615})", 21, {{"a", 20}}},
      {R"({"cleanupPeriodDays":12,"cleanupPeriodDays":11})", 1, {{"a", 1}}},
      {"not json", 21, {{"a", 20}}},
      {"[12]", 21, {{"a", 20}}},
  };
  for (const auto& c : cases) {
    settings(c.settings);
    // Rows of equal days keep the folder's listing order, which is the file system's.
    auto rows = listed(c.threshold);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows) << c.settings;
  }
}

TEST_F(ExpiringTest, TheCutOffSaturates) {
  log("a.jsonl", 10 * 24h);
  settings(R"({"cleanupPeriodDays":-9223372036854775807})");
  // Period minus threshold lies below the 64-bit range here and above it in the next case.
  // Clamping to the nearest end keeps the meaning, everything is due or nothing is, where wrapping
  // round would turn it over.
  EXPECT_EQ(listed(INT64_MAX), (Rows{{"a", 0}}));
  settings(R"({"cleanupPeriodDays":9223372036854775807})");
  EXPECT_EQ(listed(INT64_MIN), (Rows{}));
  // Equal values give a cut-off of 0, so the log is listed, and the days left still fit without
  // clamping.
  EXPECT_EQ(listed(INT64_MAX), (Rows{{"a", INT64_MAX - 10}}));
}

TEST_F(ExpiringTest, OnlyPlainSessionLogsOfTheFolderAreListed) {
  auto kept = log("s.jsonl", 40 * 24h,
                  "{\"type\":\"user\",\"timestamp\":\"2025-01-01T00:00:00Z\"}\n{\"type\":\"summary\",\"summary\":\"Sum\"}\n");
  t_.write(project_ / "s" / "subagents" / "agent-1.jsonl", "{}\n");
  t_.write(project_ / "s" / "subagents" / "agent-2.jsonl", "{}\n");
  // The ending is matched by exact case here, so this log is left out although it is old enough.
  log("UP.JSONL", 40 * 24h);
  fs::create_directories(project_ / "dir.jsonl");
  // The link leads to a log that is itself listed; it must not show up as a second row.
  fs::create_symlink(kept, project_ / "link.jsonl");
  log("future.jsonl", -48h);
  log("notes.txt", 40 * 24h);

  auto rows = run(7);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const ExpiringSession& e = (*rows)[0];
  // The session id is the full path of the log; the short name that the other tests compare is
  // held in actual_session_id.
  EXPECT_EQ(e.session.session_id, kept.string());
  EXPECT_EQ(e.session.file_path, kept.string());
  EXPECT_EQ(e.session.project_name, "-w-app");
  EXPECT_EQ(e.session.message_count, 2u);
  EXPECT_EQ(e.session.summary, "Sum");
  EXPECT_EQ(e.subagent_count, 2u);
  EXPECT_EQ(e.file_size_bytes, fs::file_size(kept));
  EXPECT_TRUE(e.session.last_modified.ends_with("+00:00")) << e.session.last_modified;
  Json j = to_json(e);
  EXPECT_EQ(j["session"].size(), 15u);
  EXPECT_TRUE(j["session"]["provider"].is_null());
  EXPECT_TRUE(j["session"]["entrypoint"].is_null());
  EXPECT_EQ(j["daysRemaining"], 0);

  // A file changed in the future is 0 days old: listed once the cut-off is 0.
  settings(R"({"cleanupPeriodDays":0})");
  EXPECT_EQ(listed(0).size(), 2u);
}

TEST_F(ExpiringTest, ArgumentChecks) {
  fs::create_directories(project_);
  // Lies inside the root and exists, so it passes the checks on the path and fails only when it is
  // opened as a folder.
  t_.write(home_ / ".quorel" / "projects" / "file", "x");
  t_.write("outside/a.jsonl", "{}\n");
  // The link's own path is below the root but its target is not, so it is refused with the same
  // text as the outside folder itself.
  fs::create_directory_symlink(base_ / "outside", home_ / ".quorel" / "projects" / "linked");
  const std::string p = project_.string();
  struct Case {
    std::string path, error;
  };
  const Case cases[] = {
      {"relative/dir", "project_path must be absolute"},
      {p + "/../-w-app", "project_path cannot contain '..' components"},
      {p + "/missing", "project_path does not exist: " + p + "/missing"},
      {(base_ / "outside").string(), "project_path is outside the known session folders"},
      {(home_ / ".quorel" / "projects" / "linked").string(), "project_path is outside the known session folders"},
      {(home_ / ".quorel" / "projects" / "file").string(), "Failed to read project directory: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto r = run(7, c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  auto empty = run(7);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // The project path is valid here, so the missing home folder alone causes the error.
  auto no_home = get_expiring_sessions(p, 7, std::nullopt, roots_, now_);
  EXPECT_EQ(no_home.error(), "Could not find home directory");
}

}  // namespace
}  // namespace lorevane::commands::archive
