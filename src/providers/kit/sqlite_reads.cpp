#include "providers/kit/sqlite_reads.hpp"

namespace lorevane::providers::kit {

SqlValue like_contains_param(std::string_view query) {
  if (auto pattern = like_contains_pattern(query)) return std::move(*pattern);
  return nullptr;
}

}  // namespace lorevane::providers::kit
