#pragma once
// The opener: hands a URL (or a folder) to the desktop's default handler.
#include <string_view>

#include "utils/result.hpp"

namespace lorevane::platform {

// Runs `xdg-open URI` (found on PATH) and waits until it has accepted the
// link; a non-zero exit is an error naming the status.
Result<void> open_uri(std::string_view uri);

}  // namespace lorevane::platform
