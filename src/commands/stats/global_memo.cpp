/*
 * Keeps one shared Part per provider in a map guarded by a mutex. The lock ends when part()
 * returns, and the shared pointer lets the caller work on without it.
 */
#include "commands/stats/global_memo.hpp"

namespace lorevane::commands::stats {

std::shared_ptr<GlobalSummaryMemo::Part> GlobalSummaryMemo::part(std::string_view provider, FolderLister lister) {
  std::lock_guard lock(mutex_);
  auto at = parts_.find(provider);
  // The lister counts only when the part is created.
  if (at == parts_.end()) at = parts_.emplace(std::string(provider), std::make_shared<Part>(lister, settle_)).first;
  return at->second;
}

std::size_t GlobalSummaryMemo::size() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [id, part] : parts_) n += part->folds.size();
  return n;
}

bool GlobalSummaryMemo::keeps_listing() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, part] : parts_)
    if (part->listing.keeps_listing()) return true;
  return false;
}

}  // namespace lorevane::commands::stats
