#pragma once
// Trae workspace folders in a fixture home: a database whose ItemTable
// holds the rows given (each value an SQL expression, so that a test can
// store a blob or a number), and the workspace.json beside it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/trae/trae.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::trae::testing {

inline constexpr std::string_view kStorage = ".config/Trae/User/workspaceStorage";

using kit::fixtures::sql_text;

// A row whose value is `value` written as JSON text.
inline std::pair<std::string, std::string> json_row(std::string key, const Json& value) {
  return {std::move(key), sql_text(value.dump())};
}

inline std::filesystem::path workspace_folder(const kit::fixtures::FixtureHome& h, std::string_view id) {
  return h.at(std::filesystem::path(kStorage) / std::string(id));
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// An editor database with these ItemTable rows (key, SQL value).
inline std::string database_sql(const Rows& rows) {
  std::string sql = "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);\n";
  for (const auto& [key, value] : rows) sql += "INSERT INTO ItemTable VALUES (" + sql_text(key) + ", " + value + ");\n";
  return sql;
}

// The workspace `id` with that database, and its folder when given.
inline std::filesystem::path workspace(const kit::fixtures::FixtureHome& h, std::string_view id, const Rows& rows,
                                       std::optional<std::string> folder = std::nullopt) {
  const auto rel = std::filesystem::path(kStorage) / std::string(id);
  if (folder) h.write(rel / "workspace.json", Json{{"folder", *folder}}.dump());
  return h.sqlite(rel / "state.vscdb", database_sql(rows));
}

// A workspace whose "ChatStore" is `store`.
inline std::filesystem::path chat_workspace(const kit::fixtures::FixtureHome& h, std::string_view id,
                                            const Json& store, std::optional<std::string> folder = std::nullopt) {
  return workspace(h, id, {json_row("ChatStore", store)}, std::move(folder));
}

// A store of conversations, each given as (id, entries).
inline Json sessions_store(const std::vector<std::pair<std::string, Json>>& conversations) {
  Json list = Json::array();
  for (const auto& [id, entries] : conversations) list.push_back(Json{{"id", id}, {"messages", entries}});
  return Json{{"sessions", list}};
}

inline Json said(std::string_view role, std::string_view text) { return Json{{"role", role}, {"content", text}}; }

inline std::vector<std::string> uuids(const std::vector<records::QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid);
  return out;
}

inline std::vector<std::string> conversation_ids(const std::vector<TraeConversation>& conversations) {
  std::vector<std::string> out;
  for (const auto& c : conversations) out.push_back(c.id);
  return out;
}

}  // namespace lorevane::providers::trae::testing
