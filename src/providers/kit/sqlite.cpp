#include "providers/kit/sqlite.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <SQLiteCpp/SQLiteCpp.h>
#include <simdjson.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "utils/log.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kit {
namespace fs = std::filesystem;

namespace {

// Run as root, the engine hands each log and index file it opens to the
// owner of the store, even one it only reads and whose owner is right
// already: the change of owner to the same owner still stamps the file. The
// owner is set only where it differs, which is all the engine needs.
int fchown_where_different(int fd, uid_t uid, gid_t gid) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (uid == static_cast<uid_t>(-1) || st.st_uid == uid) &&
      (gid == static_cast<gid_t>(-1) || st.st_gid == gid))
    return 0;
  return ::fchown(fd, uid, gid);
}

void guard_ownership_changes() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall) return;
    vfs->xSetSystemCall(vfs, "fchown", reinterpret_cast<sqlite3_syscall_ptr>(&fchown_where_different));
  });
}

Result<std::unique_ptr<SQLite::Database>> open_uri(const std::string& uri, int flags,
                                                   std::chrono::milliseconds busy_timeout) {
  guard_ownership_changes();
  try {
    return std::make_unique<SQLite::Database>(uri, flags | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
                                              static_cast<int>(busy_timeout.count()));
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

// Opening is lazy: the first read is what meets a file that is no
// database, or a log it cannot use. The schema read is cheap and answers that.
std::optional<SQLite::Exception> first_read_fails(SQLite::Database& db) {
  try {
    db.exec("SELECT count(*) FROM sqlite_schema");
    return std::nullopt;
  } catch (const SQLite::Exception& e) {
    return e;
  }
}

enum class Presence { Absent, Regular, Other };

// What lies at `path`, links followed as the database engine follows them:
// a FIFO, socket or device opened there would block or read nonsense.
Presence presence(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? Presence::Absent : Presence::Other;
  return S_ISREG(st.st_mode) ? Presence::Regular : Presence::Other;
}

constexpr std::string_view kNotRegular = "not a regular file";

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


}  // namespace

// A folder of our own in the system's temporary folder, removed with what
// it holds when the copy read from it is closed.
class PrivateFolder {
 public:
  static Result<std::unique_ptr<PrivateFolder>> make() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "lorevane-store-XXXXXX").native();
    if (!::mkdtemp(pattern.data())) return Error(std::string("cannot make a private folder: ") + std::strerror(errno));
    return std::unique_ptr<PrivateFolder>(new PrivateFolder(fs::path(pattern)));
  }
  ~PrivateFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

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

SqliteDb::SqliteDb(std::unique_ptr<SQLite::Database> db, ReadMode mode, std::unique_ptr<PrivateFolder> folder,
                   std::string source)
    : folder_(std::move(folder)), db_(std::move(db)), mode_(mode), source_(std::move(source)) {}
SqliteDb::SqliteDb(SqliteDb&&) noexcept = default;
SqliteDb& SqliteDb::operator=(SqliteDb&&) noexcept = default;
SqliteDb::~SqliteDb() = default;

