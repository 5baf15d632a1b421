#pragma once
// The parameter of the SQLite readers' LIKE preselection.
#include <string_view>

#include "providers/kit/sqlite.hpp"

namespace lorevane::providers::kit {

// The pattern of like_contains_pattern as a parameter, NULL where it gives
// none: the SQL reads `?1 IS NULL OR <column> LIKE ?1 ESCAPE '\'`, so that a
// query LIKE cannot be trusted with reads every row and the content test
// alone decides.
SqlValue like_contains_param(std::string_view query);

}  // namespace lorevane::providers::kit
