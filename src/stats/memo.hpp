#pragma once
// Statistics kept between calls while the files they were counted from are
// unchanged: the fold of the records for a counting mode and window, handed
// out again while the folders read, the files listed under them (with
// their labels and sessions) and every file's size and modification time
// are those it was counted from. A repeat over unchanged files then reads
// no file and folds no record; one changed, added or removed file makes
// the whole count afresh (the per-file cache still spares the files that
// did not change).
//
// The listing itself is kept too: while no folder it listed has changed
// (its inode, modification and change times), the folders hold the same
// entries, so a repeat stamps the folders and the files, one `stat` each
// on the worker pool, and lists nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stats/rules.hpp"
#include "utils/time_format.hpp"

namespace lorevane::stats {

// One log file, labelled by the project folder it was found in; `session`
// is the index of the item whose session it belongs to (its own for a main
// session file).
struct GlobalFileItem {
  std::filesystem::path path;
  std::string label;
  std::size_t session = 0;
  bool operator==(const GlobalFileItem&) const = default;
};

// What a listing read besides its files: the folders it listed, and
// whether the next listing must look again whatever their stamps (it
// logged a link or an error, or a folder was missing).
struct ListingTrace {
  std::vector<std::filesystem::path> folders;
  bool recheck = false;
};

// Size and modification time (with nanoseconds) of one file, the rule the
// per-file cache judges freshness by; a file that cannot be read has none.
struct FileStamp {
  std::uint64_t size = 0;
  utils::Instant modified;
  bool present = false;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::filesystem::path& file);

// A folder as listed: any entry added, removed or renamed changes it.
struct FolderStamp {
  std::uint64_t inode = 0;
  utils::Instant modified;
  utils::Instant changed;
  bool present = false;
  bool operator==(const FolderStamp&) const = default;
};

FolderStamp folder_stamp_of(const std::filesystem::path& folder);

using SharedFileItems = std::shared_ptr<const std::vector<GlobalFileItem>>;

// What a kept fold was counted from.
struct ListedInputs {
  std::vector<std::filesystem::path> folders;
  SharedFileItems files;
  std::vector<FileStamp> stamps;  // one per file, in the files' order
  bool operator==(const ListedInputs& o) const {
    return folders == o.folders && (files == o.files || (files && o.files && *files == *o.files)) &&
           stamps == o.stamps;
  }
};

// Lists one folder a memo was given: appends its files, each with its session.
using FolderLister = void (*)(const std::filesystem::path& folder, std::vector<GlobalFileItem>& files,
                              ListingTrace* trace);

// The files of some folders, stamped. The listing is kept while no folder
// it listed has changed.
class ListingMemo {
 public:
  // A listing is kept only when every folder of it last changed at least
  // `settle` before it began: a folder changed later may change again
  // within the same tick of the file system's clock, unseen in its stamp.
  ListingMemo(FolderLister lister, std::chrono::milliseconds settle) : lister_(lister), settle_(settle) {}

  // The files of the folders, from the kept listing while no folder of it
  // changed, each file stamped.
  ListedInputs inputs(std::vector<std::filesystem::path> folders);
  // Whether the next call may take the listing without listing again.
  bool keeps_listing() const;

 private:
  struct Listing {
    std::vector<std::filesystem::path> roots;
    SharedFileItems files;
    std::vector<std::filesystem::path> folders;
    std::vector<FolderStamp> stamps;
  };
  FolderLister lister_;
  std::chrono::milliseconds settle_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Listing> listing_;  // none while a listing must be done again
};

// Folds kept for one set of inputs by mode and window; the oldest goes
// first. New inputs drop every fold kept for the old ones.
template <class Fold>
class FoldMemo {
 public:
  static constexpr std::size_t kCapacity = 8;

  std::optional<Fold> find(const ListedInputs& inputs, StatsMode mode, const DateWindow& window) const {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || !(inputs_ == inputs)) return std::nullopt;
    for (const Entry& e : entries_)
      if (e.mode == mode && e.window == window) return e.fold;
    return std::nullopt;
  }
  void store(ListedInputs inputs, StatsMode mode, const DateWindow& window, Fold fold) {
    std::lock_guard lock(mutex_);
    if (!(inputs_ == inputs)) {
      inputs_ = std::move(inputs);
      entries_.clear();
    }
    std::erase_if(entries_, [&](const Entry& e) { return e.mode == mode && e.window == window; });
    if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
    entries_.push_back(Entry{mode, window, std::move(fold)});
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    StatsMode mode;
    DateWindow window;
    Fold fold;
  };
  mutable std::mutex mutex_;
  ListedInputs inputs_;
  std::vector<Entry> entries_;  // oldest first
};

}  // namespace lorevane::stats
