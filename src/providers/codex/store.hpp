#pragma once
// The Codex store: its home folder, the rollout files below `sessions` and
// `archived_sessions`, the projects the rollouts group into, and the check
// of a session path that arrives from the page.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/codex_rollout.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::codex {

inline constexpr std::string_view kId = "codex";
inline constexpr std::string_view kDisplayName = "Codex CLI";
inline constexpr std::string_view kProjectPrefix = "codex://";
inline constexpr std::string_view kUnknownProject = "unknown";

// Codex reads its rollout files with the reader kit.
using kit::codex_rollout::estimate_messages;
using kit::codex_rollout::file_modified_text;
using kit::codex_rollout::is_rollout_file;
using kit::codex_rollout::is_rollout_file_name;
using kit::codex_rollout::kMaxRolloutBytes;
using kit::codex_rollout::line_has_type;
using kit::codex_rollout::read_rollout;
using kit::codex_rollout::read_session_meta;
using kit::codex_rollout::read_session_meta_with_mtime;
using kit::codex_rollout::RolloutBytes;
using kit::codex_rollout::RolloutFileInfo;
using kit::codex_rollout::session_meta_folder;
using kit::codex_rollout::SessionMetaReader;
using kit::codex_rollout::walk_rollouts;

// `CODEX_HOME` when it is valid UTF-8 and exists (links followed), else
// `~/.codex` when it exists.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);

Result<std::filesystem::path> sessions_dir(const ReaderContext& ctx);
Result<std::filesystem::path> archived_sessions_dir(const ReaderContext& ctx);
// The two folders, live first, that are directories (links followed).
Result<std::vector<std::filesystem::path>> session_dirs(const ReaderContext& ctx);

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_rollouts(const std::filesystem::path& base);

// A rollout the walk found, with the size its entry showed.
struct WalkedRollout {
  std::filesystem::path path;
  std::uintmax_t size = 0;
};

// walk_rollouts of each folder, joined in order: the same list, with the
// dated folders below them walked on up to `max_threads` threads.
std::vector<WalkedRollout> walk_rollout_entries(const std::vector<std::filesystem::path>& folders,
                                                std::size_t max_threads);
std::vector<std::filesystem::path> walk_rollouts(const std::vector<std::filesystem::path>& folders,
                                                 std::size_t max_threads);

// The canonical path of a session inside one of the session folders;
// `shown` is quoted by the outside error.
Result<std::filesystem::path> resolve_session_path(const ReaderContext& ctx, const std::filesystem::path& path,
                                                   std::string_view shown);
// The real paths of the session folders there are, which a session's
// real path must be within; an error when there is none.
Result<std::vector<std::filesystem::path>> session_roots(const ReaderContext& ctx);
// `real` when it lies within one of `roots`; `shown` is quoted otherwise.
Result<std::filesystem::path> session_path_within(std::filesystem::path real,
                                                  const std::vector<std::filesystem::path>& roots,
                                                  std::string_view shown);
bool owns_session_path(const ReaderContext& ctx, std::string_view path);

}  // namespace lorevane::providers::codex
