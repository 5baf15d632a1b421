#pragma once
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace lorevane {
// `v` compact onto `out`, as `compact_json_text` writes it.
void write_compact_json(std::ostream& out, const Json& v);
// `v` as compact text, invalid UTF-8 replaced; a `raw_json` value, at any
// depth, as its text. It is written into a buffer
// the calling thread keeps and copied out once at its final size: growing
// the text through ever larger fresh blocks costs more than writing it.
std::string compact_json_text(const Json& v);

// `v` appended to `out`, the same bytes as `compact_json_text` gives. The
// library's writer looks at every byte of a string through its UTF-8
// decoder and a small buffer, which for a page of long texts costs more
// than loading the page; here the plain runs of a string are copied whole
// and only a string that is not valid UTF-8 goes through the library.
void append_compact_json(std::string& out, const Json& v);
// `v` indented by two spaces as the library's `dump(2)` writes it, with
// every `raw_json` value written as its text: a file read with its numbers
// as written goes back with them byte for byte. Throws the library's error
// for a string that is not UTF-8, as `dump` does.
std::string pretty_json_text(const SortedJson& v);

// One string as a JSON string literal, quotes included, as the above writes it.
void append_json_string(std::string& out, std::string_view text);

// The writer behind the functions above, for a caller that writes many
// values and bytes of its own in a row (a page of messages): they gather in
// a small buffer and reach `out` in large pieces, as a string's own append
// costs a call and a capacity check for every piece, however small. While
// it writes, nothing else may append to `out`; `finish` must be called to
// have the last bytes appended (a writer left by an exception drops them).
class JsonTextWriter {
 public:
  explicit JsonTextWriter(std::string& out) : out_(out) {}
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void raw(char c) {
    room(1);
    *pos_++ = c;
  }
  void raw(std::string_view text);
  // A short text known when compiled, written without a call.
  template <std::size_t N>
  void literal(const char (&text)[N]) {
    static_assert(N - 1 <= kSmall);
    room(N - 1);
    std::memcpy(pos_, text, N - 1);
    pos_ += N - 1;
  }
  void string(std::string_view text);
  void value(const Json& v);
  void integer(std::int64_t v);
  void integer(std::uint64_t v);
  void finish();

 private:
  static constexpr std::size_t kSize = 4096;
  // The most that a single small write asks room for.
  static constexpr std::size_t kSmall = 64;
  void room(std::size_t n) {
    if (static_cast<std::size_t>(buffer_ + kSize - pos_) < n) spill();
  }
  void spill();
  std::size_t written() const { return out_.size() + static_cast<std::size_t>(pos_ - buffer_); }
  void cut_to(std::size_t size);
  bool escaped_utf8(std::string_view s);
  void library_dump(const Json& v);

  std::string& out_;
  char* pos_ = buffer_;
  char buffer_[kSize];
};
}  // namespace lorevane
