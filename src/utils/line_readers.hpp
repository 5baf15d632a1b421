#pragma once
// Line-by-line reading of a session log through a buffer, for the passes that
// stream a file instead of mapping it, and the rename notice the assistant
// writes into a log.
#include <cstdint>
#include <optional>
#include <string>

#include "utils/fs.hpp"
#include "utils/json.hpp"

namespace lorevane::utils {

// What a line that is not valid UTF-8 does to the reading.
enum class InvalidUtf8 { skip_line, end_reading };

// Yields the file's lines without their ending ("\n" or "\r\n"). A line that
// is not valid UTF-8 is passed over (or, when asked, ends the lines as a read
// failure does); any other read failure ends the lines
// for good, as if the file ended there. The file is closed at the end.
// With a `limit`, no more than that many bytes are read from the descriptor's
// position, so a pass covers exactly the size it stamped even while the
// file grows.
class LenientLines {
 public:
  explicit LenientLines(UniqueFd fd, std::size_t buffer_size = 64 * 1024, std::uint64_t limit = UINT64_MAX,
                        InvalidUtf8 invalid = InvalidUtf8::skip_line);
  std::optional<std::string> next();

 private:
  enum class Fill { data, eof, failed };
  Fill fill();
  UniqueFd fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  std::uint64_t remaining_;
  InvalidUtf8 invalid_;
};

LenientLines lenient_lines(UniqueFd fd);

// The new name from a "Session renamed to: ..." local-command notice, trimmed;
// none for anything else. The marker must open and close the text without
// the two overlapping.
std::optional<std::string> rename_name_from_text(std::string_view text);
std::optional<std::string> rename_name_from_content(const Json& content);

}  // namespace lorevane::utils
