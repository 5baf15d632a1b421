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

// Which step of writing a temporary file failed, and the errno value.
struct TempWriteFailure {
  enum Step { create, write, sync } step;
  int err;
};

// Creates `temp` as a new file (any file already there is removed first;
// links are never followed, and a file that appears in between is refused,
// not opened), writes `bytes` and syncs it. With `mode` the file gets exactly
// those permission bits from its first byte (the file it replaces keeps its
// own), else the defaults under the umask. On failure the partial temporary
// file is removed. Callers that word their own messages use this; the others
// use write_temp_file.
std::optional<TempWriteFailure> write_temp_file_raw(const std::filesystem::path& temp, std::string_view bytes,
                                                    std::optional<mode_t> mode = std::nullopt);

// write_temp_file_raw with the messages of `texts`.
Result<void> write_temp_file(const std::filesystem::path& temp, std::string_view bytes,
                             const TempFileTexts& texts = {}, std::optional<mode_t> mode = std::nullopt);

// What replace_file does with a target that is a symbolic link.
enum class LinkTarget {
  refuse,   // the write must not land elsewhere: fail
  replace,  // the link itself gives way to the new file; what it named stays as it was
};

// Renames `temp` over `target` atomically and syncs the folder. The
// temporary file is removed when the replace fails.
Result<void> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                          LinkTarget links = LinkTarget::refuse);

// Both steps, with `temp` as the temporary name; `mode` as for write_temp_file.
Result<void> write_and_replace(const std::filesystem::path& temp, const std::filesystem::path& target,
                               std::string_view bytes, const TempFileTexts& texts = {},
                               std::optional<mode_t> mode = std::nullopt);

// The temporary name beside `target`: its extension (what follows the last
// dot that is not the name's first character) replaced by `extension`, or
// `extension` appended to a name without one. Never the target itself: a
// target that already ends so gets `extension` appended to its whole name.
std::filesystem::path temp_path_beside(const std::filesystem::path& target, std::string_view extension);

}  // namespace lorevane::utils
