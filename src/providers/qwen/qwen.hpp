#pragma once
// Qwen Code: where it keeps its data.
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::qwen {

// QWEN_RUNTIME_DIR, else QWEN_HOME, else ~/.qwen.
inline constexpr BaseFolderRule kBaseFolder{{"QWEN_RUNTIME_DIR", "QWEN_HOME"}, ".qwen", BaseFolderRule::Check::None};

const ProviderParts& parts();

}  // namespace lorevane::providers::qwen
