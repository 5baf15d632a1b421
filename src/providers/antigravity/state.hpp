#pragma once
// The token monitor's state of one root: its state file united with the
// archives beside it; when they hold no session, a state built from the
// conversation folders and the request cache; when that is empty too, the
// state of an editor monitor folder. Every call reads every file again.
#include <filesystem>
#include <optional>
#include <vector>

#include "providers/antigravity/records.hpp"
#include "providers/context.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::antigravity {

// Archives beside the state file begin with this and end in ".json" in any case.
inline constexpr std::string_view kArchivePrefix = "monitor-state.archive-";

// The only error is the conversation scan's; no state anywhere is an empty
// state, not an error.
Result<AntigravityState> load_state(const ReaderContext& ctx, const std::filesystem::path& root);

// "Failed to read <path>: ..." or "Failed to parse <path>: ...".
Result<AntigravityState> read_state_file(const std::filesystem::path& path);

// folder/monitor-state.json when it is a readable state file, not a link
// and not a folder.
std::optional<AntigravityState> read_current_state(const std::filesystem::path& folder);

// The readable archives that are regular files, in the byte order of their names.
std::vector<AntigravityState> read_archived_states(const std::filesystem::path& folder);

// Later archives replace earlier records of the same session whole, and the
// current state replaces them all; the poll time is the current state's only.
AntigravityState merge_states(std::vector<AntigravityState> archived, std::optional<AntigravityState> current);

}  // namespace lorevane::providers::antigravity
