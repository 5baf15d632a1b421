#pragma once
// Token statistics of one primary-provider session: its log file and, when
// counting the billing total, the logs of its sub-agents. Each file is
// answered from the per-file cache when its day rows can serve the window,
// otherwise read once with the window applied entry by entry.
#include <filesystem>
#include <optional>

#include "stats/cache/builders.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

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

}  // namespace lorevane::commands::stats
