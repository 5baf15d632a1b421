// What the rest of the system knows of the Copilot family before its reader
// lands: the virtual paths of its projects, how the statistics tell its
// session files, name its sessions, and its resume command.
#include "providers/copilot/copilot.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/registry.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers::copilot {
namespace fs = std::filesystem;

bool is_cli_events_path(const fs::path& path, const ReaderContext& ctx) {
  if (path.filename() != "events.jsonl") return false;
  auto base = resolve_base_folder(kCliBaseFolder, ctx);
  if (!base) return false;
  auto file = utils::real_path(path);
  auto root = utils::real_path(*base / "session-state");
  return file && root && utils::path_is_within(*file, *root);
}

namespace {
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
constexpr StatsNaming kNaming{.listing_label = "Copilot"};
constexpr ResumeCommand kResume[] = {{"copilot --resume=", "copilot", "--resume="}};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{
      .project_schemes = kProjectSchemes, .stats_paths = &kStatsPaths, .stats_naming = &kNaming, .resume = kResume};
  return p;
}

}  // namespace lorevane::providers::copilot
