#pragma once
// ForgeCode's configuration folder and its one database, `.forge.db`. The
// `conversations` table changed its columns between ForgeCode versions, so
// no statement names a column outright: each operation probes the table
// first and builds its statements from what it found, column names quoted
// and ids bound. Nothing is cached between calls.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::forgecode {

inline constexpr std::string_view kId = "forgecode";
inline constexpr std::string_view kDisplayName = "ForgeCode";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::forgecode";
inline constexpr std::string_view kDbName = ".forge.db";

// FORGE_CONFIG as given when it names an existing entry, else ~/.forge
// when that exists.
inline constexpr BaseFolderRule kBaseFolder{{"FORGE_CONFIG"}, ".forge", BaseFolderRule::Check::Exists,
                                            BaseFolderRule::Missing::TryHome};

// The base folder by `kBaseFolder`; a FORGE_CONFIG that is not UTF-8 is
// passed over for the home's folder.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

// None without a base folder; available with a database file, a `logs`
// folder or a `.forge_history` file in it.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);

// Read-only, never created; none when the file is missing or fails to open.
std::optional<kit::SqliteDb> open_db(const std::filesystem::path& base);
// Read-write on the existing file, for rename and delete only.
Result<kit::SqliteDb> open_db_writable(const std::filesystem::path& base);

// The columns of `conversations` the reader uses, spelled as in the table.
struct ConversationColumns {
  std::string id_column;
  std::string workspace_column;
  std::string context_column;
  std::optional<std::string> title_column;
  std::optional<std::string> metrics_column;
  std::optional<std::string> created_column;
  std::optional<std::string> updated_column;
  bool operator==(const ConversationColumns&) const = default;
};

// The first candidate among `names`, compared byte for byte.
std::optional<std::string> pick_column(const std::vector<std::string>& names,
                                       std::initializer_list<std::string_view> candidates);

// None when the table cannot be read or lacks an id, workspace or context
// column (a missing table has no columns).
std::optional<ConversationColumns> probe_schema(kit::SqliteDb& db);

// `name` as a quoted SQL identifier: in double quotes, each one inside doubled.
std::string quote_ident(std::string_view name);
// The column as text, NULL as "".
std::string text_expr(std::string_view name);
// The same, or the empty literal for a column the table lacks.
std::string text_column_expr(const std::optional<std::string>& name);

struct ConversationRow {
  std::string conversation_id;
  std::string workspace_id;
  std::string context;
  std::string created_at;  // as stored; empty when absent or NULL
  std::string updated_at;
  std::optional<std::string> title;    // only when not blank, then untrimmed
  std::optional<std::string> metrics;  // the same
  bool operator==(const ConversationRow&) const = default;
};

// The seven columns a row is read from, in the order `read_conversation_row`
// takes them: id, workspace, title, context, metrics, created, updated.
std::string conversation_select_list(const ConversationColumns& columns);
// One row of such a select; none when a column is not UTF-8 text.
std::optional<ConversationRow> read_conversation_row(const kit::SqlRow& row);

// The rows of a select that begins with `conversation_select_list`, those
// that cannot be read skipped. A failure keeps the rows read before it; it
// is an error only when no row came before it (a statement that did not
// prepare, among others).
Result<std::vector<ConversationRow>> read_conversation_rows(kit::SqliteDb& db, std::string_view sql,
                                                            const std::vector<kit::SqlValue>& params);

// What an ORDER BY names for an optional column: the quoted name, or the
// row id standing in for a column the table lacks.
std::string order_term(const std::optional<std::string>& name);

// The row of one conversation of one workspace, ids compared as text.
std::optional<ConversationRow> load_conversation_row(kit::SqliteDb& db, const ConversationColumns& columns,
                                                     std::string_view workspace_id, std::string_view conversation_id);

}  // namespace lorevane::providers::forgecode
