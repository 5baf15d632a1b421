// ForgeCode in its row: its reader over the one database, the rename and
// delete that session management hands its session paths to by their
// scheme alone, how the statistics name a session, its resume command and
// where recent edits find a project's folder.
#include "providers/forgecode/manage.hpp"
#include "providers/forgecode/paths.hpp"
#include "providers/forgecode/search.hpp"
#include "providers/forgecode/store.hpp"
#include "providers/forgecode/workspaces.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::forgecode {

namespace {
constexpr std::string_view kProjectSchemes[] = {"forgecode://"};
// Byte-exact and case-sensitive.
constexpr std::string_view kSessionSchemes[] = {"forgecode://", "forgecode-db://"};

// The workspace's project path, "unknown" standing for a workspace the
// path does not name.
std::optional<std::string> project_path(const ReaderContext&, std::string_view session_path) {
  auto id = kit::segment_after(session_path, kDbWorkspacePrefix, kConversationMarker);
  if (!id) id = kit::segment_after(session_path, kWorkspacePrefix, kConversationMarker);
  return std::string(kWorkspacePrefix) + std::string(id.value_or("unknown"));
}

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

constexpr SessionHooks kHooks{.rename = rename_conversation, .remove = delete_conversation};

std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  return std::string(kit::without_prefix(project_path, kWorkspacePrefix));
}

constexpr StatsNaming kNaming{.project_path = project_path, .project_scan = true, .project_fallback = project_fallback};
constexpr ResumeCommand kResume[] = {{"forge conversation resume ", "forge", "conversation resume"}};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.reader = &kReader,
                               .hooks = &kHooks,
                               .project_schemes = kProjectSchemes,
                               .session_schemes = kSessionSchemes,
                               .routes_session_schemes = true,
                               .stats_naming = &kNaming,
                               .resume = kResume,
                               .recent_edits = EditsFolder::scanned_unless_virtual};
  return p;
}

}  // namespace lorevane::providers::forgecode
