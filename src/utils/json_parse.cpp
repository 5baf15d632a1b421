/*
 * Parses JSON text into a dynamic value with one loop and a stack of open containers, so deep
 * nesting does not use the call stack. A finished value goes straight into its place in the tree,
 * and the first broken rule ends the parse with a reason and an offset. A number too large for a
 * double is kept as its text in a binary value, and a search over a value tells whether it holds
 * binary data. A separate scan rewrites JSON text for a parser that refuses such numbers, using
 * the same test for too large.
 */
#include "utils/json_parse.hpp"

#include "utils/text.hpp"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <vector>

namespace lorevane::utils::json_parse {
namespace {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a number token that no double holds is too large (else it is too
// small, and reads as zero, as the system's conversion gives). The decimal
// exponent of its first significant digit decides.
bool overflows(std::string_view token) {
  std::size_t i = token.starts_with('-') ? 1 : 0;
  long long lead = 0;  // the power of ten of the first significant digit
  bool found = false;
  long long int_digits = 0;
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (!found && token[i] != '0') {
      found = true;
      lead = 0;
    }
    if (found) ++int_digits;
  }
  // Digits are counted from the first one that is not zero, so 1234 leads with 10^3.
  if (found) lead = int_digits - 1;
  if (i < token.size() && token[i] == '.') {
    long long place = 0;
    for (++i; i < token.size() && is_digit(token[i]); ++i) {
      --place;
      if (!found && token[i] != '0') {
        found = true;
        lead = place;
      }
    }
  }
  if (!found) return false;  // zero, whatever its exponent
  long long exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    for (; i < token.size() && is_digit(token[i]); ++i) {
      exponent = exponent * 10 + (token[i] - '0');
      if (exponent > 1'000'000'000) break;  // far past either end
    }
    if (negative) exponent = -exponent;
  }
  // 1e400 gives 0 + 400, too large; 0.001e-400 gives -3 - 400, too small. The sign decides only
  // because callers ask about tokens the conversion has already found out of range: a plain 12
  // would also give a sum above zero.
  return lead + exponent > 0;
}

// `open_` holds the containers not yet closed, outermost first. Only the innermost grows, and by
// then no pointer to its earlier children is kept, so moving its storage leaves nothing dangling.
// A reader serves one `run`, as `p_` and `open_` are not reset.
template <class J>
class Reader {
 public:
  Reader(std::string_view text, Numbers numbers) : t_(text), numbers_(numbers) {}

  std::optional<Fault> run(J& out) {
    // A byte order mark is skipped, but fault offsets still count its three bytes.
    if (t_.starts_with("\xEF\xBB\xBF")) p_ = 3;
    // The whole text is checked once, so `read_string` can copy bytes from 0x80 up without looking
    // at them. The offset 0 here does not locate the bad byte.
    if (!simdjson::validate_utf8(t_.data(), t_.size())) return Fault{"invalid UTF-8", 0};
    J* slot = &out;
    for (;;) {
      // A value goes into *slot.
      skip_space();
      if (p_ >= t_.size()) return fault("unexpected end of input");
      const char c = t_[p_];
      if (c == '{' || c == '[') {
        // Tested before the container is opened, so an empty one at this depth is refused too.
        if (open_.size() >= kMaxDepth) return Fault{std::string(kTooDeep), p_, true};
        ++p_;
        *slot = c == '{' ? J::object() : J::array();
        skip_space();
        // An empty container must be seen here, since the other branch demands a key or makes an
        // element at once.
        if (p_ < t_.size() && t_[p_] == (c == '{' ? '}' : ']')) {
          ++p_;
        } else {
          open_.push_back(slot);
          if (c == '{') {
            if (!member_slot(*slot, slot)) return fault("expected a key");
          } else {
            // The element exists, as null, before its value is read. In `[1,]` the bracket is
            // therefore met where a value is due and fails as an invalid literal.
            slot = element_slot(*slot);
          }
          // The container's first value is still to be read, so the completion loop below is
          // passed over.
          continue;
        }
      } else if (c == '"') {
        std::string s;
        if (!read_string(s)) return fault("invalid string");
        *slot = std::move(s);
      } else if (c == '-' || is_digit(c)) {
        if (!read_number(*slot)) return fault("invalid number");
      } else if (!read_literal(*slot)) {
        return fault("invalid literal");
      }
      // The value is complete: go on in the innermost open container.
      for (;;) {
        // Closing a container completes a value in the one around it, hence the loop. In `[[1],2]`
        // the first `]` pops the inner array, and the comma after it then asks the outer array for
        // a new slot.
        skip_space();
        if (open_.empty()) {
          if (p_ != t_.size()) return fault("unexpected text after the value");
          return std::nullopt;
        }
        J& top = *open_.back();
        if (p_ >= t_.size()) return fault("unexpected end of input");
        const char d = t_[p_++];
        if (d == ',') {
          if (top.is_object()) {
            if (!member_slot(top, slot)) return fault("expected a key");
          } else {
            slot = element_slot(top);
          }
          break;
        }
        if (d == (top.is_object() ? '}' : ']')) {
          open_.pop_back();
          continue;
        }
        // Steps back so that the fault's offset is that of the unexpected character.
        --p_;
        return fault("expected ',' or the end of the container");
      }
    }
  }

