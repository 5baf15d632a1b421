/*
 * Renames Codex threads and deletes their rows, using real rollout files and a real SQLite index
 * in a fixture home. A rollout path is resolved, the thread id is read from the rollout's
 * metadata, and that id selects the row in the threads table. Titles are read back over a separate
 * connection, so the checks see what was stored. Steps within a test depend on the ones before:
 * titles carry over, and later steps take away the table, the database and then the base folder.
 */
#include "providers/codex/threads.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <sstream>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::codex {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// The three ids differ only in their last digit, so matching on less than the whole id would touch
// the wrong row.
constexpr const char* kId = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51";
constexpr const char* kBlankId = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a52";
constexpr const char* kNullId = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a53";

Json meta(std::string_view id) { return Json{{"type", "session_meta"}, {"payload", {{"id", id}, {"cwd", "/w"}}}}; }
// The extra braces around content make it an array with one object in it; with one pair fewer it
// would be a plain object.
Json user(std::string_view text) {
  return Json{{"type", "response_item"},
              {"payload", {{"type", "message"}, {"role", "user"}, {"content", {{{"type", "input_text"}, {"text", text}}}}}}};
}

// Binary mode keeps line ends as they are, so two results can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// A live rollout per thread, one compressed, and the index holding them.
struct Threads {
  // Must stay the first member: members are initialised in the order they are declared, and the
  // paths below are made by calling it.
  FixtureHome h;
  fs::path titled = h.write_jsonl(".codex/sessions/rollout-a-" + std::string(kId) + ".jsonl",
                                  {meta(kId), user("First question")});
  // The message is 201 characters long, one more than a title keeps, so falling back on it shows
  // the cut. Its stored first message is only blanks, which forces that fallback.
  fs::path blank = h.zstd(".codex/sessions/rollout-b-" + std::string(kBlankId) + ".jsonl.zst",
                          meta(kBlankId).dump() + "\n" + user(std::string(201, 'q')).dump() + "\n");
  // The file name holds no id, so its row can be found only through the metadata inside.
  fs::path null_title = h.write_jsonl(".codex/sessions/rollout-c.jsonl", {meta(kNullId)});
  // The rows cover a usable first message with leading blanks, a blank one, and a NULL title that
  // cannot be read as text.
  fs::path db = h.sqlite(".codex/state_5.sqlite",
                         "CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, first_user_message TEXT);"
                         "INSERT INTO threads VALUES ('" + std::string(kId) + "', 'Old', '  Stored first');"
                         "INSERT INTO threads VALUES ('" + std::string(kBlankId) + "', 'Blank', ' \n ');"
                         "INSERT INTO threads VALUES ('" + std::string(kNullId) + "', NULL, 'x');");

  // No value means there is no row. A NULL title would read as an empty string, so the two cannot
  // be told apart here.
  std::optional<std::string> title_of(std::string_view id) const {
    SQLite::Database d(db.string());
    SQLite::Statement st(d, "SELECT title FROM threads WHERE id = ?1");
    // SQLite counts parameters from 1 but columns from 0. The text is copied on binding, so the
    // temporary string may end with this statement.
    st.bind(1, std::string(id));
    if (!st.executeStep()) return std::nullopt;
    return st.getColumn(0).getString();
  }
};

