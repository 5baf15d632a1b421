/*
 * Sums sessions into project rows and fills in each row. ProjectGroups::add keeps one total per
 * key in groups_, with index_ holding the key's position there. At the end rows turns each pair
 * into a row through project_row and sorts them by time text.
 */
#include "providers/kit/project_rows.hpp"

#include <algorithm>

#include "platform/git.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/sort.hpp"

namespace lorevane::providers::kit {
using records::QuorelProject;

QuorelProject project_row(ProjectPlace place, SessionTotals totals, const ProjectOwner& owner) {
  QuorelProject p;
  p.name = std::move(place.name);
  p.path = std::move(place.path);
  p.actual_path = std::move(place.actual_path);
  p.session_count = totals.session_count;
  p.message_count = totals.message_count;
  p.last_modified = std::move(totals.last_modified);
  if (owner.git_info && is_absolute_text(p.actual_path)) p.git_info = platform::detect_git_worktree(p.actual_path);
  p.provider = std::string(owner.provider);
  if (owner.storage_type) p.storage_type = std::string(*owner.storage_type);
  return p;
}

void ProjectGroups::add(const std::string& key, std::uint64_t messages, std::string_view modified) {
  // The position offered is the one a new key takes at the end of groups_; for a known key
  // try_emplace leaves the stored position as it is.
  auto [it, fresh] = index_.try_emplace(key, groups_.size());
  if (fresh) groups_.emplace_back(key, SessionTotals{});
  groups_[it->second].second.add(messages, modified);
}

std::vector<QuorelProject> ProjectGroups::rows(std::string_view scheme, const ProjectOwner& owner) && {
  // Sorting breaks the positions held in index_ and the loop below moves keys and totals out,
  // hence the call on an rvalue only.
  if (order_ == Order::ByKey)
    std::sort(groups_.begin(), groups_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QuorelProject> rows;
  rows.reserve(groups_.size());
  for (auto& [key, totals] : groups_) {
    std::string name = last_component_text(key, key);
    std::string path = std::string(scheme) + key;
    rows.push_back(project_row({.name = std::move(name), .path = std::move(path), .actual_path = std::move(key)},
                               std::move(totals), owner));
  }
  sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

}  // namespace lorevane::providers::kit
