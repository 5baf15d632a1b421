/*
 * Runs the project-level calls of the Cursor provider against temporary homes and a shared fixture
 * store. Live composers in the global database are grouped by workspace id; if that database is
 * absent or has no live composer, the workspace folders' own lists supply the rows instead. A
 * folder named in workspace.json goes ahead of one a composer carries. Each test builds its files
 * first and then compares rows flattened to text, so one comparison covers names, paths, counts,
 * times and order.
 */
#include "providers/cursor/projects.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "providers/cursor/cursor_fixture.hpp"

namespace lorevane::providers::cursor {
namespace {
using namespace fixtures;
using records::QuorelProject;

constexpr const char* kNov2023 = "2023-11-14T22:13:20.000Z";  // 1700000000000
constexpr const char* kEpoch = "1970-01-01T00:00:00.000Z";

// name | path | actual_path | sessions | last_modified
std::vector<std::string> row_texts(const std::vector<QuorelProject>& rows) {
  // Joins five fields so that a mismatch prints whole rows. Fields left out here, such as provider
  // and message_count, need checks of their own.
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(r.name + " | " + r.path + " | " + r.actual_path + " | " + std::to_string(r.session_count) + " | " +
                  r.last_modified);
  return out;
}

// Each state is made from the one before, so the order matters: no user folder gives no provider
// at all, a user folder alone gives an unavailable one, and only a regular file makes it
// available.
TEST(CursorDetect, AvailableExactlyWithTheGlobalDatabaseFile) {
  FixtureHome h;
  EXPECT_EQ(detect(h.context()), std::nullopt);
  const fs::path base = h.dir(kUserRel);
  const ProviderInfo off{"cursor", "Cursor", base.string(), false};
  EXPECT_EQ(detect(h.context()), off);
  h.dir(kGlobalRel);  // a folder of that name
  EXPECT_EQ(detect(h.context()), off);
  // The empty directory has to go before a file can be written under the same name.
  fs::remove(h.at(kGlobalRel));
  // Damaged or not, a file is enough.
  h.write(kGlobalRel, "not a database");
  EXPECT_EQ(detect(h.context()), (ProviderInfo{"cursor", "Cursor", base.string(), true}));
}

// Nine live composers fall into three projects, 7 + 1 + 1; the statistics test below lists the
// same nine one by one.
TEST(CursorScanProjects, TheFixtureStoreByWorkspace) {
  auto rows = scan_projects(fixture_store_context());
  ASSERT_TRUE(rows) << rows.error();
  const fs::path storage = kFixtureHome / kUserRel / "workspaceStorage";
  // All three share one time; their order among themselves is open.
  auto got = row_texts(*rows);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     std::string("Cursor | cursor://workspace/unassigned |  | 7 | ") + kNov2023,
                     "app | cursor://" + (storage / "w1").string() + " | /w/app | 1 | " + kNov2023,
                     "my app | cursor://" + (storage / "ws-1").string() + " | /home/me/my app | 1 | " + kNov2023,
                 }));
  // row_texts leaves these out. message_count stays 0 although the composers do have messages.
  for (const auto& r : *rows) {
    EXPECT_EQ(r.provider, "cursor");
    EXPECT_EQ(r.storage_type, "sqlite");
    EXPECT_EQ(r.message_count, 0u);
    EXPECT_EQ(r.git_info, std::nullopt);
  }
}

