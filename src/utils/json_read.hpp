#pragma once
// The typed JSON reader: turns dynamic values into typed ones, with one set
// of error messages used across the program ("missing field `x`",
// "invalid type: string \"a\", expected a boolean", ...). Records and command
// arguments both read through it, so a fault reads the same wherever it shows.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"
#include "utils/json_parse.hpp"

namespace lorevane::utils::json_read {

// Thrown by readers; the message is user-facing.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a found value is named in "invalid type" messages:
// null, boolean `true`, integer `5`, floating point `1.5`, string "a",
// sequence, map.
std::string describe(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
// The same message for a value already described (readers on other DOMs).
std::string invalid_type_described(std::string_view found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected);

// Reader<T>::read(value) converts or throws ReadError; Reader<T>::expected
// names T in messages. Records add their own specialisations.
template <class T, class Enable = void>
struct Reader;

template <>
struct Reader<std::string> {
  static constexpr std::string_view expected = "a string";
  static std::string read(const Json& v);
};
template <>
struct Reader<bool> {
  static constexpr std::string_view expected = "a boolean";
  static bool read(const Json& v);
};
template <>
struct Reader<double> {
  static constexpr std::string_view expected = "f64";
  static double read(const Json& v);
};
template <>
struct Reader<Json> {
  static constexpr std::string_view expected = "any valid JSON value";
  static Json read(const Json& v) { return v; }
};

// Integers: a float or an out-of-range integer is refused, as the strict
// readers of the log format demand.
std::int64_t read_integer(const Json& v, std::int64_t min, std::int64_t max, std::string_view expected);
std::uint64_t read_unsigned(const Json& v, std::uint64_t max, std::string_view expected);

template <>
struct Reader<std::int64_t> {
  static constexpr std::string_view expected = "i64";
  static std::int64_t read(const Json& v) { return read_integer(v, INT64_MIN, INT64_MAX, expected); }
};
template <>
struct Reader<std::int32_t> {
  static constexpr std::string_view expected = "i32";
  static std::int32_t read(const Json& v) {
    return static_cast<std::int32_t>(read_integer(v, INT32_MIN, INT32_MAX, expected));
  }
};
template <>
struct Reader<std::uint64_t> {
  static constexpr std::string_view expected = "u64";
  static std::uint64_t read(const Json& v) { return read_unsigned(v, UINT64_MAX, expected); }
};
template <>
struct Reader<std::uint32_t> {
  static constexpr std::string_view expected = "u32";
  static std::uint32_t read(const Json& v) { return static_cast<std::uint32_t>(read_unsigned(v, UINT32_MAX, expected)); }
};

template <class T>
struct Reader<std::optional<T>> {
  static constexpr std::string_view expected = Reader<T>::expected;
  static std::optional<T> read(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return Reader<T>::read(v);
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static std::vector<T> read(const Json& v) {
    if (!v.is_array()) throw ReadError(invalid_type(v, expected));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(Reader<T>::read(e));
    return out;
  }
};

template <class T>
struct Reader<std::map<std::string, T>> {
  static constexpr std::string_view expected = "a map";
  static std::map<std::string, T> read(const Json& v) {
    if (!v.is_object()) throw ReadError(invalid_type(v, expected));
    std::map<std::string, T> out;
    for (auto it = v.begin(); it != v.end(); ++it) out.emplace(it.key(), Reader<T>::read(it.value()));
    return out;
  }
};

template <class T>
T read(const Json& v) {
  return Reader<T>::read(v);
}

// Reads member `key` of object `obj`: missing (or null for optionals) handled
// as the record rules say. `obj` must be an object.
template <class T>
T field(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) throw ReadError(missing_field(key));
  return Reader<T>::read(*it);
}
template <class T>
std::optional<T> optional_field(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return Reader<T>::read(*it);
}

// Parses text as JSON; a syntax error becomes a ReadError that ends with
// " at line L column C", as do errors thrown by `convert`.
Json parse_text(std::string_view text);

// The same into a value whose objects keep their keys in byte order, the
// later of repeated keys kept. The text is taken exactly as written: a
// leading byte-order mark is a fault, where parse_text would skip it.
SortedJson parse_sorted_text(std::string_view text, json_parse::Numbers numbers = json_parse::Numbers::Held);

// The fault of a text that begins with a UTF-8 byte-order mark, for readers
// that take JSON exactly as written; none for any other text.
std::optional<std::string> leading_mark_fault(std::string_view text);

// Position (1-based line and column) of byte `offset` in `text`.
std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace lorevane::utils::json_read
