#pragma once
// Gemini CLI: where it keeps its data.
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::gemini {

// GEMINI_HOME, else ~/.gemini; nothing only without either.
inline constexpr BaseFolderRule kBaseFolder{{"GEMINI_HOME"}, ".gemini", BaseFolderRule::Check::None};

const ProviderParts& parts();

}  // namespace lorevane::providers::gemini
