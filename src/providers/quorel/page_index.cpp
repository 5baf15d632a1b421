#include "providers/quorel/page_index.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>

#include "providers/quorel/chain.hpp"
#include "records/log_views.hpp"
#include "utils/lines.hpp"
#include "utils/prefault.hpp"
#include "utils/siphash.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;

namespace {

bool hidden_type(std::string_view type, const std::optional<std::string>& subtype) {
  if (type == "system") return !subtype || *subtype == "turn_duration" || *subtype == "stop_hook_summary";
  static constexpr std::string_view kHidden[] = {"summary",    "pr-link",     "progress",        "ai-title",
                                                 "agent-name", "last-prompt", "queue-operation", "file-history-snapshot"};
  for (auto h : kHidden)
    if (type == h) return true;
  return false;
}

// Stretches of one large file are indexed at once; small ones, so that
// little is left to index once the last bytes are read.
constexpr std::size_t kStretch = std::size_t{1} << 20;
// The bytes read ahead of the indexing at a time.
constexpr std::size_t kReadStep = std::size_t{4} << 20;

// The visible lines that start in one stretch of the indexed bytes.
struct StretchIndex {
  std::vector<IndexedLine> lines;
  std::vector<LineSpan> boundary_marked;
  bool boundary_spelled = false;
  std::uint64_t count = 0;
};

LineKind classify_line(std::string_view line, bool padded) {
  if (utils::is_blank_line(line)) return LineKind::NotMessage;
  auto view = padded ? records::read_padded_line_classifier(line) : records::read_line_classifier(line);
  if (!view) return LineKind::NotMessage;
  return message_kind(view->type, view->subtype, view->is_meta, view->is_sidechain);
}

// Indexes the lines of `bytes` (from a line start to just past a line feed)
// that start in [from, to); the last of them may run past `to`. Lines are
// numbered from 0. `readable_end` is where the readable bytes after `bytes`
// end: lines far enough from it are parsed where they lie.
void index_stretch(std::string_view bytes, std::size_t from, std::size_t to, const char* readable_end,
                   std::uint64_t base_offset, StretchIndex& out) {
  // A line starts in the stretch just past a line feed in [from - 1, to - 1):
  // the search for it stays in the stretch, so that the stretches inside
  // one long line cost nothing but their own bytes.
  std::size_t at = from;
  if (from > 0) {
    const void* nl = std::memchr(bytes.data() + from - 1, '\n', to - from);
    if (!nl) return;
    at = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
  }
  std::uint64_t number = 0;
  while (at < to) {
    const void* nl = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) : bytes.size();
    if (end > at) {
      const std::string_view line = bytes.substr(at, end - at);
      const BoundaryBytes marks = boundary_bytes(line);
      if (marks.marked()) out.boundary_marked.push_back({base_offset + at, end - at});
      out.boundary_spelled |= marks.spelled;
      const bool padded = static_cast<std::size_t>(readable_end - (line.data() + line.size())) >= records::kLinePadding;
      const LineKind kind = classify_line(line, padded);
      if (kind != LineKind::NotMessage)
        out.lines.push_back({base_offset + at, end - at, number, kind == LineKind::SidechainMessage});
      ++number;
    }
    at = end + 1;
  }
  out.count = number;
}

