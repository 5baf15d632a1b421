/*
 * Deletes one stored conversation or replaces its title, given the session path. Both entry points
 * go through open_conversation, which turns the path into two ids, a writable connection and the
 * table's column names, and then each does its work in a transaction begun on that connection. A
 * change counts only once the commit succeeds; each earlier return leaves the transaction
 * uncommitted. Ids are compared as text on both sides, whatever type the columns store.
 */
#include "providers/forgecode/manage.hpp"

#include <fmt/format.h>

#include "providers/forgecode/paths.hpp"
#include "providers/forgecode/store.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::forgecode {
namespace fs = std::filesystem;

namespace {

// What the shared opening steps hand to a write. The connection lives here, so this value has to
// outlive the transaction begun on it; both callers declare it first.
struct WritableConversation {
  ConversationRef ref;
  kit::SqliteDb db;
  ConversationColumns columns;
};

// The steps both writes share, with their refusals in this order: no base
// folder, a path that names no conversation, a base folder that is not
// absolute, no database, and a table without the columns read.
Result<WritableConversation> open_conversation(const ReaderContext& ctx, std::string_view session_path) {
  auto base = get_base_path(ctx);
  if (!base) return Error("ForgeCode not found");
  auto ref = parse_session_path(session_path);
  if (!ref) return Error(fmt::format("Invalid ForgeCode session path: {}", session_path));
  const std::string base_text = base->string();
  const std::string_view trimmed = utils::trim_unicode_whitespace(base_text);
  if (trimmed.empty() || !fs::path(std::string(trimmed)).is_absolute())
    return Error("ForgeCode base path must be a non-empty absolute path");
  LRV_TRY_ASSIGN(auto db, open_db_writable(*base));
  auto columns = probe_schema(db);
  if (!columns) return Error("ForgeCode conversations schema not found");
  return WritableConversation{std::move(*ref), std::move(db), std::move(*columns)};
}

std::string not_found(std::string_view session_path) {
  return fmt::format("ForgeCode conversation not found: {}", session_path);
}

}  // namespace

Result<void> delete_conversation(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(auto open, open_conversation(ctx, session_path));
  // Database errors get this prefix; a conversation that is not there is reported by not_found
  // instead.
  auto failed = [](const std::string& error) {
    return Error(fmt::format("Failed to delete ForgeCode conversation: {}", error));
  };
  auto tx = kit::ImmediateTransaction::begin(open.db);
  if (!tx) return failed(tx.error());
  // Column names cannot be bound as parameters, so they are quoted into the text, while the ids
  // are bound. The casts let an id stored as the integer 42 match the "42" taken from the path.
  const std::string sql = fmt::format(
      "DELETE FROM conversations\n         WHERE CAST({} AS TEXT) = ?1\n           AND CAST({} AS TEXT) = ?2",
      quote_ident(open.columns.workspace_column), quote_ident(open.columns.id_column));
  auto deleted = open.db.execute(sql, {open.ref.workspace_id, open.ref.conversation_id});
  if (!deleted) return failed(deleted.error());
  // Tested before the commit, so a delete that matched nothing ends as an error and commits
  // nothing.
  if (*deleted == 0) return Error(not_found(session_path));
  if (auto done = tx->commit(); !done) return failed(done.error());
  return ok();
}

Result<records::SessionRenameResult> rename_conversation(const ReaderContext& ctx, std::string_view session_path,
                                                         std::string_view title) {
  LRV_TRY_ASSIGN(auto open, open_conversation(ctx, session_path));
  const ConversationColumns& c = open.columns;
  // The probe accepts a table without a title column, so such a database can be read and deleted
  // from, but is refused here before a transaction begins.
  if (!c.title_column) return Error("ForgeCode database does not expose a writable title column");
  auto failed = [](const std::string& error) {
    return Error(fmt::format("Failed to rename ForgeCode conversation: {}", error));
  };
  auto tx = kit::ImmediateTransaction::begin(open.db);
  if (!tx) return failed(tx.error());
  // Read inside the transaction, so the previous title given back is the one this update replaces.
  auto row = load_conversation_row(open.db, c, open.ref.workspace_id, open.ref.conversation_id);
  if (!row) return Error(not_found(session_path));

  const std::string new_title(utils::trim_unicode_whitespace(title));
  // "  Plan  " is stored as "Plan", while "   " is stored as NULL and reported as a new title of
  // "".
  const kit::SqlValue stored = new_title.empty() ? kit::SqlValue(nullptr) : kit::SqlValue(new_title);
  std::string sql;
  std::vector<kit::SqlValue> params;
  // The optional update column shifts the numbering: with it the ids are ?3 and ?4, without it ?2
  // and ?3. Each parameter list has to follow the order of its own statement.
  if (c.updated_column) {
    sql = fmt::format(
        "UPDATE conversations\n             SET {} = ?1, {} = ?2\n             WHERE CAST({} AS TEXT) = ?3\n       "
        "        AND CAST({} AS TEXT) = ?4",
        quote_ident(*c.title_column), quote_ident(*c.updated_column), quote_ident(c.workspace_column),
        quote_ident(c.id_column));
    params = {stored, kit::now_text(), open.ref.workspace_id, open.ref.conversation_id};
  } else {
    sql = fmt::format(
        "UPDATE conversations\n             SET {} = ?1\n             WHERE CAST({} AS TEXT) = ?2\n               AND "
        "CAST({} AS TEXT) = ?3",
        quote_ident(*c.title_column), quote_ident(c.workspace_column), quote_ident(c.id_column));
    params = {stored, open.ref.workspace_id, open.ref.conversation_id};
  }
  auto changed = open.db.execute(sql, params);
  if (!changed) return failed(changed.error());
  if (*changed == 0) return Error(not_found(session_path));
  if (auto done = tx->commit(); !done) return failed(done.error());
  return records::SessionRenameResult{true, row->title.value_or(""), new_title, std::string(session_path)};
}

}  // namespace lorevane::providers::forgecode
