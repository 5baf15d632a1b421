#pragma once
// The rows of OpenCode's database queries as the listings read them. A row
// whose column holds NULL, a negative or non-integer number where a count or
// time is read, or text that is not UTF-8, gives nothing: one damaged row
// does not fail a listing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "records/project.hpp"
#include "records/session.hpp"

namespace lorevane::providers::opencode {

// The trimmed name when there is one, else the folder's last component
// ("global" for none; a bare drive such as "C:" as it is).
std::string project_display_name(const std::optional<std::string>& name, std::string_view directory);

// A project of the project query: id, worktree, name (NULL: none),
// time_created, time_updated, session_count.
struct OpenCodeProjectRow {
  std::string id;
  std::string worktree;
  std::optional<std::string> name;
  std::uint64_t time_created = 0;
  std::uint64_t time_updated = 0;
  std::uint64_t session_count = 0;
  bool operator==(const OpenCodeProjectRow&) const = default;
};

std::optional<OpenCodeProjectRow> project_row(const kit::SqlRow& row);

// "opencode://" + id, named by its name or worktree, newer of its two times.
records::QuorelProject database_project(const OpenCodeProjectRow& project);

// The sessions of one working folder of a project: directory, session
// count, the earliest creation and the latest update (NULL: none).
struct DirectoryGroup {
  std::string directory;
  std::uint64_t session_count = 0;
  std::optional<std::uint64_t> first_created;
  std::optional<std::uint64_t> last_updated;
  bool operator==(const DirectoryGroup&) const = default;
};

// None also for a group without sessions.
std::optional<DirectoryGroup> directory_group_row(const kit::SqlRow& row);

// Groups whose directories share a key made one, in first-seen order: the
// first directory, the counts summed, the earliest creation and the latest
// update. The database groups by the raw text, so "/w/app" and "/w/app/"
// would otherwise be two rows under one path.
std::vector<DirectoryGroup> merge_directory_groups(std::vector<DirectoryGroup> groups);

// The project of one directory group of `project` (the "global" one):
// "opencode://global-dir-<key>", standing for the trimmed directory (its
// worktree when blank), last modified at the later of its first creation
// and last update, each taken from the project when the group has none.
records::QuorelProject directory_project_row(const DirectoryGroup& group, const OpenCodeProjectRow& project);

// A session of the session query (id, title, time_created, time_updated,
// directory, message_count) in project `project_id`; with a directory key,
// none for a session of another working folder.
std::optional<records::QuorelSession> session_row(const kit::SqlRow& row, std::string_view project_id,
                                                  const std::optional<std::string>& directory_key);

// A child session of the child-session query (id, title, time_created,
// time_updated, message_count): both times as time texts; none for a NULL
// title as for any other column that does not read.
using OpenCodeChildSession = ChildSession;
std::optional<OpenCodeChildSession> child_session_row(const kit::SqlRow& row);

}  // namespace lorevane::providers::opencode
