// What the rest of the system knows of Amazon Q CLI before its reader lands:
// its projects and sessions go by "amazonq://" paths.
#include "providers/registry.hpp"

namespace lorevane::providers::amazon_q {

namespace {
constexpr std::string_view kSchemes[] = {"amazonq://"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::amazon_q
