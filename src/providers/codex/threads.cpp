/*
 * Reads and changes thread titles in the `threads` table of the Codex state database, whose rows
 * are keyed by the session id found in a rollout's summary. Reading all titles is lenient: trouble
 * with the database leaves the map empty or partly filled. Renaming is strict, and reports a
 * missing database or row as an error. Deletion is split in two: `thread_id_for_rollout` needs the
 * rollout file to read its id, while `delete_thread_row` needs only that id.
 */
#include "providers/codex/threads.hpp"

#include <fmt/format.h>

#include "providers/codex/sessions.hpp"
#include "providers/codex/store.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "lorevane_lib::providers::codex";

// The error code overload turns a missing or unreadable path into false instead of an exception.
bool is_regular_file_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string_view type_name(kit::SqlType type) {
  switch (type) {
    case kit::SqlType::Integer:
      return "Integer";
    case kit::SqlType::Real:
      return "Real";
    case kit::SqlType::Text:
      return "Text";
    case kit::SqlType::Blob:
      return "Blob";
    case kit::SqlType::Null:
      break;
  }
  return "Null";
}

// A column read as text; the error names what it held instead.
Result<std::string> text_column(const kit::SqlRow& row, int column, std::string_view name) {
  if (auto text = row.text(column)) return std::move(*text);
  return Error(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(row.type(column)), column, name));
}

// `base` locates the state database, and `canonical` is the resolved file that gets read.
struct Rollout {
  fs::path base;
  fs::path canonical;
};

// The checks a rename and a row removal share, in their order.
Result<Rollout> checked_rollout(const ReaderContext& ctx, std::string_view file_path) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Codex not found");
  LRV_TRY_ASSIGN(auto canonical, resolve_session_path(ctx, fs::path(std::string(file_path)), file_path));
  // The name is tested after resolving, so it is the name of the file that will be read, not of
  // the path as passed in.
  if (!is_rollout_file_name(canonical)) return Error("Invalid Codex rollout path: " + std::string(file_path));
  return Rollout{std::move(*base), std::move(canonical)};
}

struct ThreadRow {
  std::string title;
  std::string first_user_message;
};

Result<ThreadRow> read_thread_row(kit::SqliteDb& db, const std::string& id) {
  // Stays empty when no row has the id, which keeps "not found" apart from a row whose columns are
  // not text. A Null title, for example, ends as "Invalid column type Null at index: 0, name:
  // title" behind the metadata prefix.
  std::optional<Result<ThreadRow>> found;
  auto queried = db.query("SELECT title, first_user_message FROM threads WHERE id = ?1", {id}, [&](const kit::SqlRow& row) {
    auto title = text_column(row, 0, "title");
    auto first = text_column(row, 1, "first_user_message");
    if (!title) found.emplace(std::move(title).take_error());
    else if (!first) found.emplace(std::move(first).take_error());
    else found.emplace(ThreadRow{std::move(*title), std::move(*first)});
    return false;  // the first row decides
  });
  // A failed query is reported first, since an empty `found` would then not prove that the thread
  // is absent.
  if (!queried) return Error("Failed to read Codex thread metadata: " + queried.error());
  if (!found) return Error("Codex thread not found in state database: " + id);
  if (!*found) return Error("Failed to read Codex thread metadata: " + found->error());
  return std::move(*found).value();
}

}  // namespace

ThreadTitles read_thread_titles(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  return base ? read_thread_titles_at(*base) : ThreadTitles{};
}

ThreadTitles read_thread_titles_at(const fs::path& base) {
  ThreadTitles titles;
  const fs::path db_path = base / kStateDbName;
  if (!is_regular_file_followed(db_path)) return titles;
  auto db = kit::SqliteDb::open_read_only(db_path, kit::kBusyTimeout, kTarget);
  if (!db) return titles;
  // A read error ends the reading; what was read stays.
  (void)db->query("SELECT id, title, first_user_message FROM threads", {}, [&](const kit::SqlRow& row) {
    auto id = row.text(0);
    auto title = row.text(1);
    auto first = row.text(2);
    if (!id || !title || !first) return true;
    // A title counts as a rename only if it differs from the first message once both are trimmed.
    // With the first message "Fix build", the title " Fix build " is skipped and "Build fix" is
    // kept. The stored bytes are compared before any UTF-8 repair.
    std::string_view trimmed = utils::trim_unicode_whitespace(*title);
    if (!trimmed.empty() && trimmed != utils::trim_unicode_whitespace(*first))
      titles[std::move(*id)] = utils::to_valid_utf8(trimmed);
    return true;
  });
  return titles;
}

