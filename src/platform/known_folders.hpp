#pragma once
// The user's known folders. On Linux the profile folder is $HOME and the
// per-user configuration lives under $XDG_CONFIG_HOME (or ~/.config).
#include <filesystem>
#include <optional>
#include <string_view>

namespace lorevane::platform {

// $HOME, or nothing when it is unset or empty.
std::optional<std::filesystem::path> home_dir();

// The program's own configuration folder, named by its identifier:
// $XDG_CONFIG_HOME/<identifier> when that variable is absolute, else
// ~/.config/<identifier>; nothing without either.
std::optional<std::filesystem::path> app_config_dir(std::string_view identifier);

}  // namespace lorevane::platform
