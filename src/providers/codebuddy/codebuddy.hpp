#pragma once
// CodeBuddy Code: where it keeps its data.
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::codebuddy {

// ~/.codebuddy/projects; only when it exists.
inline constexpr BaseFolderRule kBaseFolder{{}, ".codebuddy/projects", BaseFolderRule::Check::Exists};

const ProviderParts& parts();

}  // namespace lorevane::providers::codebuddy
