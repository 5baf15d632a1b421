#pragma once
// Base64 of RFC 4648 in its two alphabets, read strictly: each text has one
// reading, so no two texts decode to the same bytes.
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace lorevane::utils {

// The standard alphabet, padded to a multiple of four.
std::string base64_encode(std::string_view bytes);

// The URL-safe alphabet without padding.
std::string base64url_encode(std::string_view bytes);
// Unpadded base64url only: padding, characters outside the alphabet, an
// impossible length or stray low bits refuse the text.
std::optional<std::string> base64url_decode(std::string_view text);

// The standard alphabet with its `=` padding required and canonical; white
// space, line breaks and other characters are refused, and the bits left
// over in the last character must be zero. The error names the fault and,
// where there is one, the offending character and its offset.
Result<std::string> base64_decode(std::string_view text);

}  // namespace lorevane::utils
