#pragma once
// Environment variables that name a folder by text.
#include <optional>
#include <string>
#include <string_view>

#include "providers/context.hpp"

namespace lorevane::providers::kit {

// The variable's text trimmed of Unicode white space; none when it is
// unset, not UTF-8, or blank.
std::optional<std::string> trimmed_env_text(const ReaderContext& ctx, std::string_view name);

}  // namespace lorevane::providers::kit
