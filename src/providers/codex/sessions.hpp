#pragma once
// The session rows of a Codex project: one cheap pass over each rollout
// (its summary: id, times, counts, first user text), the titles of the
// Codex thread index laid over them, and the list of one project built
// from every rollout of both session folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/codex/threads.hpp"
#include "providers/kit/codex_rollout.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::codex {

// The rollout summary is the reader kit's.
using kit::codex_rollout::first_message_text;
using kit::codex_rollout::is_environment_context;
using kit::codex_rollout::kFirstUserTextChars;
using kit::codex_rollout::read_rollout_summary;
using kit::codex_rollout::RolloutSummary;

// The row of one rollout in the project `key`; none when it belongs to
// another project or cannot be read.
std::optional<records::QuorelSession> session_row_from_rollout(const std::filesystem::path& rollout,
                                                               std::string_view key, const ThreadTitles& titles);

// Every rollout of the project, live ones first, newest first by
// `last_modified` text. `project_path` may be "codex://<folder>" or the
// folder itself. Fails only without a Codex base folder.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path,
                                                          bool exclude_sidechain);

}  // namespace lorevane::providers::codex
