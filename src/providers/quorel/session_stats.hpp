#pragma once
// Token statistics of one primary-provider session: its log file and, when
// counting the billing total, the logs of its sub-agents. Each file is
// answered from the per-file cache when its day rows can serve the window,
// otherwise read once with the window applied entry by entry.
#include <filesystem>
#include <optional>

#include "providers/context.hpp"
#include "stats/cache/builders.hpp"
#include "stats/records.hpp"
#include "stats/requests.hpp"
#include "stats/rules.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

using stats::DateWindow;
using stats::SessionTokenStats;
using stats::StatsMode;
namespace cache = stats::cache;

// The figures of one file within the window; none when nothing counts or
// the file cannot be read.
std::optional<cache::SessionFileStats> quorel_session_stats(cache::StatsCaches& caches,
                                                            const std::filesystem::path& path, StatsMode mode,
                                                            const DateWindow& window);
// The session's statistics, with its sub-agents' figures merged in billing
// total mode; `project_name` names the session file's own folder.
std::optional<SessionTokenStats> quorel_session_token_stats(cache::StatsCaches& caches,
                                                            const std::filesystem::path& path, StatsMode mode,
                                                            const DateWindow& window);
// One file's share, and the session's with its sub-agents' tokens and
// messages added in billing total mode.
std::optional<cache::SessionShare> quorel_file_share(cache::StatsCaches& caches,
                                                     const std::filesystem::path& path, StatsMode mode,
                                                     const DateWindow& window);
std::optional<cache::SessionShare> quorel_session_share(cache::StatsCaches& caches,
                                                        const std::filesystem::path& path, StatsMode mode,
                                                        const DateWindow& window);

// The reads of one file without the cache, for a window its rows cannot serve.
std::optional<cache::SessionFileStats> read_session_file_stats(const std::filesystem::path& path, StatsMode mode,
                                                               const DateWindow& window);
std::optional<cache::SessionShare> read_session_file_share(const std::filesystem::path& path, StatsMode mode,
                                                           const DateWindow& window);

// The record of a session's merged figures.
SessionTokenStats assemble_session_token_stats(const std::filesystem::path& session_file,
                                               cache::SessionFileStats&& figures);

// The statistics of one session the page asks for: none for a path outside
// the session folders (with a warning), or when nothing counts or its last
// counted message lies outside the window.
Result<std::optional<SessionTokenStats>> session_token_stats(const ReaderContext& ctx,
                                                             const stats::ProviderSessionRequest& request);

}  // namespace lorevane::providers::quorel
