/*
 * Reads and edits SQLite databases for the harness. The calls that go through the library open
 * their own Db, whose connection closes on return, while page_count and overwrite_page work on the
 * file's bytes alone. A Cell carries the table, column and rowid under which cells found it, and
 * set_cell uses them to reach the same value again. Changes that SQLite would refuse or convert go
 * through rebuild, which copies the table under its old row ids so that cells read earlier still
 * point at their rows.
 */
#include "robustness/sqlite_edit.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "robustness/tree.hpp"

namespace lorevane::robustness::sqlite {
namespace {

// Owns one connection and turns a failed call into a std::runtime_error with SQLite's message.
// Closing rolls back a transaction still open, which is what undoes a rebuild that threw halfway.
class Db {
 public:
  explicit Db(const fs::path& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      // A failed open still hands back a handle, except when memory ran out. The message belongs
      // to that handle, so it is copied before the close, and the close is needed here because no
      // destructor runs when a constructor throws.
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path.string() + ": " + why);
    }
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* get() const { return db_; }

  void exec(const std::string& sql) const {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : "?";
      // SQLite allocated the message, so it is freed here once `why` holds a copy.
      sqlite3_free(err);
      throw std::runtime_error(sql + ": " + why);
    }
  }

  // Runs `sql`, handing each row to `row`.
  template <class Row>
  void each(const std::string& sql, Row row) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
    // Finalizing keeps the error of the last step on the connection, so sqlite3_errmsg below still
    // describes it.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

// Quotes a name for use in SQL, doubling the quotes inside it: a"b becomes "a""b".
std::string ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string text_at(sqlite3_stmt* st, int col) {
  // The text is fetched before its length, since fetching may convert the value and change its
  // size. A NULL gives a null pointer and so an empty string.
  const auto* p = sqlite3_column_text(st, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, col)))
           : std::string();
}

struct ColumnInfo {
  std::string name, type;
  bool not_null = false;
  bool key = false;  // part of the primary key
};

std::vector<ColumnInfo> column_info(const Db& db, const std::string& table) {
  std::vector<ColumnInfo> out;
  db.each("PRAGMA table_info(" + ident(table) + ")", [&](sqlite3_stmt* st) {
    out.push_back({text_at(st, 1), text_at(st, 2), sqlite3_column_int(st, 3) != 0, sqlite3_column_int(st, 5) > 0});
  });
  return out;
}

// Follows SQLite's own order of tests: INT anywhere in the type wins over the text words.
// VARCHAR(20) contains CHAR and gives true; CHARINT gives false; an empty type gives false.
bool text_affinity(const std::string& declared) {
  std::string t = declared;
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::toupper(c); });
  if (t.find("INT") != std::string::npos) return false;
  return t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
         t.find("TEXT") != std::string::npos;
}

// Omit leaves the column out of the new table; Loosen keeps its name and values but drops its type
// and constraints.
enum class Change { Omit, Loosen };

