#include "providers/kit/sqlite.hpp"

#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "utils/log.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kit {
namespace fs = std::filesystem;

namespace {

Result<std::unique_ptr<SQLite::Database>> open_uri(const std::string& uri, int flags,
                                                   std::chrono::milliseconds busy_timeout) {
  try {
    return std::make_unique<SQLite::Database>(uri, flags | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
                                              static_cast<int>(busy_timeout.count()));
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

// Opening is lazy: the first read is what meets a WAL file that cannot be
// shared. The schema read is cheap and answers that.
std::optional<SQLite::Exception> first_read_fails(SQLite::Database& db) {
  try {
    db.exec("SELECT count(*) FROM sqlite_schema");
    return std::nullopt;
  } catch (const SQLite::Exception& e) {
    return e;
  }
}

// Changes still in the write-ahead log, which an immutable read would miss.
bool has_pending_wal(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(fs::path(path.native() + "-wal"), ec);
  return !ec && size > 0;
}

void bind_all(SQLite::Statement& st, const std::vector<SqlValue>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    int at = static_cast<int>(i) + 1;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>)
            st.bind(at);
          else if constexpr (std::is_same_v<V, std::int64_t>)
            st.bind(at, static_cast<int64_t>(v));
          else
            st.bind(at, v);
        },
        params[i]);
  }
}

// An empty value may have no buffer at all.
std::string bytes_of(SQLite::Statement& st, int column) {
  auto c = st.getColumn(column);
  const void* data = c.getBlob();
  int n = c.getBytes();
  if (!data || n <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::string> like_contains_pattern(std::string_view query) {
  std::string pattern = "%";
  for (char ch : query) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < 0x20 || c == 0x7F || c == '"' || c == '\\') return std::nullopt;
    if (c == '%' || c == '_') pattern += '\\';
    pattern += ch;
  }
  pattern += '%';
  return pattern;
}

Result<void> read_rows(SqliteDb& db, std::string_view sql, const std::vector<SqlValue>& params,
                       const SqlRowFn& on_row) {
  LRV_TRY_ASSIGN(auto statement, db.prepare(sql));
  LRV_TRY(statement.bind(params));
  (void)statement.rows(on_row);
  return ok();
}

std::string invalid_column_type(SqlType stored, int column) {
  static constexpr std::string_view kNames[] = {"Integer", "Real", "Text", "Blob", "Null"};
  return fmt::format("Invalid column type {} at index: {}", kNames[static_cast<int>(stored)], column);
}

Result<std::optional<std::string>> first_row_text(SqliteDb& db, std::string_view sql,
                                                  const std::vector<SqlValue>& params) {
  std::optional<Result<std::optional<std::string>>> value;
  LRV_TRY(db.query(sql, params, [&](const SqlRow& row) {
    if (row.is_null(0))
      value.emplace(std::optional<std::string>{});
    else if (auto text = row.utf8_text(0))
      value.emplace(std::move(text));
    else
      value.emplace(Error(invalid_column_type(row.type(0), 0)));
    return false;
  }));
  if (!value) return Error(std::string(kNoRows));
  return std::move(*value);
}

