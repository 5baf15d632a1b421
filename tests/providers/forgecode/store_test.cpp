/*
 * Follows the path from the environment to one conversation row in ForgeCode's SQLite store: find
 * the base folder, detect a store in it, open the database, probe which columns its table has,
 * then load a row by its ids. Each step feeds the next, so a row load needs both an open database
 * and the columns the probe chose. Folder and open tests lay out their own FixtureHome, while most
 * schema and row tests read prepared databases under kStore. Where nothing usable is found, the
 * lookups are mostly expected to give an empty optional.
 */
#include "providers/forgecode/store.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::forgecode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// Written by scripts/fixtures/forgecode.
const fs::path kStore = fs::path(LOREVANE_FIXTURES_DIR) / "forgecode" / "home";

// Hands a prepared folder to open_db as if it were the base folder. A failure throws because
// gtest's ASSERT macros work only in functions returning void; gtest reports the exception as a
// failure of the calling test.
kit::SqliteDb open_fixture(const fs::path& folder) {
  auto db = open_db(kStore / folder);
  if (!db) throw std::runtime_error("cannot open the fixture database in " + folder.string());
  return std::move(*db);
}

TEST(ForgecodeBaseFolder, ConfigVariableWhenItExistsElseTheHomeFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> forge_config;  // below the test's root
    bool home_forge;
    std::optional<std::string> want;  // below the test's root
  };
  // Wanted paths are compared as written: fs::path equality is lexical, so home/../cfg and cfg
  // differ here although both lead to the same folder.
  const Case cases[] = {
      {"missing config folder falls back to ~/.forge", "gone", true, "home/.forge"},
      {"existing config folder wins", "cfg", true, "cfg"},
      {"taken as given, not canonical", "home/../cfg", true, "home/../cfg"},
      {"a config entry that is a file counts too", "cfg/file", false, "cfg/file"},
      {"no config, ~/.forge", std::nullopt, true, "home/.forge"},
      {"nothing there", "gone", false, std::nullopt},
      {"no config and no ~/.forge", std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    FixtureHome h;
    // FixtureHome takes these names relative to the home folder, which is root/home, so ../cfg
    // lands at root/cfg, beside it, where the cases look for it.
    h.dir("../cfg");
    h.write("../cfg/file", "x");
    if (c.home_forge) h.dir(".forge");
    if (c.forge_config) h.set_env("FORGE_CONFIG", (h.root() / *c.forge_config).string());
    auto got = get_base_path(h.context());
    EXPECT_EQ(got, c.want ? std::optional(h.root() / *c.want) : std::nullopt) << c.name;
    // Detection names the same folder; none of these holds a store.
    auto info = detect(h.context());
    EXPECT_EQ(info ? std::optional(info->base_path) : std::nullopt, got ? std::optional(got->string()) : std::nullopt)
        << c.name;
    if (info) EXPECT_FALSE(info->is_available) << c.name;
  }
}

TEST(ForgecodeBaseFolder, ConfigThatIsNotUtf8IsPassedOver) {
  FixtureHome h;
  // The byte 0xFF never occurs in valid UTF-8. The folder is created all the same, so that its
  // absence cannot be why it is passed over.
  const std::string odd = (h.root() / "cfg\xff").string();
  fs::create_directories(odd);
  h.set_env("FORGE_CONFIG", odd);
  EXPECT_EQ(get_base_path(h.context()), std::nullopt);
  // The variable stays set, so this shows that the odd value falls through to ~/.forge instead of
  // ending the lookup.
  h.dir(".forge");
  EXPECT_EQ(get_base_path(h.context()), h.at(".forge"));
}

TEST(ForgecodeDetect, AvailableByDatabaseLogsOrHistory) {
  struct Case {
    const char* name;
    void (*lay_out)(const FixtureHome& h);
    bool available;
  };
  // A marker counts only as the right kind of entry: database and history must be files, logs a
  // folder. The database's content plays no part, as an empty file is enough.
  const Case cases[] = {
      {"empty folder", [](const FixtureHome&) {}, false},
      {"database file", [](const FixtureHome& h) { h.write(".forge/.forge.db", ""); }, true},
      {"database is a folder", [](const FixtureHome& h) { h.dir(".forge/.forge.db"); }, false},
      {"logs folder", [](const FixtureHome& h) { h.dir(".forge/logs"); }, true},
      {"logs is a file", [](const FixtureHome& h) { h.write(".forge/logs", ""); }, false},
      {"history file only", [](const FixtureHome& h) { h.write(".forge/.forge_history", "ls\n"); }, true},
      {"history is a folder", [](const FixtureHome& h) { h.dir(".forge/.forge_history"); }, false},
  };
  for (const auto& c : cases) {
    FixtureHome h;
    h.dir(".forge");
    c.lay_out(h);
    auto info = detect(h.context());
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(*info, (ProviderInfo{"forgecode", "ForgeCode", h.at(".forge").string(), c.available})) << c.name;
  }
  FixtureHome none;
  EXPECT_EQ(detect(none.context()), std::nullopt);
}

