#pragma once
// The Trash: a file or a folder with its content moved to the desktop's
// Trash (the freedesktop one: `$XDG_DATA_HOME/Trash`, or the volume's
// `.Trash-$UID`), where the user can still bring it back.
#include <filesystem>

#include "utils/result.hpp"

namespace lorevane::platform {

// Moves the entry itself (a link is moved, never what it points to); the
// error text is the Trash's own description of what failed.
Result<void> move_to_trash(const std::filesystem::path& path);

}  // namespace lorevane::platform