std::string sqlite_file_uri(const fs::path& path) {
  std::string out = "file:";
  for (unsigned char c : path.native()) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '.' || c == '_' || c == '~' || c == '-';
    if (plain)
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

SqliteDb::SqliteDb(std::unique_ptr<SQLite::Database> db, bool immutable) : db_(std::move(db)), immutable_(immutable) {}
SqliteDb::SqliteDb(SqliteDb&&) noexcept = default;
SqliteDb& SqliteDb::operator=(SqliteDb&&) noexcept = default;
SqliteDb::~SqliteDb() = default;

Result<SqliteDb> SqliteDb::open_read_only(const fs::path& path, std::chrono::milliseconds busy_timeout,
                                          std::string_view log_target) {
  const std::string uri = sqlite_file_uri(path);
  LRV_TRY_ASSIGN(auto db, open_uri(uri + "?mode=ro", SQLite::OPEN_READONLY, busy_timeout));
  auto failed = first_read_fails(*db);
  if (!failed) return SqliteDb(std::move(db), false);
  if ((failed->getErrorCode() & 0xFF) != SQLITE_CANTOPEN || has_pending_wal(path)) return Error(failed->what());
  // A WAL database, fully checkpointed, in a folder where its shared-memory
  // file cannot be made: no writer can work there either, so the unlocked
  // read sees what a locked one would.
  utils::log::warn(log_target, "{}: read-only open failed ({}); reading it as immutable, unlocked", path.string(),
            failed->what());
  LRV_TRY_ASSIGN(auto frozen, open_uri(uri + "?mode=ro&immutable=1", SQLite::OPEN_READONLY, busy_timeout));
  if (auto again = first_read_fails(*frozen)) return Error(again->what());
  return SqliteDb(std::move(frozen), true);
}

Result<SqliteDb> SqliteDb::open_read_write_existing(const fs::path& path, std::chrono::milliseconds busy_timeout) {
  LRV_TRY_ASSIGN(auto db, open_uri(sqlite_file_uri(path), SQLite::OPEN_READWRITE, busy_timeout));
  return SqliteDb(std::move(db), false);
}

Result<void> SqliteDb::query(std::string_view sql, const std::vector<SqlValue>& params, const SqlRowFn& on_row) {
  try {
    SQLite::Statement st(*db_, std::string(sql));
    bind_all(st, params);
    while (st.executeStep()) {
      if (!on_row(SqlRow(st))) break;
    }
    return ok();
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

Result<SqlStatement> SqliteDb::prepare(std::string_view sql) {
  try {
    return SqlStatement(std::make_unique<SQLite::Statement>(*db_, std::string(sql)));
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

SqlStatement::SqlStatement(std::unique_ptr<SQLite::Statement> statement) : statement_(std::move(statement)) {}
SqlStatement::SqlStatement(SqlStatement&&) noexcept = default;
SqlStatement& SqlStatement::operator=(SqlStatement&&) noexcept = default;
SqlStatement::~SqlStatement() = default;

Result<void> SqlStatement::bind(const std::vector<SqlValue>& params) {
  // A reset answers the last run's failure again; that run is over either way.
  (void)statement_->tryReset();
  try {
    statement_->clearBindings();
    bind_all(*statement_, params);
    return ok();
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

Result<void> SqlStatement::rows(const SqlRowFn& on_row) {
  try {
    while (statement_->executeStep()) {
      if (!on_row(SqlRow(*statement_))) break;
    }
    return ok();
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

Result<std::int64_t> SqliteDb::execute(std::string_view sql, const std::vector<SqlValue>& params) {
  try {
    SQLite::Statement st(*db_, std::string(sql));
    bind_all(st, params);
    return static_cast<std::int64_t>(st.exec());
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

Result<ImmediateTransaction> ImmediateTransaction::begin(SqliteDb& db) {
  LRV_TRY(db.execute("BEGIN IMMEDIATE"));
  return ImmediateTransaction(db);
}

ImmediateTransaction::~ImmediateTransaction() {
  if (db_) (void)db_->execute("ROLLBACK");
}

Result<void> ImmediateTransaction::commit() {
  SqliteDb* db = std::exchange(db_, nullptr);
  if (!db) return Error("transaction already ended");
  if (auto done = db->execute("COMMIT"); !done) {
    (void)db->execute("ROLLBACK");
    return Error(done.error());
  }
  return ok();
}

Result<std::vector<std::string>> SqliteDb::table_columns(std::string_view table) {
  std::vector<std::string> names;
  // The table-valued form takes the name as a bound parameter.
  LRV_TRY(query("SELECT name FROM pragma_table_info(?1)", {std::string(table)}, [&](const SqlRow& row) {
    if (auto name = row.text(0)) names.push_back(std::move(*name));
    return true;
  }));
  return names;
}

Result<bool> SqliteDb::has_column(std::string_view table, std::string_view column) {
  LRV_TRY_ASSIGN(auto names, table_columns(table));
  for (const auto& n : names)
    if (n == column) return true;
  return false;
}

int SqlRow::size() const { return statement_.getColumnCount(); }

SqlType SqlRow::type(int column) const {
  switch (statement_.getColumn(column).getType()) {
    case SQLITE_INTEGER:
      return SqlType::Integer;
    case SQLITE_FLOAT:
      return SqlType::Real;
    case SQLITE_TEXT:
      return SqlType::Text;
    case SQLITE_BLOB:
      return SqlType::Blob;
    default:
      return SqlType::Null;
  }
}

std::optional<std::string> SqlRow::text(int column) const {
  if (type(column) != SqlType::Text) return std::nullopt;
  return bytes_of(statement_, column);
}

std::optional<std::string> SqlRow::utf8_text(int column) const {
  auto bytes = text(column);
  if (!bytes || !utils::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::optional<std::string>> nullable_utf8_text(const SqlRow& row, int column) {
  if (row.is_null(column)) return std::optional<std::string>{};
  auto text = row.utf8_text(column);
  if (!text) return std::nullopt;
  return std::optional<std::string>{std::move(*text)};
}

std::optional<std::optional<std::int64_t>> nullable_integer(const SqlRow& row, int column) {
  if (row.is_null(column)) return std::optional<std::int64_t>{};
  auto n = row.integer(column);
  if (!n) return std::nullopt;
  return std::optional<std::int64_t>{*n};
}

std::optional<std::int64_t> SqlRow::integer(int column) const {
  if (type(column) != SqlType::Integer) return std::nullopt;
  return statement_.getColumn(column).getInt64();
}

std::optional<double> SqlRow::real(int column) const {
  if (type(column) != SqlType::Real) return std::nullopt;
  return statement_.getColumn(column).getDouble();
}

std::optional<std::string> SqlRow::blob(int column) const {
  if (type(column) != SqlType::Blob) return std::nullopt;
  return bytes_of(statement_, column);
}

}  // namespace lorevane::providers::kit
