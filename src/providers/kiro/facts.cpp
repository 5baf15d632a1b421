// What the rest of the system knows of Kiro CLI before its reader lands:
// its projects and sessions go by "kiro://" paths.
#include "providers/registry.hpp"

namespace lorevane::providers::kiro {

namespace {
constexpr std::string_view kSchemes[] = {"kiro://"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::kiro
