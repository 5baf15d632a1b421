/*
 * Finds line boundaries with memchr and records them as offsets, so splitting copies no text. The
 * splitting loop is in split_jsonl_lines_into, which the other splitters and the mapped-file walk
 * reach. count_jsonl_lines applies the same rule in its own loop without building a list, so the
 * two must change together.
 */
#include "utils/lines.hpp"

#include <cstring>

#include "utils/fs.hpp"

namespace lorevane::utils {

std::vector<LineRange> split_jsonl_lines(std::string_view buffer) {
  std::vector<LineRange> out;
  // One line per 500 bytes is a fair guess for session logs.
  if (buffer.size() >= 500) out.reserve(buffer.size() / 500);
  split_jsonl_lines_into(buffer, out);
  return out;
}

void split_jsonl_lines_into(std::string_view buffer, std::vector<LineRange>& out) {
  const std::size_t len = buffer.size();
  const char* base = buffer.data();
  std::size_t start = 0;
  while (start < len) {
    const void* hit = std::memchr(base + start, '\n', len - start);
    if (!hit) break;
    std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    // Adjacent line feeds give p == start and no range: "a\n\nb" yields {0, 1} and {3, 4}.
    if (p > start) out.push_back({start, p});
    start = p + 1;
  }
  if (start < len) out.push_back({start, len});
}

std::vector<LineRange> split_lines_to_ranges(std::string_view buffer) { return split_jsonl_lines(buffer); }

bool for_each_mapped_line(const std::filesystem::path& path, const std::function<void(std::size_t)>& on_count,
                          const std::function<void(std::string_view)>& on_line) {
  auto mapped = MappedFile::open(path);
  if (!mapped) return false;
  const std::string_view bytes = mapped->bytes();
  const std::vector<LineRange> lines = split_lines_to_ranges(bytes);
  if (on_count) on_count(lines.size());
  // Each view points into `mapped`, which is local to this call, so a callback that keeps a line
  // must copy it.
  for (const LineRange& r : lines) on_line(line_text(bytes, r));
  return true;
}

std::size_t count_jsonl_lines(std::string_view buffer) {
  std::size_t n = 0;
  std::size_t at = 0;
  while (at < buffer.size()) {
    const void* nl = std::memchr(buffer.data() + at, '\n', buffer.size() - at);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data()) : buffer.size();
    if (end > at) ++n;
    // Without a further line feed this puts `at` past the buffer size, which ends the loop.
    at = end + 1;
  }
  return n;
}

bool is_blank_line(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace lorevane::utils
