/*
 * Renames and deletes conversations in real SQLite files built inside fixture homes, then reads
 * the table or the raw file back to see what happened. A script fills .forge/.forge.db, and the
 * call under test gets the home's context and a session path. Successful calls are judged by row
 * text, so neighbouring rows are checked along with the target. Refused calls are judged by their
 * full error text and mostly by comparing the database file byte for byte, so rewording an error
 * breaks tests here.
 */
#include "providers/forgecode/manage.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>

#include "providers/forgecode/store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::forgecode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::SessionRenameResult;

// Names the first row of kCurrent. Calls give this path back as it was passed, in results and in
// "not found" errors.
constexpr std::string_view kPath = "forgecode-db://workspace/ws-1/conversation/c1";

// The id c1 occurs in two workspaces, so a match on the id alone would also hit the third row.
// Insert order matters: tests read dump's rows by index and expect c1 of ws-1 first.
const char* kCurrent =
    "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, title TEXT, context TEXT, "
    "created_at TEXT, updated_at TEXT);"
    "INSERT INTO conversations VALUES ('c1', 'ws-1', NULL, '[]', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');"
    "INSERT INTO conversations VALUES ('c2', 'ws-1', ' Kept  title ', '[]', NULL, NULL);"
    "INSERT INTO conversations VALUES ('c1', 'ws-2', 'Other workspace', '[]', NULL, NULL);";

