/*
 * Puts the desktop agent's store and the command-line tool's store behind one set of provider
 * functions and registers those in the tables at the end. Scans and searches combine both stores
 * with the desktop results first. Opening a project chooses the store by the path's scheme, while
 * opening a session chooses by whether the path resolves into the command-line folder. Without a
 * desktop root, detection and search give nothing, but a scan still lists the command-line
 * projects.
 */
#include "providers/antigravity/antigravity.hpp"

#include <filesystem>
#include <limits>

#include "providers/antigravity/cli.hpp"
#include "providers/antigravity/desktop.hpp"
#include "providers/antigravity/format.hpp"
#include "providers/antigravity/roots.hpp"
#include "providers/antigravity/state.hpp"
#include "providers/antigravity/token_stats.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::antigravity {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kId = "antigravity";
constexpr std::string_view kLog = "lorevane_lib::providers::antigravity";
constexpr StatsPathTests kStatsPaths{.session_in_roots = true, .project_in_roots = true};
constexpr std::string_view kProjectSchemes[] = {antigravity_cli::kProjectScheme};

// The desktop agent counts when its state holds a session, else when any of
// its own folders and files exists.
bool desktop_available(const ReaderContext& ctx, const fs::path& root) {
  // A state that fails to load is not reported here; like an empty one, it leaves the answer to
  // the folder and file checks below.
  if (auto state = load_state(ctx, root); state && !state->sessions.empty()) return true;
  for (const fs::path& p : {token_monitor_cache_dir(root), root / "brain", root / "conversations", root / "monitor-state.json"})
    if (utils::exists_followed(p)) return true;
  return false;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The room left is compared before adding, since an unsigned sum would wrap round. With b = 3,
  // an a of max - 3 still adds up to exactly max, and a larger one is held at max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
}  // namespace

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto root = get_root_dir(ctx);
  if (!root) return std::nullopt;
  const bool desktop = desktop_available(ctx, *root);
  const bool cli = antigravity_cli::is_available(ctx);
  auto cli_dir = antigravity_cli::get_base_path(ctx);
  // The reference binds to one of two optionals that live until the function returns. When both
  // stores are available the desktop root is shown.
  const fs::path& base = cli && !desktop && cli_dir ? *cli_dir : *root;
  return ProviderInfo{std::string(kId), "Antigravity", utils::path_to_string(base), desktop || cli};
}

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto cli_rows = antigravity_cli::scan_projects(ctx);
  auto root = get_root_dir(ctx);
  if (!root) return cli_rows;
  auto state = load_state(ctx, *root);
  // A broken desktop state fails the scan only when there is nothing else to show; otherwise it is
  // logged and the command-line projects are returned.
  if (!state) {
    if (cli_rows.empty()) return Error(state.error());
    utils::log::warn(kLog, "Antigravity desktop scan failed; returning CLI projects only: {}", state.error());
    return cli_rows;
  }
  if (state->sessions.empty()) return cli_rows;
  records::QuorelProject desktop;
  desktop.name = "Antigravity";
  desktop.path = desktop.actual_path = utils::path_to_string(*root);
  desktop.session_count = state->sessions.size();
  std::uint64_t latest = 0;
  for (const auto& [id, session] : state->sessions) {
    // A session whose count is unknown adds nothing to the sum but is still counted as a session
    // and can still set the latest time.
    if (session.latest.message_count) desktop.message_count = saturating_add(desktop.message_count, *session.latest.message_count);
    latest = std::max(latest, session.latest.last_modified_ms);
  }
  desktop.last_modified = millis_to_rfc3339(latest);
  desktop.provider = std::string(kId);
  std::vector<records::QuorelProject> rows;
  rows.reserve(cli_rows.size() + 1);
  rows.push_back(std::move(desktop));
  for (auto& row : cli_rows) rows.push_back(std::move(row));
  return rows;
}

Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  if (project_path.starts_with(antigravity_cli::kProjectScheme)) {
    project_path.remove_prefix(antigravity_cli::kProjectScheme.size());
    return antigravity_cli::load_sessions(ctx, project_path);
  }
  return desktop_sessions(ctx, project_path);
}

Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  // This test works on the file system, not on the text alone. A path that fails to resolve there
  // for whatever reason goes to the desktop reader, whose error is then the one the caller sees.
  if (antigravity_cli::is_cli_session_path(ctx, session_path)) return antigravity_cli::load_messages(ctx, session_path);
  return desktop_messages(ctx, session_path);
}

Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit) {
  if (!get_root_dir(ctx)) return std::vector<records::QuorelMessage>{};
  LRV_TRY_ASSIGN(auto hits, desktop_search(ctx, query, limit));
  // Keeps the subtraction below from wrapping round. With a limit of 50 and 20 desktop hits, the
  // command-line search is asked for 30.
  if (hits.size() >= limit) return hits;
  for (auto& m : antigravity_cli::search(ctx, query, limit - hits.size())) hits.push_back(std::move(m));
  return hits;
}

namespace {
constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};
}  // namespace

namespace {
// Its sessions are counted from the token records of their usage files.
constexpr StatsHooks kStats{.session_stats = session_stats,
                            .project_session_stats = project_session_stats,
                            .project_summary = project_summary,
                            .global_partials = global_partials};

std::string project_fallback(const ReaderContext&, std::string_view) { return "Antigravity"; }
constexpr StatsNaming kNaming{.project_scan = true, .project_fallback = project_fallback};
}  // namespace

const ProviderParts& parts() {
  // Built on the first call and kept for the program's life. It holds pointers to the constant
  // tables above, so those need static lifetime as well.
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .reader = &kReader,
                               .stats = &kStats,
                               .project_schemes = kProjectSchemes,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kNaming,
                               .stats_skip_bare_user_messages = true};
  return p;
}

}  // namespace lorevane::providers::antigravity
