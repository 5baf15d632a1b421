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
  return std::string(kScheme) + std::string(kit::segment_after(session_path, kScheme, "/").value_or("unknown"));
}

constexpr StatsNaming kNaming{.project_path = project_path};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .stats_naming = &kNaming,
                               .recent_edits = EditsFolder::scanned};
  return p;
}

}  // namespace lorevane::providers::kilo
