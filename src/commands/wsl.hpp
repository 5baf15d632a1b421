#pragma once
// The WSL discovery as the front end asks for it.
#include "app.hpp"

namespace lorevane::commands::wsl {

Result<Json> detect_wsl_distros_cmd(const Args& args, App& app);
Result<Json> is_wsl_available_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::wsl
