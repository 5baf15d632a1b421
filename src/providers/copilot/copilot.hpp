#pragma once
// The Copilot family: the test of a Copilot CLI session log, which the
// statistics ask for; its base folder is copilot_cli::get_base_path.
#include <filesystem>

#include "providers/context.hpp"

namespace lorevane::providers::copilot {

// "events.jsonl" whose canonical path lies under the canonical CLI
// session-state folder.
bool is_cli_events_path(const std::filesystem::path& path, const ReaderContext& ctx);

}  // namespace lorevane::providers::copilot
