#pragma once
// Paths of the primary provider's projects. A project's logs live in
// `<base>/projects/<name>`, where the name is the working folder with its
// separators turned into dashes ("-home-u-repo", or "C--Users-u-repo" for a
// Windows drive). A dash in a real folder name looks like a separator, so
// the real folder is found by probing the disk, or read from the project's
// `sessions-index.json`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::utils {

// The text after the first ".quorel/projects/" (or ".quorel\projects\").
std::optional<std::string_view> strip_quorel_projects_prefix(std::string_view path);

// "C:\" for a drive-letter name ("C--x"); none otherwise. Such names come
// from Windows machines; on this system they never resolve on disk.
std::optional<std::string> drive_letter_base(std::string_view name);

// The existing folder (or file) an encoded name stands for: names that begin
// with "-" are searched from "/", drive-letter names from their drive.
std::optional<std::string> decode_project_dir_name(std::string_view name);

// Finds an existing path under `base` that `rest` denotes when some of its
// dashes are separators. Only real folders (not links) are descended, at
// most 21 levels; the leftmost folder is tried first, and at each level the
// whole tail before the tail's own dashes.
std::optional<std::filesystem::path> resolve_dashed_path(std::string_view rest, const std::filesystem::path& base,
                                                         unsigned depth);

// The project's working folder: `sessions-index.json`, the decoded name, a
// three-level guess for dash names, or the folder text itself. Never fails.
std::string resolve_project_actual_path(std::string_view project_folder);

// The index's folder only when it exists as a real folder; else the decoded
// name. No guesses.
std::optional<std::string> read_sessions_index_original_path(std::string_view project_folder);

std::string project_display_name(std::string_view name);

// The sub-agent transcripts of a session file, sorted and without
// duplicates: `*.jsonl` in `<dir>/<id>/subagents` and `<dir>/subagents/<id>`,
// and `workflows/<run>/agent-*.jsonl` below them. The one listing every
// caller uses to include or to leave out sub-agent files.
std::vector<std::filesystem::path> list_subagent_files(const std::filesystem::path& session_file);

// Checks a user-chosen extra data folder; gives the canonical path of its
// `projects` folder.
Result<std::filesystem::path> validate_custom_quorel_path(const std::filesystem::path& folder);

}  // namespace lorevane::utils
