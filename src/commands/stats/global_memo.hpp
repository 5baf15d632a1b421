#pragma once
// The global summary's part kept between calls, for a provider whose row
// says what its part is counted from (the folders it reads and how one is
// listed): the fold of its session records for a counting mode and window,
// handed out again while those files are unchanged (stats/memo.hpp). A
// kept fold stands for the start of the summary, so it is taken only while
// nothing was folded before the provider's turn.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/stats/global_summary.hpp"
#include "stats/memo.hpp"
#include "stats/records.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

class GlobalSummaryMemo {
 public:
  explicit GlobalSummaryMemo(std::chrono::milliseconds settle = std::chrono::seconds(2)) : settle_(settle) {}

  static constexpr std::size_t kCapacity = FoldMemo<GlobalFold>::kCapacity;

  // One provider's kept listing and folds.
  struct Part {
    Part(FolderLister lister, std::chrono::milliseconds settle) : listing(lister, settle) {}
    ListingMemo listing;
    FoldMemo<GlobalFold> folds;
  };
  // The part of the provider, listing its folders with `lister`.
  std::shared_ptr<Part> part(std::string_view provider, FolderLister lister);

  // The folds kept, and whether a provider's listing is kept, over all
  // providers.
  std::size_t size() const;
  bool keeps_listing() const;

 private:
  std::chrono::milliseconds settle_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Part>, std::less<>> parts_;
};

}  // namespace lorevane::commands::stats
