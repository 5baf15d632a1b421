// The Cursor provider as the registry sees it: its reader (detection, the
// workspace scan, a project's composers, a composer's messages and the
// search over every bubble), its "cursor://" paths, and how the statistics
// name a session: by the project whose list holds it.
#include "providers/cursor/messages.hpp"
#include "providers/cursor/projects.hpp"
#include "providers/cursor/sessions.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::cursor {

namespace {
constexpr std::string_view kSchemes[] = {"cursor://"};
constexpr StatsNaming kNaming{.listing_label = "Cursor"};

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
      .reader = &kReader, .project_schemes = kSchemes, .session_schemes = kSchemes, .stats_naming = &kNaming};
  return p;
}

}  // namespace lorevane::providers::cursor
