/*
 * Writes floats as JSON text: to_chars supplies the shortest digits in scientific form, and
 * append_layout rearranges them as plain decimal or compact exponent notation.
 */
#include "utils/float_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace lorevane::utils {
namespace {

// Lays out the shortest scientific form that to_chars gives ("3.3333336e+01").
void append_layout(std::string& out, std::string_view sci) {
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e_at = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_at);
  // atoi takes the sign and the padding, so "+01" becomes 1 and "-07" becomes -7.
  const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  const int n = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  // By case: 3.3333336e+01 has point 2 of 8 digits and gives 33.333336; 1e-05 has point -4 and
  // gives 0.00001; 1.5e+03 has point 4 of 2 digits and gives 1500.0.
  if (exponent >= -5 && exponent < 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point < n) {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(point - n), '0');
      out += ".0";
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += std::to_string(exponent);
}

// F stays the caller's own type, since widening a float to double first would yield more digits.
// Infinities and NaN have no JSON number form and no exponent to lay out.
template <class F>
void append_shortest(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  append_layout(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

}  // namespace

void append_shortest_f32(std::string& out, float value) { append_shortest(out, value); }
void append_shortest_f64(std::string& out, double value) { append_shortest(out, value); }

}  // namespace lorevane::utils
