#pragma once
// Reads of the SQLite readers whose lists keep the rows read before a step
// of the database failed, and the parameter of their LIKE preselection.
#include <string_view>
#include <vector>

#include "providers/kit/sqlite.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit {

// The rows of `sql` with `params` bound, `on_row` for each in order (false
// stops). A statement that does not compile or a value that does not bind
// is the error, in the database's text; a step that fails ends the rows
// quietly, those before it handed out.
Result<void> read_rows(SqliteDb& db, std::string_view sql, const std::vector<SqlValue>& params,
                       const SqlRowFn& on_row);

// The pattern of like_contains_pattern as a parameter, NULL where it gives
// none: the SQL reads `?1 IS NULL OR <column> LIKE ?1 ESCAPE '\'`, so that a
// query LIKE cannot be trusted with reads every row and the content test
// alone decides.
SqlValue like_contains_param(std::string_view query);

}  // namespace lorevane::providers::kit
