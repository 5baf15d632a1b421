#pragma once
// The primary provider's part of the global summary, kept between calls:
// the fold of its session records for a counting mode and window, handed
// out again while the folders read, the files listed under them (with
// their labels and sessions) and every file's size and modification time
// are those it was counted from. A repeat over unchanged files then reads
// no file and folds no record; one changed, added or removed file makes
// the whole part count afresh (the per-file cache still spares the files
// that did not change).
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
#include <utility>
#include <vector>

#include "commands/stats/global_summary.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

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

// What the primary provider's part was counted from.
struct PrimaryInputs {
  std::vector<std::filesystem::path> folders;
  SharedFileItems files;
  std::vector<FileStamp> stamps;  // one per file, in the files' order
  bool operator==(const PrimaryInputs& o) const {
    return folders == o.folders && (files == o.files || (files && o.files && *files == *o.files)) &&
           stamps == o.stamps;
  }
};

class GlobalSummaryMemo {
 public:
  // A listing is kept only when every folder of it last changed at least
  // `settle` before it began: a folder changed later may change again
  // within the same tick of the file system's clock, unseen in its stamp.
  explicit GlobalSummaryMemo(std::chrono::milliseconds settle = std::chrono::seconds(2)) : settle_(settle) {}

  // Modes and windows kept for one set of inputs; the oldest goes first.
  static constexpr std::size_t kCapacity = 8;

  // The files of the `projects` folders, from the kept listing while no
  // folder of it changed, each file stamped.
  PrimaryInputs inputs(std::vector<std::filesystem::path> folders);

  std::optional<GlobalFold> find(const PrimaryInputs& inputs, StatsMode mode, const DateWindow& window) const;
  // New inputs drop every fold kept for the old ones.
  void store(PrimaryInputs inputs, StatsMode mode, const DateWindow& window, GlobalFold fold);
  std::size_t size() const;
  // Whether the next call may take the listing without listing again.
  bool keeps_listing() const;

 private:
  struct Listing {
    std::vector<std::filesystem::path> roots;
    SharedFileItems files;
    std::vector<std::filesystem::path> folders;
    std::vector<FolderStamp> stamps;
  };
  struct Entry {
    StatsMode mode;
    DateWindow window;
    GlobalFold fold;
  };
  std::chrono::milliseconds settle_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Listing> listing_;  // none while a listing must be done again
  PrimaryInputs inputs_;
  std::vector<Entry> entries_;  // oldest first
};

}  // namespace lorevane::commands::stats