 private:
  Fault fault(const char* reason) const { return Fault{reason, p_}; }

  void skip_space() {
    while (p_ < t_.size() && is_space(t_[p_])) ++p_;
  }

  J* element_slot(J& array) {
    auto& elements = array.template get_ref<typename J::array_t&>();
    elements.emplace_back();
    return &elements.back();
  }

  // Reads `"key" :` and points `slot` at the member's place.
  bool member_slot(J& object, J*& slot) {
    skip_space();
    if (p_ >= t_.size() || t_[p_] != '"') return false;
    std::string key;
    if (!read_string(key)) return false;
    skip_space();
    if (p_ >= t_.size() || t_[p_] != ':') return false;
    ++p_;
    // A repeated key yields the member already there, and its new value replaces the old:
    // `{"a":1,"a":2}` gives 2.
    slot = &object[std::move(key)];
    return true;
  }

  bool read_hex4(std::uint32_t& out) {
    const int value = hex4_value(t_, p_);
    if (value < 0) return false;
    out = static_cast<std::uint32_t>(value);
    p_ += 4;
    return true;
  }

  // Starts with `p_` on the opening quote and ends just past the closing one. Plain bytes are
  // appended a run at a time, between escapes. On failure `p_` stays where reading stopped, and
  // the caller reports that offset.
  bool read_string(std::string& out) {
    ++p_;  // the opening quote
    for (;;) {
      const std::size_t from = p_;
      while (p_ < t_.size()) {
        const auto b = static_cast<unsigned char>(t_[p_]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++p_;
      }
      out.append(t_.data() + from, p_ - from);
      if (p_ >= t_.size()) return false;
      const char c = t_[p_];
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return false;  // a control character
      if (++p_ >= t_.size()) return false;
      const char e = t_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (t_.size() - p_ < 2 || t_[p_] != '\\' || t_[p_ + 1] != 'u') return false;
            p_ += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return false;
      }
    }
  }

