#pragma once
// The Cursor fixture store (written by scripts/fixtures/cursor) and small
// databases the tests make themselves.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// `text` as an SQL string literal.
inline std::string sql_text(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// `INSERT` of one composer record under its "composerData:" key.
inline std::string composer_sql(const std::string& id, const Json& record) {
  return "INSERT INTO cursorDiskKV VALUES (" + sql_text("composerData:" + id) + ", " + sql_text(record.dump()) + ");";
}

// `record` with one conversation header, so that it has content.
inline Json live(Json record) {
  record["fullConversationHeadersOnly"] = Json::array({{{"bubbleId", "b"}, {"type", 1}}});
  return record;
}

// A `workspaceIdentifier` of `id`, with a folder when one is given.
inline Json in_workspace(const std::string& id, const std::string& folder = "") {
  Json ident = {{"id", id}};
  if (!folder.empty()) ident["uri"] = {{"fsPath", folder}};
  return ident;
}

// A home with Cursor's user folder and a global database of `composers`.
struct Store {
  FixtureHome h;
  fs::path base = h.dir(kUserRel);
  fs::path storage = base / "workspaceStorage";

  void global(const std::vector<std::pair<std::string, Json>>& composers) const {
    std::string sql = kCreateKv;
    for (const auto& [id, record] : composers) sql += composer_sql(id, record);
    h.sqlite(kGlobalRel, sql);
  }
  // A storage folder whose workspace.json names `folder` and whose database
  // lists `legacy` (none: no database).
  void workspace(const std::string& id, const std::string& folder, std::optional<Json> legacy = std::nullopt) const {
    h.write_json(kUserRel / "workspaceStorage" / id / "workspace.json", {{"folder", folder}});
    if (!legacy) return;
    h.sqlite(kUserRel / "workspaceStorage" / id / "state.vscdb",
             "CREATE TABLE ItemTable (key TEXT, value BLOB); INSERT INTO ItemTable VALUES "
             "('composer.composerData', " +
                 sql_text(Json{{"allComposers", *legacy}}.dump()) + ");");
  }
  std::string storage_path(const std::string& id) const { return "cursor://" + (storage / id).string(); }
};

}  // namespace lorevane::providers::cursor::fixtures
