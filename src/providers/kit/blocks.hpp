#pragma once
// Content blocks that several readers make alike.
#include <string>

#include "utils/json.hpp"

namespace lorevane::providers::kit {

// The text of a turn that failed, as a text block marked as an error:
// {"is_error": true, "text", "type": "text"}, after whatever the turn gave.
Json error_text_block(std::string text);

}  // namespace lorevane::providers::kit
