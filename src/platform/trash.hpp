#pragma once
// The Trash: a file or a folder with its content moved to the desktop's
// Trash (the freedesktop one: `$XDG_DATA_HOME/Trash`, or the volume's
// `.Trash-$UID`), where the user can still bring it back.
#include <sys/stat.h>

#include <filesystem>

#include "utils/result.hpp"

namespace lorevane::platform {

// Moves the entry itself (a link is moved, never what it points to); the
// error text is the Trash's own description of what failed. A move whose
// restore record could not be written (a full volume) is undone and fails.
Result<void> move_to_trash(const std::filesystem::path& path);

// After `original`, whose metadata was `before`, went to the Trash: whether
// its record (`info/<name>.trashinfo`) names where it came from; when it
// does not, the entry is moved back to `original`, the record removed, and
// the answer is the failure.
Result<void> confirm_trash_info(const std::filesystem::path& original, const struct ::stat& before);

}  // namespace lorevane::platform
