// The Cline family's place in the provider table: its reader, and the
// scheme its projects and sessions go by.
#include "providers/cline/cline.hpp"

namespace lorevane::providers::cline {
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

Result<std::vector<QuorelProject>> scan_op(const ReaderContext& ctx) { return scan_projects(ctx); }
Result<std::vector<QuorelMessage>> search_op(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  return search(ctx, query, limit);
}

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_op,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search_op>,
};

constexpr std::string_view kSchemes[] = {kScheme};

}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{
      .reader = &kReader, .project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::cline