// Builds `table` anew with `column` left out or without its declared type
// and constraints, rows (and their row ids) and indexes kept. The primary
// key goes: what is left of a key over several columns need not be unique.
void rebuild(const Db& db, const std::string& table, const std::string& column, Change change) {
  const auto cols = column_info(db, table);
  std::vector<std::string> indexes;
  // The index statements are read first, because dropping the table removes them from the schema.
  // The indexes SQLite makes itself for keys and unique constraints have no SQL and are skipped.
  db.each("SELECT sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL AND tbl_name = " + ident(table),
          [&](sqlite3_stmt* st) { indexes.push_back(text_at(st, 0)); });
  std::string defs, names;
  for (const auto& c : cols) {
    const bool target = c.name == column;
    if (target && change == Change::Omit) continue;
    if (!defs.empty()) {
      defs += ", ";
      names += ", ";
    }
    names += ident(c.name);
    defs += ident(c.name);
    if (target) continue;
    // Only type and NOT NULL are carried over; defaults, checks and the like are not. For a (id
    // INTEGER, name TEXT NOT NULL), loosening name gives "id" INTEGER, "name".
    defs += " " + c.type + (c.not_null ? " NOT NULL" : "");
  }
  const std::string fresh = ident(table + "__rebuilt");
  db.exec("BEGIN");
  db.exec("CREATE TABLE " + fresh + " (" + defs + ")");
  // Naming rowid on both sides keeps the old numbers, which set_cell relies on when it updates by
  // rowid after a rebuild.
  db.exec("INSERT INTO " + fresh + " (rowid, " + names + ") SELECT rowid, " + names + " FROM " + ident(table));
  // The old table has to go before the rename, which needs its name free, and before the indexes
  // are made again under their old names.
  db.exec("DROP TABLE " + ident(table));
  db.exec("ALTER TABLE " + fresh + " RENAME TO " + ident(table));
  for (const auto& sql : indexes) {
    // An index on the column that is gone goes with it, and so does a
    // unique one the rows no longer keep.
    try {
      db.exec(sql);
    } catch (const std::runtime_error&) {
    }
  }
  db.exec("COMMIT");
}

std::uint32_t page_size(const std::string& header) {
  if (header.size() < 18) throw std::runtime_error("not a database");
  // The size is stored high byte first: bytes 0x10 and 0x00 give 4096. Two bytes cannot hold
  // 65536, so the format writes 1 for it.
  const std::uint32_t v = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
  return v == 1 ? 65536 : v;
}

}  // namespace

std::vector<Table> tables(const fs::path& path) {
  Db db(path);
  std::vector<Table> out;
  db.each("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
          [&](sqlite3_stmt* st) { out.push_back({text_at(st, 0), {}}); });
  std::erase_if(out, [&](Table& t) {
    // Tables without row ids cannot be addressed cell by cell.
    sqlite3_stmt* st = nullptr;
    // Preparing is enough to learn whether the rowid exists, so no row is read. When it fails `st`
    // stays null, which sqlite3_finalize accepts.
    const bool rowids =
        sqlite3_prepare_v2(db.get(), ("SELECT rowid FROM " + ident(t.name)).c_str(), -1, &st, nullptr) == SQLITE_OK;
    sqlite3_finalize(st);
    if (!rowids) return true;
    for (const auto& c : column_info(db, t.name)) t.columns.push_back({c.name, c.type});
    return false;
  });
  return out;
}

std::vector<Cell> cells(const fs::path& path) {
  std::vector<Cell> out;
  const auto all = tables(path);
  Db db(path);
  for (const auto& t : all)
    for (const auto& c : t.columns)
      db.each("SELECT rowid, " + ident(c.name) + " FROM " + ident(t.name) + " ORDER BY rowid", [&](sqlite3_stmt* st) {
        const int type = sqlite3_column_type(st, 1);
        // The type is asked of each value, not of the column, because SQLite lets the rows of one
        // column differ. Numbers and NULLs are passed over.
        if (type != SQLITE_TEXT && type != SQLITE_BLOB) return;
        // A zero-length blob comes back as a null pointer, hence the fallback to "" below.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
        out.push_back({t.name, c.name, sqlite3_column_int64(st, 0), type == SQLITE_BLOB,
                       std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, 1)))});
      });
  return out;
}

