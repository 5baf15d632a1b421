/*
 * Answers the two session listing commands by turning their arguments into calls on the primary
 * provider's lister, with the app state's session caches. Both take the allowed roots from the
 * user's custom folders as they stand at the time of the call.
 */
#include "commands/session/list_commands.hpp"

#include "commands/session/load_commands.hpp"
#include "providers/quorel/list.hpp"
#include "providers/quorel/load.hpp"
#include "records/list_json.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;

Result<Json> load_project_sessions_cmd(const Args& args, App& app) {
  auto project = args.required<std::string>("projectPath");
  // When the flag is left out, nothing is excluded.
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  return records::to_json(
      list_project_sessions(session_caches(app), project, exclude, allowed_session_roots(custom_quorel_folders(app))));
}

Result<Json> load_project_sessions_page_cmd(const Args& args, App& app) {
  auto project = args.required<std::string>("projectPath");
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  auto offset = args.optional<std::uint64_t>("offset");
  auto limit = args.optional<std::uint64_t>("limit");
  // Offset and limit go on as optionals, so the lister settles what a missing one means. Its error
  // becomes the command's error.
  LRV_TRY_ASSIGN(auto page, list_project_sessions_page(session_caches(app), project, exclude, offset, limit,
                                                       allowed_session_roots(custom_quorel_folders(app))));
  return to_json(page);
}

}  // namespace lorevane::commands::session
