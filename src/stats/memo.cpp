/*
 * Stamps files and folders with stat calls and turns a set of root folders into a stamped file
 * list. A call to inputs first restamps the folders of the kept listing; if the roots and stamps
 * agree it reuses that file list, otherwise it runs the lister and decides whether the new listing
 * may be kept. The files themselves are stamped afresh on both paths. The mutex guards only the
 * listing pointer, so stat calls and listing run outside it.
 */
#include "stats/memo.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "stats/pool.hpp"

namespace lorevane::stats {
namespace fs = std::filesystem;

namespace {

utils::Instant instant_of(const timespec& t) { return utils::Instant{t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec)}; }

}  // namespace

FileStamp stamp_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return FileStamp{static_cast<std::uint64_t>(st.st_size), instant_of(st.st_mtim), true};
}

FolderStamp folder_stamp_of(const fs::path& folder) {
  struct stat st {};
  // lstat stamps a symbolic link itself, not the folder it points to.
  if (::lstat(folder.c_str(), &st) != 0) return {};
  return FolderStamp{static_cast<std::uint64_t>(st.st_ino), instant_of(st.st_mtim), instant_of(st.st_ctim), true};
}

ListedInputs ListingMemo::inputs(std::vector<fs::path> folders) {
  ListedInputs in;
  in.folders = std::move(folders);
  // Holding a shared pointer keeps this listing alive even if another call replaces it meanwhile.
  std::shared_ptr<const Listing> kept;
  {
    std::lock_guard lock(mutex_);
    kept = listing_;
  }
  if (kept && kept->roots == in.folders) {
    std::atomic<bool> same{true};
    run_on_pool(kept->folders.size(), [&](std::size_t i) {
      if (same.load(std::memory_order_relaxed) && !(folder_stamp_of(kept->folders[i]) == kept->stamps[i]))
        same.store(false, std::memory_order_relaxed);
    });
    if (same.load()) in.files = kept->files;
  }
  if (!in.files) {
    // Taken before the lister runs, so a folder changed during the listing fails the settle test
    // below.
    const auto started = std::chrono::system_clock::now();
    auto files = std::make_shared<std::vector<GlobalFileItem>>();
    ListingTrace trace;
    for (const fs::path& folder : in.folders) lister_(folder, *files, &trace);
    in.files = files;
    auto listing = std::make_shared<Listing>();
    listing->roots = in.folders;
    listing->files = in.files;
    listing->stamps.resize(trace.folders.size());
    run_on_pool(trace.folders.size(),
                [&](std::size_t i) { listing->stamps[i] = folder_stamp_of(trace.folders[i]); });
    listing->folders = std::move(trace.folders);
    // With a settle of 2 s and a start at 10 s, a folder changed at 7.9 s passes and one changed
    // at 8 s does not.
    const auto settled = std::chrono::duration_cast<std::chrono::nanoseconds>((started - settle_).time_since_epoch());
    auto before = [&](const utils::Instant& t) {
      return std::chrono::nanoseconds(std::chrono::seconds(t.seconds)) + std::chrono::nanoseconds(t.nanos) < settled;
    };
    const bool keep = !trace.recheck && std::all_of(listing->stamps.begin(), listing->stamps.end(), [&](const FolderStamp& s) {
      return s.present && before(s.modified) && before(s.changed);
    });
    std::lock_guard lock(mutex_);
    listing_ = keep ? std::move(listing) : nullptr;
  }
  const std::vector<GlobalFileItem>& files = *in.files;
  in.stamps.resize(files.size());
  run_on_pool(files.size(), [&](std::size_t i) { in.stamps[i] = stamp_of(files[i].path); });
  return in;
}

bool ListingMemo::keeps_listing() const {
  std::lock_guard lock(mutex_);
  return listing_ != nullptr;
}

}  // namespace lorevane::stats
