#pragma once
// The primary provider's summaries: a project's, and its part of the global
// one. Each session file is counted on the worker pool (the per-file cache
// behind it), each sub-agent transcript folded into the session whose
// folders hold it. A project's summary is kept between calls while its
// files are unchanged (stats/memo.hpp), for the last few project folders
// asked for; the global part is kept by the statistics commands, from the
// folders and listing given here.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "stats/cache/builders.hpp"
#include "stats/memo.hpp"
#include "stats/records.hpp"
#include "stats/requests.hpp"
#include "stats/rules.hpp"
#include "utils/lru.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

using stats::GlobalFileItem;
using stats::ListingTrace;

// The project summaries kept between calls, for the last few project
// folders asked for: each folder's listing (its session files with their
// sub-agent transcripts) and its summaries by mode and window. A repeat
// over an unchanged project then stamps its folders and files and counts
// nothing.
class ProjectSummaryMemo {
 public:
  static constexpr std::size_t kProjects = 8;

  explicit ProjectSummaryMemo(std::chrono::milliseconds settle = std::chrono::seconds(2)) : settle_(settle) {}

  struct Project {
    explicit Project(std::chrono::milliseconds settle);
    stats::ListingMemo listing;
    // The summaries with an empty project name: the caller names it.
    stats::FoldMemo<stats::ProjectStatsSummary> summaries;
  };

  // The memo of one canonical project folder; when full, the folder asked
  // for least recently is dropped.
  std::shared_ptr<Project> project(const std::filesystem::path& folder);

 private:
  std::chrono::milliseconds settle_;
  std::mutex mutex_;  // one memo for a folder asked for by two calls at once
  utils::LruCache<std::string, std::shared_ptr<Project>> projects_{kProjects};  // by the folder's path
};

// Appends the session files of every project folder of one `projects`
// folder, the folders listed side by side on the worker pool. A folder
// that does not exist adds nothing, silently; links and unreadable entries
// are logged and passed over.
void read_quorel_projects_dir(const std::filesystem::path& projects, std::vector<GlobalFileItem>& files,
                              ListingTrace* trace = nullptr);
// Appends the session files of one project folder, sub-agent transcripts
// pointing at the main session file whose folders hold them.
void read_project_folder_files(const std::filesystem::path& folder, std::vector<GlobalFileItem>& files,
                               ListingTrace* trace = nullptr);

// The `projects` folders the global summary reads, canonical and each
// once: the request's data folder (the context's default folder when none
// or empty), then each of its extra folders that passes its check.
std::vector<std::filesystem::path> global_projects_folders(const ReaderContext& ctx,
                                                           const stats::ProviderGlobalRequest& request);

// One record per session, in the order of the main session files.
std::vector<stats::cache::GlobalStatsPartial> global_file_partials(const ReaderContext& ctx,
                                                                   const stats::ProviderGlobalRequest& request,
                                                                   const std::vector<GlobalFileItem>& files);

// A sub-agent transcript's record into its session's: sums, the earliest
// and latest instants, the larger active minutes.
void merge_global_partial(stats::cache::GlobalStatsPartial& into, stats::cache::GlobalStatsPartial&& from);

// Every session file of the folder (a resolved one), transcripts included,
// counted on the worker pool, or the summary `memo` kept while its files
// are unchanged; no folder holds nothing. `started` is when the request
// began, for the timing line.
stats::ProjectStatsSummary quorel_project_stats_summary(stats::cache::StatsCaches& caches, ProjectSummaryMemo& memo,
                                                        std::string project_name,
                                                        const std::optional<std::filesystem::path>& folder,
                                                        stats::StatsMode mode, const stats::DateWindow& window,
                                                        std::chrono::steady_clock::time_point started);

// The summary of one project the page asks for: a blank or relative path
// is an error; a path outside the session folders holds nothing (with a
// warning). Named by the path's last normal component, "Unknown" when
// there is none or it is not valid UTF-8.
Result<stats::ProjectStatsSummary> project_summary(const ReaderContext& ctx,
                                                   const stats::ProviderProjectRequest& request);

}  // namespace lorevane::providers::quorel
