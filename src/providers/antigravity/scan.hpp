#pragma once
// A state built from what the agent and the token monitor leave under a
// root: conversations with a brain folder (active) and those only the
// request cache still knows (archived).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "providers/antigravity/records.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::antigravity {

// Non-empty, ASCII letters, digits, '-' and '_' only.
bool is_conversation_id(std::string_view name);

// Sessions keyed by conversation id, no poll time. Fails only when `brain`
// or the cache folder exists but cannot be listed; a conversation whose own
// folders cannot be listed is logged and left out.
Result<AntigravityState> scan_conversations(const std::filesystem::path& root);

// Appends the files below `folder`, depth first in name order, a folder's
// files where the folder is met. Links and the litter of file managers
// (.DS_Store, thumbs.db, names ending in "~") are passed over. A folder or
// entry that cannot be read fails the whole walk.
Result<void> collect_evidence_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

struct CacheManifest {
  std::uint64_t exported_at = 0;
  std::uint64_t server_last_modified_ms = 0;
};
// folder/manifest.json's two times; 0 for what is missing or unreadable.
CacheManifest read_cache_manifest(const std::filesystem::path& folder);

// A file's modification time in milliseconds since 1970; none when its
// metadata cannot be read or it lies before 1970.
std::optional<std::uint64_t> modified_ms(const std::filesystem::path& path);

}  // namespace lorevane::providers::antigravity
