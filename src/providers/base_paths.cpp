/*
 * Finds the data folders of several providers from environment variables, or else from a
 * dot-folder in the home directory. Three of the lookups pass their candidate through
 * existing_canonical and so give a resolved path or nothing. The pi lookup neither resolves nor
 * checks its folder; watch_root adds the directory test. File system checks use the error_code
 * overloads, so a failed check reads as absent instead of throwing.
 */
#include "providers/base_paths.hpp"

#include <cstdlib>

#include "platform/known_folders.hpp"

namespace lorevane::providers {
namespace fs = std::filesystem;

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  return ec ? p : c;
}

namespace {
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Takes an optional so that the result of under_home can be passed straight in: no home folder and
// a missing folder both end as nothing.
std::optional<fs::path> existing_canonical(std::optional<fs::path> p) {
  if (!p || !path_exists(*p)) return std::nullopt;
  return canonical_or_self(*p);
}

std::optional<fs::path> under_home(const char* name) {
  auto h = platform::home_dir();
  if (!h) return std::nullopt;
  return *h / name;
}
}  // namespace

}  // namespace lorevane::providers

namespace lorevane::providers::kimi {
std::optional<std::filesystem::path> get_base_path() {
  // A variable that is set decides alone. If it names a missing folder the result is nothing, and
  // the later choices are not tried.
  if (auto v = env_value("KIMI_SHARE_DIR")) return existing_canonical(std::filesystem::path(*v));
  if (auto v = env_value("KIMI_HOME")) return existing_canonical(std::filesystem::path(*v));
  return existing_canonical(under_home(".kimi"));
}
}  // namespace lorevane::providers::kimi

namespace lorevane::providers::kimi_code {
std::optional<std::filesystem::path> get_base_path() {
  if (auto v = env_value("KIMI_CODE_HOME")) return existing_canonical(std::filesystem::path(*v));
  return existing_canonical(under_home(".kimi-code"));
}
}  // namespace lorevane::providers::kimi_code

namespace lorevane::providers::vibe {
std::optional<std::filesystem::path> get_base_path() {
  if (auto v = env_value("VIBE_HOME")) {
    std::error_code ec;
    // On failure absolute gives an empty path, which does not exist, so the error needs no test of
    // its own.
    return existing_canonical(std::filesystem::absolute(*v, ec));
  }
  return existing_canonical(under_home(".vibe"));
}
}  // namespace lorevane::providers::vibe

namespace lorevane::providers::pi {
std::optional<std::filesystem::path> get_base_path(Variant variant) {
  auto h = platform::home_dir();
  if (!h) return std::nullopt;
  return *h / (variant == Variant::Pi ? ".pi" : ".omp") / "agent" / "sessions";
}

std::optional<std::string> watch_root(Variant variant) {
  auto p = get_base_path(variant);
  std::error_code ec;
  if (!p || !std::filesystem::is_directory(*p, ec)) return std::nullopt;
  return p->string();
}
}  // namespace lorevane::providers::pi
