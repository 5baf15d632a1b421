#pragma once
// Other assistants' SQLite databases through SQLiteCpp, kept out of this
// header. A store is read without creating, changing or leaving any file
// beside it: with no write-ahead log beside it, by a "file:" URI with
// "immutable=1"; with a log and its index, read-only with the index opened
// read-only, so a live writer's changes are seen and never disturbed; with
// a log but no index (its writer gone), from a private copy of the two.
// Only regular files are opened. Connections are in multi-thread mode with
// a busy timeout (5 s unless a format says otherwise). One opener writes:
// an existing database, never created, for the few formats whose rename and
// delete change rows. SQL takes bound parameters only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/result.hpp"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace lorevane::providers::kit {

inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// A parameter bound as ?1, ?2, ... in order.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

enum class SqlType { Integer, Real, Text, Blob, Null };

// Larger texts and blobs are not taken out of a store: a reader treats one
// as a value it cannot read, and a warning names it.
inline constexpr std::size_t kMaxValueBytes = std::size_t{64} << 20;

// One result row, valid inside the row callback only. Each getter answers
// only for a value stored with its type: a NULL or a number is no text.
class SqlRow {
 public:
  int size() const;
  SqlType type(int column) const;
  bool is_null(int column) const { return type(column) == SqlType::Null; }
  // Bytes as stored; callers that show them make them valid UTF-8.
  std::optional<std::string> text(int column) const;
  // A text that is also valid UTF-8; other bytes count as no text.
  std::optional<std::string> utf8_text(int column) const;
  std::optional<std::int64_t> integer(int column) const;
  std::optional<double> real(int column) const;
  std::optional<std::string> blob(int column) const;

 private:
  friend class SqliteDb;
  friend class SqlStatement;
  SqlRow(SQLite::Statement& statement, std::string_view source) : statement_(statement), source_(source) {}
  std::optional<std::string> bytes(int column) const;
  SQLite::Statement& statement_;
  std::string_view source_;  // the store, for the warning of a value too large
};

using SqlRowFn = std::function<bool(const SqlRow& row)>;  // false stops

// A column that may hold NULL: an empty inner value for NULL, the value for
// one of the type, and no value at all for anything else (the row does not
// read). Texts must be UTF-8.
std::optional<std::optional<std::string>> nullable_utf8_text(const SqlRow& row, int column);
std::optional<std::optional<std::int64_t>> nullable_integer(const SqlRow& row, int column);

// A statement prepared once and run again and again, each run with its own
// parameters: for a query asked once per row of another. Lives no longer
// than the connection that prepared it.
class SqlStatement {
 public:
  SqlStatement(SqlStatement&&) noexcept;
  SqlStatement& operator=(SqlStatement&&) noexcept;
  ~SqlStatement();

  // Starts a new run with `params` bound; the database's text when a value
  // cannot be bound.
  Result<void> bind(const std::vector<SqlValue>& params);
  // The rows of the run, `on_row` for each in order; a step that fails ends
  // them with the database's text, the rows before it handed out.
  Result<void> rows(const SqlRowFn& on_row);

 private:
  friend class SqliteDb;
  SqlStatement(std::unique_ptr<SQLite::Statement> statement, std::string source);
  std::unique_ptr<SQLite::Statement> statement_;
  std::string source_;
};

class PrivateFolder;

class SqliteDb {
 public:
  // Read-only, as above; `log_target` names the reader when a copy is read.
  static Result<SqliteDb> open_read_only(const std::filesystem::path& path,
                                         std::chrono::milliseconds busy_timeout = kBusyTimeout,
                                         std::string_view log_target = "lorevane_lib::providers");
  // Read-write on a database that exists; never creates one.
  static Result<SqliteDb> open_read_write_existing(const std::filesystem::path& path,
                                                   std::chrono::milliseconds busy_timeout = kBusyTimeout);

