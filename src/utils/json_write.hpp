#pragma once
#include <ostream>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace lorevane {
// `v` compact onto `out`, as `compact_json_text` writes it.
void write_compact_json(std::ostream& out, const Json& v);
// `v` as compact text, invalid UTF-8 replaced; a `raw_json` value, at any
// depth, as its text. It is written into a buffer
// the calling thread keeps and copied out once at its final size: growing
// the text through ever larger fresh blocks costs more than writing it.
std::string compact_json_text(const Json& v);

// `v` appended to `out`, the same bytes as `compact_json_text` gives. The
// library's writer looks at every byte of a string through its UTF-8
// decoder and a small buffer, which for a page of long texts costs more
// than loading the page; here the plain runs of a string are copied whole
// and only a string that is not valid UTF-8 goes through the library.
void append_compact_json(std::string& out, const Json& v);
// `v` indented by two spaces as the library's `dump(2)` writes it, with
// every `raw_json` value written as its text: a file read with its numbers
// as written goes back with them byte for byte. Throws the library's error
// for a string that is not UTF-8, as `dump` does.
std::string pretty_json_text(const SortedJson& v);

// One string as a JSON string literal, quotes included, as the above writes it.
void append_json_string(std::string& out, std::string_view text);
}  // namespace lorevane
