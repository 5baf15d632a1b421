/*
 * Tests a text by decoding it and dropping the bytes.
 */
#include "providers/kit/base64.hpp"

namespace lorevane::providers::kit {

bool is_base64_text(std::string_view text) { return utils::base64_decode(text).ok(); }

}  // namespace lorevane::providers::kit
