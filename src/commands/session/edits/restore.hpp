#pragma once
// Putting back a version of a file that an assistant recorded: a preview of
// the file as it is now, and the restore itself. Only a file the project's
// sessions recorded an edit of, at the path they recorded, inside the
// project's working folder, and only a recorded whole-file content.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/session/edits/recent.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::session::edits {

inline constexpr std::uint64_t kPreviewLimitBytes = 5 * 1024 * 1024;

// Where a restore may write: the recorded edits of the file, and the
// folders on its way, from the nearest one that exists (resolved, inside
// the project's working folder) down to the file's own folder.
struct RestoreTarget {
  std::filesystem::path path;
  std::vector<RecentFileEdit> matches;  // collection order, never empty
  std::filesystem::path existing_folder;
  std::vector<std::string> missing_folders;
};

// Absolute, no NUL, no ".."; recorded by the project's (or the session's)
// edits at exactly this path; neither it nor its folder a link; inside the
// project's working folder once resolved.
Result<RestoreTarget> check_restore_target(std::string_view file_path, std::string_view project_path,
                                           const std::optional<std::string>& session_path,
                                           const EditSources& sources);

// The file's text, none when it does not exist; at most kPreviewLimitBytes.
Result<std::optional<std::string>> read_restore_target(std::string_view file_path, std::string_view project_path,
                                                       const std::optional<std::string>& session_path,
                                                       const EditSources& sources);

// Writes `content` when it equals a recorded whole-file version of the file,
// creating the missing folders. The write goes through a fresh temporary
// file beside the target and a rename; no step follows a link.
Result<void> restore_file(std::string_view file_path, std::string_view content, std::string_view project_path,
                          const std::optional<std::string>& session_path, const EditSources& sources);

Result<Json> read_restore_target_cmd(const Args& args, App& app);
Result<Json> restore_file_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session::edits
