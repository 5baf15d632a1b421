// The Copilot family's provider: the session-state store's CLI sessions,
// then its desktop sessions, from the local Copilot home; and what the rest
// of the system knows of the family: the virtual paths of its projects, how
// the statistics tell its session files, name its sessions, and its resume
// command.
#include "providers/copilot/copilot.hpp"

#include "providers/copilot/cli.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/registry.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers::copilot {
namespace fs = std::filesystem;

bool is_cli_events_path(const fs::path& path, const ReaderContext& ctx) {
  if (path.filename() != "events.jsonl") return false;
  auto base = copilot_cli::get_base_path(ctx);
  if (!base) return false;
  auto file = utils::real_path(path);
  auto root = utils::real_path(*base / "session-state");
  return file && root && utils::path_is_within(*file, *root);
}

namespace {

using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;
constexpr copilot_cli::Kind kKinds[] = {copilot_cli::Kind::Cli, copilot_cli::Kind::Desktop};

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  if (auto cli = copilot_cli::detect_cli(ctx)) return cli;
  return copilot_cli::detect_desktop(ctx);
}

Result<std::vector<QuorelProject>> scan(const ReaderContext& ctx) {
  std::vector<QuorelProject> rows;
  auto base = copilot_cli::get_base_path(ctx);
  if (!base) return rows;
  for (auto kind : kKinds)
    for (auto& row : copilot_cli::scan_projects(ctx, *base, std::nullopt, kind)) rows.push_back(std::move(row));
  return rows;
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                          const records::SearchFilters&) {
  std::vector<QuorelMessage> hits;
  auto base = copilot_cli::get_base_path(ctx);
  if (!base) return hits;
  for (auto kind : kKinds)
    for (auto& hit : copilot_cli::search(*base, query, limit, kind)) hits.push_back(std::move(hit));
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan,
    .load_sessions = sessions_of_project<copilot_cli::load_sessions>,
    .load_messages = copilot_cli::load_messages,
    .search = search,
};

constexpr std::string_view kProjectSchemes[] = {"copilot://", "copilot-cli://", "copilot-desktop://", "vscode://"};

// The CLI's events log, wherever its folder is linked from; a CLI
// session-state folder named in the path; an editor's chat session log.
bool is_session_path(std::string_view text, const ReaderContext& ctx) {
  const fs::path path(text);
  if (is_cli_events_path(path, ctx)) return true;
  if (kit::contains_either(text, "/.copilot/session-state/", "\\.copilot\\session-state\\")) return true;
  return kit::contains_either(text, "/workspaceStorage/", "\\workspaceStorage\\") &&
         kit::contains_either(text, "/chatSessions/", "\\chatSessions\\") &&
         kit::has_extension_ignoring_case(path, "jsonl");
}

constexpr StatsPathTests kStatsPaths{.session = is_session_path};
std::string project_fallback(const ReaderContext&, std::string_view) { return "Copilot"; }
constexpr StatsNaming kNaming{.listing_label = "Copilot", .project_scan = true, .project_fallback = project_fallback};
constexpr ResumeCommand kResume[] = {{"copilot --resume=", "copilot", "--resume="}};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.reader = &kReader,
                               .project_schemes = kProjectSchemes,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kNaming,
                               .resume = kResume};
  return p;
}

}  // namespace lorevane::providers::copilot
