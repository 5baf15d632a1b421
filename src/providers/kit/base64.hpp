#pragma once
// Base64 of RFC 4648 for the image blocks readers build: the standard
// alphabet with "=" padding, a strict test that a text is exactly that form,
// and the URL-safe unpadded codec of the project references.
#include <string>
#include <string_view>

#include "utils/base64.hpp"

namespace lorevane::providers::kit {

// Standard alphabet, padded to a multiple of four.
using utils::base64_encode;

// Whether `text` is standard padded Base64 and nothing else: a length that is
// a multiple of four, only the 64 characters of the alphabet, at most two
// "=" and only at the end, and no stray bits in the last character. White
// space and line breaks are refused; the empty text passes.
bool is_base64_text(std::string_view text);

// The URL-safe alphabet without padding.
using utils::base64url_decode;
using utils::base64url_encode;

}  // namespace lorevane::providers::kit
