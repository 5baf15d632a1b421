// What the rest of the system knows of Trae before its reader lands:
// its projects and sessions go by "trae://" paths.
#include "providers/registry.hpp"

namespace lorevane::providers::trae {

namespace {
constexpr std::string_view kSchemes[] = {"trae://"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::trae
