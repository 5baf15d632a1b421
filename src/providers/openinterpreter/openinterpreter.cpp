/*
 * Finds rollout files under the reader's base folder and turns them into project rows, session
 * rows and messages. The base folder gives the session folders, these give the file list, and the
 * shared rollout code reads each file; every call looks at the environment and disk again, as
 * nothing read is kept here. Before messages are read, by path or in a search,
 * checked_rollout_path confirms that the file lies in a session folder, and the messages are then
 * relabelled with this reader's id. The table at the end hands these functions to the registry.
 */
#include "providers/openinterpreter/openinterpreter.hpp"

#include "providers/kit/codex_rollout.hpp"
#include "providers/kit/env_text.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/rollout_query.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::openinterpreter {
namespace fs = std::filesystem;
namespace rollout = kit::codex_rollout;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kDisplayName = "Open Interpreter";
constexpr std::string_view kUnknownProject = "unknown";

QuorelSession session_row(rollout::RolloutSummary summary, std::string_view cwd) {
  QuorelSession row;
  // Both `session_id` and `file_path` carry the rollout's path, which is what load_messages takes.
  // This copy has to come before the move into `file_path`, which gives up the source string.
  row.session_id = summary.file_path;
  row.actual_session_id = std::move(summary.session_id);
  row.file_path = std::move(summary.file_path);
  row.project_name = kit::last_component_text(cwd, "");
  row.message_count = summary.message_count;
  row.first_message_time = std::move(summary.first_timestamp);
  row.last_message_time = std::move(summary.last_timestamp);
  row.last_modified = std::move(summary.last_modified);
  row.has_tool_use = summary.has_tool_use;
  row.has_errors = false;
  row.summary = std::move(summary.first_user_text);
  row.is_renamed = false;
  row.provider = std::string(kId);
  return row;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  if (auto folder = kit::trimmed_env_text(ctx, "INTERPRETER_HOME")) {
    // A set variable is final: the home folder is not tried in its place.
    fs::path base{*folder};
    if (!utils::exists_followed(base)) return std::nullopt;
    return base;
  }
  // Without a home folder there is no fallback to build, so the reader has no base at all.
  if (!ctx.home) return std::nullopt;
  fs::path fallback = *ctx.home / ".openinterpreter";
  if (!utils::exists_followed(fallback)) return std::nullopt;
  return fallback;
}

std::optional<std::string> base_path_string(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  return utils::path_to_string(*base);
}

std::vector<fs::path> session_dirs(const ReaderContext& ctx) {
  std::vector<fs::path> out;
  auto base = get_base_path(ctx);
  if (!base) return out;
  // `sessions` comes first and the order carries on: projects are grouped as first seen, and a
  // search may reach its limit before it gets to `archived_sessions`.
  for (const char* name : {"sessions", "archived_sessions"})
    if (fs::path dir = *base / name; utils::is_directory_followed(dir)) out.push_back(std::move(dir));
  return out;
}

