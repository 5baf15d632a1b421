#include "providers/kit/json_escapes.hpp"

#include <cstdint>
#include <cstring>

#include "utils/text.hpp"

namespace lorevane::providers::kit {
namespace {

// The \u escape at `at` (the backslash): its character into `out` and the
// bytes it took, or 0 when it is bad.
std::size_t unicode_escape(std::string_view text, std::size_t at, std::string& out) {
  const long first = utils::hex4_value(text, at + 2);
  if (first < 0) return 0;
  if (first < 0xD800 || first > 0xDFFF) {
    utils::append_utf8(out, static_cast<std::uint32_t>(first));
    return 6;
  }
  if (first > 0xDBFF) return 0;  // a low surrogate first
  if (at + 12 > text.size() || text[at + 6] != '\\' || text[at + 7] != 'u') return 0;
  const long second = utils::hex4_value(text, at + 8);
  if (second < 0xDC00 || second > 0xDFFF) return 0;
  utils::append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                    (static_cast<std::uint32_t>(second) - 0xDC00));
  return 12;
}

}  // namespace

bool decode_json_escapes(std::string_view text, std::string& out, BadEscape bad) {
  out.clear();
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const void* hit = std::memchr(text.data() + at, '\\', text.size() - at);
    const std::size_t slash = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    out.append(text.data() + at, slash - at);
    if (slash == text.size()) break;
    at = slash;
    char decoded = 0;
    switch (at + 1 < text.size() ? text[at + 1] : '\0') {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u':
        if (std::size_t used = unicode_escape(text, at, out)) {
          at += used;
          continue;
        }
        break;
      default: break;
    }
    if (decoded) {
      out += decoded;
      at += 2;
      continue;
    }
    if (bad == BadEscape::Fail) return false;
    // Kept as it stands: the backslash and the byte after it, so that the
    // decoding stays in step with the escapes that follow.
    const std::size_t keep = at + 1 < text.size() ? 2 : 1;
    out.append(text.data() + at, keep);
    at += keep;
  }
  return true;
}

}  // namespace lorevane::providers::kit
