#pragma once
// Project rows made from what a reader has read of its sessions.
//
// When to use which:
// - project_from_summaries, when the store keeps each project's sessions in
//   a folder of its own and every session's summary may name its working
//   folder (a Summary has `working_folder`, `message_count` and
//   `last_modified`): the row stands for the first working folder named.
// - ProjectGroups, when the store keeps sessions side by side and a project
//   is the working folder they name: add each session under that key.
// - SessionTotals and project_row, for any other shape: add each session
//   (or set the totals the store gives), then make the row.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "providers/kit/text.hpp"
#include "records/project.hpp"

namespace lorevane::providers::kit {

// What a project row counts of its sessions.
struct SessionTotals {
  std::uint64_t session_count = 0;
  std::uint64_t message_count = 0;
  std::string last_modified;  // the greatest time text, byte by byte

  // One session more, with its messages and its time text.
  void add(std::uint64_t messages, std::string_view modified) {
    ++session_count;
    message_count += messages;
    if (modified > last_modified) last_modified = std::string(modified);
  }
};

// Whose row it is and what the store says of it.
struct ProjectOwner {
  std::string_view provider;
  std::optional<std::string_view> storage_type;  // none: the row names none
  // Whether the row names the git worktree of an absolute actual path.
  bool git_info = false;
};

// Where the row points and what it stands for.
struct ProjectPlace {
  std::string name;
  std::string path;         // the store's folder or the reader's virtual path
  std::string actual_path;  // the working folder, where known
};

records::QuorelProject project_row(ProjectPlace place, SessionTotals totals, const ProjectOwner& owner);

// The first `working_folder` the summaries name, in order, copied; an empty
// text counts as named.
template <class Summary>
std::optional<std::string> first_present_path(const std::vector<Summary>& summaries) {
  for (const auto& s : summaries)
    if (s.working_folder) return *s.working_folder;
  return std::nullopt;
}

// A store folder holding one project's sessions.
struct ProjectFolder {
  std::string path;      // the row's path: the folder, with the reader's scheme
  std::string name;      // the row's name when the working folder has no last component
  std::string fallback;  // the actual path when no session names a working folder
};

// The row of a project folder: it stands for the first working folder its
// sessions name (else the fallback) and is named by that folder's last
// component (else the folder's name); its totals are the summaries'.
template <class Summary>
records::QuorelProject project_from_summaries(const std::vector<Summary>& summaries, ProjectFolder folder,
                                              const ProjectOwner& owner) {
  SessionTotals totals;
  for (const auto& s : summaries) totals.add(s.message_count, s.last_modified);
  std::string actual = first_present_path(summaries).value_or(std::move(folder.fallback));
  std::string name = last_component_text(actual, folder.name);
  return project_row({.name = std::move(name), .path = std::move(folder.path), .actual_path = std::move(actual)},
                     std::move(totals), owner);
}

// Sessions grouped into projects by a key, the working folder they name (or
// the reader's text for none). Each key gives one row, named by the key's
// last component (the key itself when it has none), at `scheme` + key,
// standing for the key.
class ProjectGroups {
 public:
  // The order rows with equal times keep: the keys' first appearance, or
  // the keys' byte order.
  enum class Order { FirstSeen, ByKey };
  explicit ProjectGroups(Order order) : order_(order) {}

  void add(const std::string& key, std::uint64_t messages, std::string_view modified);
  // Newest first.
  std::vector<records::QuorelProject> rows(std::string_view scheme, const ProjectOwner& owner) &&;

 private:
  Order order_;
  std::vector<std::pair<std::string, SessionTotals>> groups_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace lorevane::providers::kit
