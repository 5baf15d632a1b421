/*
 * Checks the variable for UTF-8 before trimming it, then copies the trimmed view into a string,
 * since the view points into a local value.
 */
#include "providers/kit/env_text.hpp"

#include "utils/text.hpp"

namespace lorevane::providers::kit {

std::optional<std::string> trimmed_env_text(const ReaderContext& ctx, std::string_view name) {
  auto value = ctx.env_value(name);
  if (!value || !utils::is_valid_utf8(*value)) return std::nullopt;
  std::string_view trimmed = utils::trim_unicode_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace lorevane::providers::kit
