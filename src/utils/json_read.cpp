/*
 * Turns dynamic JSON values into typed ones, or into a message saying what was found and what was
 * expected. The typed readers check a value's kind first, integers then also their range, and a
 * mismatch is thrown as a ReadError worded by the message builders. Whole texts go through
 * `json_parse::parse`; the library's own parser runs only after that has reported a fault, to
 * supply the wording. Nothing here keeps state between calls.
 */
#include "utils/json_read.hpp"

#include <fmt/format.h>

#include <cmath>


namespace lorevane::utils::json_read {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // Whole values below 1e16 in size get one decimal, 3 as `3.0`, so that they don't read as
      // integers; 1.5, 1e16 and infinities take the form below.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16)
        return fmt::format("floating point `{:.1f}`", d);
      return fmt::format("floating point `{}`", d);
    }
    case Json::value_t::string:
      // Wrapping the text in a Json and dumping it adds the quotes and escapes, so a line feed
      // inside it can't split the message.
      return fmt::format("string {}", Json(v.get_ref<const std::string&>()).dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // A number kept as its text, such as 1e999, is stored as a binary value and lands here, so a
    // typed reader that refuses it reports `bytes`.
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return invalid_type_described(describe(found), expected);
}
std::string invalid_type_described(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
// Used where the kind is right but the range is not: 3000000000 read as i32 gives "invalid value:
// integer `3000000000`, expected i32".
std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
  std::string list;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) list += (i + 1 == expected.size() && expected.size() == 2) ? " or " : ", ";
    list += fmt::format("`{}`", expected[i]);
  }
  if (expected.empty()) return fmt::format("unknown variant `{}`, there are no variants", found);
  if (expected.size() == 1) return fmt::format("unknown variant `{}`, expected {}", found, list);
  return fmt::format("unknown variant `{}`, expected one of {}", found, list);
}

std::string Reader<std::string>::read(const Json& v) {
  if (!v.is_string()) throw ReadError(invalid_type(v, expected));
  return v.get<std::string>();
}
bool Reader<bool>::read(const Json& v) {
  if (!v.is_boolean()) throw ReadError(invalid_type(v, expected));
  return v.get<bool>();
}
double Reader<double>::read(const Json& v) {
  // Integers pass this test too and are converted, with rounding where a double can't hold them
  // exactly.
  if (!v.is_number()) throw ReadError(invalid_type(v, expected));
  return v.get<double>();
}

// Expects `min` at most 0 and `max` at least 0, as the unsigned branch compares with `max` alone.
std::int64_t read_integer(const Json& v, std::int64_t min, std::int64_t max, std::string_view expected) {
  // Must be tested first: `is_number_integer` is also true for unsigned values, and one above
  // INT64_MAX would turn negative when fetched as signed.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max)) throw ReadError(invalid_value(v, expected));
    return static_cast<std::int64_t>(u);
  }
  if (!v.is_number_integer()) throw ReadError(invalid_type(v, expected));
  auto i = v.get<std::int64_t>();
  if (i < min || i > max) throw ReadError(invalid_value(v, expected));
  return i;
}

std::uint64_t read_unsigned(const Json& v, std::uint64_t max, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > max) throw ReadError(invalid_value(v, expected));
    return u;
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and let it
    // pass a `max` of UINT64_MAX.
    if (i < 0 || static_cast<std::uint64_t>(i) > max) throw ReadError(invalid_value(v, expected));
    return static_cast<std::uint64_t>(i);
  }
  // Floats end here even when whole: 2.0 is an invalid type, not an invalid value.
  throw ReadError(invalid_type(v, expected));
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1, col = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  return fmt::format(" at line {} column {}", line, col);
}

namespace {
// The library's words for a text our parser refused, so that a broken file
// reads the same as it always has; its own fault where the library reads the
// text another way (a number it cannot hold, nesting it would follow).
template <class J>
std::string fault_text(std::string_view text, const json_parse::Fault& fault) {
  if (!fault.too_deep) {
    try {
      (void)J::parse(text.begin(), text.end());
    } catch (const typename J::parse_error& e) {
      // nlohmann reports "[json.exception.parse_error.101] parse error at line 1,
      // column 2: syntax error ..."; keep the reason, re-word the position.
      std::string what = e.what();
      auto pos = what.find(": ");
      std::string reason = pos == std::string::npos ? what : what.substr(pos + 2);
      // The library counts the bytes it has read, so the last one sits one lower as an offset;
      // zero is kept as it is because the unsigned subtraction would wrap.
      auto byte = e.byte == 0 ? 0 : e.byte - 1;
      return reason + position_suffix(text, byte);
    } catch (const std::exception&) {
    }
  }
  // Also reached when the library accepts the text or throws something other than a parse error.
  return fault.reason + position_suffix(text, fault.offset);
}

template <class J>
J parse_as(std::string_view text, json_parse::Numbers numbers = json_parse::Numbers::Held) {
  J out;
  if (auto fault = json_parse::parse(text, out, numbers)) throw ReadError(fault_text<J>(text, *fault));
  return out;
}
}  // namespace

Json parse_text(std::string_view text) { return parse_as<Json>(text); }

std::optional<std::string> leading_mark_fault(std::string_view text) {
  if (!text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The mark is the first character read, so the fault is at column 1.
  return "syntax error while parsing value - invalid literal; last read: '<U+FEFF>'" + position_suffix(text, 1);
}

SortedJson parse_sorted_text(std::string_view text, json_parse::Numbers numbers) {
  // Has to precede the parse, which would skip the mark and accept the text.
  if (auto fault = leading_mark_fault(text)) throw ReadError(*fault);
  return parse_as<SortedJson>(text, numbers);
}

}  // namespace lorevane::utils::json_read
