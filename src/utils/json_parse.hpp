#pragma once
// The one parse of a whole JSON text into a dynamic value that no document
// can break: it never throws for what the text holds and never recurses, so
// neither a syntax error nor any depth of nesting can end the process.
// Values nested deeper than kMaxDepth are refused, because every later walk
// of a dynamic value (copy, comparison, writing) recurses. A number that the
// value type cannot hold is kept as its text (a `raw_json` value): an
// integer beyond 64 bits becomes a floating-point value as the library reads
// it, a number beyond the range of a double stays text, so that typed
// readers refuse it as they refuse any other wrong type and the rest of the
// document is read. Otherwise the value equals what the library's own parse
// gives: objects keep the text's key order, a repeated key keeps its first
// place and its last value; a leading byte-order mark is skipped.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace lorevane::utils::json_parse {

inline constexpr std::size_t kMaxDepth = 512;

// The reason a text is not one JSON value, and the byte offset where the
// reading stopped.
struct Fault {
  std::string reason;
  std::size_t offset = 0;
  bool too_deep = false;
};

inline constexpr std::string_view kTooDeep = "nesting too deep";

// How numbers are read: as values where the value type holds them (above),
// or every one kept as its text, for a file written back with its numbers
// byte for byte as they were.
enum class Numbers { Held, AsWritten };

// One value followed only by white space into `out`; the fault otherwise
// (and `out` is null).
std::optional<Fault> parse(std::string_view text, Json& out, Numbers numbers = Numbers::Held);
std::optional<Fault> parse(std::string_view text, SortedJson& out, Numbers numbers = Numbers::Held);

// Whether a parsed value holds a number kept as its text, anywhere: the
// library's own writer would not give such a value back as it was read.
bool holds_number_text(const Json& v);
bool holds_number_text(const SortedJson& v);

// The text with every number that neither 64 bits nor a double holds written
// the way the parse above reads it, for a reader that refuses such numbers
// outright: an integer beyond 64 bits as the nearest double, a number beyond
// a double's range as a string of its text (a wrong type to a typed read).
// Strings and everything else stay byte for byte. nullopt when the text has
// no such number.
std::optional<std::string> with_numbers_held(std::string_view text);

}  // namespace lorevane::utils::json_parse
