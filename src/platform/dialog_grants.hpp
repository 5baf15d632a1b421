#pragma once
// The paths that the shell's file dialogs answered in this run. The commands
// that read or write a file the user picks accept only these, so a page
// cannot name any file of the machine on its own. Browser mode and the
// headless runner have no dialogs, so nothing is ever granted there.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace lorevane::platform {

class DialogGrants {
 public:
  enum class Use {
    read,   // answered by an open dialog
    write,  // answered by a save dialog
  };

  void grant(Use use, std::string path);
  // Records what a dialog answered: a path, a list of paths, or null.
  void grant_answer(Use use, const Json& answer);
  bool granted(Use use, std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> read_;
  std::set<std::string, std::less<>> write_;
};

}  // namespace lorevane::platform
