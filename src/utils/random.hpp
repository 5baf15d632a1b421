#pragma once
// Random values from the kernel (getrandom): tokens, session ids, nonces.
#include <cstddef>
#include <string>

namespace lorevane::utils {

// `n` random bytes. Throws std::system_error when the kernel gives none,
// since no caller can carry on safely with a guessable value.
std::string random_bytes(std::size_t n);
// `n` random bytes as 2n lower-case hexadecimal digits.
std::string random_hex(std::size_t n);
// `n` random bytes in URL-safe base64 without padding.
std::string random_base64url(std::size_t n);

}  // namespace lorevane::utils