// Appends the index of `bytes` (from a line start to just past a line
// feed) to `index`, whose bytes end where these begin.
void extend_index(FileLineIndex& index, std::string_view bytes) {
  // Fixed stretches, each finding its own first line: cutting at line starts
  // beforehand would read every stretch's first pages, one at a time from
  // the disk, before any indexing begins.
  const std::size_t n = (bytes.size() + kStretch - 1) / kStretch;
  std::vector<StretchIndex> parts(n);
  const char* readable_end = bytes.data() + bytes.size();
  auto index_one = [&](std::size_t k) {
    const std::size_t from = k * kStretch;
    index_stretch(bytes, from, std::min(bytes.size(), from + kStretch), readable_end, index.end, parts[k]);
  };
  if (n <= 1) {
    if (n == 1) index_one(0);
  } else {
    // One thread reads the bytes in, in file order, and the stretches are
    // indexed behind it as their bytes arrive: the disk reads one file
    // fastest in order, and the indexing then costs little more than the
    // read. Pages the system already holds are only mapped.
    tbb::task_group group;
    std::size_t released = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kReadStep) {
      const std::size_t step = std::min(kReadStep, bytes.size() - at);
      utils::populate_mapped(bytes.data() + at, step);
      for (; released < n && std::min(bytes.size(), (released + 1) * kStretch) <= at + step; ++released)
        group.run([&index_one, k = released] { index_one(k); });
    }
    group.wait();
  }
  // Numbered from 0 within each stretch; shifted once the counts are known.
  std::vector<std::uint64_t> first_number(n);
  std::vector<std::size_t> filled;  // stretches where a visible line starts
  for (std::size_t k = 0; k < n; ++k) {
    first_number[k] = index.line_count;
    index.line_count += parts[k].count;
    index.boundary_marked.insert(index.boundary_marked.end(), parts[k].boundary_marked.begin(),
                                 parts[k].boundary_marked.end());
    index.boundary_spelled |= parts[k].boundary_spelled;
    if (!parts[k].lines.empty()) filled.push_back(k);
  }
  const std::size_t old_runs = index.runs.size();
  index.runs.resize(old_runs + filled.size());
  // The runs take their stretch's lines where the pass left them, shifted
  // to the file's numbering side by side.
  tbb::parallel_for(std::size_t{0}, filled.size(), [&](std::size_t r) {
    const std::size_t k = filled[r];
    FileLineIndex::Run& run = index.runs[old_runs + r];
    run.lines = std::move(parts[k].lines);
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
      IndexedLine& line = run.lines[i];
      line.number += first_number[k];
      if (!line.sidechain) run.main.push_back(static_cast<std::uint32_t>(i));
    }
  });
  for (std::size_t k = old_runs; k < index.runs.size(); ++k) {
    const FileLineIndex::Run& run = index.runs[k];
    index.lines_before.push_back(index.line_total);
    index.main_before.push_back(index.main_total);
    index.line_total += run.lines.size();
    index.main_total += run.main.size();
  }
  index.end += bytes.size();
}

// The run holding the i-th of the lines counted by `before`.
std::size_t run_of(const std::vector<std::size_t>& before, std::size_t i) {
  return static_cast<std::size_t>(std::upper_bound(before.begin(), before.end(), i) - before.begin()) - 1;
}

// Bytes [0, end) of `bytes` ending just past its last line feed.
std::size_t complete_lines_end(std::string_view bytes) {
  const void* nl = bytes.empty() ? nullptr : ::memrchr(bytes.data(), '\n', bytes.size());
  return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1 : 0;
}

// A digest of the first and the last few KiB of the indexed bytes: a file
// that only grew keeps both.
std::uint64_t edge_check(std::string_view bytes, std::uint64_t end) {
  constexpr std::size_t kEdge = 4096;
  const auto e = static_cast<std::size_t>(end);
  utils::SipHasher13 h;
  h.write(bytes.substr(0, std::min(kEdge, e)));
  h.write_byte(0xFF);
  h.write(bytes.substr(e - std::min(kEdge, e), std::min(kEdge, e)));
  return h.finish();
}

std::optional<IndexedLine> tail_line(const FileLineIndex& index, std::string_view bytes) {
  const auto from = static_cast<std::size_t>(index.end);
  if (from >= bytes.size()) return std::nullopt;
  const LineKind kind = classify_message_line(bytes.substr(from));
  if (kind == LineKind::NotMessage) return std::nullopt;
  return IndexedLine{from, bytes.size() - from, index.line_count, kind == LineKind::SidechainMessage};
}

}  // namespace

LineKind message_kind(std::string_view type, const std::optional<std::string>& subtype, std::optional<bool> is_meta,
                      std::optional<bool> is_sidechain) {
  if (hidden_type(type, subtype) || is_meta == true) return LineKind::NotMessage;
  return is_sidechain == true ? LineKind::SidechainMessage : LineKind::Message;
}

