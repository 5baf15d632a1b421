#include "platform/known_folders.hpp"

#include <cstdlib>

namespace lorevane::platform {

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home);
}

}  // namespace lorevane::platform
