/*
 * Session files are listed here when their age brings them near the end of the clean-up period in
 * the user's settings. The project folder must first prove to lie inside the allowed session
 * roots. Then each file's modification time gives its age, the age decides whether it is listed,
 * and only listed files are opened for a summary. The current time, home folder and roots are
 * parameters; the command fills them in from the system and the app.
 */
#include "commands/archive/expiring.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "commands/archive/store.hpp"
#include "commands/session/load_commands.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "providers/quorel/chain.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/subagent_files.hpp"
#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/numbers.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::archive {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Never fails: a missing home, an unreadable file, invalid UTF-8, bad JSON or an unusable value
// all lead to the default period.
std::int64_t cleanup_period_days(const std::optional<fs::path>& home) {
  if (!home) return kDefaultCleanupPeriodDays;
  auto text = utils::read_regular_file(*home / ".quorel" / "settings.json");
  if (!text || !utils::is_valid_utf8(*text)) return kDefaultCleanupPeriodDays;
  try {
    return read_cleanup_period_days(utils::json_read::parse_text(*text)).value_or(kDefaultCleanupPeriodDays);
  } catch (const utils::json_read::ReadError&) {
    return kDefaultCleanupPeriodDays;
  }
}

// Whole days from `modified` to `now`; 0 for a time in the future.
std::int64_t age_days(const struct timespec& modified, std::chrono::system_clock::time_point now) {
  auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::int64_t now_s = now_ns / 1'000'000'000;
  std::int64_t now_sub = now_ns % 1'000'000'000;
  // Division rounds toward zero, so a clock before 1970 leaves a negative remainder. For -1.5 s
  // this turns -1 and -0.5 into -2 and +0.5, which matches how a timespec stores it.
  if (now_sub < 0) {
    now_sub += 1'000'000'000;
    --now_s;
  }
  std::int64_t secs = utils::saturating_sub(now_s, modified.tv_sec);
  // Takes back a second that has not fully passed. From 0.5 s to 172800.2 s is 172799 whole
  // seconds, which makes 1 day and not 2.
  if (now_sub < modified.tv_nsec) secs = utils::saturating_sub(secs, 1);
  return secs <= 0 ? 0 : secs / kSecondsPerDay;
}

records::QuorelSession session_row(const fs::path& file, const std::string& project_name, const struct stat& st) {
  records::QuorelSession s;
  s.session_id = utils::path_to_string(file);
  std::string stem = file.stem().native();
  // A stem that is not UTF-8 cannot go into JSON, so the id is left empty.
  s.actual_session_id = utils::is_valid_utf8(stem) ? stem : std::string();
  s.file_path = s.session_id;
  s.project_name = project_name;
  SessionFileSummary summary = summarize_archived_session(file);
  s.message_count = summary.message_count;
  s.first_message_time = std::move(summary.first_timestamp);
  s.last_message_time = std::move(summary.last_timestamp);
  s.summary = std::move(summary.title);
  // Times before 1970 are not formatted, and last_modified keeps its initial value.
  if (st.st_mtim.tv_sec >= 0)
    s.last_modified = utils::format_rfc3339(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
  return s;
}

}  // namespace

Json to_json(const ExpiringSession& row) {
  Json session = records::to_json(row.session);
  // Keys the session's own conversion left out are added as null, so every row carries all three.
  for (const char* key : {"provider", "storage_type", "entrypoint"})
    if (!session.contains(key)) session[key] = nullptr;
  Json j = Json::object();
  j["session"] = std::move(session);
  j["daysRemaining"] = row.days_remaining;
  j["fileSizeBytes"] = row.file_size_bytes;
  j["subagentCount"] = row.subagent_count;
  return j;
}

std::optional<std::int64_t> read_cleanup_period_days(const Json& settings) {
  if (!settings.is_object()) return std::nullopt;
  auto it = settings.find("cleanupPeriodDays");
  if (it == settings.end()) return std::nullopt;
  // The unsigned case must come first, because is_number_integer is also true for unsigned values.
  // Numbers above INT64_MAX would turn negative in the cast and are refused, as are fractions like
  // 30.5.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

Result<std::vector<ExpiringSession>> get_expiring_sessions(std::string_view project_path, std::int64_t threshold_days,
                                                           const std::optional<fs::path>& home,
                                                           const std::vector<fs::path>& roots,
                                                           std::chrono::system_clock::time_point now) {
  const fs::path project(project_path);
  if (!project.is_absolute()) return Error("project_path must be absolute");
  for (const auto& part : project)
    if (part == "..") return Error("project_path cannot contain '..' components");
  struct stat st {};
  if (::stat(project.c_str(), &st) != 0) return Error(fmt::format("project_path does not exist: {}", project_path));
  // Only the assistant's own session folders are summarised for the page.
  auto real = utils::real_path(project);
  // The path must lie inside the roots both as written and with its links resolved, so a link
  // inside a root cannot lead elsewhere.
  if (!utils::path_is_within_any(project.lexically_normal(), roots) || !real || !utils::path_is_within_any(*real, roots))
    return Error("project_path is outside the known session folders");
  if (!home) return Error("Could not find home directory");

  const std::int64_t period = cleanup_period_days(home);
  // With a period of 30 and a threshold of 5 the cutoff is 25: a file aged 24 days is skipped, one
  // aged 27 has 3 days left, and one aged 40 is listed with 0. A threshold at or above the period
  // lists every file, since an age is never negative.
  const std::int64_t cutoff = utils::saturating_sub(period, threshold_days);
  std::error_code listing;
  auto files = providers::quorel::list_folder_jsonl_files(project, &listing);
  if (!files) return Error("Failed to read project directory: " + utils::os_error_text(listing.value()));
  const std::string project_name = utils::last_path_component(project_path).value_or("unknown");
  std::vector<ExpiringSession> out;
  for (const fs::path& file : *files) {
    struct stat meta {};
    // A file that vanished after the listing is passed over without failing the request.
    if (::stat(file.c_str(), &meta) != 0) continue;
    const std::int64_t age = age_days(meta.st_mtim, now);
    if (age < cutoff) continue;
    ExpiringSession row;
    const std::int64_t left = utils::saturating_sub(period, age);
    row.days_remaining = left >= 1 ? left : 0;
    row.file_size_bytes = static_cast<std::uint64_t>(meta.st_size);
    row.subagent_count = static_cast<std::uint32_t>(providers::quorel::list_subagent_session_files(file).size());
    row.session = session_row(file, utils::is_valid_utf8(project_name) ? project_name : "unknown", meta);
    out.push_back(std::move(row));
  }
  // The most urgent files come first, and files with equal days keep the order of the folder
  // listing.
  std::stable_sort(out.begin(), out.end(),
                   [](const ExpiringSession& a, const ExpiringSession& b) { return a.days_remaining < b.days_remaining; });
  return out;
}

Result<Json> get_expiring_sessions_cmd(const Args& args, App& app) {
  auto project = args.required<std::string>("projectPath");
  auto threshold = args.required<std::int64_t>("thresholdDays");
  auto roots = providers::quorel::allowed_session_roots(session::custom_quorel_folders(app));
  // The clock is read once per request, so all rows are measured against the same moment.
  LRV_TRY_ASSIGN(auto rows,
                 get_expiring_sessions(project, threshold, platform::home_dir(), roots, std::chrono::system_clock::now()));
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(to_json(r));
  return out;
}

}  // namespace lorevane::commands::archive
