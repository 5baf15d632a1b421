// What the rest of the system knows of llm before its reader lands:
// its projects and sessions go by "llm://" paths.
#include "providers/registry.hpp"

namespace lorevane::providers::llm {

namespace {
constexpr std::string_view kSchemes[] = {"llm://"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::llm