  bool read_number(J& out) {
    const std::size_t start = p_;
    auto digits = [&] {
      const std::size_t from = p_;
      while (p_ < t_.size() && is_digit(t_[p_])) ++p_;
      return p_ > from;
    };
    const bool negative = t_[p_] == '-';
    if (negative) ++p_;
    if (p_ >= t_.size()) return false;
    if (t_[p_] == '0') {
      // A leading zero stands alone: in `012` the number ends after the 0, and the 1 is then
      // refused as text that cannot follow a value.
      ++p_;
    } else if (!digits()) {
      return false;
    }
    bool integer = true;
    if (p_ < t_.size() && t_[p_] == '.') {
      ++p_;
      if (!digits()) return false;
      integer = false;
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (!digits()) return false;
      integer = false;
    }
    const std::string_view token = t_.substr(start, p_ - start);
    // Reached only after the token has passed the grammar, so the text kept is a well-formed
    // number.
    if (numbers_ == Numbers::AsWritten) {
      out = as_text(token);
      return true;
    }
    const char* first = token.data();
    const char* last = first + token.size();
    if (integer) {
      if (negative) {
        // Negative integers are held signed and the others unsigned, which covers up to
        // 18446744073709551615. An integer outside its range goes on to the double below.
        std::int64_t i = 0;
        if (std::from_chars(first, last, i).ec == std::errc{}) {
          out = i;
          return true;
        }
      } else {
        std::uint64_t u = 0;
        if (std::from_chars(first, last, u).ec == std::errc{}) {
          out = u;
          return true;
        }
      }
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(first, last, d);
    if (ec == std::errc{} && end == last) {
      out = d;
    } else if (ec == std::errc::result_out_of_range && !overflows(token)) {
      out = negative ? -0.0 : 0.0;
    } else {
      out = as_text(token);
    }
    return true;
  }

  // Uses the subtype of `raw_json`, so `raw_json_text` gives back the digits as they were written.
  static J as_text(std::string_view token) {
    return J::binary(std::vector<std::uint8_t>(token.begin(), token.end()), kRawJsonSubtype);
  }

  bool read_literal(J& out) {
    // Only the start is compared; in `truex` the leftover `x` is refused by the completion loop.
    const std::string_view rest = t_.substr(p_);
    if (rest.starts_with("true")) {
      out = true;
      p_ += 4;
    } else if (rest.starts_with("false")) {
      out = false;
      p_ += 5;
    } else if (rest.starts_with("null")) {
      out = nullptr;
      p_ += 4;
    } else {
      return false;
    }
    return true;
  }

  std::string_view t_;
  Numbers numbers_;
  std::size_t p_ = 0;
  std::vector<J*> open_;
};

template <class J>
std::optional<Fault> parse_into(std::string_view text, J& out, Numbers numbers) {
  // The reader fills `out` as it goes, so it is cleared again after a fault and the caller gets
  // null, not half a tree.
  out = nullptr;
  auto fault = Reader<J>(text, numbers).run(out);
  if (fault) out = nullptr;
  return fault;
}

// Stops at the first binary value, whatever its subtype. Strings and numbers have nothing to
// search.
template <class J>
bool holds_text(const J& v) {
  if (v.is_binary()) return true;
  if (!v.is_structured()) return false;
  for (const auto& e : v)
    if (holds_text(e)) return true;
  return false;
}

}  // namespace

bool holds_number_text(const Json& v) { return holds_text(v); }
bool holds_number_text(const SortedJson& v) { return holds_text(v); }

// Returns nothing when no number needs rewriting, which saves the copy and tells the caller that a
// second parse would not help. The scan does not check the JSON grammar.
std::optional<std::string> with_numbers_held(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // text before this offset is in `out` already
  // Calls must come in text order without overlap, as each first copies the untouched text since
  // the last one.
  auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    if (!out) out.emplace().reserve(text.size() + 16);
    out->append(text.substr(copied, from - copied));
    out->append(with);
    copied = to;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Strings are stepped over whole, so digits inside them stay as they are. A backslash takes
    // the next character with it, so an escaped quote does not end the string.
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool integer = true;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '-' || text[end] == '+' ||
                                 text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
      if (text[end] == '.' || text[end] == 'e' || text[end] == 'E') integer = false;
      ++end;
    }
    const std::string_view token = text.substr(i, end - i);
    const char* first = token.data();
    const char* last = first + token.size();
    // The conversion must use up the entire run: `1-2` stops at the second sign and is left for
    // the parser to judge.
    auto whole = [&](auto result) { return result.ec == std::errc{} && result.ptr == last; };
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    double d = 0;
    if (integer && (whole(std::from_chars(first, last, i64)) || whole(std::from_chars(first, last, u64)))) {
      i = end;
      continue;
    }
    const auto as_double = std::from_chars(first, last, d);
    if (whole(as_double) && integer) {
      char buf[32];
      // Scientific, so that the fast parser reads a double, not an integer again.
      const auto written = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
      // 18446744073709551616, one past the unsigned range, becomes 1.8446744073709552e+19.
      replace(i, end, std::string_view(buf, static_cast<std::size_t>(written.ptr - buf)));
    } else if (as_double.ec == std::errc::result_out_of_range && as_double.ptr == last && overflows(token)) {
      // 1e400 becomes the string "1e400", so a reader that wants a number there fails on that
      // field only. A number too small for a double is left as written.
      replace(i, end, "\"" + std::string(token) + "\"");
    }
    i = end;
  }
  // The text after the last replacement has not been copied yet.
  if (out) out->append(text.substr(copied));
  return out;
}

std::optional<Fault> parse(std::string_view text, Json& out, Numbers numbers) {
  return parse_into(text, out, numbers);
}

std::optional<Fault> parse(std::string_view text, SortedJson& out, Numbers numbers) {
  return parse_into(text, out, numbers);
}

}  // namespace lorevane::utils::json_parse
