/*
 * Draws bytes from the kernel and spells them as text. Both text forms call random_bytes for their
 * input, so they have its failure rule too: an exception, never a short or partly filled value.
 */
#include "utils/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace lorevane::utils {

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so each round continues after those already
  // received. A call interrupted by a signal is simply repeated.
  while (got < n) {
    ssize_t r = getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

std::string random_hex(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string bytes = random_bytes(n), out;
  out.reserve(2 * n);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string random_base64url(std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes = random_bytes(n), out;
  std::size_t i = 0;
  // Three bytes make 24 bits, spelled as four digits of 6 bits. For n = 16, five groups give 20
  // characters and the byte left over gives 2, so 22 in all.
  for (; i + 3 <= n; i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // The bits missing from the last digit are zero, because the bytes are shifted to the top of the
  // 24.
  if (n - i == 1) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (n - i == 2) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

}  // namespace lorevane::utils
