#pragma once
// The dynamic JSON value of the program. Answers keep the key order their
// records define, so the program's value type is the insertion-ordered one;
// `SortedJson` is there for values whose keys are written in byte order.
#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorevane {
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// An answer already written as JSON text by its record's own writer: the
// statistics records write their numbers in forms of their own (a 32-bit
// float in its shortest 32-bit form, 1e-7 without a padded exponent) that
// the library would change if it wrote the value again. Such a value is a
// binary value of its own subtype; the front doors' writers copy its text
// out as it stands, and `answer_value` reads it back for a caller in this
// process.
inline constexpr std::uint64_t kRawJsonSubtype = 0x4A53;  // "JS"
Json raw_json(std::string_view text);
// The text of a `raw_json` value; none for any other value.
std::optional<std::string_view> raw_json_text(const Json& v);
// `v` itself, or the value a `raw_json` text holds.
Json answer_value(Json v);

// Copy of `v` with every object's keys in ascending byte order, recursively.
Json sort_keys(const Json& v);

// The elements of `array` that are strings, in order; the rest skipped.
std::vector<std::string> collect_json_strings(const Json& array);
}  // namespace lorevane
