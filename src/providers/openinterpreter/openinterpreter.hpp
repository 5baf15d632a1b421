#pragma once
// Open Interpreter: where it keeps its data.
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::openinterpreter {

// INTERPRETER_HOME, else ~/.openinterpreter; only when it exists.
inline constexpr BaseFolderRule kBaseFolder{{"INTERPRETER_HOME"}, ".openinterpreter", BaseFolderRule::Check::Exists};

const ProviderParts& parts();

}  // namespace lorevane::providers::openinterpreter
