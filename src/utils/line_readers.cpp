/*
 * Cuts the bytes of a file descriptor into lines, one per call, and separately extracts a session
 * name from command output. `next` searches the unread bytes between `pos_` and `end_` for a line
 * feed and calls `fill` when there is none. Once `done_` is set, further calls return nothing.
 */
#include "utils/line_readers.hpp"

#include <simdjson.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "utils/text.hpp"

namespace lorevane::utils {

LenientLines::LenientLines(UniqueFd fd, std::size_t buffer_size, std::uint64_t limit, InvalidUtf8 invalid)
    : fd_(std::move(fd)), buffer_(buffer_size, '\0'), remaining_(limit), invalid_(invalid) {
  if (!fd_) done_ = true;
}

LenientLines::Fill LenientLines::fill() {
  // Keep the unfinished line at the front and grow the buffer for long lines.
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // Expects a buffer size above zero: doubling zero leaves no room, and a read of zero bytes looks
  // like the end of input.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    // Reaching the limit counts as end of input, so a line cut off there is still returned as the
    // last one.
    if (remaining_ == 0) return Fill::eof;
    std::size_t want = buffer_.size() - end_;
    if (remaining_ < want) want = static_cast<std::size_t>(remaining_);
    ssize_t n = ::read(fd_.get(), buffer_.data() + end_, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fill::failed;
    if (n == 0) return Fill::eof;
    end_ += static_cast<std::size_t>(n);
    remaining_ -= static_cast<std::uint64_t>(n);
    return Fill::data;
  }
}

std::optional<std::string> LenientLines::next() {
  while (!done_) {
    // Taken anew on each pass, since `fill` may move the bytes or reallocate the buffer.
    const char* start = buffer_.data() + pos_;
    const void* nl = std::memchr(start, '\n', end_ - pos_);
    std::string_view line;
    if (nl) {
      line = std::string_view(start, static_cast<const char*>(nl) - start);
      pos_ += line.size() + 1;
    } else {
      Fill f = fill();
      if (f == Fill::data) continue;
      done_ = true;
      fd_.reset();
      // A failed read drops the half-read line; at the end of input a last
      // line without a line feed still counts.
      if (f == Fill::failed || pos_ == end_) return std::nullopt;
      line = std::string_view(buffer_.data() + pos_, end_ - pos_);
      pos_ = end_;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!simdjson::validate_utf8(line.data(), line.size())) {
      // `pos_` is already past the bad line, so the loop goes on with the next one, or ends if
      // this was the last.
      if (invalid_ == InvalidUtf8::skip_line) continue;
      done_ = true;
      fd_.reset();
      return std::nullopt;
    }
    return std::string(line);
  }
  return std::nullopt;
}

LenientLines lenient_lines(UniqueFd fd) { return LenientLines(std::move(fd)); }

std::optional<std::string> rename_name_from_text(std::string_view text) {
  static constexpr std::string_view open = "<local-command-stdout>Session renamed to: ";
  static constexpr std::string_view close = "</local-command-stdout>";
  // The length test keeps the two markers from sharing bytes, so the subtraction below can't wrap.
  if (text.size() < open.size() + close.size() || !text.starts_with(open) || !text.ends_with(close))
    return std::nullopt;
  std::string_view middle(text.data() + open.size(), text.size() - open.size() - close.size());
  middle = trim_unicode_whitespace(middle);
  if (middle.empty()) return std::nullopt;
  return std::string(middle);
}

std::optional<std::string> rename_name_from_content(const Json& content) {
  if (!content.is_string()) return std::nullopt;
  return rename_name_from_text(content.get_ref<const std::string&>());
}

}  // namespace lorevane::utils
