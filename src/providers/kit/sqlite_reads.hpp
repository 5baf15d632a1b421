#pragma once
// What the SQLite readers share on top of the database layer: opening their
// store with their own texts, and the parameter of their LIKE preselection.
#include <filesystem>
#include <optional>
#include <string_view>

#include "providers/kit/sqlite.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit {

// A reader's error texts for its store: none known (`missing`), a path that
// is not a regular file (`not_a_file`; not tested when empty), and the
// prefix of the layer's text when opening fails.
struct StoreTexts {
  std::string_view missing;
  std::string_view not_a_file = {};
  std::string_view failed_prefix;
};

// The store read-only with the busy timeout; the layer sets the timeout as
// it opens, so a failure to set it reads as a failure to open.
Result<SqliteDb> open_store(const std::optional<std::filesystem::path>& path, const StoreTexts& texts,
                            std::string_view log_target);

// The pattern of like_contains_pattern as a parameter, NULL where it gives
// none: the SQL reads `?1 IS NULL OR <column> LIKE ?1 ESCAPE '\'`, so that a
// query LIKE cannot be trusted with reads every row and the content test
// alone decides.
SqlValue like_contains_param(std::string_view query);

}  // namespace lorevane::providers::kit
