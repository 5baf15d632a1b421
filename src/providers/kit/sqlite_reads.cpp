/*
 * Opens a reader's store read-only and puts each failure into that reader's own words, and builds
 * the parameter that lets its SQL skip rows a LIKE can rule out.
 */
#include "providers/kit/sqlite_reads.hpp"

#include <system_error>
#include <utility>

namespace lorevane::providers::kit {

Result<SqliteDb> open_store(const std::optional<std::filesystem::path>& path, const StoreTexts& texts,
                            std::string_view log_target) {
  if (!path) return Error(std::string(texts.missing));
  if (!texts.not_a_file.empty()) {
    // With the error_code overload a failed status query does not throw; it reads as not a regular
    // file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) return Error(std::string(texts.not_a_file));
  }
  auto db = SqliteDb::open_read_only(*path, kBusyTimeout, log_target);
  if (!db) return Error(std::string(texts.failed_prefix) + db.error());
  return std::move(db).value();
}

SqlValue like_contains_param(std::string_view query) {
  if (auto pattern = like_contains_pattern(query)) return std::move(*pattern);
  return nullptr;
}

}  // namespace lorevane::providers::kit
