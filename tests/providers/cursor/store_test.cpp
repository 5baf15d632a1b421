/*
 * Exercises the layer that finds and reads Cursor's data: the choice of the base folder, the
 * parsing of stored JSON, key ranges, workspace folders, and composers from the global and
 * workspace databases. The loaders rely on the parser that turns stray control characters into
 * spaces. Throughout, absent data is kept apart from damaged data, and the cases pin which of the
 * two is an error.
 */
#include "providers/cursor/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "providers/cursor/cursor_fixture.hpp"

namespace lorevane::providers::cursor {
namespace {
using namespace fixtures;

// The variable wins only if it names an existing directory. Otherwise the default config folder is
// used if it exists, and with neither there is no base.
TEST(CursorBaseFolder, VariableWhenAnExistingFolderElseTheConfigFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> user_dir;  // below the test's root
    bool config_user;                     // ~/.config/Cursor/User exists
    std::optional<std::string> want;      // below the test's root
  };
  const Case cases[] = {
      {"an existing folder, canonical", "home/../cud", true, "cud"},
      {"a regular file is passed over", "cud/file", true, "home/.config/Cursor/User"},
      {"a missing folder is passed over", "gone", true, "home/.config/Cursor/User"},
      {"unset", std::nullopt, true, "home/.config/Cursor/User"},
      {"a file and no default", "cud/file", false, std::nullopt},
      {"a missing folder and no default", "gone", false, std::nullopt},
      {"nothing at all", std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    FixtureHome h;
    h.dir("../cud");
    h.write("../cud/file", "x");
    if (c.config_user) h.dir(kUserRel);
    if (c.user_dir) h.set_env("CURSOR_USER_DIR", (h.root() / *c.user_dir).string());
    // The temporary root may itself be reached through a link, so both sides are made canonical
    // before they are compared.
    auto want = c.want ? std::optional(fs::canonical(h.root()) / *c.want) : std::nullopt;
    auto got = get_base_path(h.context());
    EXPECT_EQ(got ? std::optional(canonical_or_self(*got)) : std::nullopt, want) << c.name;
    // Here the returned path must already be canonical, home/../cud given back as cud, which the
    // comparison above would not notice. The case is picked by the word canonical in its name, so
    // renaming it would silently drop this check.
    if (c.user_dir && std::string_view(c.name).find("canonical") != std::string_view::npos)
      EXPECT_EQ(got, want) << c.name;
  }
}

TEST(CursorBaseFolder, NonUtf8VariableAndTheXdgConfigFolder) {
  FixtureHome h;
  // The byte 0xff cannot occur in UTF-8. The folder does exist, so only its name can be why it is
  // passed over.
  const std::string odd = (h.root() / "cud\xff").string();
  fs::create_directories(odd);
  h.set_env("CURSOR_USER_DIR", odd);
  EXPECT_EQ(get_base_path(h.context()), std::nullopt);
  // The default follows XDG_CONFIG_HOME.
  h.dir("../xdg/Cursor/User");
  // CURSOR_USER_DIR still holds the odd path, so an unusable variable is shown to lead on to the
  // default.
  h.set_env("XDG_CONFIG_HOME", (h.root() / "xdg").string());
  EXPECT_EQ(get_base_path(h.context()), h.root() / "xdg" / "Cursor" / "User");
}

// JSON forbids raw control characters inside strings. Those replaced become one space each, even
// U+0085 with its two bytes. Tab, line feed and carriage return stay because they are legal
// between tokens; inside a string they therefore still fail the parse.
TEST(CursorSanitizedJson, ControlCharactersBecomeSpacesOutsideTabAndLineBreaks) {
  struct Case {
    std::string text;
    std::optional<std::string> value;  // the "v" member; none: a parse error
  };
  // The string with the NUL is given its length, 11, or it would end at that byte. The \x7f
  // literal is split because the b after it would be read as another hex digit. U+00a0 lies just
  // above the replaced range and stays.
  const Case cases[] = {
      {R"({"v":"plain"})", "plain"},
      {"{\"v\":\"a\tb\"}", std::nullopt},
      {"{\"v\":\"a\nb\"}", std::nullopt},
      {"{\"v\":\"a\rb\"}", std::nullopt},
      {"{\"v\":\"a\vb\"}", "a b"},
      {"{\"v\":\"a\fb\"}", "a b"},
      {std::string("{\"v\":\"a\0b\"}", 11), "a b"},
      {"{\"v\":\"a\x7f"
       "b\"}",
       "a b"},
      {"{\"v\":\"a\u0085b\"}", "a b"},
      {"{\"v\":\"a\u009fb\u00a0c\"}", "a b\u00a0c"},
      // Between tokens the white space JSON allows stays, and the rest is now space.
      {"{\n\t\"v\":\x01\"x\"}", "x"},
      {"{\"v\":\"\u00e9\u0080\"}", "\u00e9 "},
  };
  for (const auto& c : cases) {
    auto got = parse_sanitized_json(c.text);
    ASSERT_EQ(got.ok(), c.value.has_value()) << c.text;
    if (got)
      EXPECT_EQ(got->at("v"), *c.value) << c.text;
    else
      EXPECT_TRUE(got.error().starts_with("JSON parse error: ")) << got.error();
  }
  EXPECT_EQ(parse_sanitized_json("[1] 2").ok(), false);
  EXPECT_EQ(*parse_sanitized_json(" 7 "), Json(7));
}

// The result must equal a full parse followed by picking the keys, and must fail on the same
// texts, even when the damage comes after the wanted members. The full parser is the reference, so
// no expected values are written out.
TEST(CursorSanitizedMembers, TheWholeValuesMembersOrItsFailure) {
  const std::string_view keys[] = {"text", "type", "toolFormerData"};
  // For a repeated key the last value counts. An array or a bare string is valid JSON without
  // members, so it gives an empty object and no error.
  const std::string cases[] = {
      R"({"text":"a","type":2,"other":{"deep":[1,2]}})",
      R"({"type":1,"text":"first","text":"last"})",
      "{\"text\":\"a\vb\u0085c\",\"toolFormerData\":{\"b\":1,\"a\":[null]}}",
      R"({"other":1})",
      R"(["text","a"])",
      R"("text")",
      R"({"text":"a"} trailing)",
      "{\"text\":\"a\tb\"}",
      R"({"text":)",
      "",
  };
  for (const auto& text : cases) {
    auto full = parse_sanitized_json(text);
    auto members = parse_sanitized_members(text, keys);
    ASSERT_EQ(members.has_value(), full.ok()) << text;
    if (!full) continue;
    // A wanted key that the full value lacks must be absent from the result, not null.
    Json want = Json::object();
    for (std::string_view key : keys)
      if (full->is_object() && full->contains(std::string(key))) want[std::string(key)] = full->at(key);
    EXPECT_EQ(sort_keys(*members), sort_keys(want)) << text;
  }
}

// The end is the prefix with its last byte raised by one, : (0x3a) to ; (0x3b). A trailing 0xff
// cannot be raised, so it is dropped and the byte before it raised, a\xff to b. If no byte is
// left, the result is empty.
TEST(CursorKeyRanges, TheEndFollowsEveryKeyOfThePrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"bubbleId:c1:", "bubbleId:c1;"}, {"composerData:", "composerData;"}, {"a\xff", "b"}, {"\xff\xff", ""}, {"", ""},
  };
  for (const auto& [prefix, end] : cases) EXPECT_EQ(prefix_end(prefix), end) << prefix;
  // In byte order every key with the prefix lies inside, the others outside.
  const std::string prefix = "bubbleId:c1:";
  // The ids c1 and c10 must not mix: 0 (0x30) sorts below : (0x3a), so bubbleId:c10:b lies before
  // the range of c1. Bytes of 0xff after the prefix stay inside, since the colon has already
  // sorted below the semicolon.
  for (std::string key : {"bubbleId:c1:", "bubbleId:c1:b", "bubbleId:c1:\xff\xff", "bubbleId:c1;", "bubbleId:c1",
                          "bubbleId:c10:b", "bubbleId:C1:b"})
    EXPECT_EQ(key >= prefix && key < prefix_end(prefix), key.starts_with(prefix)) << key;
}

