#pragma once
// The Copilot family: where the Copilot CLI keeps its data.
#include <filesystem>

#include "providers/context.hpp"

namespace lorevane::providers::copilot {

// COPILOT_CLI_HOME, else ~/.copilot; nothing only without either. Only the
// CLI has one folder of its own, so the family's row holds no base folder.
inline constexpr BaseFolderRule kCliBaseFolder{{"COPILOT_CLI_HOME"}, ".copilot", BaseFolderRule::Check::None};

// "events.jsonl" whose canonical path lies under the canonical CLI
// session-state folder.
bool is_cli_events_path(const std::filesystem::path& path, const ReaderContext& ctx);

}  // namespace lorevane::providers::copilot