  SqliteDb(SqliteDb&&) noexcept;
  SqliteDb& operator=(SqliteDb&&) noexcept;
  ~SqliteDb();

  // One statement with `params` bound; `on_row` for each row in order. Rows
  // handed out before a failure stay handed out. Errors are the database's text.
  Result<void> query(std::string_view sql, const std::vector<SqlValue>& params, const SqlRowFn& on_row);
  // A statement to run later; the database's text when it does not compile.
  // Apart from `query`, this tells a statement the store cannot run from a
  // read that fails half-way.
  Result<SqlStatement> prepare(std::string_view sql);
  // One statement that changes rows; the number of rows it changed.
  Result<std::int64_t> execute(std::string_view sql, const std::vector<SqlValue>& params = {});

  // The column names of `table` by PRAGMA table_info, in table order; empty
  // when there is no such table.
  Result<std::vector<std::string>> table_columns(std::string_view table);
  Result<bool> has_column(std::string_view table, std::string_view column);

  enum class ReadMode { Immutable, SharedLog, PrivateCopy, Writable };
  ReadMode read_mode() const { return mode_; }

 private:
  SqliteDb(std::unique_ptr<SQLite::Database> db, ReadMode mode, std::unique_ptr<PrivateFolder> folder,
           std::string source);
  // The copy's folder outlives the connection to the copy.
  std::unique_ptr<PrivateFolder> folder_;
  std::unique_ptr<SQLite::Database> db_;
  ReadMode mode_ = ReadMode::Immutable;
  std::string source_;
};

// A write transaction begun with BEGIN IMMEDIATE, so that the write lock
// is held from the first read on (waiting for it up to the busy timeout)
// and what is read cannot change before the write. Rolled back unless
// `commit` succeeded, so a failure on the way leaves the database as it was.
class ImmediateTransaction {
 public:
  static Result<ImmediateTransaction> begin(SqliteDb& db);
  ImmediateTransaction(ImmediateTransaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  ImmediateTransaction& operator=(ImmediateTransaction&&) = delete;
  ~ImmediateTransaction();

  Result<void> commit();

 private:
  explicit ImmediateTransaction(SqliteDb& db) : db_(&db) {}
  SqliteDb* db_;  // none once committed or rolled back
};

// The rows of `sql` until the end or a step that fails, which ends them
// quietly, for listings that keep what they read; only a statement that
// does not compile or parameters that do not bind are errors.
Result<void> read_rows(SqliteDb& db, std::string_view sql, const std::vector<SqlValue>& params,
                       const SqlRowFn& on_row);

// What a read of one row says when the statement gives none.
inline constexpr std::string_view kNoRows = "Query returned no rows";
// "Invalid column type <Null|Integer|Real|Text|Blob> at index: <column>":
// a value that does not read as the type asked (text that is not UTF-8
// names Text).
std::string invalid_column_type(SqlType stored, int column);
// Column 0 of the first row of `sql` as UTF-8 text, an empty value for
// NULL. Errors: the database's text when the statement cannot run, kNoRows
// when it gives no row, invalid_column_type's for any other value.
Result<std::optional<std::string>> first_row_text(SqliteDb& db, std::string_view sql,
                                                  const std::vector<SqlValue>& params);

// The LIKE pattern, for `LIKE ?n ESCAPE '\'`, of the texts that hold
// `query`: "%", the query with a backslash before each "%" and "_", "%".
// None for a query LIKE cannot be trusted with: LIKE folds ASCII letters
// only, so a byte outside ASCII would miss texts a Unicode-folding test
// finds; and the stores keep JSON text, where a double quote, a backslash
// or a control character is written as an escape the query's bytes miss.
std::optional<std::string> like_contains_pattern(std::string_view query);

// "file:" and the path with every byte outside [A-Za-z0-9/._~-] written as %XX.
std::string sqlite_file_uri(const std::filesystem::path& path);

}  // namespace lorevane::providers::kit
