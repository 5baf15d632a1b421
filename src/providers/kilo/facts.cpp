// What the rest of the system knows of Kilo Code before its reader lands:
// its paths go by "kilo://<project>/…", and the statistics name a
// session by the project its path begins with.
#include "providers/kit/path_shapes.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::kilo {

namespace {
constexpr std::string_view kScheme = "kilo://";
constexpr std::string_view kSchemes[] = {kScheme};

std::optional<std::string> project_path(const ReaderContext&, std::string_view session_path) {
  if (!session_path.starts_with(kScheme)) return std::string(kScheme) + "unknown";
  return std::string(kScheme) + std::string(kit::first_path_segment(session_path.substr(kScheme.size())));
}

std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  return std::string(kit::without_prefix(project_path, kScheme));
}

constexpr StatsNaming kNaming{.project_path = project_path, .project_scan = true, .project_fallback = project_fallback};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .stats_naming = &kNaming,
                               .recent_edits = EditsFolder::scanned};
  return p;
}

}  // namespace lorevane::providers::kilo