LineKind classify_message_line(std::string_view line) { return classify_line(line, false); }

const IndexedLine& FileLineIndex::line(std::size_t i) const {
  const std::size_t r = run_of(lines_before, i);
  return runs[r].lines[i - lines_before[r]];
}

const IndexedLine& FileLineIndex::main_line(std::size_t i) const {
  const std::size_t r = run_of(main_before, i);
  return runs[r].lines[runs[r].main[i - main_before[r]]];
}

std::size_t PageLines::size(bool exclude_sidechain) const {
  const std::size_t indexed = exclude_sidechain ? index_->main_total : index_->line_total;
  return indexed + (tail_ && !(exclude_sidechain && tail_->sidechain) ? 1 : 0);
}

const IndexedLine& PageLines::at(std::size_t i, bool exclude_sidechain) const {
  const std::size_t indexed = exclude_sidechain ? index_->main_total : index_->line_total;
  if (i >= indexed) return *tail_;
  return exclude_sidechain ? index_->main_line(i) : index_->line(i);
}

FileLineIndex build_line_index(std::string_view bytes) {
  FileLineIndex index;
  extend_index(index, bytes.substr(0, complete_lines_end(bytes)));
  return index;
}

PageLines PageIndexCache::lines(const fs::path& path, const struct ::stat& st, std::string_view bytes) {
  const std::string key = path.native();
  std::shared_ptr<const FileLineIndex> found;
  std::uint64_t found_check = 0;
  bool same = false;
  if (auto e = entries_.get(key); e && e->dev == st.st_dev && e->ino == st.st_ino && e->index->end <= bytes.size()) {
    found = e->index;
    found_check = e->check;
    same = e->size == bytes.size() && e->modified.tv_sec == st.st_mtim.tv_sec &&
           e->modified.tv_nsec == st.st_mtim.tv_nsec;
  }
  // The edges are compared even for an unchanged size and time: a rewrite
  // within the clock's tick keeps both.
  const bool edges_kept = found && edge_check(bytes, found->end) == found_check;
  if (edges_kept && same) return PageLines(found, tail_line(*found, bytes));

  // Indexing runs outside the lock; two calls for one file may both index
  // it, and the later store wins.
  std::shared_ptr<FileLineIndex> fresh;
  const std::size_t complete = complete_lines_end(bytes);
  if (edges_kept) {
    fresh = std::make_shared<FileLineIndex>(*found);
    extend_index(*fresh, bytes.substr(static_cast<std::size_t>(found->end), complete - found->end));
  } else {
    fresh = std::make_shared<FileLineIndex>(build_line_index(bytes));
  }
  Entry entry{st.st_dev, st.st_ino, bytes.size(), st.st_mtim, edge_check(bytes, fresh->end), fresh};
  const std::size_t weight = fresh->bytes() + 2 * key.capacity() + sizeof(Entry);
  PageLines out(std::move(fresh), tail_line(*entry.index, bytes));
  // The old index describes bytes the file no longer has: it goes even when
  // the new one is too large to keep.
  entries_.erase(key);
  entries_.put(key, std::move(entry), weight);
  return out;
}

std::optional<std::string> indexed_boundary_parent_uuid(const fs::path& file, const FileLineIndex& index,
                                                        std::string_view bytes) {
  std::vector<std::string_view> marked;
  marked.reserve(index.boundary_marked.size() + 1);
  for (const LineSpan& span : index.boundary_marked)
    marked.push_back(bytes.substr(static_cast<std::size_t>(span.offset), static_cast<std::size_t>(span.length)));
  bool spelled = index.boundary_spelled;
  // A last line without a line feed is not indexed.
  if (const std::string_view tail = bytes.substr(static_cast<std::size_t>(index.end)); !tail.empty()) {
    const BoundaryBytes marks = boundary_bytes(tail);
    if (marks.marked()) marked.push_back(tail);
    spelled |= marks.spelled;
  }
  return find_boundary_parent_uuid(file, marked, spelled);
}

}  // namespace lorevane::providers::quorel
