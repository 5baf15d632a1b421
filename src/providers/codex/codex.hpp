#pragma once
// Codex: the row's parts, the shape of its session logs for the file
// watcher, and the message load of one rollout.
#include <filesystem>
#include <optional>

#include "providers/registry.hpp"

namespace lorevane::providers::codex {

// A "rollout-*" file below any folder named sessions or archived_sessions:
// project "codex://watch", session the path. The base folder is not consulted.
std::optional<Classification> classify_path(const std::filesystem::path& path);

// "rollout-…" (at least 8 bytes) with extension "jsonl" in any ASCII case,
// or a compressed rollout's name (".jsonl.zst").
bool is_rollout_name(std::string_view file_name);

// The rollout at a path from the page, checked to lie in a session folder.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// The checked, canonical path load_messages reads.
Result<std::filesystem::path> loadable_rollout_path(const ReaderContext& ctx, std::string_view session_path);

const ProviderParts& parts();

}  // namespace lorevane::providers::codex
