#pragma once
// Cutting a file (or a buffer held whole) into stretches that threads read
// apart. Stretch k of `stretch` bytes owns the lines that start in
// [k * stretch, (k + 1) * stretch), whole: it reads past its end to finish
// its last line, and a stretch inside one long line owns nothing. So every
// line belongs to exactly one stretch whatever the stretch size, and a
// stretch is found from its index alone, without the stretches before it.
// Lines end at a line feed (a carriage return before it stays in the line)
// or at the end of the file.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace lorevane::utils {

// Bytes [start, stop) of a file.
struct ByteSpan {
  std::uint64_t start = 0;
  std::uint64_t stop = 0;
  std::uint64_t size() const { return stop - start; }
  bool empty() const { return stop == start; }
  bool operator==(const ByteSpan&) const = default;
};

class LineStretches {
 public:
  // A stretch of 0 bytes is taken as 1.
  LineStretches(std::uint64_t size, std::size_t stretch) : size_(size), stretch_(stretch ? stretch : 1) {}

  std::size_t count() const { return static_cast<std::size_t>((size_ + stretch_ - 1) / stretch_); }

  // What stretch k reads first: the byte before it (whether a line starts
  // on its first byte) through its last byte.
  ByteSpan window(std::size_t k) const;

  // The lines stretch k owns, with the last one's line feed; empty when
  // no line starts in it. `read(at, n)` gives a view of the `n` bytes at
  // `at` (fewer only at the end of the file), or none on a read error,
  // which is passed on; a view need only last until the next read. The
  // first read is the window; only when the last line runs on past it come
  // further reads, each at the end of the one before.
  template <class Read>
    requires std::invocable<Read&, std::uint64_t, std::size_t>
  std::optional<ByteSpan> owned(std::size_t k, Read&& read) const;

  // The same over the whole file's bytes in memory (`bytes.size()` is the
  // size given).
  ByteSpan owned(std::size_t k, std::string_view bytes) const {
    return *owned(k, [bytes](std::uint64_t at, std::size_t n) -> std::optional<std::string_view> {
      return bytes.substr(static_cast<std::size_t>(at), n);
    });
  }

 private:
  // How much of a long last line each further read takes.
  static constexpr std::size_t kRunOnRead = 64 << 10;

  // Where in the window's bytes `have` (read from window(k).start) the
  // first line that starts in the stretch starts; none when none does.
  std::optional<std::size_t> first_line_at(std::size_t k, std::string_view have) const;

  std::uint64_t size_;
  std::size_t stretch_;
};

template <class Read>
  requires std::invocable<Read&, std::uint64_t, std::size_t>
std::optional<ByteSpan> LineStretches::owned(std::size_t k, Read&& read) const {
  const ByteSpan w = window(k);
  const std::optional<std::string_view> have = read(w.start, static_cast<std::size_t>(w.size()));
  if (!have) return std::nullopt;
  const std::optional<std::size_t> first = first_line_at(k, *have);
  if (!first) return ByteSpan{w.stop, w.stop};
  ByteSpan out{w.start + *first, w.start + have->size()};
  // The last line runs on to the first line feed at or after the window's
  // last byte, or to the end of the file.
  if (have->size() == w.size() && w.stop < size_ && have->back() != '\n') {
    for (std::uint64_t at = w.stop; at < size_;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kRunOnRead, size_ - at));
      const std::optional<std::string_view> more = read(at, n);
      if (!more) return std::nullopt;
      if (more->empty()) break;
      if (const void* nl = std::memchr(more->data(), '\n', more->size())) {
        out.stop = at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - more->data()) + 1;
        break;
      }
      at += more->size();
      out.stop = at;
    }
  }
  return out;
}

}  // namespace lorevane::utils
