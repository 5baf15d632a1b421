#pragma once
// Where some providers keep their data: the base folders that the change
// classifier needs to recognise their session files. Each provider module
// uses the same function when it reads that provider's sessions.
#include <filesystem>
#include <optional>
#include <string>

namespace lorevane::providers {

// The value of environment variable `name` when set and non-empty.
std::optional<std::string> env_value(const char* name);
// `p` in canonical form when that succeeds, else `p` as given.
std::filesystem::path canonical_or_self(const std::filesystem::path& p);

}  // namespace lorevane::providers

namespace lorevane::providers::kimi {
// KIMI_SHARE_DIR, else KIMI_HOME, else ~/.kimi; only when it exists.
std::optional<std::filesystem::path> get_base_path();
}
namespace lorevane::providers::kimi_code {
// KIMI_CODE_HOME, else ~/.kimi-code; only when it exists.
std::optional<std::filesystem::path> get_base_path();
}
namespace lorevane::providers::vibe {
// VIBE_HOME (relative to the current folder), else ~/.vibe; only when it exists.
std::optional<std::filesystem::path> get_base_path();
}
namespace lorevane::providers::pi {
enum class Variant { Pi, Ompi };
// ~/.pi/agent/sessions or ~/.omp/agent/sessions; nothing only without a home.
std::optional<std::filesystem::path> get_base_path(Variant variant);
// That folder as text when it is an existing directory.
std::optional<std::string> watch_root(Variant variant);
}  // namespace lorevane::providers::pi
