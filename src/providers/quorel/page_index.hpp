#pragma once
// Where the visible message lines of a session file lie, found in one
// parallel pass and kept per file while the file stays the same, so that a
// page of the largest session costs its own lines, not a pass over the file.
// A file that grew is indexed from where the last pass ended.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/lru.hpp"

namespace lorevane::providers::quorel {

// What a log line is for pages, offsets and counts.
enum class LineKind { NotMessage, Message, SidechainMessage };
LineKind classify_message_line(std::string_view line);
// The same from the fields of a line already read.
LineKind message_kind(std::string_view type, const std::optional<std::string>& subtype, std::optional<bool> is_meta,
                      std::optional<bool> is_sidechain);
inline bool visible_kind(LineKind k, bool exclude_sidechain) {
  return k == LineKind::Message || (k == LineKind::SidechainMessage && !exclude_sidechain);
}

struct IndexedLine {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t number = 0;  // 0-based place among the file's non-empty lines
  bool sidechain = false;
};

// Bytes [offset, offset + length) of one line.
struct LineSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct FileLineIndex {
  // The visible lines of one stretch of the file, indexed at once. Each
  // stretch's lines stay where its pass wrote them: joining them into one
  // array would copy the index into fresh memory on one thread.
  struct Run {
    std::vector<IndexedLine> lines;  // every visible line, in file order
    std::vector<std::uint32_t> main;  // places in `lines` of those not on a sidechain
  };
  std::vector<Run> runs;                     // file order
  std::vector<std::size_t> lines_before;     // visible lines in the runs before each run
  std::vector<std::size_t> main_before;      // the same, those not on a sidechain
  std::size_t line_total = 0;                // visible lines
  std::size_t main_total = 0;                // of them not on a sidechain
  std::uint64_t end = 0;             // bytes indexed: up to just past the last line feed
  std::uint64_t line_count = 0;      // non-empty lines in the indexed bytes
  // The same pass marks the lines a compaction boundary may stand on, so
  // that a session's chain is found without reading the file again.
  std::vector<LineSpan> boundary_marked;  // file order
  bool boundary_spelled = false;          // some line spells the marker

  // The i-th visible line, oldest first, of all or of those not on a
  // sidechain.
  const IndexedLine& line(std::size_t i) const;
  const IndexedLine& main_line(std::size_t i) const;

  std::size_t bytes() const {
    std::size_t n = sizeof(*this) + runs.capacity() * sizeof(Run) +
                    (lines_before.capacity() + main_before.capacity()) * sizeof(std::size_t) +
                    boundary_marked.capacity() * sizeof(LineSpan);
    for (const Run& r : runs) n += r.lines.capacity() * sizeof(IndexedLine) + r.main.capacity() * sizeof(std::uint32_t);
    return n;
  }
};

// The visible lines of one mapped file: the indexed ones, and a last line
// without a line feed, which is read anew each time (it may still grow).
class PageLines {
 public:
  PageLines(std::shared_ptr<const FileLineIndex> index, std::optional<IndexedLine> tail)
      : index_(std::move(index)), tail_(tail) {}
  std::size_t size(bool exclude_sidechain) const;
  // The i-th visible line under the filter, oldest first.
  const IndexedLine& at(std::size_t i, bool exclude_sidechain) const;
  const FileLineIndex& index() const { return *index_; }

 private:
  std::shared_ptr<const FileLineIndex> index_;
  std::optional<IndexedLine> tail_;
};

// Indexes the whole of `bytes` with no cache.
FileLineIndex build_line_index(std::string_view bytes);

// The boundary parent uuid of `file` (as find_boundary_parent_uuid finds
// it) from the marks of its index; `bytes` are those the index was built on
// or a longer version of them.
std::optional<std::string> indexed_boundary_parent_uuid(const std::filesystem::path& file, const FileLineIndex& index,
                                                        std::string_view bytes);

// Least-recently-used indexes by file path, bounded by the bytes they hold.
class PageIndexCache {
 public:
  static constexpr std::size_t kByteBudget = std::size_t{64} << 20;
  explicit PageIndexCache(std::size_t byte_budget = kByteBudget) : entries_(SIZE_MAX, byte_budget) {}

  // The visible lines of `path`, whose bytes are `bytes` and whose status
  // is `st`: the stored index while the file is unchanged, extended when it
  // only grew, built afresh otherwise.
  PageLines lines(const std::filesystem::path& path, const struct ::stat& st, std::string_view bytes);
  std::size_t bytes() const { return entries_.bytes(); }

 private:
  struct Entry {
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t size = 0;
    struct timespec modified{};
    std::uint64_t check = 0;  // hash of the last indexed bytes
    std::shared_ptr<const FileLineIndex> index;
  };
  utils::LruCache<std::string, Entry> entries_;
};

}  // namespace lorevane::providers::quorel
