#pragma once
// File tests the monitor's readers share: kinds judged by an entry's own
// metadata (a link is never a file here) and extensions in ASCII lower case.
#include <filesystem>
#include <optional>
#include <string>

namespace lorevane::providers::antigravity {

// A regular file by its own metadata: not a folder, not a link.
bool is_own_regular_file(const std::filesystem::path& path);

// The part of the file name after its last dot, ASCII letters lower-cased;
// none for a name without a dot, one whose only dot leads it, or one whose
// extension is not valid UTF-8.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

}  // namespace lorevane::providers::antigravity