// Every row as text, to tell what a call changed.
std::vector<std::string> dump(const FixtureHome& h) {
  // Each dump opens its own connection, so it sees committed changes only; a write left in an open
  // transaction would not show.
  auto db = kit::SqliteDb::open_read_only(h.at(".forge/.forge.db"));
  std::vector<std::string> rows;
  auto ran = db->query("SELECT * FROM conversations ORDER BY rowid", {}, [&](const kit::SqlRow& row) {
    std::string line;
    // NULL prints as "NULL" and a value that text() gives nothing for prints as "#". The integer
    // id 42 in a later test therefore reads "#|ws-1|New|...".
    for (int i = 0; i < row.size(); ++i)
      line += (i ? "|" : "") + (row.is_null(i) ? std::string("NULL") : row.text(i).value_or("#"));
    rows.push_back(std::move(line));
    return true;
  });
  EXPECT_TRUE(ran) << ran.error();
  return rows;
}

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives an
// empty string, not an error.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ForgecodeRename, TrimsStoresAndResetsWithTheUpdateTime) {
  FixtureHome h;
  h.sqlite(".forge/.forge.db", kCurrent);
  // Taken before the call, so the stored update time can never be earlier than this.
  const auto before = std::chrono::system_clock::now();
  auto renamed = rename_conversation(h.context(), kPath, "  Fix it ");
  ASSERT_TRUE(renamed) << renamed.error();
  // A NULL title is reported as "" for the previous title, and the new title is given as stored,
  // after trimming.
  EXPECT_EQ(*renamed, (SessionRenameResult{true, "", "Fix it", std::string(kPath)}));
  auto rows = dump(h);
  ASSERT_EQ(rows.size(), 3u);
  std::string title, updated;
  // The pattern must cover the whole row, so the literal created_at in it proves that column was
  // left alone. The second group takes the new updated_at for the checks below.
  ASSERT_TRUE(RE2::FullMatch(rows[0], R"(c1\|ws-1\|(Fix it)\|\[\]\|2024-01-01T00:00:00Z\|(.*))", &title, &updated))
      << rows[0];
  // UTC with "+00:00", a fraction of 3, 6 or 9 digits only when needed.
  EXPECT_TRUE(RE2::FullMatch(updated, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")) << updated;
  auto at = utils::parse_rfc3339(updated);
  ASSERT_TRUE(at);
  // Compared in whole seconds: a start at 10.7 s counts as 10, so a write within the same second
  // passes even if its fraction was dropped.
  EXPECT_GE(at->seconds, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
  // c2 shares the workspace and the last row shares the id, so together they show that both parts
  // must match.
  EXPECT_EQ(rows[1], "c2|ws-1| Kept  title |[]|NULL|NULL");
  EXPECT_EQ(rows[2], "c1|ws-2|Other workspace|[]|NULL|NULL");

  // The reset, and a title of blanks, store NULL and give the old title.
  auto reset = rename_conversation(h.context(), kPath, "");
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(*reset, (SessionRenameResult{true, "Fix it", "", std::string(kPath)}));
  EXPECT_TRUE(dump(h)[0].starts_with("c1|ws-1|NULL|")) << dump(h)[0];
  // The stored title comes back untrimmed; the bare path form is taken too.
  auto blank = rename_conversation(h.context(), "ws-1/conversation/c2", " \t ");
  ASSERT_TRUE(blank) << blank.error();
  // The path comes back in the bare form it was given, not rewritten with a scheme.
  EXPECT_EQ(*blank, (SessionRenameResult{true, " Kept  title ", "", "ws-1/conversation/c2"}));
}

TEST(ForgecodeRename, WithoutAnUpdateColumnOnlyTheTitleChanges) {
  FixtureHome h;
  // This table names its id column "id" and has a creation time but no update time, so the call
  // has to work with the columns it finds.
  h.sqlite(".forge/.forge.db",
           "CREATE TABLE conversations (id INTEGER, workspace_id TEXT, title TEXT, context TEXT, createdAt TEXT);"
           "INSERT INTO conversations VALUES (42, 'ws-1', '   ', '[]', '2024-01-01');");
  // An integer id is matched by its decimal text.
  auto renamed = rename_conversation(h.context(), "forgecode://workspace/ws-1/conversation/42", "New");
  ASSERT_TRUE(renamed) << renamed.error();
  // A stored title of blanks only counts as no title, unlike " Kept  title ", which comes back
  // with its blanks.
  EXPECT_EQ(renamed->previous_title, "");
  EXPECT_EQ(dump(h), (std::vector<std::string>{"#|ws-1|New|[]|2024-01-01"}));
}

TEST(ForgecodeWrites, RefusalsInOrderLeaveTheDatabaseAsItWas) {
  struct Case {
    const char* name;
    std::string setup;  // the database script; empty: no database
    std::string path;
    std::string rename_error;
    // Empty means delete is not called for that case; only rename needs the title column.
    std::string delete_error;
  };
  const std::string no_title =
      "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context TEXT);"
      "INSERT INTO conversations VALUES ('c1', 'ws-1', '[]');";
  const std::string not_found = "ForgeCode conversation not found: ";
  // In the last case c1 exists, but in ws-1 and ws-2 only, so the workspace in the path decides
  // the refusal.
  const std::vector<Case> cases = {
      {"project path", kCurrent, "forgecode://workspace/ws-1", "Invalid ForgeCode session path: forgecode://workspace/ws-1",
       "Invalid ForgeCode session path: forgecode://workspace/ws-1"},
      {"odd id", kCurrent, "ws-1/conversation/c.1", "Invalid ForgeCode session path: ws-1/conversation/c.1",
       "Invalid ForgeCode session path: ws-1/conversation/c.1"},
      {"no table", "CREATE TABLE other (x TEXT);", std::string(kPath), "ForgeCode conversations schema not found",
       "ForgeCode conversations schema not found"},
      {"no title column", no_title, std::string(kPath), "ForgeCode database does not expose a writable title column",
       ""},
      {"other workspace", kCurrent, "ws-3/conversation/c1", not_found + "ws-3/conversation/c1",
       not_found + "ws-3/conversation/c1"},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps one script's tables from reaching the next.
    FixtureHome h;
    h.sqlite(".forge/.forge.db", c.setup);
    const auto before = file_bytes(h.at(".forge/.forge.db"));
    // Setting a title and resetting it must be refused with the same text.
    for (std::string_view title : {"T", ""}) {
      auto renamed = rename_conversation(h.context(), c.path, title);
      ASSERT_FALSE(renamed) << c.name;
      EXPECT_EQ(renamed.error(), c.rename_error) << c.name;
    }
    if (!c.delete_error.empty()) EXPECT_EQ(delete_conversation(h.context(), c.path).error(), c.delete_error) << c.name;
    EXPECT_EQ(file_bytes(h.at(".forge/.forge.db")), before) << c.name;
  }

  FixtureHome none;
  EXPECT_EQ(rename_conversation(none.context(), kPath, "T").error(), "ForgeCode not found");
  EXPECT_EQ(delete_conversation(none.context(), kPath).error(), "ForgeCode not found");
  // With the folder present and only the database missing, the error changes from the general one
  // to one that names the full file path.
  none.dir(".forge");
  const std::string missing = "ForgeCode database not found: " + none.at(".forge/.forge.db").string();
  EXPECT_EQ(rename_conversation(none.context(), kPath, "T").error(), missing);
  EXPECT_EQ(delete_conversation(none.context(), kPath).error(), missing);
}

TEST(ForgecodeWrites, ARelativeBaseFolderIsNeverWritten) {
  FixtureHome h;
  h.sqlite(".forge/.forge.db", kCurrent);
  // The relative path leads to the same existing folder, so the refusal comes from the form of the
  // path and not from a missing database.
  const fs::path relative = fs::relative(h.at(".forge"), fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  h.set_env("FORGE_CONFIG", relative.string());
  const auto before = file_bytes(h.at(".forge/.forge.db"));
  EXPECT_EQ(rename_conversation(h.context(), kPath, "T").error(),
            "ForgeCode base path must be a non-empty absolute path");
  EXPECT_EQ(delete_conversation(h.context(), kPath).error(), "ForgeCode base path must be a non-empty absolute path");
  EXPECT_EQ(file_bytes(h.at(".forge/.forge.db")), before);
}

TEST(ForgecodeDelete, EveryMatchingRowOnceThenNotFound) {
  FixtureHome h;
  // The twin repeats both id and workspace of the first row, so one delete has to remove two rows.
  h.sqlite(".forge/.forge.db",
           std::string(kCurrent) + "INSERT INTO conversations VALUES ('c1', 'ws-1', 'twin', '[]', NULL, NULL);");
  ASSERT_TRUE(delete_conversation(h.context(), kPath));
  EXPECT_EQ(dump(h), (std::vector<std::string>{"c2|ws-1| Kept  title |[]|NULL|NULL",
                                               "c1|ws-2|Other workspace|[]|NULL|NULL"}));
  // A repeated delete is an error, not a silent success.
  EXPECT_EQ(delete_conversation(h.context(), kPath).error(), "ForgeCode conversation not found: " + std::string(kPath));
  EXPECT_EQ(rename_conversation(h.context(), kPath, "T").error(),
            "ForgeCode conversation not found: " + std::string(kPath));
}

TEST(ForgecodeWrites, ALockHeldElsewhereFailsTheWriteAndChangesNothing) {
  FixtureHome h;
  h.sqlite(".forge/.forge.db", kCurrent);
  {
    // The connection is declared before its transaction, so the transaction ends first when the
    // block closes.
    auto holder = kit::SqliteDb::open_read_write_existing(h.at(".forge/.forge.db"));
    ASSERT_TRUE(holder) << holder.error();
    // An immediate transaction takes SQLite's write lock at once, without writing anything.
    // Readers still get in, which is why dump works below while the lock is held.
    auto held = kit::ImmediateTransaction::begin(*holder);
    ASSERT_TRUE(held) << held.error();
    // Each call waits out its busy timeout, then gives up before reading the row.
    auto renamed = rename_conversation(h.context(), kPath, "T");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), "Failed to rename ForgeCode conversation: database is locked");
    auto deleted = delete_conversation(h.context(), kPath);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "Failed to delete ForgeCode conversation: database is locked");
    EXPECT_EQ(dump(h)[0], "c1|ws-1|NULL|[]|2024-01-01T00:00:00Z|2024-01-01T00:00:00Z");
  }  // the holder's transaction rolled back
  // The same rename now succeeds, so the held lock alone caused the failure.
  ASSERT_TRUE(rename_conversation(h.context(), kPath, "T"));
  EXPECT_TRUE(dump(h)[0].starts_with("c1|ws-1|T|")) << dump(h)[0];
}

}  // namespace
}  // namespace lorevane::providers::forgecode
