/*
 * Passes the WSL module's answers to the page as JSON; neither command reads its arguments or the
 * app.
 */
#include "commands/wsl.hpp"

#include "records/list_json.hpp"
#include "wsl/wsl.hpp"

namespace lorevane::commands::wsl {

Result<Json> detect_wsl_distros_cmd(const Args&, App&) {
  return records::to_json(lorevane::wsl::list_wsl_distros());
}

Result<Json> is_wsl_available_cmd(const Args&, App&) { return Json(lorevane::wsl::is_wsl_available()); }

}  // namespace lorevane::commands::wsl
