#pragma once
// Antigravity: where it keeps its data.
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::antigravity {

// ~/.gemini/antigravity; only when it exists.
inline constexpr BaseFolderRule kBaseFolder{{}, ".gemini/antigravity", BaseFolderRule::Check::Exists};

const ProviderParts& parts();

}  // namespace lorevane::providers::antigravity
