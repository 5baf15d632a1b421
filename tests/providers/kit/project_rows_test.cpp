/*
 * Checks how sessions are summed up into project rows. SessionTotals adds up counts and times,
 * project_row joins such totals with names and an owner, project_from_summaries builds one row out
 * of a list of sessions, and ProjectGroups builds one row per key. Times are plain strings here,
 * some not even dates, and the greatest one is expected to win. Names come from the last component
 * of a folder, with a substitute where there is none.
 */
#include "providers/kit/project_rows.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kit {
namespace {
using records::QuorelProject;

// A type local to the test, which project_from_summaries accepts as it is. The cases fill it by
// position, so the order of its fields matters.
struct Summary {
  std::optional<std::string> working_folder;
  std::uint64_t message_count = 0;
  std::string last_modified;
};

TEST(SessionTotals, CountsSessionsAndMessagesAndKeepsTheGreatestTime) {
  SessionTotals t;
  t.add(3, "2025-01-02T00:00:00+00:00");
  // A session without messages still counts as a session. Its time is the greatest although a
  // later call adds 2025-01-09, so the result is neither the last time added nor lowered by the
  // empty one: 3 + 0 + 4 + 1 gives 8 messages in 4 sessions.
  t.add(0, "2025-01-10T00:00:00+00:00");
  t.add(4, "2025-01-09T23:00:00+00:00");
  t.add(1, "");
  EXPECT_EQ(t.session_count, 4u);
  EXPECT_EQ(t.message_count, 8u);
  EXPECT_EQ(t.last_modified, "2025-01-10T00:00:00+00:00");
}

TEST(ProjectRow, OwnerStorageAndGitInfoOnlyWhereAsked) {
  fixtures::FixtureHome home;
  // The .git folder is what makes the repository a main worktree, the type expected below.
  home.dir("repo/.git");
  const std::string repo = home.at("repo").string();
  struct Case {
    std::string actual_path;
    ProjectOwner owner;
    std::optional<std::string> storage;
    bool git;
  };
  const Case cases[] = {
      {repo, {.provider = "kimi", .storage_type = "jsonl", .git_info = true}, "jsonl", true},
      {repo, {.provider = "qwen"}, std::nullopt, false},
      // Not absolute: no worktree is looked up, whatever the owner asks.
      {"repo", {.provider = "grok", .storage_type = "jsonl", .git_info = true}, "jsonl", false},
  };
  for (const auto& c : cases) {
    auto row = project_row({.name = "repo", .path = "x://" + c.actual_path, .actual_path = c.actual_path},
                           {.session_count = 2, .message_count = 5, .last_modified = "t"}, c.owner);
    EXPECT_EQ(row.name, "repo");
    EXPECT_EQ(row.path, "x://" + c.actual_path);
    EXPECT_EQ(row.actual_path, c.actual_path);
    EXPECT_EQ(row.session_count, 2u);
    EXPECT_EQ(row.message_count, 5u);
    EXPECT_EQ(row.last_modified, "t");
    EXPECT_EQ(row.provider, std::string(c.owner.provider));
    EXPECT_EQ(row.storage_type, c.storage);
    // Asserted rather than expected, since the next line dereferences git_info when the case wants
    // it.
    ASSERT_EQ(row.git_info.has_value(), c.git) << c.actual_path;
    if (c.git) EXPECT_EQ(row.git_info->worktree_type, records::WorktreeType::Main);
  }
}

TEST(ProjectFromSummaries, StandsForTheFirstNamedWorkingFolder) {
  struct Case {
    std::vector<Summary> summaries;
    std::string actual_path;
    std::string name;
  };
  // The time "c" sits in the middle of each list, so taking the first or last summary's time would
  // fail. The counts are 1 + 2 + 3 = 6 in each case, as sessions without a folder are summed too.
  const Case cases[] = {
      {{{std::nullopt, 1, "a"}, {"/w/app", 2, "c"}, {"/w/other", 3, "b"}}, "/w/app", "app"},
      // An empty text counts as named, and has no last component.
      {{{"", 1, "a"}, {"/w/app", 2, "c"}, {std::nullopt, 3, "b"}}, "", "folder"},
      {{{"C:\\Users\\me\\repo\\", 1, "a"}, {std::nullopt, 2, "c"}, {std::nullopt, 3, "b"}}, "C:\\Users\\me\\repo\\",
       "repo"},
      // None named: the fallback, named by its own last component.
      {{{std::nullopt, 1, "a"}, {std::nullopt, 2, "c"}, {std::nullopt, 3, "b"}}, "/decoded/name", "name"},
  };
  for (const auto& c : cases) {
    // The name "folder" is used only when the chosen path has no last component, as with the empty
    // text; the fallback path only when no summary names a folder.
    auto row = project_from_summaries(c.summaries, {.path = "x:///store/folder", .name = "folder", .fallback = "/decoded/name"},
                                      {.provider = "reader", .storage_type = "jsonl"});
    EXPECT_EQ(row.actual_path, c.actual_path);
    EXPECT_EQ(row.name, c.name) << c.actual_path;
    EXPECT_EQ(row.path, "x:///store/folder");
    EXPECT_EQ(row.session_count, 3u);
    EXPECT_EQ(row.message_count, 6u);
    EXPECT_EQ(row.last_modified, "c");
  }
}

std::vector<std::string> paths(const std::vector<QuorelProject>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.path);
  return out;
}

