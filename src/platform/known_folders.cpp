/*
 * Finds the user's home and configuration folders from environment variables, without checking
 * that they exist.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>

namespace lorevane::platform {

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home);
}

std::optional<std::filesystem::path> app_config_dir(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / identifier;
  auto home = home_dir();
  // `home_dir` may return a relative path, which would make the result depend on the current
  // folder.
  if (!home || !home->is_absolute()) return std::nullopt;
  return *home / ".config" / identifier;
}

}  // namespace lorevane::platform
