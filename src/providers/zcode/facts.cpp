// Z Code's row parts: its reader, its paths "zcode://<directory>" and
// "zcode://<directory>#<session>", and how the statistics name a session:
// by the last component of its directory; its statistics read each session
// with its sub-agents.
#include "providers/zcode/zcode.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::zcode {

namespace {
constexpr std::string_view kSchemes[] = {kScheme};

std::string name(std::string_view session_path) {
  if (session_path.starts_with(kScheme)) session_path.remove_prefix(kScheme.size());
  session_path = session_path.substr(0, session_path.find('#'));
  if (auto last = utils::last_path_component(session_path); last && !last->empty()) return *last;
  return "zcode";
}

constexpr StatsNaming kNaming{.name = name};
// A session's statistics count its sub-agents' records too.
constexpr StatsHooks kStats{.load_messages = load_messages_with_subagents};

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

}  // namespace lorevane::providers::zcode