TEST(ProjectGroups, OneRowPerKeyNewestFirstTiesInTheAskedOrder) {
  // Adds the same five sessions under either order. The two for /w/zeta must merge into one row
  // with 2 + 3 = 5 messages, and the older time of the second must not replace 2025-01-01.
  auto grouped = [](ProjectGroups::Order order) {
    ProjectGroups groups(order);
    groups.add("/w/zeta", 2, "2025-01-01");
    groups.add("unknown", 1, "2025-01-03");
    groups.add("/w/alpha", 4, "2025-01-01");
    groups.add("/w/zeta", 3, "2024-12-31");
    groups.add("/", 1, "2025-01-01");
    // rows is called on an rvalue, so the groups are given up here and each order needs its own.
    return std::move(groups).rows("s://", {.provider = "reader", .storage_type = "json"});
  };
  // "unknown" has the newest time and leads in both orders. The other three tie on 2025-01-01 and
  // so show the order asked for: as first added here, by key text below.
  EXPECT_EQ(paths(grouped(ProjectGroups::Order::FirstSeen)),
            (std::vector<std::string>{"s://unknown", "s:///w/zeta", "s:///w/alpha", "s:///"}));
  auto by_key = grouped(ProjectGroups::Order::ByKey);
  EXPECT_EQ(paths(by_key), (std::vector<std::string>{"s://unknown", "s:///", "s:///w/alpha", "s:///w/zeta"}));

  const QuorelProject& zeta = by_key[3];
  EXPECT_EQ(zeta.name, "zeta");
  EXPECT_EQ(zeta.actual_path, "/w/zeta");
  EXPECT_EQ(zeta.session_count, 2u);
  EXPECT_EQ(zeta.message_count, 5u);
  EXPECT_EQ(zeta.last_modified, "2025-01-01");
  EXPECT_EQ(zeta.storage_type, "json");
  // A key without a last component names its row itself.
  EXPECT_EQ(by_key[1].name, "/");
  EXPECT_EQ(by_key[0].name, "unknown");
}

// A Windows workspace is named by its last folder; a drive root and the
// empty text have none and name their rows themselves.
TEST(ProjectGroups, WindowsAndEmptyKeysNameTheirRows) {
  // Each pair is a key and the name expected for its row. The key itself is kept unchanged in path
  // and actual_path, backslashes included.
  const std::pair<const char*, const char*> cases[] = {{"C:\\code\\site", "site"}, {"C:\\", "C:\\"}, {"", ""}};
  for (const auto& [key, name] : cases) {
    ProjectGroups groups(ProjectGroups::Order::FirstSeen);
    groups.add(key, 1, "2025-01-01");
    auto rows = std::move(groups).rows("pearai://", {.provider = "pearai", .storage_type = "json"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, name) << key;
    EXPECT_EQ(rows[0].path, std::string("pearai://") + key);
    EXPECT_EQ(rows[0].actual_path, key);
  }
}

}  // namespace
}  // namespace lorevane::providers::kit
