#include "platform/wsl_host.hpp"

namespace lorevane::platform {

// Linux has neither the registry nor the WSL shares: a share text would be
// read here as a relative file name, so it is never probed.
std::optional<LxssKey> open_lxss_key() { return std::nullopt; }

bool wsl_share_path_exists(const std::string&) { return false; }

}  // namespace lorevane::platform
