/*
 * Walks a folder tree with a stack of open listings: `next` reads from the top one and pops it at
 * its end, and `enter` pushes the folder that the last step named.
 */
#include "utils/tree_walk.hpp"

#include <fcntl.h>

#include <cerrno>

namespace lorevane::utils {

TreeWalk::TreeWalk(UniqueDir root) { open_.push_back({std::move(root), {}}); }

const TreeWalk::Step* TreeWalk::next() {
  if (open_.empty()) return nullptr;
  Open& top = open_.back();
  step_ = Step{};
  if (const dirent* e = top.listing.next()) {
    step_.parent = top.listing.fd();
    step_.name = e->d_name;
    if (::fstatat(step_.parent, e->d_name, &step_.st, AT_SYMLINK_NOFOLLOW) != 0) step_.error = errno;
    return &step_;
  }
  // This folder can be read no further: its end, told in its parent's terms.
  step_.end = true;
  // Taken before the pop, since closing the folder may change errno. The name moves to `ended_`
  // because the step's view would otherwise point into the popped entry.
  step_.error = errno;
  ended_ = std::move(top.name);
  open_.pop_back();
  step_.name = ended_;
  if (!open_.empty()) step_.parent = open_.back().listing.fd();
  return &step_;
}

int TreeWalk::enter() {
  UniqueDir child = UniqueDir::open_at(step_.parent, step_.name.data(), O_NOFOLLOW);
  if (!child) return errno;
  open_.push_back({std::move(child), std::string(step_.name)});
  return 0;
}

}  // namespace lorevane::utils
