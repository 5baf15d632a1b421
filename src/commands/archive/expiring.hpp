#pragma once
// The session logs of one project folder that the assistant's clean-up will
// delete within a chosen number of days, with the days left, so that they
// can be archived in time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "records/session.hpp"

namespace lorevane::commands::archive {

inline constexpr std::int64_t kDefaultCleanupPeriodDays = 30;

struct ExpiringSession {
  records::QuorelSession session;
  std::int64_t days_remaining = 0;
  std::uint64_t file_size_bytes = 0;
  std::uint32_t subagent_count = 0;
};

// The nested session row carries all of its keys, absent ones as null.
Json to_json(const ExpiringSession& row);

// `cleanupPeriodDays` of the assistant's settings when it is an integer that
// fits 64 bits; none otherwise.
std::optional<std::int64_t> read_cleanup_period_days(const Json& settings);

// Only a folder inside `roots` (also once its links are resolved) is read.
// The period comes from `<home>/.quorel/settings.json`, 30 days when unset.
Result<std::vector<ExpiringSession>> get_expiring_sessions(std::string_view project_path, std::int64_t threshold_days,
                                                           const std::optional<std::filesystem::path>& home,
                                                           const std::vector<std::filesystem::path>& roots,
                                                           std::chrono::system_clock::time_point now);

Result<Json> get_expiring_sessions_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::archive
