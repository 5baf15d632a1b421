#include "utils/json_write.hpp"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lorevane {
namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The escape of one byte that needs one, at `to`; its length.
std::size_t write_escape(char* to, unsigned char c) {
  char short_form = 0;
  switch (c) {
    case '\b': short_form = 'b'; break;
    case '\t': short_form = 't'; break;
    case '\n': short_form = 'n'; break;
    case '\f': short_form = 'f'; break;
    case '\r': short_form = 'r'; break;
    case '"': short_form = '"'; break;
    case '\\': short_form = '\\'; break;
    default: break;
  }
  to[0] = '\\';
  if (short_form != 0) {
    to[1] = short_form;
    return 2;
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::memcpy(to + 1, "u00", 3);
  to[4] = kHex[c >> 4];
  to[5] = kHex[c & 0xF];
  return 6;
}

template <class W>
W load(const char* p) {
  W w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether no byte of `w` needs an escape or is past ASCII. Each test is the
// word-wide "has a byte below n" or "has a zero byte", exact as to whether
// any byte matches.
bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  if ((w & kHigh) != 0) return false;
  if (((w - kOnes * 0x20) & ~w & kHigh) != 0) return false;
  return !has_zero(w ^ (kOnes * '"')) && !has_zero(w ^ (kOnes * '\\'));
}

using Serializer = nlohmann::detail::serializer<Json>;

}  // namespace

void JsonTextWriter::spill() {
  out_.append(buffer_, static_cast<std::size_t>(pos_ - buffer_));
  pos_ = buffer_;
}

void JsonTextWriter::finish() { spill(); }

void JsonTextWriter::raw(std::string_view text) {
  if (text.size() <= static_cast<std::size_t>(buffer_ + kSize - pos_)) {
    std::memcpy(pos_, text.data(), text.size());
    pos_ += text.size();
    return;
  }
  spill();
  // A long piece goes out as it is, without passing the buffer.
  if (text.size() >= kSize / 2) {
    out_.append(text);
    return;
  }
  std::memcpy(pos_, text.data(), text.size());
  pos_ += text.size();
}

void JsonTextWriter::cut_to(std::size_t size) {
  if (size >= out_.size()) {
    pos_ = buffer_ + (size - out_.size());
    return;
  }
  pos_ = buffer_;
  out_.resize(size);
}

// The library decides the bytes of what it alone writes (invalid UTF-8,
// binary values), written straight onto `out_`.
void JsonTextWriter::library_dump(const Json& v) {
  spill();
  Serializer writer(nlohmann::detail::output_adapter<char>(out_), ' ', Json::error_handler_t::replace);
  writer.dump(v, false, false, 0);
}

void JsonTextWriter::integer(std::int64_t v) {
  room(24);
  pos_ = std::to_chars(pos_, pos_ + 24, v).ptr;
}

void JsonTextWriter::integer(std::uint64_t v) {
  room(24);
  pos_ = std::to_chars(pos_, pos_ + 24, v).ptr;
}

// The string's escaped bytes, or false (nothing written) when it is not
// valid UTF-8. Valid multi-byte sequences are written as they are, as the
// library writes them without `ensure_ascii`; whether the string has any is
// noted on the way and checked once at the end.
bool JsonTextWriter::escaped_utf8(std::string_view s) {
  const std::size_t mark = written();
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  bool high = false;
  const auto escape_at = [&](std::size_t at) {
    raw(std::string_view(p + run, at - run));
    room(6);
    pos_ += write_escape(pos_, static_cast<unsigned char>(p[at]));
    run = at + 1;
  };
#if defined(__SSE2__)
  // Sixteen bytes at a time: most of a text needs no escape at all. The last
  // block ends at the string's end, overlapping the one before it.
  if (n >= 16) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    __m128i seen = _mm_setzero_si128();
    while (i < n) {
      const std::size_t block = i + 16 <= n ? i : n - 16;
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + block));
      seen = _mm_or_si128(seen, c);
      const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(c, control), c);  // c <= 0x1F
      const __m128i hit = _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(c, quote), _mm_cmpeq_epi8(c, backslash)));
      // Bytes of an overlapping last block before `i` were seen already.
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) & (0xFFFFu << (i - block));
      for (; mask != 0; mask &= mask - 1) escape_at(block + static_cast<std::size_t>(__builtin_ctz(mask)));
      i = block + 16;
    }
    high = _mm_movemask_epi8(seen) != 0;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    high = high || c >= 0x80;
    if (needs_escape(c)) escape_at(i);
  }
  raw(std::string_view(p + run, n - run));
  if (high && !simdjson::validate_utf8(p, n)) {
    cut_to(mark);
    return false;
  }
  return true;
}

void JsonTextWriter::string(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  // A short plain string (most keys, ids, names) is checked and copied
  // through two overlapping words.
  if (n >= 4 && n <= 16) {
    const bool eight = n >= 8;
    const std::uint64_t a = eight ? load<std::uint64_t>(p) : load<std::uint32_t>(p);
    const std::uint64_t b = eight ? load<std::uint64_t>(p + n - 8) : load<std::uint32_t>(p + n - 4);
    if (eight ? plain_word(a) && plain_word(b) : plain_word(a | b << 32)) {
      room(18);
      pos_[0] = '"';
      if (eight) {
        std::memcpy(pos_ + 1, &a, 8);
        std::memcpy(pos_ + 1 + n - 8, &b, 8);
      } else {
        const auto a4 = static_cast<std::uint32_t>(a);
        const auto b4 = static_cast<std::uint32_t>(b);
        std::memcpy(pos_ + 1, &a4, 4);
        std::memcpy(pos_ + 1 + n - 4, &b4, 4);
      }
      pos_[n + 1] = '"';
      pos_ += n + 2;
      return;
    }
  }
  raw('"');
  if (escaped_utf8(s)) {
    raw('"');
    return;
  }
  cut_to(written() - 1);
  library_dump(Json(std::string(s)));
}

void JsonTextWriter::value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      raw('{');
      bool first = true;
      for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
        if (!first) raw(',');
        first = false;
        string(key);
        raw(':');
        value(member);
      }
      raw('}');
      return;
    }
    case Json::value_t::array: {
      raw('[');
      bool first = true;
      for (const auto& e : v.get_ref<const Json::array_t&>()) {
        if (!first) raw(',');
        first = false;
        value(e);
      }
      raw(']');
      return;
    }
    case Json::value_t::string:
      string(v.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      if (v.get<bool>())
        literal("true");
      else
        literal("false");
      return;
    case Json::value_t::number_integer:
      integer(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      integer(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float: {
      // The library's own shortest form, as its writer gives it.
      const double x = v.get<double>();
      if (!std::isfinite(x)) {
        literal("null");
        return;
      }
      room(kSmall);
      pos_ = nlohmann::detail::to_chars(pos_, pos_ + kSmall, x);
      return;
    }
    case Json::value_t::null:
      literal("null");
      return;
    default:  // binary values and the discarded value
      // A number no double holds is kept as its text wherever it sits.
      if (auto text = raw_json_text(v))
        raw(*text);
      else
        library_dump(v);
  }
}

void append_compact_json(std::string& out, const Json& v) {
  JsonTextWriter writer(out);
  writer.value(v);
  writer.finish();
}

void append_json_string(std::string& out, std::string_view text) {
  JsonTextWriter writer(out);
  writer.string(text);
  writer.finish();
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
