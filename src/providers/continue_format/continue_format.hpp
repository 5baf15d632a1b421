#pragma once
// Continue and PearAI share one session format; each keeps it in a folder
// of its own, whose "sessions" folder holds the sessions.
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::continue_format {

// CONTINUE_GLOBAL_DIR, else ~/.continue.
inline constexpr BaseFolderRule kContinueBaseFolder{{"CONTINUE_GLOBAL_DIR"}, ".continue", BaseFolderRule::Check::None};
// ~/.pearai.
inline constexpr BaseFolderRule kPearaiBaseFolder{{}, ".pearai", BaseFolderRule::Check::None};

const ProviderParts& continue_parts();
const ProviderParts& pearai_parts();

}  // namespace lorevane::providers::continue_format