// Covers how composers fall into buckets, where a bucket's name and path come from, and the order
// of the rows. The times are chosen so that a wrongly counted record shows: e1 would lift kept
// from 5 to 9 seconds and its count from 2 to 3.
TEST(CursorScanProjects, BucketsNamesAndOrder) {
  Store s;
  s.global({
      // One bucket for every spelling of "no workspace".
      {"u1", live({{"lastUpdatedAt", 1000}, {"workspaceIdentifier", in_workspace("empty-window")}})},
      {"u2", live({{"lastUpdatedAt", 3000}, {"workspaceIdentifier", in_workspace("")}})},
      {"u3", live({{"createdAt", 2000}})},
      {"u4", live({{"workspaceIdentifier", in_workspace("unassigned", "/w/ignored")}})},
      // The first folder given is the bucket's; workspace.json wins over it.
      {"k1", live({{"lastUpdatedAt", 5000}, {"workspaceIdentifier", in_workspace("kept")}})},
      {"k2", live({{"lastUpdatedAt", 4000}, {"workspaceIdentifier", in_workspace("kept", "/w/composer-side")}})},
      // No storage folder: named after the composers' folder, a Windows one too.
      {"g1", live({{"lastUpdatedAt", 7000}, {"workspaceIdentifier", in_workspace("gone", "C:\\Users\\me\\site\\")}})},
      // No folder anywhere: the id.
      {"n1", live({{"workspaceIdentifier", in_workspace("nameless")}})},
      // Ids that would reach outside workspaceStorage name no storage folder.
      {"x1", live({{"lastUpdatedAt", 6000}, {"workspaceIdentifier", in_workspace("..", "/w/dots")}})},
      {"x2", live({{"lastUpdatedAt", 6000}, {"workspaceIdentifier", in_workspace("../kept", "")}})},
      // A storage folder that is a link is not taken either.
      {"l1", live({{"lastUpdatedAt", 8000}, {"workspaceIdentifier", in_workspace("linked", "/w/link-side")}})},
      // Not counted.
      {"a1", live({{"isArchived", true}, {"workspaceIdentifier", in_workspace("kept")}})},
      {"e1", {{"lastUpdatedAt", 9000}, {"workspaceIdentifier", in_workspace("kept")}}},
  });
  s.workspace("kept", "file:///w/from-json");
  // The target of the link below. Its folder must show up in no row: linked takes its name from
  // the composer and keeps the id form of the path.
  s.workspace("elsewhere", "file:///w/secret");
  s.h.link(kUserRel / "workspaceStorage" / "linked", s.storage / "elsewhere");
  // The root has no last component to serve as a name, so the id is used, but actual_path is still
  // / and the path is the storage form.
  s.h.write_json(kUserRel / "workspaceStorage/nameless/workspace.json", {{"folder", "file:///"}});

  auto rows = scan_projects(s.h.context());
  ASSERT_TRUE(rows) << rows.error();
  // Greatest time first, where a bucket has the greatest time of its members: kept has 5000 and
  // 4000 and shows 5 seconds, unassigned has 1000, 3000, 2000 and none and shows 3. The two at 6
  // seconds stay in the order x1, x2. The unassigned row has no folder, although u4 carries one.
  EXPECT_EQ(row_texts(*rows), (std::vector<std::string>{
                                  "link-side | cursor://workspace/linked | /w/link-side | 1 | 1970-01-01T00:00:08.000Z",
                                  "site | cursor://workspace/gone | C:\\Users\\me\\site\\ | 1 | 1970-01-01T00:00:07.000Z",
                                  "dots | cursor://workspace/.. | /w/dots | 1 | 1970-01-01T00:00:06.000Z",
                                  "../kept | cursor://workspace/../kept |  | 1 | 1970-01-01T00:00:06.000Z",
                                  "from-json | " + s.storage_path("kept") + " | /w/from-json | 2 | 1970-01-01T00:00:05.000Z",
                                  "Cursor | cursor://workspace/unassigned |  | 4 | 1970-01-01T00:00:03.000Z",
                                  // workspace.json names the root: the id.
                                  "nameless | " + s.storage_path("nameless") + " | / | 1 | " + kEpoch,
                              }));
}