TEST(ForgecodeOpen, OnlyAnExistingDatabaseFileOpens) {
  FixtureHome h;
  const fs::path base = h.dir(".forge");
  // SQLite can create a missing file on open. The not-found error from the next call shows that
  // this failed open left no file behind.
  EXPECT_FALSE(open_db(base));
  auto missing = open_db_writable(base);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "ForgeCode database not found: " + (base / ".forge.db").string());

  // A folder under the database's name gets the same error as no database at all.
  h.dir(".forge/.forge.db");
  EXPECT_FALSE(open_db(base));
  auto folder = open_db_writable(base);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "ForgeCode database not found: " + (base / ".forge.db").string());

  // A file that is no database does not open for reading.
  FixtureHome junk;
  // SQLite puts off reading a file until a statement needs it, so merely opening this text would
  // succeed. The refusal means that open_db also reads from the database.
  junk.write(".forge/.forge.db", "not a database at all, just some text that is long enough");
  EXPECT_FALSE(open_db(junk.at(".forge")));

  FixtureHome real;
  real.sqlite(".forge/.forge.db", "CREATE TABLE conversations (conversation_id TEXT);");
  auto writable = open_db_writable(real.at(".forge"));
  ASSERT_TRUE(writable) << writable.error();
  // The result is the number of rows changed, hence 1.
  EXPECT_EQ(*writable->execute("INSERT INTO conversations VALUES (?1)", {std::string("c-1")}), 1);
  auto readable = open_db(real.at(".forge"));
  ASSERT_TRUE(readable);
  // The table has just taken a row through the writable handle, so the refusal comes from
  // open_db's handle being read-only.
  EXPECT_FALSE(readable->execute("INSERT INTO conversations VALUES ('c-2')"));
}

TEST(ForgecodeSchema, ProbesEachVersionsColumns) {
  auto current = open_fixture("schemas/current");
  EXPECT_EQ(probe_schema(current), (ConversationColumns{"conversation_id", "workspace_id", "context", "title",
                                                        "metrics", "created_at", "updated_at"}));
  // `id` comes first in the table, but `conversation_id` is the id column;
  // "Title" is no title column.
  auto both = open_fixture("schemas/both-ids");
  // The time column keeps the table's own spelling, createdAt, because the name goes back into SQL
  // later.
  EXPECT_EQ(probe_schema(both), (ConversationColumns{"conversation_id", "workspace_id", "context", std::nullopt,
                                                     std::nullopt, "createdAt", std::nullopt}));
  // A context column is required: without it the whole probe is empty, just as for a database
  // without the table. Title, metrics and the times may be absent one by one.
  auto no_context = open_fixture("schemas/no-context");
  EXPECT_EQ(probe_schema(no_context), std::nullopt);
  auto no_table = open_fixture("schemas/no-table");
  EXPECT_EQ(probe_schema(no_table), std::nullopt);
}

TEST(ForgecodeSchema, PickColumnByCandidateOrderAndExactCase) {
  const std::vector<std::string> names = {"id", "createdAt", "conversation_id", "Updated_At"};
  // The candidates' order decides, not the table's: id stands first in names, yet conversation_id
  // is picked.
  EXPECT_EQ(pick_column(names, {"conversation_id", "id"}), "conversation_id");
  EXPECT_EQ(pick_column(names, {"created_at", "createdAt"}), "createdAt");
  // Updated_At differs from a candidate only in case and is still no match, although SQLite itself
  // ignores case in column names.
  EXPECT_EQ(pick_column(names, {"updated_at", "updatedAt"}), std::nullopt);
}

TEST(ForgecodeSql, QuotedNamesSelectTheirColumn) {
  struct Case {
    const char* name;
    const char* quoted;
  };
  // An inner double quote is doubled and the whole is wrapped in quotes, so a name that is a
  // single quote character becomes four.
  const Case cases[] = {{"title", "\"title\""}, {"we\"ird", "\"we\"\"ird\""}, {"\"", "\"\"\"\""}, {"", "\"\""}};
  for (const auto& c : cases) EXPECT_EQ(quote_ident(c.name), c.quoted) << c.name;
  // The cast makes text of any stored type and COALESCE turns NULL into ''. An absent column
  // becomes the literal '', so the select list keeps its positions.
  EXPECT_EQ(text_expr("title"), "COALESCE(CAST(\"title\" AS TEXT), '')");
  EXPECT_EQ(text_column_expr(std::nullopt), "''");

  // SQLite may read a double-quoted name that matches no column as a string literal. Getting the
  // stored "odd value" back shows that the quoted name reached the real column.
  auto db = open_fixture("schemas/both-ids");
  std::vector<std::string> got;
  auto ran = db.query("SELECT " + text_expr("we\"ird") + ", " + text_column_expr(std::nullopt) + " FROM conversations",
                      {}, [&](const kit::SqlRow& row) {
                        got = {row.text(0).value_or("<none>"), row.text(1).value_or("<none>")};
                        return true;
                      });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(got, (std::vector<std::string>{"odd value", ""}));
}

