#pragma once
// Small text helpers shared by the readers: Unicode-aware trimming, splitting
// and lower-casing of UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lorevane::utils {

// Full Unicode lower-casing (a character may become several), as the searches
// need; ASCII text takes a fast path.
std::string to_lower_unicode(std::string_view text);

// Unicode White_Space at both ends removed.
std::string_view trim_unicode_whitespace(std::string_view text);

// At most `limit` pieces split at `separator`; the last piece keeps the rest
// with any further separators; empty pieces are kept.
std::vector<std::string_view> collect_split_parts(std::string_view text, std::size_t limit, char separator);

// The words of `text` split at Unicode white space, empty pieces dropped.
std::vector<std::string_view> collect_text_pieces(std::string_view text);

// Byte offset of every '-' in `text`, left to right.
std::vector<std::size_t> dash_offsets(std::string_view text);

// A copy of `text` with ill-formed UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Whether `text` is well-formed UTF-8, as to_valid_utf8 judges it.
bool is_valid_utf8(std::string_view text);

// The value of one hexadecimal digit of either case; -1 for other bytes.
int hex_digit_value(char c);

// The value of the four hex digits at `at` (a \uXXXX escape's code unit),
// or -1 when there are fewer than four or one is not a hex digit.
int hex4_value(std::string_view text, std::size_t at);

// One code point (at most U+10FFFF) appended in UTF-8.
void append_utf8(std::string& out, char32_t cp);

// RFC 3986 unreserved characters kept, every other byte as %XX.
std::string percent_encode(std::string_view text);

}  // namespace lorevane::utils
