/*
 * Locates the conversation database, opens it for reading or writing, and turns its rows into
 * values although column names differ between databases. Callers resolve the base folder, open the
 * database, probe the table, and build their statements from the names the probe found. The select
 * list and the row reader share one fixed order of seven columns, so a change to one needs the
 * same change in the other. A failed read-only open gives nothing, while a failed writable open
 * gives an error with its reason.
 */
#include "providers/forgecode/store.hpp"

#include <fmt/format.h>

#include "utils/text.hpp"

namespace lorevane::providers::forgecode {
namespace fs = std::filesystem;

namespace {

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool folder_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_blank(std::string_view text) { return utils::trim_unicode_whitespace(text).empty(); }

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  // A variable whose value is not valid UTF-8 is treated as if it were not set: the rule is copied
  // with its variables removed and resolved without them. The shared rule itself stays unchanged.
  if (auto named = ctx.env_value(kBaseFolder.env[0]); named && !utils::is_valid_utf8(*named)) {
    BaseFolderRule home_only = kBaseFolder;
    home_only.env = {};
    return resolve_base_folder(home_only, ctx);
  }
  return resolve_base_folder(kBaseFolder, ctx);
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  // One of the three is enough. With none of them the provider is still returned, marked as not
  // available; only a missing base folder gives nothing.
  const bool available =
      regular_file_at(*base / kDbName) || folder_at(*base / "logs") || regular_file_at(*base / ".forge_history");
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::to_valid_utf8(base->string()), available};
}

std::optional<kit::SqliteDb> open_db(const fs::path& base) {
  const fs::path path = base / kDbName;
  if (!regular_file_at(path)) return std::nullopt;
  auto db = kit::SqliteDb::open_read_only(path, kit::kBusyTimeout, kLogTarget);
  if (!db) return std::nullopt;
  return std::move(db).value();
}

Result<kit::SqliteDb> open_db_writable(const fs::path& base) {
  const fs::path path = base / kDbName;
  // Checked before opening, so a missing file gets its own message, apart from a file that is
  // there but fails to open.
  if (!regular_file_at(path)) return Error("ForgeCode database not found: " + path.string());
  auto db = kit::SqliteDb::open_read_write_existing(path);
  if (!db) return Error("Failed to open ForgeCode database: " + db.error());
  return std::move(db).value();
}

// The order of the candidates decides, not that of the table: with both "id" and "conversation_id"
// present, the probe gets "conversation_id". Names must match exactly, case included.
std::optional<std::string> pick_column(const std::vector<std::string>& names,
                                       std::initializer_list<std::string_view> candidates) {
  for (std::string_view candidate : candidates)
    for (const auto& name : names)
      if (name == candidate) return name;
  return std::nullopt;
}

std::optional<ConversationColumns> probe_schema(kit::SqliteDb& db) {
  auto names = db.table_columns("conversations");
  if (!names) return std::nullopt;
  auto id = pick_column(*names, {"conversation_id", "id"});
  auto workspace = pick_column(*names, {"workspace_id"});
  auto title = pick_column(*names, {"title"});
  auto context = pick_column(*names, {"context"});
  // Ids and context are required; title, metrics and both times may be absent, and code that uses
  // them has to test for that.
  if (!id || !workspace || !context) return std::nullopt;
  return ConversationColumns{std::move(*id),
                             std::move(*workspace),
                             std::move(*context),
                             std::move(title),
                             pick_column(*names, {"metrics"}),
                             pick_column(*names, {"created_at", "createdAt"}),
                             pick_column(*names, {"updated_at", "updatedAt"})};
}

// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// NULL turns into an empty string, so a reader cannot tell a NULL title from an empty one.
std::string text_expr(std::string_view name) { return fmt::format("COALESCE(CAST({} AS TEXT), '')", quote_ident(name)); }

// An absent column is selected as an empty literal, which keeps the columns after it at their
// positions.
std::string text_column_expr(const std::optional<std::string>& name) { return name ? text_expr(*name) : "''"; }

// The positions are 0 id, 1 workspace, 2 title, 3 context, 4 metrics, 5 created and 6 updated;
// read_conversation_row relies on these numbers.
std::string conversation_select_list(const ConversationColumns& c) {
  return fmt::format("{}, {}, {}, {}, {}, {}, {}", text_expr(c.id_column), text_expr(c.workspace_column),
                     text_column_expr(c.title_column), text_expr(c.context_column), text_column_expr(c.metrics_column),
                     text_column_expr(c.created_column), text_column_expr(c.updated_column));
}

std::optional<ConversationRow> read_conversation_row(const kit::SqlRow& row) {
  std::optional<std::string> cols[7];
  for (int i = 0; i < 7; ++i) {
    cols[i] = row.text(i);
    // One column without text or with invalid UTF-8 drops the whole row.
    if (!cols[i] || !utils::is_valid_utf8(*cols[i])) return std::nullopt;
  }
  // Blank title and metrics become none, which covers NULL and absent columns too; the other five
  // fields stay plain text, possibly empty.
  auto kept = [](std::string& text) -> std::optional<std::string> {
    if (is_blank(text)) return std::nullopt;
    return std::move(text);
  };
  return ConversationRow{std::move(*cols[0]), std::move(*cols[1]), std::move(*cols[3]), std::move(*cols[5]),
                         std::move(*cols[6]), kept(*cols[2]),      kept(*cols[4])};
}

Result<std::vector<ConversationRow>> read_conversation_rows(kit::SqliteDb& db, std::string_view sql,
                                                            const std::vector<kit::SqlValue>& params) {
  std::vector<ConversationRow> rows;
  rows.reserve(4);
  bool stepped = false;
  auto ran = db.query(sql, params, [&](const kit::SqlRow& row) {
    stepped = true;
    if (auto read = read_conversation_row(row)) rows.push_back(std::move(*read));
    return true;
  });
  // A failure is reported only if it comes before the first row. After that the rows read so far
  // are returned, and a row that was dropped as unreadable still counts as a step.
  if (!ran && !stepped) return Error(ran.error());
  return rows;
}

// Falls back to SQLite's built-in row number, so an ORDER BY stays valid when the table has no
// such time column.
std::string order_term(const std::optional<std::string>& name) { return name ? quote_ident(*name) : "rowid"; }

std::optional<ConversationRow> load_conversation_row(kit::SqliteDb& db, const ConversationColumns& columns,
                                                     std::string_view workspace_id, std::string_view conversation_id) {
  const std::string sql = fmt::format(
      "SELECT {}\n         FROM conversations\n         WHERE CAST({} AS TEXT) = ?1\n           AND CAST({} AS TEXT) "
      "= ?2\n         LIMIT 1",
      conversation_select_list(columns), quote_ident(columns.workspace_column), quote_ident(columns.id_column));
  std::optional<ConversationRow> found;
  auto ran = db.query(sql, {std::string(workspace_id), std::string(conversation_id)}, [&](const kit::SqlRow& row) {
    // A matching row that cannot be read leaves this empty, so the caller sees the same result as
    // for no match.
    found = read_conversation_row(row);
    return false;
  });
  if (!ran) return std::nullopt;
  return found;
}

}  // namespace lorevane::providers::forgecode
