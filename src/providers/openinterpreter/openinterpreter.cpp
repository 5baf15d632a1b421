#include "providers/openinterpreter/openinterpreter.hpp"

namespace lorevane::providers::openinterpreter {

namespace {
constexpr std::string_view kSchemes[] = {"openinterpreter://"};
constexpr StatsPathTests kStatsPaths{.session_in_roots = true};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{
      .base_folder = kBaseFolder, .project_schemes = kSchemes, .session_schemes = kSchemes, .stats_paths = &kStatsPaths};
  return p;
}

}  // namespace lorevane::providers::openinterpreter
