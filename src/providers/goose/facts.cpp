// What the rest of the system knows of Goose before its reader lands:
// its projects and sessions go by "goose://" paths.
#include "providers/registry.hpp"

namespace lorevane::providers::goose {

namespace {
constexpr std::string_view kSchemes[] = {"goose://"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::goose
