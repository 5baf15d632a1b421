#include "commands/session/search_commands.hpp"

#include "commands/session/load_commands.hpp"
#include "providers/quorel/projects.hpp"
#include "providers/quorel/search.hpp"
#include "providers/quorel/search_filters.hpp"
#include "records/list_json.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;

Result<Json> search_messages_cmd(const Args& args, App& app) {
  auto quorel_path = args.required<std::string>("quorelPath");
  auto query = args.required<std::string>("query");
  auto filters = args.required<Json>("filters");
  auto limit = args.optional<std::uint64_t>("limit");
  // A folder from the page is searched only when it is one a scan would
  // accept (absolute, no "..", not itself a link); the date range is
  // still checked first.
  const auto ctx = providers::ReaderContext::process();
  if (!acceptable_scan_folder(ctx, quorel_path)) {
    LRV_TRY(validate_date_range_filter(filters));
    return Json::array();
  }
  // Without a default folder the empty text names none: the date range is
  // checked and nothing is found.
  const std::string folder = named_or_default_folder(ctx, quorel_path).value_or("");
  LRV_TRY_ASSIGN(auto hits, search_quorel_sessions(session_caches(app), folder, query, filters, limit));
  return records::to_json(hits);
}

}  // namespace lorevane::commands::session
