// What the rest of the system knows of Cursor before its reader lands: its
// paths go by "cursor://", and the statistics name a session by the
// project that lists it.
#include "providers/registry.hpp"

namespace lorevane::providers::cursor {

namespace {
constexpr std::string_view kSchemes[] = {"cursor://"};
constexpr StatsNaming kNaming{.listing_label = "Cursor"};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes, .stats_naming = &kNaming};
  return p;
}

}  // namespace lorevane::providers::cursor
