#pragma once
// The user's known folders. On Linux the profile folder is $HOME.
#include <filesystem>
#include <optional>

namespace lorevane::platform {

// $HOME, or nothing when it is unset or empty.
std::optional<std::filesystem::path> home_dir();

}  // namespace lorevane::platform