Result<SqliteDb> SqliteDb::open_read_only(const fs::path& path, std::chrono::milliseconds busy_timeout,
                                          std::string_view log_target) {
  const Presence store = presence(path);
  if (store == Presence::Other) return Error(std::string(kNotRegular));
  const fs::path wal(path.native() + "-wal");
  const fs::path shm(path.native() + "-shm");
  const Presence log = presence(wal);
  const Presence index = presence(shm);
  if (log == Presence::Other || index == Presence::Other) return Error(std::string(kNotRegular));
  const std::string uri = sqlite_file_uri(path);

  if (log == Presence::Absent) {
    // No log: nothing to share with a writer, and a plain read-only open
    // would leave an empty log and its index beside the store.
    LRV_TRY_ASSIGN(auto db, open_uri(uri + "?immutable=1", SQLite::OPEN_READONLY, busy_timeout));
    if (auto failed = first_read_fails(*db)) return Error(failed->what());
    return SqliteDb(std::move(db), ReadMode::Immutable, nullptr, path.string());
  }
  if (index == Presence::Regular) {
    // The log's index opened read-only: a live writer's changes are seen,
    // and neither file is touched.
    LRV_TRY_ASSIGN(auto db, open_uri(uri + "?mode=ro&readonly_shm=1", SQLite::OPEN_READONLY, busy_timeout));
    auto failed = first_read_fails(*db);
    if (!failed) return SqliteDb(std::move(db), ReadMode::SharedLog, nullptr, path.string());
    const int code = failed->getErrorCode() & 0xFF;
    if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY) return Error(failed->what());
  }
  // A log without a usable index (its writer is gone): the store and its log
  // are read from a copy of our own, which may make its index there.
  LRV_TRY_ASSIGN(auto folder, PrivateFolder::make());
  const fs::path copy = folder->path() / "store.db";
  std::error_code ec;
  fs::copy_file(path, copy, ec);
  if (!ec) fs::copy_file(wal, fs::path(copy.native() + "-wal"), ec);
  if (ec) return Error("cannot copy the store to read it: " + ec.message());
  utils::log::info(log_target, "{}: reading a copy of the store and its log", path.string());
  LRV_TRY_ASSIGN(auto db, open_uri(sqlite_file_uri(copy) + "?mode=ro", SQLite::OPEN_READONLY, busy_timeout));
  if (auto failed = first_read_fails(*db)) return Error(failed->what());
  return SqliteDb(std::move(db), ReadMode::PrivateCopy, std::move(folder), path.string());
}

Result<SqliteDb> SqliteDb::open_read_write_existing(const fs::path& path, std::chrono::milliseconds busy_timeout) {
  LRV_TRY_ASSIGN(auto db, open_uri(sqlite_file_uri(path), SQLite::OPEN_READWRITE, busy_timeout));
  return SqliteDb(std::move(db), ReadMode::Writable, nullptr, path.string());
}

Result<void> SqliteDb::query(std::string_view sql, const std::vector<SqlValue>& params, const SqlRowFn& on_row) {
  try {
    SQLite::Statement st(*db_, std::string(sql));
    bind_all(st, params);
    while (st.executeStep()) {
      if (!on_row(SqlRow(st, source_))) break;
    }
    return ok();
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

Result<SqlStatement> SqliteDb::prepare(std::string_view sql) {
  try {
    return SqlStatement(std::make_unique<SQLite::Statement>(*db_, std::string(sql)), source_);
  } catch (const SQLite::Exception& e) {
    return Error(e.what());
  }
}

SqlStatement::SqlStatement(std::unique_ptr<SQLite::Statement> statement, std::string source)
    : statement_(std::move(statement)), source_(std::move(source)) {}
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
      if (!on_row(SqlRow(*statement_, source_))) break;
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

std::optional<std::string> SqlRow::bytes(int column) const {
  auto c = statement_.getColumn(column);
  const int n = c.getBytes();
  if (n > 0 && static_cast<std::size_t>(n) > kMaxValueBytes) {
    utils::log::warn("lorevane_lib::providers", "{}: skipping a value of {} bytes in column {}", source_, n,
                     statement_.getColumnName(column));
    return std::nullopt;
  }
  // An empty value may have no buffer at all.
  const void* data = c.getBlob();
  if (!data || n <= 0) return std::string();
  // Room past the end, so that a JSON text kept in a column is parsed where
  // it lies (with_json_element) rather than copied once more.
  std::string out;
  out.reserve(static_cast<std::size_t>(n) + simdjson::SIMDJSON_PADDING);
  out.append(static_cast<const char*>(data), static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> SqlRow::text(int column) const {
  if (type(column) != SqlType::Text) return std::nullopt;
  return bytes(column);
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
  return bytes(column);
}

}  // namespace lorevane::providers::kit
