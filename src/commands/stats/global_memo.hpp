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
//
// A primary-provider project's summary is kept by the same rules, for the
// project folders asked for last.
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

#include "commands/stats/global_summary.hpp"
#include "stats/records.hpp"
#include "utils/lru.hpp"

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

// Lists one folder a memo was given: its files, each with its session.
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
  PrimaryInputs inputs(std::vector<std::filesystem::path> folders);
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

  std::optional<Fold> find(const PrimaryInputs& inputs, StatsMode mode, const DateWindow& window) const {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || !(inputs_ == inputs)) return std::nullopt;
    for (const Entry& e : entries_)
      if (e.mode == mode && e.window == window) return e.fold;
    return std::nullopt;
  }
  void store(PrimaryInputs inputs, StatsMode mode, const DateWindow& window, Fold fold) {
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
  PrimaryInputs inputs_;
  std::vector<Entry> entries_;  // oldest first
};

class GlobalSummaryMemo {
 public:
  explicit GlobalSummaryMemo(std::chrono::milliseconds settle = std::chrono::seconds(2))
      : listing_(&read_quorel_projects_dir, settle) {}

  static constexpr std::size_t kCapacity = FoldMemo<GlobalFold>::kCapacity;

  // The files of the `projects` folders, from the kept listing while no
  // folder of it changed, each file stamped.
  PrimaryInputs inputs(std::vector<std::filesystem::path> folders) { return listing_.inputs(std::move(folders)); }

  std::optional<GlobalFold> find(const PrimaryInputs& inputs, StatsMode mode, const DateWindow& window) const {
    return folds_.find(inputs, mode, window);
  }
  void store(PrimaryInputs inputs, StatsMode mode, const DateWindow& window, GlobalFold fold) {
    folds_.store(std::move(inputs), mode, window, std::move(fold));
  }
  std::size_t size() const { return folds_.size(); }
  bool keeps_listing() const { return listing_.keeps_listing(); }

 private:
  ListingMemo listing_;
  FoldMemo<GlobalFold> folds_;
};

// The primary provider's project summaries kept between calls, under the
// rules of the global one, for the last few project folders asked for:
// each folder's listing (its session files with their sub-agent
// transcripts) and its summaries by mode and window. A repeat over an
// unchanged project then stamps its folders and files and counts nothing.
class ProjectSummaryMemo {
 public:
  static constexpr std::size_t kProjects = 8;

  explicit ProjectSummaryMemo(std::chrono::milliseconds settle = std::chrono::seconds(2)) : settle_(settle) {}

  struct Project {
    explicit Project(std::chrono::milliseconds settle);
    ListingMemo listing;
    // The summaries with an empty project name: the caller names it.
    FoldMemo<ProjectStatsSummary> summaries;
  };

  // The memo of one canonical project folder; when full, the folder asked
  // for least recently is dropped.
  std::shared_ptr<Project> project(const std::filesystem::path& folder);

 private:
  std::chrono::milliseconds settle_;
  std::mutex mutex_;  // one memo for a folder asked for by two calls at once
  utils::LruCache<std::string, std::shared_ptr<Project>> projects_{kProjects};  // by the folder's path
};

}  // namespace lorevane::commands::stats