TEST(CodexThreads, RenameRefusalsInStepOrder) {
  Threads t;
  auto ctx = t.h.context();
  auto base = t.h.at(".codex");
  // Holds a known id and lies in the right folder, so only its name can be the reason for the
  // refusal.
  t.h.write_jsonl(".codex/sessions/notes.jsonl", {meta(kId)});
  t.h.write_jsonl(".codex/sessions/rollout-no-id.jsonl", {user("no id")});
  // Passes the name, place and metadata checks, but no row was inserted for this id.
  t.h.write_jsonl(".codex/sessions/rollout-unknown-" + std::string("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a59") + ".jsonl",
                  {meta("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a59")});
  t.h.write_jsonl("elsewhere/rollout-x.jsonl", {meta(kId)});
  struct Case {
    std::string path, title, error;
  };
  // The cases run from the path to the id, the row and the title. In the last one the carriage
  // return sits between letters, where trimming cannot reach it; a line end at the close of a
  // title is accepted in the next test.
  const std::vector<Case> cases = {
      {(base / "sessions/notes.jsonl").string(), "T", "Invalid Codex rollout path: " + (base / "sessions/notes.jsonl").string()},
      {t.h.at("elsewhere/rollout-x.jsonl").string(), "T",
       "Session path is outside Codex session directories: " + t.h.at("elsewhere/rollout-x.jsonl").string()},
      {(base / "sessions/rollout-no-id.jsonl").string(), "T", "Codex rollout is missing session metadata id"},
      {(base / "sessions/rollout-unknown-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a59.jsonl").string(), "T",
       "Codex thread not found in state database: 0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a59"},
      {t.null_title.string(), "T",
       "Failed to read Codex thread metadata: Invalid column type Null at index: 0, name: title"},
      {t.titled.string(), "a\nb", "Invalid title: Title cannot contain newline characters"},
      {t.titled.string(), " a\r b ", "Invalid title: Title cannot contain newline characters"},
  };
  for (const auto& c : cases) {
    auto r = rename_thread(ctx, c.path, c.title);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // Several refused calls named this thread's id, and none of them may have written a title.
  EXPECT_EQ(t.title_of(kId), "Old");
  // This is no rollout name either, yet the error is about resolving, so the path is resolved
  // before its name is judged.
  EXPECT_TRUE(rename_thread(ctx, (base / "sessions/missing.jsonl").string(), "T")
                  .error()
                  .starts_with("Failed to resolve session path: "));

  // The index: a table that is not there, then no file at all.
  SQLite::Database(t.db.string(), SQLite::OPEN_READWRITE).exec("ALTER TABLE threads RENAME TO gone");
  EXPECT_EQ(rename_thread(ctx, t.titled.string(), "T").error(),
            "Failed to read Codex thread metadata: no such table: threads");
  fs::remove(t.db);
  EXPECT_EQ(rename_thread(ctx, t.titled.string(), "T").error(),
            "Codex state database not found: " + (base / "state_5.sqlite").string());
  // Takes the rollout away too, but the missing base folder is what gets reported, so it is looked
  // up first.
  fs::remove_all(base);
  EXPECT_EQ(rename_thread(ctx, t.titled.string(), "T").error(), "Codex not found");
}

// The cases share one index and must run in order, since each previous title is what the last case
// on that thread stored: Old, New name, Trailing for the first, Blank and the cut message for the
// second.
TEST(CodexThreads, RenameAndReset) {
  Threads t;
  auto ctx = t.h.context();
  const std::string rollout_bytes = bytes_of(t.titled);
  struct Case {
    fs::path path;
    // A title that is blank after trimming asks for a reset. The stored first message is used
    // unless it is blank, and then the rollout's own: 201 letters become 200 and "...".
    std::string title, previous, stored;
  } cases[] = {
      {t.titled, "  New name  ", "Old", "New name"},
      {t.titled, "Trailing\r\n", "New name", "Trailing"},
      // A reset keeps the stored first message as it is, blanks and all.
      {t.titled, "", "Trailing", "  Stored first"},
      // A blank first message: the rollout's own, cut like a list title.
      {t.blank, " \t", "Blank", std::string(200, 'q') + "..."},
      {t.blank, "Compressed too", std::string(200, 'q') + "...", "Compressed too"},
  };
  for (const auto& c : cases) {
    auto r = rename_thread(ctx, c.path.string(), c.title);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(to_json(*r).dump(), Json({{"success", true},
                                        {"previous_title", c.previous},
                                        {"new_title", c.stored},
                                        {"file_path", c.path.string()}})
                                      .dump());
  }
  EXPECT_EQ(t.title_of(kId), "  Stored first");
  EXPECT_EQ(t.title_of(kBlankId), "Compressed too");
  // A rename changes the index alone; the rollout must be the same to the byte.
  EXPECT_EQ(bytes_of(t.titled), rollout_bytes);

  // Nothing to fall back on: the empty title.
  SQLite::Database(t.db.string(), SQLite::OPEN_READWRITE)
      .exec("UPDATE threads SET first_user_message = '' WHERE id = '" + std::string(kNullId) + "';"
            "UPDATE threads SET title = 'Set' WHERE id = '" + std::string(kNullId) + "'");
  // The title was set beforehand because a NULL one makes the rename fail when the row is read.
  // The stored first message is empty and the rollout has only its metadata line, so neither
  // fallback has text.
  auto reset = rename_thread(ctx, t.null_title.string(), "");
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(reset->new_title, "");
  EXPECT_EQ(t.title_of(kNullId), "");
}

// Deletion takes two calls: one turns a rollout path into an id, the other removes that id's row.
// The first needs the rollout on disk, so a caller that deletes the file as well must ask for the
// id beforehand.
TEST(CodexThreads, RowRemoval) {
  Threads t;
  auto ctx = t.h.context();
  EXPECT_EQ(thread_id_for_rollout(ctx, t.titled.string()).value(), kId);
  // The fixed start of the message, colon included, is 31 characters long.
  EXPECT_EQ(thread_id_for_rollout(ctx, t.h.at(".codex/sessions/none.jsonl").string()).error().substr(0, 31),
            "Failed to resolve session path:");
  t.h.write_jsonl(".codex/sessions/rollout-no-id.jsonl", {user("no id")});
  // A rollout without an id is a success with no value here, whereas a rename refuses it.
  EXPECT_EQ(thread_id_for_rollout(ctx, t.h.at(".codex/sessions/rollout-no-id.jsonl").string()).value(), std::nullopt);

  ASSERT_TRUE(delete_thread_row(ctx, kId));
  EXPECT_EQ(t.title_of(kId), std::nullopt);
  EXPECT_EQ(t.title_of(kBlankId), "Blank");
  EXPECT_TRUE(delete_thread_row(ctx, kId));  // no row left: still done

  // An index that lacks its table is an error, unlike a missing row or a missing database.
  SQLite::Database(t.db.string(), SQLite::OPEN_READWRITE).exec("DROP TABLE threads");
  EXPECT_EQ(delete_thread_row(ctx, kId).error(), "Failed to delete Codex thread row: no such table: threads");

  // Without an index nothing is read or opened, and nothing is made.
  fs::remove(t.db);
  // The rollout still holds kId, but without an index there is no row to delete and so no id is
  // given.
  EXPECT_EQ(thread_id_for_rollout(ctx, t.titled.string()).value(), std::nullopt);
  EXPECT_TRUE(delete_thread_row(ctx, kId));
  // Opening SQLite with its create flag would leave a new, empty database behind; this check would
  // catch it.
  EXPECT_FALSE(fs::exists(t.db));
  fs::remove_all(t.h.at(".codex"));
  // A missing database is fine, but a missing base folder is still an error.
  EXPECT_EQ(delete_thread_row(ctx, kId).error(), "Codex not found");
}

}  // namespace
}  // namespace lorevane::providers::codex
