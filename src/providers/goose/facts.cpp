// Goose's row parts: its reader, and its paths "goose://<working folder>"
// for projects and "goose://<session id>" for sessions.
#include "providers/goose/goose.hpp"

namespace lorevane::providers::goose {

namespace {
constexpr std::string_view kSchemes[] = {kScheme};

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};
// Every pass over many sessions reads the messages table once.
constexpr StatsHooks kStats{.project_sessions = project_sessions, .global_partials = global_partials};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{
      .reader = &kReader, .stats = &kStats, .project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::goose
