#pragma once
// The edits the harness makes to a store kept in SQLite, through the
// library itself so that the result is a database another program could
// have left: cells changed or given another type, tables and columns gone,
// the journal switched to write-ahead logging. Damage below the library (a
// page overwritten) is done on the bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lorevane::robustness::sqlite {
namespace fs = std::filesystem;

struct Column {
  std::string name;
  std::string declared_type;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
};

// The ordinary tables (with row ids) and their columns.
std::vector<Table> tables(const fs::path& db);

// A text or blob value of one row.
struct Cell {
  std::string table;
  std::string column;
  std::int64_t rowid = 0;
  bool blob = false;
  std::string bytes;
};
std::vector<Cell> cells(const fs::path& db);

struct Null {};
using Value = std::variant<std::string /*text*/, std::vector<unsigned char> /*blob*/, Null, double>;

// Sets one cell. A column whose declared type or NOT NULL would change the
// value on the way in (text affinity turns a REAL into text) is first
// rebuilt without a declared type or constraint, as an older version of
// the owning program might have created it.
void set_cell(const fs::path& db, const Cell& where, const Value& value);

void drop_table(const fs::path& db, const std::string& table);
void drop_column(const fs::path& db, const std::string& table, const std::string& column);

// Overwrites page `page` (1-based) with `bytes`, cut or padded to the page.
void overwrite_page(const fs::path& db, std::uint32_t page, const std::string& bytes);
std::uint32_t page_count(const fs::path& db);

// Switches the database to write-ahead logging and closes it cleanly, which
// leaves no -wal and no -shm beside it.
void to_wal(const fs::path& db);
// The same, then writes one change that stays in the -wal: the state of a
// store whose owner is running, with both -wal and -shm present.
void to_live_wal(const fs::path& db);

}  // namespace lorevane::robustness::sqlite
