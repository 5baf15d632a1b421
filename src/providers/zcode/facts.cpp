// What the rest of the system knows of Z Code before its reader lands: its
// paths go by "zcode://<database>#<conversation>", and the statistics name
// a session by its database file.
#include "providers/registry.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::zcode {

namespace {
constexpr std::string_view kScheme = "zcode://";
constexpr std::string_view kSchemes[] = {kScheme};

std::string name(std::string_view session_path) {
  if (session_path.starts_with(kScheme)) session_path.remove_prefix(kScheme.size());
  session_path = session_path.substr(0, session_path.find('#'));
  if (auto last = utils::last_path_component(session_path); last && !last->empty()) return *last;
  return "zcode";
}

constexpr StatsNaming kNaming{.name = name};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes, .stats_naming = &kNaming};
  return p;
}

}  // namespace lorevane::providers::zcode