void set_cell(const fs::path& path, const Cell& where, const Value& value) {
  Db db(path);
  // The column list is a finished copy, so rebuild may drop and replace the table inside this
  // loop.
  for (const auto& c : column_info(db, where.table)) {
    if (c.name != where.column) continue;
    // A key column counts even without NOT NULL: a NULL put into an INTEGER PRIMARY KEY would not
    // stay a NULL. A double such as 1.5 in a TEXT column would be stored as the text "1.5".
    const bool loosen = (std::holds_alternative<Null>(value) && (c.not_null || c.key)) ||
                        (std::holds_alternative<double>(value) && text_affinity(c.type));
    if (loosen) rebuild(db, where.table, where.column, Change::Loosen);
  }
  sqlite3_stmt* st = nullptr;
  const std::string sql =
      "UPDATE " + ident(where.table) + " SET " + ident(where.column) + " = ?1 WHERE rowid = ?2";
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db.get()));
  // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. The explicit length lets text
  // with NUL bytes inside go in whole.
  if (const auto* text = std::get_if<std::string>(&value))
    sqlite3_bind_text64(st, 1, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  else if (const auto* blob = std::get_if<std::vector<unsigned char>>(&value))
    sqlite3_bind_blob64(st, 1, blob->data(), blob->size(), SQLITE_TRANSIENT);
  else if (const auto* real = std::get_if<double>(&value))
    sqlite3_bind_double(st, 1, *real);
  else
    sqlite3_bind_null(st, 1);
  sqlite3_bind_int64(st, 2, where.rowid);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  // A rowid that matches no row also ends in SQLITE_DONE, so it changes nothing and raises no
  // error.
  if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db.get()));
}

void drop_table(const fs::path& path, const std::string& table) { Db(path).exec("DROP TABLE " + ident(table)); }

void drop_column(const fs::path& path, const std::string& table, const std::string& column) {
  Db db(path);
  try {
    // A refused ALTER leaves the table as it was, so rebuild starts from the full set of columns.
    db.exec("ALTER TABLE " + ident(table) + " DROP COLUMN " + ident(column));
  } catch (const std::runtime_error&) {
    // A key, unique or indexed column cannot be dropped in place.
    rebuild(db, table, column, Change::Omit);
  }
}

std::uint32_t page_count(const fs::path& path) {
  const std::string bytes = read_file(path);
  // The division drops a partial last page: 20480 bytes at 4096 a page are 5 pages, and so are
  // 21000.
  return static_cast<std::uint32_t>(bytes.size() / page_size(bytes));
}

void overwrite_page(const fs::path& path, std::uint32_t page, const std::string& bytes) {
  std::string file = read_file(path);
  const std::uint32_t size = page_size(file);
  const std::size_t at = static_cast<std::size_t>(page - 1) * size;
  // Page 0 makes `page - 1` wrap around, so it is refused by its own test before the offset is
  // used. In a file of 8192 bytes with pages of 4096, page 2 ends exactly at 8192 and passes,
  // while page 3 would end at 12288 and throws.
  if (page == 0 || at + size > file.size()) throw std::runtime_error("no page " + std::to_string(page));
  for (std::uint32_t i = 0; i < size; ++i) file[at + i] = i < bytes.size() ? bytes[i] : '\0';
  write_file(path, file);
}

void to_wal(const fs::path& path) {
  Db db(path);
  db.each("PRAGMA journal_mode = WAL", [](sqlite3_stmt*) {});
}

void to_live_wal(const fs::path& path) {
  const auto all = tables(path);
  Db db(path);
  db.each("PRAGMA journal_mode = WAL", [](sqlite3_stmt*) {});
  // Both settings are needed to keep the change in the -wal: this one stops the checkpoint that
  // commits can trigger, the next one the checkpoint on close.
  db.exec("PRAGMA wal_autocheckpoint = 0");
  int on = 0;
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &on);
  // A change that leaves every value as it was, so the readers' answers
  // stay those of the store without it.
  bool written = false;
  for (const auto& t : all) {
    if (t.columns.empty()) continue;
    const std::string c = ident(t.columns.front().name);
    db.exec("UPDATE " + ident(t.name) + " SET " + c + " = " + c + " WHERE rowid = (SELECT min(rowid) FROM " +
            ident(t.name) + ")");
    // An empty table has no lowest rowid, so the update touches no row and the next table is
    // tried.
    written = sqlite3_changes(db.get()) > 0;
    if (written) break;
  }
  // With no row to rewrite anywhere, a write to the database header gives the -wal its content.
  if (!written) db.exec("PRAGMA user_version = 1");
}

}  // namespace lorevane::robustness::sqlite
