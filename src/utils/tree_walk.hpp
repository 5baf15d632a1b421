#pragma once
// The walk of a folder tree through descriptors: every entry's metadata is
// read relative to the folder that lists it, without following links, and a
// folder is entered only through its parent's descriptor and only when it is
// a folder itself, so what is walked is what the listings showed, whatever
// is swapped in meanwhile. The open folders stand on a stack of their own:
// depth costs descriptors, never the call stack.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "utils/fs.hpp"

namespace lorevane::utils {

// Depth first, each folder's entries in listing order, a folder entered
// (`enter`) before the entries after it; each folder's listing, the root's
// too, closes with an `end` step.
class TreeWalk {
 public:
  struct Step {
    // false: an entry of the folder being listed; true: the end of a
    // folder's listing, after everything entered below it.
    bool end = false;
    // The descriptor of the folder that lists the entry, or the ended
    // folder; -1 at the root's end.
    int parent = -1;
    // The entry's name, or the ended folder's ("" for the root); a NUL
    // follows its bytes.
    std::string_view name;
    // Of an entry: its own metadata, when `error` is 0.
    struct ::stat st {};
    // Of an entry: the errno value that reading its metadata failed with.
    // Of an end: the errno value that stopped the listing; 0 when it ran to
    // its end.
    int error = 0;
  };

  explicit TreeWalk(UniqueDir root);

  // The next step; none when the walk is over. A step lasts until the next
  // call.
  const Step* next();
  // Enters the folder that the last step, an entry whose metadata shows a
  // folder, names: its entries come next, then its end. Gives 0, or the
  // errno value it could not be opened or listed with (the walk then goes on
  // beside it).
  int enter();

 private:
  struct Open {
    UniqueDir listing;
    std::string name;  // "" for the root
  };
  std::vector<Open> open_;
  std::string ended_;
  Step step_;
};

}  // namespace lorevane::utils
