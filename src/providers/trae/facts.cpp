// Trae's row parts: its reader, and its paths "trae://<workspace>" and
// "trae://<workspace>#<conversation>".
#include "providers/trae/trae.hpp"

namespace lorevane::providers::trae {

namespace {
constexpr std::string_view kSchemes[] = {kScheme};

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.reader = &kReader, .project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::trae
