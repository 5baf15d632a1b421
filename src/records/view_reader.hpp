#pragma once
// Narrow record readers over JSON text. A record declares only the keys a pass
// needs; every other key is stepped over with its value (validated, never
// built). Two engines fill the same declarations under the same rules:
// `read_text` streams the text where it lies (and names line and column in its
// errors), `read_fast` parses a private copy with simdjson and falls back to
// `read_text` for the rare inputs simdjson refuses (very deep skipped values,
// numbers beyond 64 bits), so both accept exactly the same lines.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::records::view {

enum class Kind : std::uint8_t {
  text,          // string (or null when optional)
  flag,          // true / false
  number,        // any JSON number, read as double
  unsigned_int,  // non-negative integer up to Field::max; fractions and exponents refused
  dynamic,       // any JSON value, kept whole; repeated keys inside: the last wins
  record,        // any JSON value, kept whole for a typed reader; repeated keys inside fail
  nested,        // object read by Field::nested
  nested_list,   // array of objects read by Field::nested
  nested_map,    // object of arbitrary keys whose values are read by Field::nested
  text_list,     // array of strings, kept as a dynamic array
  text_map,      // object whose values are strings, kept as a dynamic object; repeated keys: the last wins
};

struct Spec;

struct Field {
  std::string_view key;
  Kind kind;
  bool required = false;
  const Spec* nested = nullptr;
  // What "invalid type" messages say was expected; empty: the kind's usual word.
  std::string_view expected = {};
  std::uint64_t max = UINT64_MAX;
};

struct Spec {
  std::string_view name;  // as messages name it: "struct CwdEntry"
  std::span<const Field> fields;
};

// Deepest nesting of kept values, counting the outermost object.
inline constexpr int kMaxDepth = 127;

struct Options {
  // Skipped values normally have no depth limit; some records cap every value.
  bool limit_skipped_depth = false;
};

struct Values;
// Items of a nested_list, or of a nested_map with their keys in text order
// (repeated keys are all kept; the caller lets the later one win).
struct ValuesList {
  std::vector<std::string> keys;
  std::vector<Values> items;
};
using Slot = std::variant<std::monostate, std::string, bool, double, std::uint64_t, Json,
                          std::shared_ptr<Values>, ValuesList>;

// One slot per declared field, in declaration order; monostate when absent
// or null.
struct Values {
  std::vector<Slot> slots;

  bool has(std::size_t i) const { return !std::holds_alternative<std::monostate>(slots[i]); }
  std::optional<std::string> text(std::size_t i) const;
  std::optional<bool> flag(std::size_t i) const;
  std::optional<double> number(std::size_t i) const;
  std::optional<std::uint64_t> unsigned_int(std::size_t i) const;
  std::optional<Json> json(std::size_t i) const;
  const Values* nested(std::size_t i) const;
  const ValuesList* list(std::size_t i) const;
};

Result<Values> read_text(std::string_view text, const Spec& spec, Options options = {});
// A whole text that is one object of arbitrary keys, each value a record of
// `spec` (as a nested_map field holds them).
Result<ValuesList> read_text_map(std::string_view text, const Spec& spec, Options options = {});
Result<Values> read_fast(std::string_view text, const Spec& spec, Options options = {});

}  // namespace lorevane::records::view
