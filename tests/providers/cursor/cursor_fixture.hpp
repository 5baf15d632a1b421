#pragma once
// The Cursor fixture store (written by scripts/fixtures/cursor) and small
// databases the tests make themselves.
#include <filesystem>
#include <fstream>
#include <string>

#include "providers/kit/fixture_home.hpp"
#include "providers/reader_fixture.hpp"

namespace lorevane::providers::cursor::fixtures {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

inline const fs::path kFixtureHome = fs::path(LOREVANE_FIXTURES_DIR) / "cursor" / "home";
inline const fs::path kUserRel = fs::path(".config") / "Cursor" / "User";
inline const fs::path kGlobalRel = kUserRel / "globalStorage" / "state.vscdb";

// A context whose home is the committed fixture home.
inline ReaderContext fixture_store_context() {
  return fixture_context(kFixtureHome, {{"HOME", kFixtureHome.string()}});
}

// The global table for databases of a test's own, without the key's index:
// its pages then follow one another in the file as its rows do.
inline constexpr const char* kCreateKv = "CREATE TABLE cursorDiskKV (key TEXT, value BLOB);";

// `count` rows "<prefix><0000..>" whose values are JSON objects of about
// 300 bytes holding `fields`, which ends in a comma or is empty.
inline std::string padded_rows_sql(const std::string& prefix, int count, const std::string& fields) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
         ") INSERT INTO cursorDiskKV SELECT printf('" + prefix + "%04d', i), '{" + fields +
         "\"pad\":\"' || hex(zeroblob(150)) || '\"}' FROM n;";
}

// Overwrites the page in the middle of the database file with bytes no
// page has, so that a scan meets a damaged page after the rows before it.
inline void damage_middle_page(const fs::path& db) {
  constexpr std::size_t kPage = 4096;
  const auto pages = fs::file_size(db) / kPage;
  std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>((pages / 2) * kPage));
  const std::string junk(kPage, '\xff');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

}  // namespace lorevane::providers::cursor::fixtures
