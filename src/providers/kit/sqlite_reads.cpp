#include "providers/kit/sqlite_reads.hpp"

namespace lorevane::providers::kit {

Result<void> read_rows(SqliteDb& db, std::string_view sql, const std::vector<SqlValue>& params,
                       const SqlRowFn& on_row) {
  LRV_TRY_ASSIGN(auto statement, db.prepare(sql));
  LRV_TRY(statement.bind(params));
  (void)statement.rows(on_row);
  return ok();
}

SqlValue like_contains_param(std::string_view query) {
  if (auto pattern = like_contains_pattern(query)) return std::move(*pattern);
  return nullptr;
}

}  // namespace lorevane::providers::kit
