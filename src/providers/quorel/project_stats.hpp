#pragma once
// The statistics of a primary-provider project: its session logs below the
// project folder, each counted with its sub-agents, for the page of the
// project's sessions and the comparison of one of them.
#include <filesystem>
#include <vector>

#include "providers/context.hpp"
#include "stats/cache/builders.hpp"
#include "stats/memo.hpp"
#include "stats/records.hpp"
#include "stats/requests.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

using stats::ListingTrace;
// The `.jsonl` regular files below a project folder, any depth, links not
// followed (logged), sorted by path so that equal figures keep one order
// whatever the file system's listing order.
std::vector<std::filesystem::path> collect_session_files(const std::filesystem::path& project_folder,
                                                         ListingTrace* trace = nullptr);
// `files` in their order without the sub-agent transcripts of any of them.
std::vector<std::filesystem::path> exclude_subagent_files(std::vector<std::filesystem::path> files);
// The session logs of a project folder, sub-agent transcripts left out, in
// path order.
std::vector<std::filesystem::path> project_session_files(const std::filesystem::path& project_folder);

// Every session of the project with any counted message, in path order,
// counted on the worker pool. A blank or relative path is an error; a path
// outside the session folders holds nothing (with a warning).
Result<std::vector<stats::SessionTokenStats>> project_session_stats(const ReaderContext& ctx,
                                                                    const stats::ProviderProjectRequest& request);
// Every session's share of the project, in path order; no path checks of
// its own beyond the session folders': nothing is found in a refused one.
Result<std::vector<stats::cache::SessionShare>> project_shares(const ReaderContext& ctx,
                                                               const stats::ProviderProjectRequest& request);

}  // namespace lorevane::providers::quorel
