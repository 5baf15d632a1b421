#pragma once
// The opener: hands a URL (or a folder) to the desktop's default handler.
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace lorevane::platform {

// Runs `xdg-open URI` (found on PATH) and waits until it has accepted the
// link; a non-zero exit is an error naming the status.
Result<void> open_uri(std::string_view uri);

}  // namespace lorevane::platform

namespace lorevane::platform {

// Shows `path` selected in the file manager (the desktop's FileManager1
// D-Bus service), or opens its folder when no such service answers. The
// path must be absolute, without ".." parts, and exist.
Result<void> reveal_in_folder(const std::string& path);

}  // namespace lorevane::platform
