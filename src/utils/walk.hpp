#pragma once
// Listings of project folders: the recursive walk for session logs, the
// direct child folders of a folder, and the display name of a folder path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/fs.hpp"

namespace lorevane::utils {

struct ProjectFileWalk {
  std::vector<std::filesystem::path> files;            // named entries that are not links
  std::vector<std::filesystem::path> symlinked_files;  // named entries that are links
  std::vector<std::string> errors;                     // one text per walk error
  std::vector<std::filesystem::path> folders;          // every folder listed, the root first
};

// Which entries a walk collects, by path; the default is a `.jsonl` extension.
using EntryNameTest = bool (*)(const std::filesystem::path&);
bool has_jsonl_extension(const std::filesystem::path& path);

// Depth-first, each folder before its contents, links below the root not
// followed. Never fails: errors are collected and the walk goes on.
ProjectFileWalk walk_project_files(const std::filesystem::path& folder, EntryNameTest named = has_jsonl_extension);

// The walk's `files` that are, by their own metadata, neither folders nor
// links, in walk order.
std::vector<std::filesystem::path> list_project_session_files(const std::filesystem::path& folder,
                                                              EntryNameTest named = has_jsonl_extension);

struct ChildFolderList {
  std::vector<std::filesystem::path> folders;            // sorted by path
  std::vector<std::filesystem::path> symlinked_folders;  // links to folders, sorted by path
  std::vector<std::string> errors;                       // unreadable entries, in listing order
};

// Fails only when the folder itself cannot be listed.
IoResult<ChildFolderList> list_child_folders(const std::filesystem::path& folder);

// The last normal component of a trimmed path text ("/a/repo/." gives
// "repo"); none for blank text, a root, or a path ending in "..".
std::optional<std::string> last_path_component(std::string_view text);

}  // namespace lorevane::utils
