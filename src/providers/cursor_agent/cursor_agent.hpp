#pragma once
// Cursor Agent: where it keeps its projects.
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::cursor_agent {

// ~/.cursor/projects; nothing only without a home.
inline constexpr BaseFolderRule kBaseFolder{{}, ".cursor/projects", BaseFolderRule::Check::None};

const ProviderParts& parts();

}  // namespace lorevane::providers::cursor_agent
