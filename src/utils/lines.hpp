#pragma once
// Splitting a whole buffer into line ranges. The ranges point into the
// caller's buffer, so a mapped session file of many megabytes is split
// without copying a line.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace lorevane::utils {

// Bytes [start, end) of one line; `end` is at the line feed or the buffer end.
struct LineRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const LineRange&) const = default;
};

// Empty lines are dropped, a last line without a line feed is kept, and a
// carriage return before a line feed stays in its line (JSON readers take it
// as white space).
std::vector<LineRange> split_jsonl_lines(std::string_view buffer);
// The same split appended to `out`, for a caller that reuses one list.
void split_jsonl_lines_into(std::string_view buffer, std::vector<LineRange>& out);
// The same split, under the name the Codex reader and the caches use.
std::vector<LineRange> split_lines_to_ranges(std::string_view buffer);

// The first line of `text`, without its line feed, taken off the front of
// `text` with that line feed: a loop of these walks a buffer line by line.
inline std::string_view take_line(std::string_view& text) {
  const std::size_t nl = text.find('\n');
  const std::string_view line = text.substr(0, nl);
  text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  return line;
}

inline std::string_view line_text(std::string_view buffer, LineRange r) {
  return buffer.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.end - r.start));
}

// Maps the file read-only and hands its lines, split as above, to `on_line`
// in order; `on_count`, when given, first hears how many there are. False
// when the file cannot be opened, sized or mapped.
bool for_each_mapped_line(const std::filesystem::path& path, const std::function<void(std::size_t)>& on_count,
                          const std::function<void(std::string_view)>& on_line);

// The number of non-empty lines, as split_jsonl_lines would give them.
std::size_t count_jsonl_lines(std::string_view buffer);

// True when the bytes hold only JSON white space (space, tab, CR, LF).
bool is_blank_line(std::string_view line);

}  // namespace lorevane::utils
