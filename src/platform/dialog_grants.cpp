/*
 * Keeps one set of paths for reading and one for writing, filled from dialog answers and matched
 * by exact text, so a grant for one use does not count for the other.
 */
#include "platform/dialog_grants.hpp"

namespace lorevane::platform {

void DialogGrants::grant(Use use, std::string path) {
  std::lock_guard lock(mutex_);
  (use == Use::read ? read_ : write_).insert(std::move(path));
}

// Takes no lock itself, because grant locks the same non-recursive mutex for each path.
void DialogGrants::grant_answer(Use use, const Json& answer) {
  if (answer.is_string()) {
    grant(use, answer.get<std::string>());
  } else if (answer.is_array()) {
    for (const auto& item : answer)
      if (item.is_string()) grant(use, item.get<std::string>());
  }
}

bool DialogGrants::granted(Use use, std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto& set = use == Use::read ? read_ : write_;
  return set.find(path) != set.end();
}

}  // namespace lorevane::platform
