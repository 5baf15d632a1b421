// Project and session rows from the task index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cline_fixture.hpp"

namespace lorevane::providers::cline {
namespace {
using records::QuorelProject;
using records::QuorelSession;

// Returns a pointer into the vector, valid only while the rows live and are not changed. A missing
// path gives null, which the tests assert on before they read a field.
const QuorelProject* by_path(const std::vector<QuorelProject>& rows, const std::string& path) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& p) { return p.path == path; });
  return it == rows.end() ? nullptr : &*it;
}

// The tasks are grouped by "cwdOnTaskInitialization" first and by "workspace" only when that is
// absent. So t2 belongs to "C:\\a" although its workspace says "C:\\b", and t3 is the one task
// left for "C:\\b".
TEST(ClineProjects, OneRowPerWorkspaceOfEachExtensionFolder) {
  ClineHome home;
  home.history(Json::array({
      {{"id", "t1"}, {"ts", 1000}, {"cwdOnTaskInitialization", "C:\\a"}, {"tokensIn", 5}},
      {{"id", "t2"}, {"ts", 3000.9}, {"cwdOnTaskInitialization", "C:\\a"}, {"workspace", "C:\\b"}, {"tokensIn", 0}},
      {{"id", "t3"}, {"ts", 2000}, {"workspace", "C:\\b"}, {"tokensIn", 1.5}},
      {{"id", "t4"}, {"ts", "soon"}},
      "not an object",
      {{"id", "t5"}, {"ts", 9000}, {"cwdOnTaskInitialization", ""}, {"workspace", "/w/ignored"}},
  }));
  home.history(Json::array({{{"id", "k1"}, {"ts", 5000}, {"cwdOnTaskInitialization", "C:\\a"}}}), "VSCodium",
               kKiloExtensionId);
  auto rows = scan_projects(home.context());
  // Four groups come from the first folder, "C:\\a", "C:\\b", "unknown" and the empty path, and
  // one comes from the Kilo folder.
  ASSERT_EQ(rows.size(), 5u);

  const auto* a = by_path(rows, home.path_of("C:\\a"));
  ASSERT_TRUE(a);
  // The row takes the later of its two times: 3000.9 loses its fraction and becomes 3000
  // milliseconds, hence second 3. The message count is no token sum, since tokensIn of 5 and 0
  // give 4.
  EXPECT_EQ(*a, (QuorelProject{.name = "a", .path = home.path_of("C:\\a"), .actual_path = "C:\\a",
                               .session_count = 2, .message_count = 4, .last_modified = "1970-01-01T00:00:03.000Z",
                               .provider = "cline", .storage_type = "json",
                               .custom_directory_label = "Cline (VS Code)"}));
  const auto* b = by_path(rows, home.path_of("C:\\b"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->session_count, 1u);
  EXPECT_EQ(b->message_count, 0u);  // a float is no count
  // The items without a usable workspace gather here: t4 and the bare string. Neither has a
  // numeric time, so the row falls back to the epoch.
  const auto* unknown = by_path(rows, home.path_of("unknown"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->name, "unknown");
  EXPECT_EQ(unknown->actual_path, "unknown");
  EXPECT_EQ(unknown->session_count, 2u);  // the item that is no object counts too
  EXPECT_EQ(unknown->last_modified, "1970-01-01T00:00:00.000Z");
  // An empty "cwdOnTaskInitialization" still counts as present, so t5 does not fall through to
  // "/w/ignored" and forms a group with an empty name.
  const auto* empty = by_path(rows, home.path_of(""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");
  EXPECT_EQ(empty->session_count, 1u);
  // The same workspace under another extension and editor is its own project.
  const auto* kilo = by_path(rows, home.path_of("C:\\a", "VSCodium", kKiloExtensionId));
  ASSERT_TRUE(kilo);
  EXPECT_EQ(kilo->custom_directory_label, "Kilo Code (VSCodium)");
  // Folders come in folder order.
  EXPECT_EQ(rows.back().path, kilo->path);
}

TEST(ClineSessions, RowsOfTheRequestedWorkspaceNewestFirst) {
  ClineHome home;
  // 150 characters lie well over the limit of 100, so the summary of "old" must be the first 100
  // followed by "...".
  const std::string long_task(150, 'x');
  home.history(Json::array({
      {{"id", "old"}, {"ts", 1000}, {"workspace", "/w/a"}, {"task", long_task}, {"tokensIn", 0}, {"tokensOut", 4}},
      {{"id", "tie-1"}, {"ts", 5000}, {"workspace", "/w/a"}, {"apiConfigName", "default"}, {"mode", "code"}},
      {{"ts", 9000}, {"workspace", "/w/a"}},  // no id: no row
      {{"id", "tie-2"}, {"ts", 5000}, {"workspace", "/w/a"}, {"task", ""}, {"modelId", "quorel-summit-4-8"}},
      {{"id", "neg"}, {"ts", -5}, {"workspace", "/w/a"}, {"tokensIn", 0}},
      {{"id", "other"}, {"ts", 7000}, {"workspace", "/w/a/"}},
  }));
  auto rows = load_sessions(home.context(), home.path_of("/w/a"));
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> order;
  for (const auto& s : *rows) order.push_back(s.actual_session_id);
  // The two tasks at 5000 keep their index order, so the sort has to be stable. "other" is missing
  // because "/w/a/" is compared as text and differs from "/w/a", and "neg" comes last with its
  // negative time.
  EXPECT_EQ(order, (std::vector<std::string>{"tie-1", "tie-2", "old", "neg"}));

  const auto& old = (*rows)[2];
  EXPECT_EQ(old, (QuorelSession{.session_id = home.path_of("old"), .actual_session_id = "old",
                                .file_path = home.path_of("old"), .project_name = "a", .message_count = 2,
                                .first_message_time = "1970-01-01T00:00:01.000Z",
                                .last_message_time = "1970-01-01T00:00:01.000Z",
                                .last_modified = "1970-01-01T00:00:01.000Z", .has_tool_use = true,
                                .summary = std::string(100, 'x') + "...", .provider = "cline",
                                .storage_type = "json"}));
  // The summary has fallbacks: without a task text "tie-1" shows its apiConfigName, and "tie-2",
  // whose task is empty, shows its modelId. "neg" has none of these and stays without a summary.
  EXPECT_EQ((*rows)[0].summary, "default");
  EXPECT_EQ((*rows)[0].message_count, 0u);
  EXPECT_EQ((*rows)[1].summary, "quorel-summit-4-8");
  EXPECT_EQ((*rows)[3].summary, std::nullopt);
  EXPECT_EQ((*rows)[3].message_count, 0u);
  EXPECT_EQ((*rows)[3].last_modified, "1970-01-01T00:00:00.000Z");
}

// A task without a workspace can be reached under the literal name "unknown", the same one that
// the project row carries.
TEST(ClineSessions, TheUnknownGroupAndTheCommandLineScheme) {
  ClineHome home;
  home.history(Json::array({{{"id", "t"}, {"ts", 1}}}));
  auto unknown = load_sessions(home.context(), home.path_of("unknown"));
  ASSERT_TRUE(unknown) << unknown.error();
  ASSERT_EQ(unknown->size(), 1u);
  EXPECT_EQ(unknown->front().project_name, "unknown");
  // "sdk" is no discovered folder, yet this path gives an empty list where other unknown folders
  // give an error.
  auto sdk = load_sessions(home.context(), "cline://sdk:/w/app");
  ASSERT_TRUE(sdk) << sdk.error();
  EXPECT_TRUE(sdk->empty());
}

TEST(ClineSessions, PathsThatNameNoDiscoveredFolderFail) {
  ClineHome home;
  home.history(Json::array({{{"id", "t"}, {"ts", 1}, {"workspace", "/w/a"}}}));
  // The outside folder holds an index with a matching task. The failure must therefore come from
  // the folder check and not from a lack of data.
  home.write_json("outside/" + std::string(kClineExtensionId) + "/state/taskHistory.json",
                  Json::array({{{"id", "t"}, {"workspace", "/w/a"}}}));
  const std::string outside = "cline://" + home.at("outside").string() + "/" + std::string(kClineExtensionId) + ":/w/a";
  // A path that cannot be split is quoted whole in its error, scheme included. A path that splits
  // but names a wrong folder is quoted by its folder part alone.
  for (const auto& [path, error] : std::vector<std::pair<std::string, std::string>>{
           {"cline://nowhere", "Invalid Cline path: cline://nowhere"},
           {outside, "Cline path is outside the discovered extension directories: " + home.at("outside").string() +
                         "/" + std::string(kClineExtensionId)},
           {"cline://" + home.ext().string() + "/tasks:/w/a",
            "Cline path is outside the discovered extension directories: " + home.ext().string() + "/tasks"},
       }) {
    auto got = load_sessions(home.context(), path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), error);
  }
}

// The limit itself still fits: 100 characters stay as they are, and the 101st brings the cut and
// the suffix, which is added on top of the limit.
TEST(ClineText, TruncateCountsCharactersNotBytes) {
  EXPECT_EQ(truncate_text(std::string(100, 'a'), 100, "..."), std::string(100, 'a'));
  EXPECT_EQ(truncate_text(std::string(101, 'a'), 100, "..."), std::string(100, 'a') + "...");
  // Each of the three letters takes two bytes in UTF-8. A limit of 2 keeps four bytes, where a cut
  // by bytes would keep one letter.
  std::string wide;
  for (int i = 0; i < 3; ++i) wide += "\u00e9";
  EXPECT_EQ(truncate_text(wide, 2, "...(truncated)"), "\u00e9\u00e9...(truncated)");
  // A limit of 0 means no limit, so the text comes back whole and without the suffix.
  EXPECT_EQ(truncate_text(wide, 0, "..."), wide);
}

// Fractions are cut off and not rounded, so 123.9 stays 123. Negative numbers, text and null
// become 0, the epoch, even when the text spells a valid number.
TEST(ClineText, TimesFollowTheMillisecondRule) {
  for (const auto& [ts, want] : std::vector<std::pair<Json, std::string>>{
           {1735689600123, "2025-01-01T00:00:00.123Z"},
           {1735689600123.9, "2025-01-01T00:00:00.123Z"},
           {-5, "1970-01-01T00:00:00.000Z"},
           {"1735689600123", "1970-01-01T00:00:00.000Z"},
           {nullptr, "1970-01-01T00:00:00.000Z"},
       })
    EXPECT_EQ(millis_timestamp(ts_millis(Json{{"ts", ts}})), want) << ts.dump();
  // A double beyond the 64-bit range is held at the maximum, as converting it directly would be
  // undefined behaviour. The next value, 2^64 - 2048, is the largest double that still fits and
  // must come through exactly.
  EXPECT_EQ(millis_from(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(millis_from(18446744073709549568.0), 18446744073709549568ull);
}

}  // namespace
}  // namespace lorevane::providers::cline
