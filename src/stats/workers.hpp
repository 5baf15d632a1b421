#pragma once
// What one primary-provider session log adds to the global summary and to
// the project summary. Each asks the per-file cache first and reads the
// file itself, applying the window entry by entry, only when the cached
// day rows cannot serve the window.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "stats/cache/builders.hpp"
#include "stats/cache/stats_cache.hpp"
#include "stats/rules.hpp"
#include "records/message.hpp"

namespace lorevane::stats {

// Labelled with the name of the folder that holds the file; none only when
// the file cannot be read.
std::optional<cache::GlobalStatsPartial> global_file_partial(cache::StatsCaches& caches,
                                                             const std::filesystem::path& path, StatsMode mode,
                                                             const DateWindow& window,
                                                             cache::PathForm form = cache::PathForm::as_given);
// None when nothing counts or the file cannot be read.
std::optional<cache::ProjectSessionStats> project_session_file_stats(cache::StatsCaches& caches,
                                                                     const std::filesystem::path& path,
                                                                     StatsMode mode, const DateWindow& window,
                                                                     cache::PathForm form = cache::PathForm::as_given);

// The reads of one file without the cache.
std::optional<cache::GlobalStatsPartial> read_global_file_partial(const std::filesystem::path& path, StatsMode mode,
                                                                  const DateWindow& window);
std::optional<cache::ProjectSessionStats> read_project_session_file_stats(const std::filesystem::path& path,
                                                                          StatsMode mode, const DateWindow& window);

// One session of another provider from the messages its reader gave, by
// the same counting as a primary-provider file; its readers record no
// skills or sub-agents. None when no message counts. `bare_user_uncounted`
// as for `should_count_message`.
std::optional<cache::ProjectSessionStats> provider_session_project_stats(std::span<const records::QuorelMessage> messages,
                                                                         StatsMode mode, bool bare_user_uncounted,
                                                                         const DateWindow& window);

// What one session of another provider adds to the global summary, counted
// from its messages like a primary-provider file; a record also when no
// message counts, none only for no messages.
std::optional<cache::GlobalStatsPartial> provider_session_partial(std::uint8_t provider, std::string label,
                                                                  std::span<const records::QuorelMessage> messages,
                                                                  StatsMode mode, bool bare_user_uncounted,
                                                                  const DateWindow& window);

// Minutes of activity of a set of instants: instants less than 7,260
// seconds apart form one block; each block counts at least a minute.
std::uint64_t active_minutes_of(std::vector<utils::Instant> instants);

}  // namespace lorevane::stats
