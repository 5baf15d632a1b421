#pragma once
// Grok CLI: where it keeps its data.
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::grok {

// GROK_HOME, else ~/.grok; only when it exists.
inline constexpr BaseFolderRule kBaseFolder{{"GROK_HOME"}, ".grok", BaseFolderRule::Check::Exists};

const ProviderParts& parts();

}  // namespace lorevane::providers::grok
