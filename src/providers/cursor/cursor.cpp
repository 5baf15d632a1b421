// The Cursor provider as the registry sees it: its reader (detection, the
// workspace scan, a project's composers, a composer's messages and the
// search over every bubble), its "cursor://" paths, and how the statistics
// name a session: by the project whose list holds it; its statistics read
// the composers' headers.
#include "providers/cursor/messages.hpp"
#include "providers/cursor/projects.hpp"
#include "providers/cursor/sessions.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/registry.hpp"
#include "stats/requests.hpp"
#include "stats/workers.hpp"

namespace lorevane::providers::cursor {

namespace {
constexpr std::string_view kSchemes[] = {"cursor://"};
constexpr std::string_view kScheme = "cursor://";

// Its own name for a workspace, else the path's last component.
std::string project_fallback(const ReaderContext& ctx, std::string_view project_path) {
  if (auto name = read_workspace_json(ctx, project_path)) return *name;
  if (project_path.starts_with(kScheme))
    if (auto name = kit::file_name_lossy(project_path.substr(kScheme.size()))) return *name;
  return std::string(kDisplayName);
}

bool project_paths_equal(std::string_view a, std::string_view b) { return kit::scheme_paths_equal(a, b, kScheme); }

constexpr StatsNaming kNaming{.listing_label = "Cursor",
                              .project_scan = true,
                              .project_paths_equal = project_paths_equal,
                              .project_fallback = project_fallback};

// The conversations come with their messages from one read of the store.
std::vector<stats::cache::GlobalStatsPartial> global_partials(const ReaderContext& ctx,
                                                              const stats::ProviderGlobalRequest& request) {
  auto entries = scan_projects_with_stats(ctx);
  if (!entries) return {};
  std::vector<stats::cache::GlobalStatsPartial> out;
  for (auto& [label, messages] : *entries)
    if (auto row = stats::provider_session_partial(request.number, std::move(label), messages, request.mode,
                                                   request.bare_user, request.window))
      out.push_back(std::move(*row));
  return out;
}

// The statistics read a composer's headers, with its token figures.
constexpr StatsHooks kStats{.load_messages = load_messages_for_stats, .global_partials = global_partials};

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{
      .reader = &kReader, .stats = &kStats, .project_schemes = kSchemes, .session_schemes = kSchemes, .stats_naming = &kNaming};
  return p;
}

}  // namespace lorevane::providers::cursor
