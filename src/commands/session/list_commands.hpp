#pragma once
// The commands that list a project's sessions of the primary provider.
#include "app.hpp"

namespace lorevane::commands::session {

Result<Json> load_project_sessions_cmd(const Args& args, App& app);
Result<Json> load_project_sessions_page_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