TEST(CursorScanProjects, FailuresAndWhenTheWorkspaceFoldersAnswer) {
  {
    FixtureHome h;
    EXPECT_EQ(scan_projects(h.context()).error(), "Cursor not found");
    EXPECT_EQ(scan_projects_with_stats(h.context()).error(), "Cursor not found");
  }
  // Every case has this legacy composer on disk, so a wrong fallback shows as the name legacy in
  // the result.
  const Json legacy = Json::array({{{"composerId", "old"}, {"lastUpdatedAt", 1000}}});
  struct Case {
    const char* name;
    std::optional<std::string> global_sql;  // none: no global database
    std::string want;                       // the error, or the row names
  };
  // The second case holds two records that do not count, one archived and one with a token total
  // of 0. In the last, a single live composer is enough to leave the legacy list out.
  const Case cases[] = {
      {"no global database", std::nullopt, "legacy"},
      {"only archived or empty composers", std::string(kCreateKv) + composer_sql("a", live({{"isArchived", true}})) +
                                               composer_sql("e", {{"promptTokenBreakdown", {{"totalUsedTokens", 0}}}}),
       "legacy"},
      {"no composer table", "CREATE TABLE ItemTable (key TEXT, value BLOB);",
       "error: Query failed: no such table: cursorDiskKV"},
      {"a live composer", std::string(kCreateKv) + composer_sql("c", live({})), "Cursor"},
  };
  for (const auto& c : cases) {
    Store s;
    s.workspace("legacy", "file:///w/legacy", legacy);
    if (c.global_sql) s.h.sqlite(kGlobalRel, *c.global_sql);
    auto rows = scan_projects(s.h.context());
    std::string got = rows ? "" : "error: " + rows.error();
    if (rows)
      for (const auto& r : *rows) got += r.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
  // A file that is no database fails the scan too, and does not fall back.
  Store s;
  s.workspace("legacy", "file:///w/legacy", legacy);
  s.h.write(kGlobalRel, std::string(4096, 'x'));
  EXPECT_TRUE(scan_projects(s.h.context()).error().starts_with("Failed to open Cursor global DB: "));
}

TEST(CursorScanProjects, FallbackRowsInListingOrder) {
  Store s;
  // The count is 3: a, b and the entry that is no object. Archived c adds neither to the count
  // nor, with its 9000, to the time. The text "9999" is not taken as a time, and 2000.9 is cut to
  // 2000 ms, so the row shows 2 seconds.
  s.workspace("w-live", "file:///w/live",
              Json::array({{{"composerId", "a"}, {"lastUpdatedAt", 2000.9}},
                           {{"composerId", "b"}, {"lastUpdatedAt", "9999"}},
                           {{"composerId", "c"}, {"lastUpdatedAt", 9000}, {"isArchived", true}},
                           "not an object"}));
  // All archived: still a row, with no sessions and the epoch.
  s.workspace("w-archived", "file:///w/archived", Json::array({{{"composerId", "z"}, {"isArchived", true}}}));
  // No row: no workspace.json, no file URI, no list, an empty list, a list
  // that does not decode, a link to a good folder, a plain file.
  s.h.sqlite(kUserRel / "workspaceStorage/w-nojson/state.vscdb", "CREATE TABLE ItemTable (key TEXT, value BLOB);");
  s.workspace("w-remote", "vscode-remote://ssh-remote/w", Json::array({{{"composerId", "r"}}}));
  s.workspace("w-nodb", "file:///w/nodb");
  s.workspace("w-empty", "file:///w/empty", Json::array());
  s.workspace("w-broken", "file:///w/broken");
  s.h.sqlite(kUserRel / "workspaceStorage/w-broken/state.vscdb",
             "CREATE TABLE ItemTable (key TEXT, value BLOB); INSERT INTO ItemTable VALUES "
             "('composer.composerData', '{\"allComposers\": [');");
  s.h.link(kUserRel / "workspaceStorage/w-link", s.storage / "w-live");
  s.h.write(kUserRel / "workspaceStorage/plain", "x");
  // A workspace.json that cannot be looked at (a link to itself) is
  // skipped; the others still give their rows.
  s.h.dir(kUserRel / "workspaceStorage/w-loop");
  // The relative target resolves inside w-loop, back to the link itself, so looking at the file
  // ends in the loop error checked below.
  s.h.link(kUserRel / "workspaceStorage/w-loop/workspace.json", "workspace.json");

  auto rows = scan_projects(s.h.context());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(row_texts(*rows), (std::vector<std::string>{
                                  "live | " + s.storage_path("w-live") + " | /w/live | 3 | 1970-01-01T00:00:02.000Z",
                                  "archived | " + s.storage_path("w-archived") + " | /w/archived | 0 | " + kEpoch,
                              }));
  // Asking single folders tells "no row" from "failed", which the whole scan hides: the linked
  // folder succeeds with nothing, while w-loop and w-broken return errors.
  auto link = scan_workspace_folder(s.storage / "w-link");
  ASSERT_TRUE(link) << link.error();
  EXPECT_FALSE(*link);
  auto loop = scan_workspace_folder(s.storage / "w-loop");
  ASSERT_FALSE(loop);
  // The folder comes first in the error to say which one failed. 40 is ELOOP on Linux, so the
  // exact text depends on that platform.
  EXPECT_EQ(loop.error(), (s.storage / "w-loop").string() + ": Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(scan_workspace_folder(s.storage / "w-broken").error().starts_with(
      (s.storage / "w-broken").string() + ": JSON parse error: "));

  // Only the statistics' variant has no fallback.
  EXPECT_EQ(scan_projects_with_stats(s.h.context())->size(), 0u);
  // And without workspaceStorage, nothing at all.
  fs::remove_all(s.storage);
  EXPECT_EQ(scan_projects(s.h.context())->size(), 0u);
}

