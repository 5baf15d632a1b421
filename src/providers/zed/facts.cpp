// What the rest of the system knows of Zed before its reader lands:
// its projects and sessions go by "zed://" paths.
#include "providers/registry.hpp"

namespace lorevane::providers::zed {

namespace {
constexpr std::string_view kSchemes[] = {"zed://"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::zed
