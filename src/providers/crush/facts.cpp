// What the rest of the system knows of Crush before its reader lands:
// its projects and sessions go by "crush://" paths.
#include "providers/registry.hpp"

namespace lorevane::providers::crush {

namespace {
constexpr std::string_view kSchemes[] = {"crush://"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::crush
