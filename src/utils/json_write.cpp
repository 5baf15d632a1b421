#include "utils/json_write.hpp"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cstdint>
#include <optional>

namespace lorevane {
namespace {

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out.append("\\b", 2); return;
    case '\t': out.append("\\t", 2); return;
    case '\n': out.append("\\n", 2); return;
    case '\f': out.append("\\f", 2); return;
    case '\r': out.append("\\r", 2); return;
    case '"': out.append("\\\"", 2); return;
    case '\\': out.append("\\\\", 2); return;
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      const char e[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(e, 6);
    }
  }
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The string's escaped bytes, or false (nothing appended) when it is not
// valid UTF-8. Valid multi-byte sequences are written as they are, as the
// library writes them without `ensure_ascii`; whether the string has any is
// noted on the way and checked once at the end.
bool append_escaped_utf8(std::string& out, std::string_view s) {
  const std::size_t mark = out.size();
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  bool high = false;
#if defined(__SSE2__)
  // Sixteen bytes at a time: most of a text needs no escape at all.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  __m128i seen = _mm_setzero_si128();
  while (i + 16 <= n) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    seen = _mm_or_si128(seen, c);
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(c, control), c);  // c <= 0x1F
    const __m128i hit = _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(c, quote), _mm_cmpeq_epi8(c, backslash)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask == 0) {
      i += 16;
      continue;
    }
    const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
    out.append(p + run, at - run);
    append_escape(out, static_cast<unsigned char>(p[at]));
    run = i = at + 1;
  }
  high = _mm_movemask_epi8(seen) != 0;
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    high = high || c >= 0x80;
    if (!needs_escape(c)) continue;
    out.append(p + run, i - run);
    append_escape(out, c);
    run = i + 1;
  }
  out.append(p + run, n - run);
  if (high && !simdjson::validate_utf8(p, n)) {
    out.resize(mark);
    return false;
  }
  return true;
}

using Serializer = nlohmann::detail::serializer<Json>;

// Writes through the library where its own rules decide the bytes (floats,
// invalid UTF-8, binary values); made on first use, as most values never need it.
class Fallback {
 public:
  explicit Fallback(std::string& out) : out_(out) {}
  void dump(const Json& v) {
    if (!writer_) writer_.emplace(nlohmann::detail::output_adapter<char>(out_), ' ', Json::error_handler_t::replace);
    writer_->dump(v, false, false, 0);
  }

 private:
  std::string& out_;
  std::optional<Serializer> writer_;
};

template <class T>
void append_integer(std::string& out, T v) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void append_string(std::string& out, std::string_view s, Fallback& fallback) {
  out += '"';
  if (append_escaped_utf8(out, s)) {
    out += '"';
    return;
  }
  out.pop_back();
  fallback.dump(Json(std::string(s)));
}

void append_value(std::string& out, const Json& v, Fallback& fallback) {
  switch (v.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key, fallback);
        out += ':';
        append_value(out, value, fallback);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_value(out, e, fallback);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      append_string(out, v.get_ref<const std::string&>(), fallback);
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(out, v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, v.get<std::uint64_t>());
      return;
    case Json::value_t::null:
      out += "null";
      return;
    default:  // floats, binary values and the discarded value
      // A number no double holds is kept as its text wherever it sits.
      if (auto text = raw_json_text(v))
        out.append(*text);
      else
        fallback.dump(v);
  }
}

}  // namespace

void append_compact_json(std::string& out, const Json& v) {
  if (auto text = raw_json_text(v)) {
    out.append(*text);
    return;
  }
  Fallback fallback(out);
  append_value(out, v, fallback);
}

void append_json_string(std::string& out, std::string_view text) {
  Fallback fallback(out);
  append_string(out, text, fallback);
}

namespace {
void append_pretty(std::string& out, const SortedJson& v, std::size_t indent) {
  if (v.is_binary()) {
    const auto& bytes = v.get_binary();
    if (bytes.has_subtype() && bytes.subtype() == kRawJsonSubtype) {
      out.append(bytes.begin(), bytes.end());
      return;
    }
  }
  const bool object = v.is_object();
  if (!v.is_structured() || v.empty()) {
    out += v.dump();
    return;
  }
  out += object ? "{\n" : "[\n";
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out.append(indent + 2, ' ');
    if (object) {
      out += SortedJson(it.key()).dump();
      out += ": ";
    }
    append_pretty(out, it.value(), indent + 2);
  }
  out += '\n';
  out.append(indent, ' ');
  out += object ? '}' : ']';
}
}  // namespace

std::string pretty_json_text(const SortedJson& v) {
  std::string out;
  append_pretty(out, v, 0);
  return out;
}

}  // namespace lorevane