// The id form is answered by the first component after workspace/, even for abc, which has no
// folder on disk. The storage form reads workspace.json, but only in a real folder directly below
// workspaceStorage.
TEST(CursorReadWorkspaceJson, DisplayNamesOfEveryPathForm) {
  Store s;
  s.workspace("w1", "file:///w/app");
  s.workspace("root", "file:///");
  s.h.dir(kUserRel / "workspaceStorage/bare");
  s.h.link(kUserRel / "workspaceStorage/linked", s.storage / "w1");
  // Three decoys with usable folders: outside the user folder, one level too deep and one level
  // too high. The name secret, deeper or above in a result would tell which bound was not kept.
  s.h.write_json("outside/workspace.json", {{"folder", "file:///w/secret"}});
  s.h.write_json(kUserRel / "workspaceStorage/w1/inner/workspace.json", {{"folder", "file:///w/deeper"}});
  s.h.write_json(kUserRel / "workspace.json", {{"folder", "file:///w/above"}});
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  // The bounds hold for the resolved path, not its spelling: w1/../../workspaceStorage/w1 ends
  // inside and gives app, while ../../../../outside leads out and gives nothing.
  const Case cases[] = {
      {"cursor://workspace/abc/more", "abc"},
      {"workspace/abc", "abc"},
      {"cursor://workspace/", "Cursor"},
      {"cursor://workspace/unassigned", "Cursor"},
      {"cursor://workspace/empty-window", "Cursor"},
      {"cursor://workspace//x", "Cursor"},
      {s.storage_path("w1"), "app"},
      {(s.storage / "w1").string(), "app"},
      {s.storage_path("w1") + "/", "app"},
      {s.storage_path("bare"), std::nullopt},  // no workspace.json
      {s.storage_path("root"), std::nullopt},  // a folder without a last component
      {s.storage_path("linked"), std::nullopt},
      {s.storage_path("w1/inner"), std::nullopt},
      {"cursor://" + (s.storage / "w1/../../workspaceStorage/w1").string(), "app"},
      {"cursor://" + s.storage.string(), std::nullopt},
      {"cursor://" + s.h.at("outside").string(), std::nullopt},
      {"cursor://" + (s.storage / "../../../../outside").string(), std::nullopt},
      {"cursor://relative/w1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_workspace_json(s.h.context(), c.path), c.name) << c.path;
}

// Entries are not grouped: nine composers give nine entries, seven of them labelled Cursor, each
// with that composer's own messages.
TEST(CursorScanProjectsWithStats, OneLabelledEntryPerComposer) {
  auto entries = scan_projects_with_stats(fixture_store_context());
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::string> got;
  for (const auto& [label, messages] : *entries) got.push_back(label + " " + std::to_string(messages.size()));
  // The database's order; composers of one workspace stay apart.
  EXPECT_EQ(got, (std::vector<std::string>{"Cursor [cursor] 2", "Cursor [cursor] 1", "my app [cursor] 9",
                                           "Cursor [cursor] 2", "Cursor [cursor] 1", "Cursor [cursor] 1",
                                           "Cursor [cursor] 1", "app [cursor] 2", "Cursor [cursor] 2"}));

  Store s;
  // k1 brings its own folder and is still labelled from workspace.json, as is k2 without one. gone
  // has no storage folder, so the last part of its Windows path serves; nameless is left with its
  // id.
  s.global({{"k1", live({{"workspaceIdentifier", in_workspace("kept", "/w/own")}})},
            {"k2", live({{"workspaceIdentifier", in_workspace("kept")}})},
            {"g1", live({{"workspaceIdentifier", in_workspace("gone", "D:\\code\\tool")}})},
            {"n1", live({{"workspaceIdentifier", in_workspace("nameless")}})}});
  s.workspace("kept", "file:///w/from-json");
  entries = scan_projects_with_stats(s.h.context());
  ASSERT_TRUE(entries) << entries.error();
  got.clear();
  for (const auto& [label, messages] : *entries) got.push_back(label);
  EXPECT_EQ(got, (std::vector<std::string>{"from-json [cursor]", "from-json [cursor]", "tool [cursor]",
                                           "nameless [cursor]"}));
}

}  // namespace
}  // namespace lorevane::providers::cursor
