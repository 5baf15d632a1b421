/*
 * Checks how one composer record becomes a session row and how a project path becomes a sorted
 * list of them. A storage path is checked against workspaceStorage first; then that folder's own
 * composer list is used if it has one, otherwise the global composers of that workspace. The id
 * form goes straight to the global database.
 */
#include "providers/cursor/sessions.hpp"

#include <gtest/gtest.h>

#include "providers/cursor/cursor_fixture.hpp"

namespace lorevane::providers::cursor {
namespace {
using namespace fixtures;
using records::QuorelSession;

constexpr const char* kNov2023 = "2023-11-14T22:13:20.000Z";  // 1700000000000
constexpr const char* kEpoch = "1970-01-01T00:00:00.000Z";

// "<id> <project> <summary> <last_modified>" per row.
std::vector<std::string> rows_of(const Result<std::vector<QuorelSession>>& rows) {
  // A failure becomes a one-element list, so case tables can hold errors and rows alike, and an
  // error cannot pass for an empty result.
  if (!rows) return {"error: " + rows.error()};
  std::vector<std::string> out;
  for (const auto& r : rows.value())
    out.push_back(r.actual_session_id + " " + r.project_name + " " + r.summary.value_or("-") + " " + r.last_modified);
  return out;
}

TEST(CursorComposerToSession, TheRowOfOneRecord) {
  // A lastUpdatedAt of 0 counts as no time, so createdAt decides, and all three times of the row
  // come from it.
  const auto row = composer_to_session("app", Json::parse(R"({"composerId":"c1","name":"Fix","unifiedMode":"agent",
      "lastUpdatedAt":0,"createdAt":1700000000000})"));
  ASSERT_TRUE(row);
  // The comparison takes the whole struct, so fields not set here must stay at their defaults in
  // the result too.
  QuorelSession want;
  want.session_id = "cursor://c1";
  want.actual_session_id = "c1";
  want.file_path = "cursor://c1";
  want.project_name = "app";
  want.first_message_time = want.last_message_time = want.last_modified = kNov2023;
  want.has_tool_use = true;
  want.summary = "Fix";
  want.provider = "cursor";
  want.storage_type = "sqlite";
  EXPECT_EQ(*row, want);

  struct Case {
    const char* record;
    std::optional<std::string> summary;  // none: no row
    bool tools = false;
    const char* time = kEpoch;
  };
  // An empty name is kept, while a missing or non-text one becomes Untitled. Agent with a capital
  // letter does not set the tool flag. An archived record gives no row, nor does one whose id is
  // empty, a number or absent, nor a value that is no object.
  const Case cases[] = {
      {R"({"composerId":"a","name":""})", ""},
      {R"({"composerId":"a"})", "Untitled"},
      {R"({"composerId":"a","name":7})", "Untitled"},
      {R"({"composerId":"a","unifiedMode":"Agent"})", "Untitled"},
      {R"({"composerId":"a","unifiedMode":"agent","lastUpdatedAt":1700000000000})", "Untitled", true, kNov2023},
      {R"({"composerId":"a","isArchived":false})", "Untitled"},
      {R"({"composerId":"a","isArchived":true})", std::nullopt},
      {R"({"composerId":""})", std::nullopt},
      {R"({"composerId":5})", std::nullopt},
      {R"({"name":"no id"})", std::nullopt},
      {R"("just text")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = composer_to_session("p", Json::parse(c.record));
    ASSERT_EQ(got.has_value(), c.summary.has_value()) << c.record;
    if (!got) continue;
    EXPECT_EQ(got->summary, c.summary) << c.record;
    EXPECT_EQ(got->has_tool_use, c.tools) << c.record;
    EXPECT_EQ(got->last_modified, c.time) << c.record;
    EXPECT_EQ(got->first_message_time, c.time) << c.record;
  }
}

// The form of the path can change the rows: ws-1 shows the legacy chat through its storage folder,
// but c-main through its id.
TEST(CursorLoadSessions, TheFixtureStoreByEveryPathForm) {
  const auto ctx = fixture_store_context();
  const fs::path storage = kFixtureHome / kUserRel / "workspaceStorage";
  struct Case {
    std::string path;
    std::vector<std::string> rows;
  };
  // In the unassigned bucket three rows from November 2023 come first, c2 from July follows, and
  // the three without a time end the list at the epoch. The project name is app by the storage
  // form of w1 and w1 by its id form.
  const Case cases[] = {
      // Greatest time first, ties in the database's order; c3 is archived.
      {"cursor://" + (storage / "w1").string(), {std::string("c1 app Fix ") + kNov2023}},
      {"cursor://workspace/unassigned",
       {std::string("c-big Cursor Untitled ") + kNov2023, std::string("c-noheaders Cursor Untitled ") + kNov2023,
        std::string("c-usage Cursor Untitled ") + kNov2023, "c2 Cursor Loose chat 2023-07-22T04:26:40.000Z",
        std::string("c%1 Cursor Untitled ") + kEpoch, std::string("c-missing Cursor Untitled ") + kEpoch,
        std::string("c-vt Cursor tab bed ") + kEpoch}},
      // The storage folder's own list wins, without a content test; entries
      // that are no records with an id are dropped.
      {"cursor://" + (storage / "ws-1").string(), {"legacy-1 my app Old chat 2023-07-22T04:26:40.000Z"}},
      // The id form reads the global database only, named by the id.
      {"cursor://workspace/ws-1", {std::string("c-main ws-1 Read the burrow ") + kNov2023}},
      {"cursor://workspace/w1", {std::string("c1 w1 Fix ") + kNov2023}},
      // A storage folder whose list is no text: its global composers (none).
      {"cursor://" + (storage / "ws-4").string(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows_of(load_sessions(ctx, c.path)), c.rows) << c.path;
  // The unassigned bucket under any of its names.
  EXPECT_EQ(rows_of(load_sessions(ctx, "workspace/empty-window/anything")),
            rows_of(load_sessions(ctx, "cursor://workspace/unassigned")));
}

// A storage path must be absolute and must resolve to a real folder directly below
// workspaceStorage. The two error texts tell which of these rules failed.
TEST(CursorLoadSessions, StorageFoldersAreCheckedBeforeAnythingIsRead) {
  Store s;
  // Neither w1 nor nojson has a list of its own, so their rows come from these global records.
  s.global({{"g1", live({{"workspaceIdentifier", in_workspace("w1")}})},
            {"n1", live({{"workspaceIdentifier", in_workspace("nojson")}})}});
  s.workspace("w1", "file:///w/app");
  s.h.dir(kUserRel / "workspaceStorage/nojson");
  // The ids secret and deeper would appear in the rows if the link or the nested folder were
  // accepted.
  s.workspace("elsewhere", "file:///w/secret", Json::array({{{"composerId", "secret"}}}));
  s.h.link(kUserRel / "workspaceStorage/linked", s.storage / "elsewhere");
  s.workspace("w1/inner", "file:///w/deeper", Json::array({{{"composerId", "deeper"}}}));
  s.h.write_json("outside/workspace.json", {{"folder", "file:///w/outside"}});
  s.workspace("bad", "file:///w/bad");
  // The list is cut short: the path passes, the parse fails, and the error is returned instead of
  // the global composers.
  s.h.sqlite(kUserRel / "workspaceStorage/bad/state.vscdb",
             "CREATE TABLE ItemTable (key TEXT, value BLOB); INSERT INTO ItemTable VALUES "
             "('composer.composerData', '{\"allComposers\": [');");
  const auto ctx = s.h.context();
  const std::string outside = "error: Cursor workspace path is outside workspaceStorage";
  const std::string relative = "error: Cursor workspace path must be absolute";
  struct Case {
    std::string path;
    std::vector<std::string> rows;
  };
  // With one slash, cursor:/ is no prefix, so the text stays whole and counts as relative, as does
  // the empty path. A missing folder is reported as outside, in the same words as a real folder
  // elsewhere.
  const Case cases[] = {
      {s.storage_path("w1"), {"g1 app Untitled " + std::string(kEpoch)}},
      {s.storage_path("w1") + "/", {"g1 app Untitled " + std::string(kEpoch)}},
      {"cursor://" + (s.storage / "w1/../w1").string(), {"g1 app Untitled " + std::string(kEpoch)}},
      // Without a workspace.json the project is "Cursor".
      {s.storage_path("nojson"), {"n1 Cursor Untitled " + std::string(kEpoch)}},
      {"cursor:///etc", {outside}},
      {"cursor://" + s.storage.string(), {outside}},
      {"cursor://" + (s.storage / "w1/inner").string(), {outside}},
      {"cursor://" + s.h.at("outside").string(), {outside}},
      {"cursor://" + (s.storage / "../../../../outside").string(), {outside}},
      {s.storage_path("linked"), {outside}},
      {s.storage_path("missing"), {outside}},
      {"cursor://rel", {relative}},
      {"rel/w1", {relative}},
      {"", {relative}},
      {"cursor:/" + (s.storage / "w1").string(), {relative}},
      {s.storage_path("bad"), {"error: JSON parse error: *"}},
  };
  for (const auto& c : cases) {
    auto got = rows_of(load_sessions(ctx, c.path));
    // A trailing star allows any ending, since the parser's own wording follows. It is cut off
    // before the comparison, and the size is asserted first because got[0] needs a row.
    if (c.rows.size() == 1 && c.rows[0].ends_with("*")) {
      ASSERT_EQ(got.size(), 1u) << c.path;
      EXPECT_TRUE(got[0].starts_with(c.rows[0].substr(0, c.rows[0].size() - 1))) << c.path << ": " << got[0];
    } else {
      EXPECT_EQ(got, c.rows) << c.path;
    }
  }

  // Without a base folder: the storage form is outside, the id form has no store.
  FixtureHome none;
  EXPECT_EQ(rows_of(load_sessions(none.context(), s.storage_path("w1"))), std::vector<std::string>{outside});
  // The relative path still gets its own error here, so its form is judged before a missing base
  // folder matters.
  EXPECT_EQ(rows_of(load_sessions(none.context(), "cursor://rel")), std::vector<std::string>{relative});
  EXPECT_EQ(rows_of(load_sessions(none.context(), "cursor://workspace/w1")),
            std::vector<std::string>{"error: Cursor not found"});
}

TEST(CursorLoadSessions, GlobalComposersAndTheirIds) {
  Store s;
  // No global database: nothing, no error.
  EXPECT_EQ(rows_of(load_sessions(s.h.context(), "cursor://workspace/w1")), std::vector<std::string>{});
  // A number is no usable id, so k2 is named by its row key, while k3 goes by own. The times 3000,
  // 2000 and 1000 put k3 before k1 and k2, an order the keys alone would not give.
  s.global({
      // The row key names a record without a usable id.
      {"k1", live({{"lastUpdatedAt", 2000}, {"workspaceIdentifier", in_workspace("w1")}})},
      {"k2", live({{"composerId", 9}, {"lastUpdatedAt", 1000}, {"workspaceIdentifier", in_workspace("w1")}})},
      {"k3", live({{"composerId", "own"}, {"lastUpdatedAt", 3000}, {"workspaceIdentifier", in_workspace("w1")}})},
      // Not listed: no content, archived, another workspace.
      {"k4", {{"workspaceIdentifier", in_workspace("w1")}}},
      {"k5", live({{"isArchived", true}, {"workspaceIdentifier", in_workspace("w1")}})},
      {"k6", live({{"workspaceIdentifier", in_workspace("w2")}})},
  });
  EXPECT_EQ(rows_of(load_sessions(s.h.context(), "cursor://workspace/w1")),
            (std::vector<std::string>{"own w1 Untitled 1970-01-01T00:00:03.000Z",
                                      "k1 w1 Untitled 1970-01-01T00:00:02.000Z",
                                      "k2 w1 Untitled 1970-01-01T00:00:01.000Z"}));
  // The old file goes first so that its cursorDiskKV table cannot answer the next query.
  fs::remove(s.h.at(kGlobalRel));
  s.h.sqlite(kGlobalRel, "CREATE TABLE ItemTable (key TEXT, value BLOB);");
  EXPECT_EQ(rows_of(load_sessions(s.h.context(), "cursor://workspace/w1")),
            std::vector<std::string>{"error: Query failed: no such table: cursorDiskKV"});
  fs::remove(s.h.at(kGlobalRel));
  // These bytes are no SQLite header, so the failure comes from opening the file and not from the
  // query.
  s.h.write(kGlobalRel, std::string(4096, 'x'));
  auto broken = load_sessions(s.h.context(), "cursor://workspace/w1");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to open Cursor global DB: ")) << broken.error();
}

}  // namespace
}  // namespace lorevane::providers::cursor