TEST(ForgecodeConversationRow, ByBothIdsWithBlankTitleAndMetricsAbsent) {
  auto db = open_fixture("schemas/current");
  const auto columns = probe_schema(db);
  ASSERT_TRUE(columns);

  auto full = load_conversation_row(db, *columns, "ws-1", "c-7");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->conversation_id, "c-7");
  EXPECT_EQ(full->workspace_id, "ws-1");
  EXPECT_TRUE(full->context.starts_with(R"({"messages": [)")) << full->context;
  EXPECT_EQ(full->title, "Read the burrow");
  EXPECT_EQ(full->metrics, R"({"files_changed": {"src/main.rs": {"lines_added": 1}}, "started_at": 1700000000})");
  EXPECT_EQ(full->created_at, "2024-03-01 10:20:30");
  EXPECT_EQ(full->updated_at, "2024-03-01T10:30:00Z");

  // The same conversation id in another workspace: blank texts and NULL times.
  EXPECT_EQ(load_conversation_row(db, *columns, "ws-2", "c-7"),
            (ConversationRow{"c-7", "ws-2", R"({"messages": []})", "", "", std::nullopt, std::nullopt}));
  // The fields after the context are created_at, updated_at, title and metrics. Times stay the
  // text they were stored as, to be converted elsewhere, and the title " a " keeps its spaces.
  EXPECT_EQ(load_conversation_row(db, *columns, "ws-1", "c_2"),
            (ConversationRow{"c_2", "ws-1", "{}", "1700000000", "1700000000123", " a ", std::nullopt}));

  // Both ids must match: c-7 exists in ws-1 and ws-2, but asking for it in ws-3 finds nothing.
  EXPECT_EQ(load_conversation_row(db, *columns, "ws-3", "c-7"), std::nullopt);
  EXPECT_EQ(load_conversation_row(db, *columns, "ws-1", "c-9"), std::nullopt);
  // The id is compared as a plain value. Were it pasted into the statement, its OR '1'='1' would
  // match rows.
  EXPECT_EQ(load_conversation_row(db, *columns, "ws-1", "c-7' OR '1'='1"), std::nullopt);
}

TEST(ForgecodeConversationRow, OlderSchemaReadsByConversationIdWithoutATitle) {
  auto db = open_fixture("schemas/both-ids");
  const auto columns = probe_schema(db);
  ASSERT_TRUE(columns);
  // This table has no update column, and the row shows that as "", just as it shows a NULL time.
  EXPECT_EQ(load_conversation_row(db, *columns, "ws-1", "c-1"),
            (ConversationRow{"c-1", "ws-1", R"({"messages": []})", "2024-03-01T10:20:30Z", "", std::nullopt,
                             std::nullopt}));
  // With both id columns in the table, only the one the probe chose is searched.
  EXPECT_EQ(load_conversation_row(db, *columns, "ws-1", "row-1"), std::nullopt);
}

TEST(ForgecodeConversationRow, TextThatIsNotUtf8GivesNoRow) {
  FixtureHome h;
  // X'7B7D' holds the bytes of {} and X'2061' those of " a", so blobs holding valid text read like
  // text. The lone byte FF is not UTF-8.
  h.sqlite(".forge/.forge.db",
           "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context BLOB, title BLOB);"
           "INSERT INTO conversations VALUES ('c-1', 'ws-1', X'7B7D', X'2061');"
           "INSERT INTO conversations VALUES ('c-2', 'ws-1', X'FF', NULL);");
  auto db = open_db(h.at(".forge"));
  ASSERT_TRUE(db);
  const auto columns = probe_schema(*db);
  ASSERT_TRUE(columns);
  auto row = load_conversation_row(*db, *columns, "ws-1", "c-1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->context, "{}");
  EXPECT_EQ(row->title, " a");
  // The bad context costs only its own row, and the caller sees the same empty answer as for an
  // unknown id.
  EXPECT_EQ(load_conversation_row(*db, *columns, "ws-1", "c-2"), std::nullopt);
}

}  // namespace
}  // namespace lorevane::providers::forgecode
