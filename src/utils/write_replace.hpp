#pragma once
// Write-then-replace: a file is written whole to a temporary file in its
// target's folder, synced, and renamed over the target in one step, so a
// reader (or a crash) finds the old file or the new one, never none.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "utils/result.hpp"

namespace lorevane::utils {

// The words of the three ways writing a temporary file fails. Each is a
// format text: `{0}` is the temporary path, `{1}` the system's error text.
struct TempFileTexts {
  std::string_view create = "Failed to create temp file: {1}";
  std::string_view write = "Failed to write temp file: {1}";
  std::string_view sync = "Failed to sync temp file: {1}";
};

// Creates `temp` as a new file (any file already there is removed first;
// links are never followed), writes `bytes` and syncs it. With `mode` the
// file gets exactly those permission bits (the file it replaces keeps its
// own), else the defaults under the umask. On failure the partial temporary
// file is removed.
Result<void> write_temp_file(const std::filesystem::path& temp, std::string_view bytes,
                             const TempFileTexts& texts = {}, std::optional<mode_t> mode = std::nullopt);

// Renames `temp` over `target` atomically and syncs the folder. A target that
// is a symbolic link is refused: the write must not land elsewhere. The
// temporary file is removed when the replace fails.
Result<void> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target);

// Both steps, with `temp` as the temporary name.
Result<void> write_and_replace(const std::filesystem::path& temp, const std::filesystem::path& target,
                               std::string_view bytes, const TempFileTexts& texts = {});

}  // namespace lorevane::utils
