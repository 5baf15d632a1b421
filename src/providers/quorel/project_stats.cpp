/*
 * Finds a project's session logs on disk and counts them file by file on the worker pool. A folder
 * is walked, filtered down to regular files, sorted, and stripped of the sub-agent transcripts its
 * sessions own; the two request entry points then hand that list to the pool with the request's
 * mode and date window. Both take their files through the same folder check, so a refused project
 * gives them an empty list and a log line rather than an error.
 */
#include "providers/quorel/project_stats.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <set>

#include "providers/quorel/folders.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/session_stats.hpp"
#include "stats/pool.hpp"
#include "stats/rules.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using namespace lorevane::stats;

std::vector<fs::path> collect_session_files(const fs::path& project_folder, ListingTrace* trace) {
  utils::ProjectFileWalk walk = utils::walk_project_files(project_folder);
  if (trace) {
    // Only ever raised here, so a trace that already asks for a recheck keeps asking after a clean
    // walk.
    trace->recheck = trace->recheck || !walk.symlinked_files.empty() || !walk.errors.empty();
    std::move(walk.folders.begin(), walk.folders.end(), std::back_inserter(trace->folders));
  }
  for (const auto& link : walk.symlinked_files)
    utils::log::warn(kLogTarget, "stats: not following symlink {} under {}", link.string(), project_folder.string());
  for (const auto& error : walk.errors)
    utils::log::warn(kLogTarget, "stats: cannot read part of {}: {}", project_folder.string(), error);
  std::vector<fs::path> kept;
  for (auto& file : walk.files) {
    // Looked at again without following links: a file that vanished or became a link since the
    // walk is dropped here, without a log line.
    std::error_code ec;
    auto status = fs::symlink_status(file, ec);
    if (!ec && fs::is_regular_file(status)) kept.push_back(std::move(file));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::vector<fs::path> exclude_subagent_files(std::vector<fs::path> files) {
  // Worked out from the full list before anything is erased, since a transcript is recognised
  // through the files passed in together.
  const std::set<fs::path> subagents = collect_subagent_paths(files);
  if (subagents.empty()) return files;
  std::erase_if(files, [&](const fs::path& f) { return subagents.contains(f); });
  return files;
}

std::vector<fs::path> project_session_files(const fs::path& project_folder) {
  return exclude_subagent_files(collect_session_files(project_folder));
}

namespace {

DateWindow window_of(const ProviderProjectRequest& request) {
  return DateWindow{parse_date_bound(request.start_date, "start_date"), parse_date_bound(request.end_date, "end_date")};
}

// The project's session logs when its folder may be read; none otherwise.
std::vector<fs::path> readable_session_files(const ReaderContext& ctx, std::string_view project_path) {
  auto folder = check_project_path(project_path, session_roots(ctx));
  if (!folder) {
    utils::log::warn(kLogTarget, "stats: not reading project {}: {}", project_path, folder.error());
    return {};
  }
  return project_session_files(*folder);
}

}  // namespace

Result<std::vector<SessionTokenStats>> project_session_stats(const ReaderContext& ctx,
                                                             const ProviderProjectRequest& request) {
  // Tested before the absolute check, which a blank path would fail too, so that it gets its own
  // message.
  if (utils::trim_unicode_whitespace(request.project_path).empty()) return Error("project_path is required");
  if (!fs::path(request.project_path).is_absolute()) return Error("project_path must be absolute");
  const std::vector<fs::path> files = readable_session_files(ctx, request.project_path);
  const DateWindow window = window_of(request);
  auto& caches = ctx.cache().get<cache::StatsCaches>();
  // The callback holds the caches, the request and the window by reference; they are locals or
  // arguments of this call and must outlive the pool's work.
  return present_on_pool<SessionTokenStats>(
      files, [&](const fs::path& f) { return quorel_session_token_stats(caches, f, request.mode, window); });
}

Result<std::vector<cache::SessionShare>> project_shares(const ReaderContext& ctx, const ProviderProjectRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  const DateWindow window = window_of(request);
  const std::vector<fs::path> files = readable_session_files(ctx, request.project_path);
  const auto scanned = std::chrono::steady_clock::now();
  auto& caches = ctx.cache().get<cache::StatsCaches>();
  auto figures = present_on_pool<cache::SessionShare>(
      files, [&](const fs::path& f) { return quorel_session_share(caches, f, request.mode, window); });
  if (utils::log::enabled(kLogTarget, utils::log::Level::debug)) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    // Both figures start at `started`, so process includes the scan: 20 ms of listing followed by
    // 80 ms of counting logs scan=20ms, process=100ms.
    utils::log::debug(kLogTarget, "get_session_comparison: {} sessions, scan={}ms, process={}ms", figures.size(),
                      duration_cast<milliseconds>(scanned - started).count(),
                      duration_cast<milliseconds>(now - started).count());
  }
  return figures;
}

}  // namespace lorevane::providers::quorel
