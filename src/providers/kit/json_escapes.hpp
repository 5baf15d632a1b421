#pragma once
// The escapes of JSON string text decoded over a whole line at once, with
// no parse: outside strings a JSON text holds no backslash, so every string
// value of the line comes out whole and unbroken in the decoded bytes. A
// search tests those bytes to learn, without parsing, whether some string
// of the line can hold what it looks for.
#include <string>
#include <string_view>

namespace lorevane::providers::kit {

// What an escape that no JSON parser accepts does: end the decoding, or
// stay in the output as it stands (for text that is only maybe JSON, such
// as the strings of a line decoded a second time).
enum class BadEscape { Fail, Keep };

// `text` into `out` (replaced) with \" \\ \/ \b \f \n \r \t and \uXXXX
// decoded, a surrogate pair as its one character in UTF-8; other bytes are
// copied. With BadEscape::Fail a bad escape (an unknown letter, short or
// non-hex digits, a lone surrogate, a backslash at the end) answers false.
bool decode_json_escapes(std::string_view text, std::string& out, BadEscape bad = BadEscape::Fail);

}  // namespace lorevane::providers::kit