TEST(CursorWorkspaceFolder, FileAddressesOnly) {
  struct Case {
    std::string json;
    std::optional<std::string> want;
  };
  // The slash before a drive goes only if the drive is written plainly; c%3A keeps it. A percent
  // sign without two hex digits stays as it is. If the decoded bytes are not UTF-8, as with %FF,
  // nothing is decoded, so %20 stays in that path too.
  const Case cases[] = {
      {R"({"folder":"file:///c:/Users/me/my%20app"})", "c:/Users/me/my app"},
      {R"({"folder":"file:///c%3A/Users/me"})", "/c:/Users/me"},
      {R"({"folder":"file:///home/me/proj"})", "/home/me/proj"},
      {R"({"folder":"file://server/share"})", "server/share"},
      {R"({"folder":"file://c:"})", "c:"},
      {R"({"folder":"file://\u00e9:/x"})", ":/x"},
      {R"({"folder":"file:///home/100%/50%zz/%4"})", "/home/100%/50%zz/%4"},
      {R"({"folder":"file:///home/%c3%a9t%C3%A9"})", "/home/\u00e9t\u00e9"},
      {R"({"folder":"file:///home/%FF/my%20app"})", "/home/%FF/my%20app"},
      {R"({"folder":"vscode-remote://ssh-remote/home/me"})", std::nullopt},
      {R"({"folder":"FILE:///home/me"})", std::nullopt},
      {R"({"folder":7})", std::nullopt},
      {R"({"workspace":"file:///home/me"})", std::nullopt},
      {R"({"folder":"file:///home/me")", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    EXPECT_EQ(read_workspace_folder(dir.write("workspace.json", c.json)), c.want) << c.json;
  }
  EXPECT_EQ(read_workspace_folder(kFixtureHome / kUserRel / "workspaceStorage/ws-1/workspace.json"), "/home/me/my app");
  EXPECT_EQ(read_workspace_folder(kFixtureHome / "missing/workspace.json"), std::nullopt);
}

TEST(CursorLoadComposer, SessionPathsAndTheirFailures) {
  struct Case {
    const char* path;
    std::optional<std::string> id;
    const char* error;  // when no id: the whole text, or its start with "*"
  };
  // The % in c%1 is an ordinary character, neither a wildcard nor an escape. With one slash,
  // cursor:/ is not stripped, so the whole text is searched as an id. Letter case counts, so
  // C-MAIN finds nothing.
  const Case cases[] = {
      {"cursor://c-main", "c-main", ""},
      {"c-main", "c-main", ""},
      {"cursor://c%1", "c%1", ""},
      {"cursor://", std::nullopt, "Composer not found: Query returned no rows"},
      {"cursor:/c-main", std::nullopt, "Composer not found: Query returned no rows"},
      {"cursor://C-MAIN", std::nullopt, "Composer not found: Query returned no rows"},
      {"cursor://c-blob", std::nullopt, "Composer not found: value is not UTF-8 text"},
      {"cursor://c-latin", std::nullopt, "Composer not found: value is not UTF-8 text"},
      {"cursor://c-broken", std::nullopt, "*JSON parse error: "},
  };
  const auto ctx = fixture_store_context();
  for (const auto& c : cases) {
    auto got = load_composer(ctx, c.path);
    ASSERT_EQ(got.ok(), c.id.has_value()) << c.path << (got ? "" : ": " + got.error());
    if (got) {
      EXPECT_EQ(got->first, *c.id);
      EXPECT_EQ(got->second.at("composerId"), *c.id);
    } else if (c.error[0] == '*') {
      EXPECT_TRUE(got.error().starts_with(c.error + 1)) << got.error();
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // A raw vertical tab inside the value reads as a space.
  EXPECT_EQ(load_composer(ctx, "c-vt")->second.at("name"), "tab bed");

  // Each step gets one stage further, and the message changes with it: no base folder, then no
  // database in it, then a database without the table.
  FixtureHome h;
  EXPECT_EQ(load_composer(h.context(), "cursor://c-main").error(), "Cursor not found");
  h.dir(kUserRel);
  EXPECT_TRUE(load_composer(h.context(), "cursor://c-main").error().starts_with("Failed to open Cursor DB: "));
  h.sqlite(kGlobalRel, "CREATE TABLE ItemTable (key TEXT, value BLOB);");
  EXPECT_EQ(load_composer(h.context(), "c-main").error(), "Composer not found: no such table: cursorDiskKV");
}

// A missing file, table or key gives an empty list, as does a value of the wrong type. Text that
// does not parse and a file that is no database are errors.
TEST(CursorLegacyComposers, AllComposersOrNothing) {
  const fs::path ws = kFixtureHome / kUserRel / "workspaceStorage";
  struct Case {
    fs::path db;
    std::optional<std::string> composers;  // the list as JSON; none: an error
  };
  // Entries come back unfiltered, so "odd" and 3 stay in the list; load_sessions is what drops
  // them.
  const Case cases[] = {
      {ws / "ws-1/state.vscdb",
       R"([{"composerId":"legacy-1","lastUpdatedAt":1690000000000,"name":"Old chat"},"odd",3])"},
      {ws / "ws-2/state.vscdb", "[]"},  // no ItemTable
      {ws / "ws-4/state.vscdb", "[]"},  // the value is a BLOB
      {ws / "ws-9/state.vscdb", "[]"},  // no file
      {ws / "ws-1", "[]"},              // a folder
      {ws / "ws-3/state.vscdb", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = load_legacy_composers(c.db);
    ASSERT_EQ(got.ok(), c.composers.has_value()) << c.db;
    if (got)
      EXPECT_EQ(Json(*got).dump(), *c.composers) << c.db;
    else
      EXPECT_TRUE(got.error().starts_with("JSON parse error: ")) << got.error();
  }

  FixtureHome h;
  auto not_db = h.write("ws/state.vscdb", std::string(4096, 'x'));
  EXPECT_TRUE(load_legacy_composers(not_db).error().starts_with("Failed to open workspace DB: "));
  auto no_key = h.sqlite("ws2/state.vscdb",
                         "CREATE TABLE ItemTable (key TEXT, value BLOB);"
                         "INSERT INTO ItemTable VALUES ('other', '{}');");
  EXPECT_EQ(load_legacy_composers(no_key)->size(), 0u);
  auto not_array = h.sqlite("ws3/state.vscdb",
                            "CREATE TABLE ItemTable (key TEXT, value BLOB);"
                            "INSERT INTO ItemTable VALUES ('composer.composerData', "
                            "'{\"allComposers\":{\"a\":1}}');");
  EXPECT_EQ(load_legacy_composers(not_array)->size(), 0u);
}

// The ids the composer scan keeps, in its order; the error text instead.
std::vector<std::string> scanned_ids(const fs::path& db_path) {
  auto db = kit::SqliteDb::open_read_only(db_path);
  if (!db) return {"open: " + db.error()};
  auto rows = scan_composer_rows(*db, db_path);
  if (!rows) return {"error: " + rows.error()};
  std::vector<std::string> ids;
  for (const auto& r : *rows) {
    ids.push_back(r.id);
    // A record that carries its own id must agree with the id the scan reports.
    if (r.record.contains("composerId")) EXPECT_EQ(r.record.at("composerId"), r.id);
  }
  return ids;
}

TEST(CursorComposerScan, KeepsExactPrefixDecodedLiveComposers) {
  auto ids = scanned_ids(kFixtureHome / kGlobalRel);
  // Not: archived, empty, "ComposerData:" in other letter case, broken JSON,
  // BLOB, not UTF-8. The database's order is the key index's here.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"c%1", "c-big", "c-main", "c-missing", "c-noheaders", "c-usage", "c-vt",
                                            "c1", "c2"}));
}

TEST(CursorComposerScan, CellsOfOtherTypesOtherLetterCasesAndAMissingTable) {
  // A token total of 1 is content enough to be live; the same record with 0 counts as empty.
  const std::string live = "'{\"promptTokenBreakdown\":{\"totalUsedTokens\":1}}'";
  struct Case {
    const char* name;
    std::string sql;
    std::vector<std::string> ids;
  };
  // In the first case the last key is the bare prefix, so the expected list holds one empty id,
  // which is not the same as an empty list.
  const Case cases[] = {
      // A NULL or numeric value, or a BLOB key, is skipped; the empty id is a composer.
      {"cells",
       std::string(kCreateKv) + "INSERT INTO cursorDiskKV VALUES ('composerData:a', NULL);" +
           "INSERT INTO cursorDiskKV VALUES ('composerData:b', 42);" +
           "INSERT INTO cursorDiskKV VALUES (X'636f6d706f736572446174613a63', " + live + ");" +
           "INSERT INTO cursorDiskKV VALUES ('composerData:', " + live + ");",
       {""}},
      // A key column that compares without case: its index range and LIKE
      // both admit the prefix in other letter cases; the byte test does not.
      {"no case",
       "CREATE TABLE cursorDiskKV (key TEXT COLLATE NOCASE UNIQUE, value BLOB);"
       "INSERT INTO cursorDiskKV VALUES ('COMPOSERDATA:x', " +
           live + ");" + "INSERT INTO cursorDiskKV VALUES ('composerData:y', " + live + ");",
       {"y"}},
      {"no table", "CREATE TABLE ItemTable (key TEXT, value BLOB);", {"error: no such table: cursorDiskKV"}},
  };
  for (const auto& c : cases) {
    FixtureHome h;
    EXPECT_EQ(scanned_ids(h.sqlite("kv.vscdb", c.sql)), c.ids) << c.name;
  }
}

// Damage in the middle must not cost the rows already read: the scan succeeds with a part of them
// and logs a warning.
TEST(CursorComposerScan, ADamagedPageEndsTheRowsWithAWarning) {
  FixtureHome h;
  // 400 padded rows spread over many pages, so rows that can still be read lie before the middle
  // one.
  auto path = h.sqlite("kv.vscdb", std::string(kCreateKv) +
                                       padded_rows_sql("composerData:c", 400, "\"fullConversationHeadersOnly\":[1],"));
  damage_middle_page(path);
  auto db = kit::SqliteDb::open_read_only(path);
  ASSERT_TRUE(db) << db.error();
  ::testing::internal::CaptureStderr();
  auto rows = scan_composer_rows(*db, path);
  // Capturing ends before the results are asserted, because a failed ASSERT returns at once and
  // would leave stderr captured.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_GT(rows->size(), 0u);
  EXPECT_LT(rows->size(), 400u);
  EXPECT_EQ(rows->front().id, "c0001");
  // The warning has to name the file, as the returned rows alone do not show that some are
  // missing.
  EXPECT_NE(log.find(path.string()), std::string::npos) << log;
}

}  // namespace
}  // namespace lorevane::providers::cursor
