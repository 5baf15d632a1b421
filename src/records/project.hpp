#pragma once
// The project row of every project scan, its git worktree kind, and the
// commit row of a project's git log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/list_json.hpp"
#include "utils/json.hpp"

namespace lorevane::records {

enum class WorktreeType { Main, Linked, NotGit };

std::string_view worktree_type_name(WorktreeType t);  // "main", "linked", "not_git"

struct GitInfo {
  WorktreeType worktree_type = WorktreeType::NotGit;
  std::optional<std::string> main_project_path;  // linked worktrees only
  bool operator==(const GitInfo&) const = default;
};

struct QuorelProject {
  std::string name;
  std::string path;         // the folder in the provider's store, or a virtual path
  std::string actual_path;  // the real working folder, where known
  std::uint64_t session_count = 0;
  std::uint64_t message_count = 0;
  std::string last_modified;
  std::optional<GitInfo> git_info;
  std::optional<std::string> provider;
  std::optional<std::string> storage_type;
  std::optional<std::string> custom_directory_label;
  bool operator==(const QuorelProject&) const = default;
};

struct GitCommit {
  std::string hash;
  std::string author;
  std::string date;  // RFC 3339 UTC, or "unknown"
  std::string message;
  std::int64_t timestamp = 0;
  bool operator==(const GitCommit&) const = default;
};

Json to_json(const GitInfo& g);
// Absent optional fields are left out; `path_status` "unavailable" is added
// when the actual path is an absolute path that names no folder right now.
Json to_json(const QuorelProject& p);
Json to_json(const GitCommit& c);

// The path-status test run each time a project row is written.
bool actual_path_unavailable(std::string_view actual_path);

}  // namespace lorevane::records
