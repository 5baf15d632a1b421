/*
 * Turns rows of the database queries into project, session and child-session records. Each row
 * function reads its columns by position into optionals and checks them together before using a
 * value, so a row is converted whole or dropped. Directory groups take a longer path: rows become
 * groups, groups with one key are merged, and a merged group becomes a project whose path ends in
 * that key. The session reader compares the same key, so both sides must derive it with
 * `directory_key`. The functions keep no state between calls.
 */
#include "providers/opencode/rows.hpp"

#include <algorithm>
#include <unordered_map>

#include "providers/kit/text.hpp"
#include "providers/opencode/listing.hpp"
#include "providers/opencode/store.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::opencode {

namespace {

std::optional<std::string> text_at(const kit::SqlRow& row, int column) {
  auto text = row.text(column);
  if (!text || !utils::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> count_at(const kit::SqlRow& row, int column) {
  auto n = row.integer(column);
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

// NULL reads as none; any other value must be a count. The outer none is
// a row that cannot be read.
std::optional<std::optional<std::uint64_t>> optional_count_at(const kit::SqlRow& row, int column) {
  // NULL has to be tested first, because `count_at` answers none both for NULL and for a bad
  // value. NULL gives a filled outer optional with an empty inner one, while -5 gives an empty
  // outer one and costs the row.
  if (row.is_null(column)) return std::optional<std::uint64_t>{};
  auto n = count_at(row, column);
  if (!n) return std::nullopt;
  return std::optional<std::uint64_t>{*n};
}

records::QuorelProject sqlite_project(std::string name, std::string path, std::string actual_path,
                                      std::uint64_t sessions, std::uint64_t modified_millis) {
  records::QuorelProject p;
  p.name = std::move(name);
  p.path = std::move(path);
  p.actual_path = std::move(actual_path);
  p.session_count = sessions;
  p.last_modified = format_millis(modified_millis);
  p.provider = std::string(kOpenCode.id);
  p.storage_type = "sqlite";
  return p;
}

}  // namespace

std::string project_display_name(const std::optional<std::string>& name, std::string_view directory) {
  // A name of blanks alone counts as no name and falls through to the directory.
  if (name) {
    std::string_view trimmed = utils::trim_unicode_whitespace(*name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  // Trailing separators go first so that the last component is not empty: "/w/app//" becomes
  // "/w/app" and gives "app". A path of separators alone, such as "/", ends up empty and takes the
  // global name.
  std::string_view rest = utils::trim_unicode_whitespace(directory);
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  if (rest.empty()) return std::string(kGlobalProject);
  return kit::last_component_text(rest, rest);
}

std::optional<OpenCodeProjectRow> project_row(const kit::SqlRow& row) {
  auto id = text_at(row, 0);
  auto worktree = text_at(row, 1);
  std::optional<std::string> name;
  // A NULL name is allowed and leaves `name` empty; a name that is present but unreadable drops
  // the row.
  if (!row.is_null(2)) {
    name = text_at(row, 2);
    if (!name) return std::nullopt;
  }
  auto created = count_at(row, 3);
  auto updated = count_at(row, 4);
  auto sessions = count_at(row, 5);
  if (!id || !worktree || !created || !updated || !sessions) return std::nullopt;
  return OpenCodeProjectRow{std::move(*id), std::move(*worktree), std::move(name), *created, *updated, *sessions};
}

records::QuorelProject database_project(const OpenCodeProjectRow& project) {
  return sqlite_project(project_display_name(project.name, project.worktree), std::string(kScheme) + project.id,
                        project.worktree, project.session_count,
                        std::max(project.time_created, project.time_updated));
}

std::optional<DirectoryGroup> directory_group_row(const kit::SqlRow& row) {
  auto directory = text_at(row, 0);
  auto sessions = count_at(row, 1);
  auto first = optional_count_at(row, 2);
  auto last = optional_count_at(row, 3);
  // `!first` and `!last` test the outer optionals only, so a group with NULL times passes and
  // carries empty times on.
  if (!directory || !sessions || !first || !last || *sessions == 0) return std::nullopt;
  return DirectoryGroup{std::move(*directory), *sessions, *first, *last};
}

std::vector<DirectoryGroup> merge_directory_groups(std::vector<DirectoryGroup> groups) {
  std::vector<DirectoryGroup> merged;
  // Holds positions in `merged` rather than pointers, since a later `push_back` may move the
  // elements.
  std::unordered_map<std::string, std::size_t> at_key;
  for (auto& group : groups) {
    // `merged.size()` is the position a new group is about to take. For keys A, B, A the first two
    // get 0 and 1, and the third finds 0 and is folded into it.
    auto [it, fresh] = at_key.try_emplace(directory_key(group.directory), merged.size());
    if (fresh) {
      merged.push_back(std::move(group));
      continue;
    }
    DirectoryGroup& into = merged[it->second];
    into.session_count += group.session_count;
    // An empty time never replaces a known one. Groups of 3 sessions (200 to 900) and 2 sessions
    // (none to 950) merge into 5 sessions from 200 to 950.
    if (group.first_created && (!into.first_created || *group.first_created < *into.first_created))
      into.first_created = group.first_created;
    if (group.last_updated && (!into.last_updated || *group.last_updated > *into.last_updated))
      into.last_updated = group.last_updated;
  }
  return merged;
}

records::QuorelProject directory_project_row(const DirectoryGroup& group, const OpenCodeProjectRow& project) {
  std::string_view trimmed = utils::trim_unicode_whitespace(group.directory);
  std::string actual = trimmed.empty() ? project.worktree : std::string(trimmed);
  std::string path(kScheme);
  path += kDirectoryGroupPrefix;
  // The key comes from the group's own directory, even when blank and `actual` is the worktree.
  // `session_row` hashes the session's directory, so a key made from the worktree would not match
  // those sessions.
  path += directory_key(trimmed);
  const std::uint64_t modified = std::max(group.first_created.value_or(project.time_created),
                                          group.last_updated.value_or(project.time_updated));
  // Must be computed before `actual` is moved into the call below.
  std::string name = project_display_name(std::nullopt, actual);
  return sqlite_project(std::move(name), std::move(path), std::move(actual), group.session_count, modified);
}

std::optional<records::QuorelSession> session_row(const kit::SqlRow& row, std::string_view project_id,
                                                  const std::optional<std::string>& directory_key_filter) {
  auto id = text_at(row, 0);
  auto title = text_at(row, 1);
  auto created = count_at(row, 2);
  auto updated = count_at(row, 3);
  auto directory = text_at(row, 4);
  auto messages = count_at(row, 5);
  if (!id || !title || !created || !updated || !directory || !messages) return std::nullopt;
  // A session of another folder gives the same empty result as an unreadable row, so the caller
  // cannot tell them apart.
  if (directory_key_filter && directory_key(*directory) != *directory_key_filter) return std::nullopt;

  records::QuorelSession s;
  s.session_id = std::string(kScheme) + *id;
  s.file_path = std::string(kScheme) + std::string(project_id) + "/" + *id;
  // The id is moved only here, after both paths above have copied it.
  s.actual_session_id = std::move(*id);
  if (directory_key_filter) s.project_name = project_display_name(std::nullopt, *directory);
  s.message_count = *messages;
  s.first_message_time = format_millis(*created);
  s.last_message_time = format_millis(*updated);
  s.last_modified = s.last_message_time;
  if (!title->empty()) s.summary = std::move(*title);
  s.provider = std::string(kOpenCode.id);
  s.storage_type = "sqlite";
  return s;
}

std::optional<OpenCodeChildSession> child_session_row(const kit::SqlRow& row) {
  auto id = text_at(row, 0);
  auto title = text_at(row, 1);
  auto created = count_at(row, 2);
  auto updated = count_at(row, 3);
  auto messages = count_at(row, 4);
  if (!id || !title || !created || !updated || !messages) return std::nullopt;
  return OpenCodeChildSession{std::move(*id), std::move(*title), format_millis(*created), format_millis(*updated),
                              *messages};
}

}  // namespace lorevane::providers::opencode
