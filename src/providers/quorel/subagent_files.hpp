#pragma once
// The sub-agent transcripts of a primary-provider session file that its
// statistics, its sub-agent list and its archives take for its own.
#include <filesystem>
#include <vector>

namespace lorevane::providers::quorel {

// The transcripts of `utils::list_subagent_files` that lie below the
// session's own folder through plain, unlinked names only.
std::vector<std::filesystem::path> list_subagent_files_under_base(const std::filesystem::path& session_path);
// Those of them that are files themselves, neither folders nor links.
std::vector<std::filesystem::path> list_subagent_session_files(const std::filesystem::path& session_path);

}  // namespace lorevane::providers::quorel
