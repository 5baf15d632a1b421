// What the rest of the system knows of Cline before its reader lands:
// its projects and sessions go by "cline://" paths.
#include "providers/registry.hpp"

namespace lorevane::providers::cline {

namespace {
constexpr std::string_view kSchemes[] = {"cline://"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::cline
