#pragma once
// The records of a JSONL text, or one JSON document, as the fast parser's
// elements, for a pass that reads a few keys of each (a scan, a session
// list) and need not build the dynamic value of the whole. The records and their
// values are those for_each_json_value gives: a line the fast parse refuses
// (nesting too deep for it, a number it cannot hold, several records on one
// line, a broken one) is read as for_each_line_record reads it, and each of
// its records is parsed again from its written form. Include this header
// only from .cpp files: simdjson.h is heavy.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "providers/kit/json_files.hpp"
#include "utils/json_fast.hpp"

namespace lorevane::providers::kit {

using utils::json_fast::Element;

// Return false to stop. The element lives until the callback returns; the
// callback may read another text through these calls meanwhile.
using RecordElementFn = std::function<bool(Element record)>;

// Every record of `bytes`, in order; the caller has checked that the bytes
// are UTF-8 when `options` asks for it. Blank and broken lines are passed
// over. False when `on_record` asked to stop.
bool for_each_record_element(std::string_view bytes, const JsonlOptions& options, const RecordElementFn& on_record);

// One JSON text as parse_json_text reads it, handed to `on_value` as an
// element; false when it is no JSON value (nothing is handed then).
bool with_json_element(std::string_view text, const std::function<void(Element value)>& on_value);
// The same for a text read whole, parsed where it lies when the string has
// room for the parser's padding past its end (as read_file_capped leaves),
// so that a large file is not copied once more.
bool with_json_element(const std::string& text, const std::function<void(Element value)>& on_value);
inline bool with_json_element(const char* text, const std::function<void(Element value)>& on_value) {
  return with_json_element(std::string_view(text), on_value);
}
// The same for a text followed by at least SIMDJSON_PADDING readable bytes
// (a line inside a larger text): the fast parse reads it where it lies,
// without copying it for the padding.
bool with_json_element_in_place(std::string_view text, const std::function<void(Element value)>& on_value);
// The fast parse alone, for a look at a text's shape that need not know
// whether the long way would take what it refuses: false then.
bool with_fast_json_element(std::string_view text, const std::function<void(Element value)>& on_value);

// The member of an object, the last one when the key is repeated (as the
// dynamic value keeps it); none for a value that is no object.
std::optional<Element> element_member(Element value, std::string_view key);
// That member when it is a string.
std::optional<std::string_view> element_string_member(Element value, std::string_view key);
// That member when it is the boolean true.
bool element_member_is_true(Element value, std::string_view key);

}  // namespace lorevane::providers::kit