std::vector<fs::path> list_rollout_files(const ReaderContext& ctx) {
  std::vector<fs::path> out;
  for (const fs::path& dir : session_dirs(ctx))
    for (auto& file : rollout::walk_rollouts(dir)) out.push_back(std::move(file));
  return out;
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = base_path_string(ctx);
  if (!base) return std::nullopt;
  // An existing base folder is enough to be reported; the last field is true only when at least
  // one session folder exists too.
  return ProviderInfo{std::string(kId), std::string(kDisplayName), *base, !session_dirs(ctx).empty()};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  kit::ProjectGroups groups(kit::ProjectGroups::Order::FirstSeen);
  for (const fs::path& file : list_rollout_files(ctx)) {
    auto info = rollout::read_session_meta_with_mtime(file);
    // A rollout whose metadata cannot be read is left out, and the others are still listed.
    if (!info) continue;
    // Rollouts that name no working folder are gathered under "unknown", the same fallback
    // load_sessions compares with, so the two must stay equal.
    groups.add(info->cwd.value_or(std::string(kUnknownProject)), info->estimated_messages, info->modified);
  }
  return std::move(groups).rows(kProjectScheme, {.provider = kId, .storage_type = std::nullopt});
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  std::string_view cwd = project_path;
  if (cwd.starts_with(kProjectScheme)) cwd.remove_prefix(kProjectScheme.size());
  std::vector<QuorelSession> rows;
  for (const fs::path& file : list_rollout_files(ctx)) {
    // The working folder alone usually ends at the first line, so rollouts
    // of other projects cost little.
    if (auto folder = rollout::read_session_meta(file); folder && *folder && **folder != cwd) continue;
    // Reached when the folder matches, when the rollout names none, or when the short read failed;
    // the full summary then decides.
    auto summary = rollout::read_rollout_summary(file);
    if (!summary) continue;
    // A rollout without a working folder passes the first test for every project, so it is held
    // back here unless "unknown" was asked for.
    if (summary->cwd.value_or(std::string(kUnknownProject)) != cwd) continue;
    rows.push_back(session_row(std::move(summary).value(), cwd));
  }
  // Replaces the walk order, so archived and other sessions are mixed by their last change.
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

namespace {

// The rollout a session path names, once it is known to be one of this
// reader's: its real path.
Result<fs::path> checked_rollout_path(const ReaderContext& ctx, std::string_view session_path) {
  const std::string shown(session_path);
  const fs::path path{shown};
  // Tested before resolving, so that a missing file gets a message of its own.
  if (!utils::exists_followed(path)) return Error("Session file not found: " + shown);
  // The name and the location are both judged on the real path. A link inside a session folder
  // that leads elsewhere is therefore refused, while the messages show the path as it was given.
  auto real = kit::resolve_real_path(path);
  if (!real) return Error("Failed to resolve session path: " + real.message());
  if (!rollout::is_rollout_file_name(*real)) return Error("Not an Open Interpreter rollout file: " + shown);
  // The roots are resolved as well, because a real path only compares with real paths. If
  // ~/.openinterpreter links to /data/oi, a rollout resolves to /data/oi/sessions/..., which is
  // not below the unresolved folder. A root that cannot be resolved is left out.
  std::vector<fs::path> roots;
  for (const fs::path& dir : session_dirs(ctx))
    if (auto root = kit::resolve_real_path(dir)) roots.push_back(std::move(root).value());
  if (roots.empty()) return Error("Open Interpreter session directories not found");
  if (!utils::path_is_within_any(*real, roots))
    return Error("Session path is outside Open Interpreter session directories: " + shown);
  return std::move(real).value();
}

// The rollout parser is not told which reader calls it, so the provider is set on each message
// afterwards.
std::vector<QuorelMessage> own_messages(std::vector<QuorelMessage> messages) {
  for (auto& m : messages) m.provider = std::string(kId);
  return messages;
}

}  // namespace

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(auto real, checked_rollout_path(ctx, session_path));
  LRV_TRY_ASSIGN(auto messages, rollout::parse_rollout(real));
  return own_messages(std::move(messages));
}

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  // An empty query or a zero limit ends here, before any folder is walked.
  if (query.empty() || limit == 0) return {};
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // A rollout whose bytes cannot give a hit is not converted. Without the
  // screen (a query the literal engine refuses) every rollout is.
  auto screen = rollout::RolloutQuery::build(utils::to_lower_unicode(query));
  for (const fs::path& file : list_rollout_files(ctx)) {
    // Files from the walk pass the same check as a caller's path. One that fails it, or cannot be
    // read, is skipped without ending the search.
    auto real = checked_rollout_path(ctx, utils::path_to_string(file));
    if (!real) continue;
    // The bytes are read once and serve both the screen and the parser.
    auto bytes = rollout::read_rollout(*real);
    if (!bytes) continue;
    if (screen && !rollout::text_may_hold(*screen, bytes->bytes())) continue;
    // Messages are labelled before they are offered, so the hits already carry this reader's id. A
    // true result from `offer` ends the whole search, not just this file.
    for (auto& m : own_messages(rollout::parse_rollout_text(bytes->bytes(), *real)))
      if (hits.offer(std::move(m))) return std::move(hits).take();
  }
  return std::move(hits).take();
}

namespace {

constexpr std::string_view kSchemes[] = {kProjectScheme};

// The statistics tell its sessions by the base folder this reader uses, its
// variable trimmed.
std::vector<fs::path> store_roots(const ReaderContext& ctx) {
  auto base = base_path_string(ctx);
  // No base folder gives an empty list of roots.
  return base ? std::vector<fs::path>{fs::path(*base)} : std::vector<fs::path>{};
}

constexpr StatsPathTests kStatsPaths{.session_in_roots = true};

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

}  // namespace

const ProviderParts& parts() {
  // `base_folder` stays empty, and `store_roots` gives the folder found at run time. The entry
  // points to constants that live as long as the program, so the returned reference stays valid.
  static const ProviderParts p{.base_folder = std::nullopt,
                               .reader = &kReader,
                               .project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .store_roots = store_roots,
                               .stats_paths = &kStatsPaths};
  return p;
}

}  // namespace lorevane::providers::openinterpreter
