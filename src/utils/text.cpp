/*
 * Handles UTF-8 text: trimming, splitting, lower-casing, repairing and encoding. Trimming,
 * splitting at white space and repair step through the text with decode_utf8, which reports an
 * ill-formed byte as -1 with length 1, so that they still move forward on broken input. The
 * splitting and trimming functions return views into the caller's text, which must outlive them.
 */
#include "utils/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <simdjson.h>

#include <cstdint>

namespace lorevane::utils {
namespace {

// Decodes one UTF-8 scalar at `i`; `len` gets its byte length (1 for an
// ill-formed byte, with the result -1).
std::int32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  std::size_t need;
  std::int32_t cp;
  std::int32_t min;
  // The lead bytes C0 and C1 could only start overlong forms, and those from F5 up only values
  // past U+10FFFF, so they fall to the last branch along with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -1;
    unsigned char d = b(i + k);
    if ((d & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Catches what the lead byte alone does not show: E0 80 80 decodes to 0, below the minimum of
  // 0x800, and ED A0 80 to the surrogate D800. `len` is set only after this, so a failure leaves
  // it at 1.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  len = need + 1;
  return cp;
}

// The decoder's -1 matches no range, so an ill-formed byte counts as text, not as space.
bool is_unicode_space(std::int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Length of the white-space character ending at byte `end` (0 when none).
std::size_t space_before(std::string_view s, std::size_t end) {
  std::size_t start = end;
  // Steps back over continuation bytes to the lead byte; a scalar has at most four bytes.
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    unsigned char c = static_cast<unsigned char>(s[end - back]);
    if ((c & 0xC0) != 0x80) {
      start = end - back;
      break;
    }
  }
  if (start == end) return 0;
  std::size_t len = 0;
  std::int32_t cp = decode_utf8(s, start, len);
  // The character must end exactly at `end`. In a space followed by a stray 80 byte, the step back
  // finds the space, but its length of 1 stops short of `end`, so nothing is trimmed.
  if (start + len != end || !is_unicode_space(cp)) return 0;
  return len;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  // Pure ASCII text is lowered in place, without the conversion to UTF-16 and back.
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same under every user language; Turkish rules, for one,
  // would lower "I" to a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 0;
    std::int32_t cp = decode_utf8(text, i, len);
    if (!is_unicode_space(cp)) break;
    i += len;
  }
  std::size_t end = text.size();
  // Stopping at `i` keeps the two scans from crossing: a text of white space alone gives an empty
  // view.
  while (end > i) {
    std::size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(i, end - i);
}

std::vector<std::string_view> collect_split_parts(std::string_view text, std::size_t limit, char separator) {
  std::vector<std::string_view> out;
  out.reserve(4);
  if (limit == 0) return out;
  std::size_t start = 0;
  // Leaves room for the final part, which takes the rest unsplit: "a-b-c" with limit 2 gives "a"
  // and "b-c". An empty text gives one empty part, and neighbouring separators give empty parts
  // between them.
  while (out.size() + 1 < limit) {
    std::size_t p = text.find(separator, start);
    if (p == std::string_view::npos) break;
    out.push_back(text.substr(start, p - start));
    start = p + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

std::vector<std::string_view> collect_text_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  out.reserve(4);
  std::size_t i = 0, word = 0;
  while (i < text.size()) {
    std::size_t len = 0;
    std::int32_t cp = decode_utf8(text, i, len);
    if (is_unicode_space(cp)) {
      // In a run of white space `word` already equals `i`, so no empty piece is added.
      if (i > word) out.push_back(text.substr(word, i - word));
      word = i + len;
    }
    i += len;
  }
  if (text.size() > word) out.push_back(text.substr(word));
  return out;
}

std::vector<std::size_t> dash_offsets(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') out.push_back(i);
  }
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 0;
    std::int32_t cp = decode_utf8(text, i, len);
    // Each ill-formed byte gets its own U+FFFD: a text ending in the cut-off sequence E2 82 gets
    // two.
    if (cp < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

// The library's vector check holds the decoder's rules (no overlong forms,
// surrogates or code points past U+10FFFF) and reads a whole session file
// many times faster than decoding it a scalar at a time.
bool is_valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hex4_value(std::string_view text, std::size_t at) {
  // Written as a subtraction because at + 4 could wrap for a very large `at`. Four digits give at
  // most 65535, so -1 cannot be mistaken for a value.
  if (at > text.size() || text.size() - at < 4) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = hex_digit_value(text[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Works byte by byte, so a multi-byte character becomes several escapes: "é" gives %C3%A9. "/" is
// escaped too, which makes this fit for a single component, not a whole URL.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Picks the shortest form by range: U+20AC is below 0x10000 and gives E2 82 AC. Surrogates and
// values past U+10FFFF are not filtered here, so the caller must pass a scalar value, with
// surrogate pairs already joined.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace lorevane::utils