// Checks for the file first, so a missing database gets its own message, distinct from a failure
// to open it.
Result<kit::SqliteDb> open_state_db(const fs::path& base) {
  const fs::path db_path = base / kStateDbName;
  if (!is_regular_file_followed(db_path))
    return Error("Codex state database not found: " + utils::path_to_string(db_path));
  auto db = kit::SqliteDb::open_read_write_existing(db_path, kit::kBusyTimeout);
  if (!db) return Error("Failed to open Codex state database: " + db.error());
  return db;
}

// The path, the summary, the database row and the new title are all checked before the one UPDATE,
// so a refused rename changes nothing. The old title in the result comes from the row read before
// that update.
Result<records::SessionRenameResult> rename_thread(const ReaderContext& ctx, std::string_view file_path,
                                                   std::string_view new_title) {
  LRV_TRY_ASSIGN(auto rollout, checked_rollout(ctx, file_path));
  LRV_TRY_ASSIGN(auto summary, read_rollout_summary(rollout.canonical));
  if (summary.session_id.empty()) return Error("Codex rollout is missing session metadata id");
  const std::string& id = summary.session_id;
  LRV_TRY_ASSIGN(auto db, open_state_db(rollout.base));
  LRV_TRY_ASSIGN(auto thread, read_thread_row(db, id));

  const std::string trimmed(utils::trim_unicode_whitespace(new_title));
  // Runs on the trimmed title, so "Fix\n" is accepted as "Fix" while "a\nb" is refused. The
  // fallback text chosen below is not tested and may span lines.
  if (trimmed.find_first_of("\r\n") != std::string::npos)
    return Error("Invalid title: Title cannot contain newline characters");
  std::string value = trimmed;
  // Putting the first message back also makes `read_thread_titles_at` skip the row, so the session
  // no longer shows as renamed.
  if (value.empty()) {
    // A reset: the thread's own first message as stored, blanks kept.
    if (!utils::trim_unicode_whitespace(thread.first_user_message).empty()) value = thread.first_user_message;
    else value = summary.first_user_text.value_or("");
  }

  auto changed = db.execute("UPDATE threads SET title = ?1 WHERE id = ?2", {value, id});
  if (!changed) return Error("Failed to rename Codex session: " + changed.error());
  // The row was found a moment ago, so zero changes means it vanished between the read and the
  // update.
  if (*changed == 0) return Error("Codex thread not found in state database: " + id);
  // The index holds bytes as another program wrote them; the answer is shown.
  return records::SessionRenameResult{true, utils::to_valid_utf8(thread.title), utils::to_valid_utf8(value),
                                      std::string(file_path)};
}

// An empty optional means there is no row to look for, because the database or the session id is
// missing. An error means the path was refused or the summary could not be read.
Result<std::optional<std::string>> thread_id_for_rollout(const ReaderContext& ctx, std::string_view file_path) {
  LRV_TRY_ASSIGN(auto rollout, checked_rollout(ctx, file_path));
  if (!is_regular_file_followed(rollout.base / kStateDbName)) return std::optional<std::string>{};
  LRV_TRY_ASSIGN(auto summary, read_rollout_summary(rollout.canonical));
  if (summary.session_id.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(summary.session_id));
}

Result<void> delete_thread_row(const ReaderContext& ctx, std::string_view thread_id) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Codex not found");
  // Tested here because `open_state_db` treats a missing database as an error, while for a
  // deletion there is simply nothing to remove.
  if (!is_regular_file_followed(*base / kStateDbName)) return ok();
  LRV_TRY_ASSIGN(auto db, open_state_db(*base));
  // The number of removed rows is not examined, so deleting an id that has no row still succeeds.
  auto removed = db.execute("DELETE FROM threads WHERE id = ?1", {std::string(thread_id)});
  if (!removed) return Error("Failed to delete Codex thread row: " + removed.error());
  return ok();
}

}  // namespace lorevane::providers::codex
