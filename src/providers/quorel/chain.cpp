#include "providers/quorel/chain.hpp"

#include <simdjson.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <system_error>
#include <unordered_set>

#include "records/log_views.hpp"
#include "utils/byte_find.hpp"
#include "utils/fs.hpp"
#include "utils/line_readers.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBoundaryMarker = "compact_boundary";

// glibc's memmem is far quicker than a first-byte scan for needles whose
// first byte is common.
bool contains(std::string_view hay, std::string_view needle) {
  return ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

bool is_jsonl_name(const fs::path& p) { return p.has_extension() && p.extension() == ".jsonl"; }

std::optional<FileTime> stat_mtime(const fs::path& p, std::uint64_t* length) {
  struct ::stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  if (length) *length = static_cast<std::uint64_t>(st.st_size);
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Calls `fn` with each line of the file that is not blank once trimmed and
// reads as a boundary view, in file order; `fn` returns false to stop.
// Undecodable lines are passed over; a file that cannot be opened has none.
template <class Fn>
void for_each_boundary_line(const fs::path& file, Fn&& fn) {
  auto fd = utils::open_regular_file(file);
  if (!fd) return;
  auto lines = utils::lenient_lines(std::move(fd.value()));
  while (auto raw = lines.next()) {
    std::string_view line = utils::trim_unicode_whitespace(*raw);
    if (line.empty()) continue;
    auto view = records::parse_boundary_classifier(line);
    if (!view) continue;
    if (!fn(*view)) return;
  }
}

constexpr std::size_t kScanChunk = 1 << 20;

std::size_t line_of(const std::vector<std::string_view>& lines, const char* p) {
  auto line = std::upper_bound(lines.begin(), lines.end(), p, [](const char* q, std::string_view l) { return q < l.data(); });
  return static_cast<std::size_t>(line - lines.begin()) - 1;
}

// `scan(begin, end, out)` reports the lines of its piece of the file; the
// pieces run in parallel and their answers are joined in file order.
template <class Scan>
std::vector<std::size_t> scan_pieces(std::string_view bytes, Scan&& scan) {
  const std::size_t pieces = (bytes.size() + kScanChunk - 1) / kScanChunk;
  std::vector<std::vector<std::size_t>> found(pieces);
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t c) {
    scan(c * kScanChunk, std::min(bytes.size(), (c + 1) * kScanChunk), found[c]);
  });
  std::vector<std::size_t> out;
  for (auto& f : found) out.insert(out.end(), f.begin(), f.end());
  return out;
}

bool contains_in_pieces(std::string_view bytes, std::string_view needle) {
  const std::size_t pieces = (bytes.size() + kScanChunk - 1) / kScanChunk;
  std::atomic<bool> found{false};
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t c) {
    if (found.load(std::memory_order_relaxed)) return;
    const std::size_t begin = c * kScanChunk;
    // A match that starts in this piece may end in the next one.
    const std::size_t end = std::min(bytes.size(), (c + 1) * kScanChunk + needle.size() - 1);
    if (utils::find_bytes(bytes.substr(begin, end - begin), needle)) found = true;
  });
  return found;
}

// The file's lines without their line feeds; a final line feed starts no
// line of its own.
std::vector<std::string_view> split_lines_in_pieces(std::string_view bytes) {
  if (bytes.empty()) return {};
  const std::size_t pieces = (bytes.size() + kScanChunk - 1) / kScanChunk;
  std::vector<std::vector<std::size_t>> starts_of(pieces);
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t c) {
    const std::size_t end = std::min(bytes.size(), (c + 1) * kScanChunk);
    for (std::size_t pos = c * kScanChunk; pos < end;) {
      const void* nl = std::memchr(bytes.data() + pos, '\n', end - pos);
      if (!nl) break;
      pos = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
      if (pos < bytes.size()) starts_of[c].push_back(pos);
    }
  });
  std::vector<std::size_t> starts{0};
  for (const auto& s : starts_of) starts.insert(starts.end(), s.begin(), s.end());
  std::vector<std::string_view> lines(starts.size());
  tbb::parallel_for(std::size_t{0}, starts.size(), [&](std::size_t k) {
    const std::size_t end =
        k + 1 < starts.size() ? starts[k + 1] - 1 : bytes.size() - (bytes.back() == '\n' ? 1 : 0);
    lines[k] = bytes.substr(starts[k], end - starts[k]);
  });
  return lines;
}

// The numbers of the lines holding `needle` at a place `counts(at)` takes
// (every place, by default); a line that spans two pieces may be named
// twice.
template <class Counts>
std::vector<std::size_t> lines_holding(std::string_view bytes, const std::vector<std::string_view>& lines,
                                       std::string_view needle, Counts&& counts) {
  if (needle.empty()) return {};
  const char* base = bytes.data();
  return scan_pieces(bytes, [&](std::size_t begin, std::size_t end, std::vector<std::size_t>& out) {
    // A match that starts in this piece may end in the next one.
    const std::size_t limit = std::min(bytes.size(), end + needle.size() - 1);
    for (std::size_t pos = begin; pos < end;) {
      const char* hit = utils::find_bytes(std::string_view(base + pos, limit - pos), needle);
      if (!hit) return;
      const std::size_t at = static_cast<std::size_t>(hit - base);
      if (at >= end) return;
      if (!counts(at)) {
        pos = at + 1;
        continue;
      }
      const std::size_t line = line_of(lines, base + at);
      if (out.empty() || out.back() != line) out.push_back(line);
      pos = static_cast<std::size_t>(lines[line].data() - base) + lines[line].size() + 1;
    }
  });
}

std::vector<std::size_t> lines_holding(std::string_view bytes, const std::vector<std::string_view>& lines,
                                       std::string_view needle) {
  return lines_holding(bytes, lines, needle, [](std::size_t) { return true; });
}

// Whether the \u escape at `at` may spell a character of the boundary
// marker. Other escapes spell none of its letters, nor does a \u escape of
// any other character.
bool escape_may_spell_marker(std::string_view bytes, std::size_t at) {
  if (at + 6 > bytes.size()) return true;  // cut short: leave it to the parse
  const int v = utils::hex4_value(bytes, at + 2);
  if (v < 0) return true;
  return v < 0x80 && kBoundaryMarker.find(static_cast<char>(v)) != std::string_view::npos;
}

// The numbers of the lines in which some needle follows a '"'. Needles
// are first told apart by their first bytes (up to eight, as one integer),
// so a quote costs one look-up in a small sorted table.
std::vector<std::size_t> lines_quoting_any(std::string_view bytes, const std::vector<std::string_view>& lines,
                                           const std::vector<std::string>& needles) {
  std::size_t key_len = 8;
  for (const auto& n : needles) key_len = std::min(key_len, n.size());
  if (needles.empty() || key_len == 0) return {};
  auto key_at = [key_len](const char* p) {
    std::uint64_t k = 0;
    std::memcpy(&k, p, key_len);
    return k;
  };
  std::vector<std::pair<std::uint64_t, const std::string*>> table;
  for (const auto& n : needles) table.emplace_back(key_at(n.data()), &n);
  std::sort(table.begin(), table.end());

  const char* base = bytes.data();
  return scan_pieces(bytes, [&](std::size_t begin, std::size_t end, std::vector<std::size_t>& out) {
    for (std::size_t pos = begin; pos < end;) {
      const void* q = std::memchr(base + pos, '"', end - pos);
      if (!q) return;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - base) + 1;
      pos = at;
      if (bytes.size() - at < key_len) continue;
      const std::uint64_t k = key_at(base + at);
      auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(k, static_cast<const std::string*>(nullptr)));
      for (; it != table.end() && it->first == k; ++it) {
        if (bytes.substr(at).starts_with(*it->second)) {
          out.push_back(line_of(lines, base + at));
          break;
        }
      }
    }
  });
}

}  // namespace

std::optional<std::vector<fs::path>> SessionChainCache::lookup(const std::string& key, const FolderSignature& sig) {
  auto found = entries_.get(key);
  if (!found || (*found)->first != sig) return std::nullopt;
  return (*found)->second;
}

void SessionChainCache::store(const std::string& key, FolderSignature sig, std::vector<fs::path> chain) {
  entries_.put(key, std::make_shared<const Stored::element_type>(std::move(sig), std::move(chain)));
}

std::optional<std::vector<fs::path>> list_folder_jsonl_files(const fs::path& folder, std::error_code* error) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (error) *error = ec;
    return std::nullopt;
  }
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (!is_jsonl_name(p)) continue;
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (sec || st.type() != fs::file_type::regular) continue;
    files.push_back(p);
  }
  return files;
}

std::optional<FolderSignature> chain_folder_signature(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  FolderSignature sig;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path& p = it->path();
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (sec) return std::nullopt;
    if (!is_jsonl_name(p) || st.type() != fs::file_type::regular) continue;
    ChainFolderEntry entry{p, 0, std::nullopt};
    entry.modified = stat_mtime(p, &entry.length);
    if (!entry.modified) return std::nullopt;
    sig.push_back(std::move(entry));
  }
  if (ec) return std::nullopt;
  std::sort(sig.begin(), sig.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return sig;
}

namespace {

std::optional<records::BoundaryClassifier> parse_boundary_line(std::string_view raw) {
  if (!simdjson::validate_utf8(raw.data(), raw.size())) return std::nullopt;  // as the lenient reader skips it
  std::string_view line = utils::trim_unicode_whitespace(raw);
  if (line.empty()) return std::nullopt;
  auto v = records::parse_boundary_classifier(line);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// The views of some lines, in their order; a long log can mark thousands
// of lines, so they are parsed side by side.
std::vector<std::optional<records::BoundaryClassifier>> parse_boundary_lines(
    const std::vector<std::string_view>& lines) {
  std::vector<std::optional<records::BoundaryClassifier>> views(lines.size());
  tbb::parallel_for(std::size_t{0}, lines.size(), [&](std::size_t k) { views[k] = parse_boundary_line(lines[k]); });
  return views;
}

bool is_boundary(const records::BoundaryClassifier& v) {
  return v.type == "system" && v.subtype == kBoundaryMarker && v.logical_parent_uuid;
}

}  // namespace

BoundaryBytes boundary_bytes(std::string_view line) {
  BoundaryBytes out;
  out.spelled = utils::contains_bytes(line, kBoundaryMarker);
  for (std::size_t pos = 0; !out.escaped;) {
    const char* hit = utils::find_bytes(line.substr(pos), "\\u");
    if (!hit) break;
    const auto at = static_cast<std::size_t>(hit - line.data());
    out.escaped = escape_may_spell_marker(line, at);
    pos = at + 1;
  }
  return out;
}

std::optional<std::string> find_boundary_parent_uuid(const fs::path& file, const std::vector<std::string_view>& marked,
                                                     bool spelled) {
  // As the scan of the file's own bytes: no marker spelled anywhere, no
  // boundary; no boundary among the marked lines, none at all.
  if (!spelled) return std::nullopt;
  bool any = false;
  for (auto& v : parse_boundary_lines(marked))
    if (v && is_boundary(*v)) any = true;
  if (!any) return std::nullopt;
  // Whether the boundary points into the file itself takes the uuids of
  // other lines: rare enough to be left to the scan of the whole file.
  return find_boundary_parent_uuid(file);
}

std::optional<std::string> find_boundary_parent_uuid(const fs::path& file) {
  auto mapped = utils::MappedFile::open(file);
  if (!mapped) return std::nullopt;
  const std::string_view bytes = mapped->bytes();
  // A file that was never compacted costs one byte search and no parsing.
  if (!contains_in_pieces(bytes, kBoundaryMarker)) return std::nullopt;
  const std::vector<std::string_view> lines = split_lines_in_pieces(bytes);

  auto parse_all = [&](const std::vector<std::uint8_t>& which) {
    std::vector<std::string_view> picked;
    for (std::size_t i = 0; i < which.size(); ++i)
      if (which[i]) picked.push_back(lines[i]);
    return parse_boundary_lines(picked);
  };

  std::vector<std::uint8_t> marked(lines.size(), 0);
  auto mark_lines_holding = [&](std::string_view needle) {
    for (std::size_t line : lines_holding(bytes, lines, needle)) marked[line] = 1;
  };

  // Only lines that could change the answer are parsed. A boundary line
  // spells "compact_boundary" in its bytes unless a \u escape of one of its
  // characters hides it.
  mark_lines_holding(kBoundaryMarker);
  for (std::size_t line : lines_holding(bytes, lines, "\\u", [&](std::size_t at) {
         return escape_may_spell_marker(bytes, at);
       }))
    marked[line] = 1;
  std::vector<std::uint8_t> parsed = marked;
  std::unordered_set<std::string> own_uuids;
  std::vector<std::string> candidates;
  for (auto& v : parse_all(parsed)) {
    if (!v) continue;
    if (v->uuid) own_uuids.insert(*v->uuid);
    if (is_boundary(*v)) candidates.push_back(*v->logical_parent_uuid);
  }
  if (candidates.empty()) return std::nullopt;

  // Any \u escape may hide a letter of an own uuid: those lines are read
  // now that their uuids matter.
  std::fill(marked.begin(), marked.end(), 0);
  mark_lines_holding("\\u");
  for (std::size_t i = 0; i < marked.size(); ++i)
    if (parsed[i]) marked[i] = 0;
  for (auto& v : parse_all(marked))
    if (v && v->uuid) own_uuids.insert(*v->uuid);
  for (std::size_t i = 0; i < marked.size(); ++i) parsed[i] |= marked[i];

  // A line whose uuid equals a candidate holds the candidate's bytes, unless
  // an escape hides them: only \u can spell letters and digits, any escape
  // can spell '"', '\\', '/' or a control character.
  const bool plain = std::all_of(candidates.begin(), candidates.end(), [](const std::string& c) {
    return std::none_of(c.begin(), c.end(), [](char ch) {
      return ch == '"' || ch == '\\' || ch == '/' || static_cast<unsigned char>(ch) < 0x20;
    });
  });
  // Every line holding "\u" was parsed above already.
  std::fill(marked.begin(), marked.end(), 0);
  if (!plain) mark_lines_holding("\\");
  // Written without escapes, a uuid value equal to a candidate is a quote
  // followed by the candidate's bytes: one parallel pass over the quotes
  // finds every candidate at once, where a search per candidate would read
  // a long compacted log once for each of its boundaries.
  for (std::size_t line : lines_quoting_any(bytes, lines, candidates)) marked[line] = 1;
  for (std::size_t i = 0; i < marked.size(); ++i)
    if (parsed[i]) marked[i] = 0;
  for (auto& v : parse_all(marked))
    if (v && v->uuid) own_uuids.insert(*v->uuid);
  for (auto& c : candidates)
    if (!own_uuids.contains(c)) return std::move(c);
  return std::nullopt;
}

std::optional<std::string> find_boundary_parent_uuid_by_full_parse(const fs::path& file) {
  {
    auto mapped = utils::MappedFile::open(file);
    if (!mapped || mapped->bytes().find(kBoundaryMarker) == std::string_view::npos) return std::nullopt;
  }
  std::unordered_set<std::string> own_uuids;
  std::vector<std::string> candidates;
  for_each_boundary_line(file, [&](const records::BoundaryClassifier& v) {
    if (v.uuid) own_uuids.insert(*v.uuid);
    if (v.type == "system" && v.subtype == kBoundaryMarker && v.logical_parent_uuid)
      candidates.push_back(*v.logical_parent_uuid);
    return true;
  });
  for (auto& c : candidates)
    if (!own_uuids.contains(c)) return std::move(c);
  return std::nullopt;
}

std::optional<fs::path> find_predecessor_file(const fs::path& folder, std::string_view uuid,
                                              const std::set<fs::path>& visited) {
  auto files = list_folder_jsonl_files(folder);
  if (!files) return std::nullopt;
  std::string needle = "\"uuid\":\"";
  needle.append(uuid);
  needle.push_back('"');
  for (const auto& f : *files) {
    if (visited.contains(f)) continue;
    auto mapped = utils::MappedFile::open(f);
    if (!mapped) continue;
    if (contains(mapped->bytes(), needle)) return f;
  }
  return std::nullopt;
}

bool has_conversation_after(const fs::path& file, std::string_view uuid) {
  bool seen = false;
  bool found = false;
  for_each_boundary_line(file, [&](const records::BoundaryClassifier& v) {
    if (seen && v.is_sidechain != true && (v.type == "user" || v.type == "assistant")) {
      found = true;
      return false;
    }
    if (v.uuid == uuid) seen = true;
    return true;
  });
  return found;
}

std::vector<fs::path> resolve_session_chain(const fs::path& session_path, SessionChainCache& cache) {
  return resolve_session_chain(session_path, cache, [](const fs::path& file) { return find_boundary_parent_uuid(file); });
}

std::vector<fs::path> resolve_session_chain(const fs::path& session_path, SessionChainCache& cache,
                                            const BoundaryFinder& boundary_of) {
  const std::string key = utils::path_to_string(session_path);
  const bool has_parent = session_path.has_parent_path();
  if (has_parent) {
    if (auto sig = chain_folder_signature(session_path.parent_path())) {
      if (auto hit = cache.lookup(key, *sig)) return std::move(*hit);
    }
  }

  std::vector<fs::path> chain{session_path};
  std::set<fs::path> visited{session_path};
  fs::path current = session_path;
  for (std::size_t step = 0; step < kMaxChainPredecessors; ++step) {
    auto uuid = boundary_of(current);
    if (!uuid || !current.has_parent_path()) break;
    auto pred = find_predecessor_file(current.parent_path(), *uuid, visited);
    if (!pred) break;
    chain.insert(chain.begin(), *pred);
    visited.insert(*pred);
    current = std::move(*pred);
  }

  if (has_parent) {
    if (auto sig = chain_folder_signature(session_path.parent_path())) cache.store(key, std::move(*sig), chain);
  }
  return chain;
}

namespace {
std::set<fs::path> compute_superseded_predecessors(const fs::path& folder);
}  // namespace

std::set<fs::path> find_superseded_predecessors(const fs::path& folder, SupersededCache& cache) {
  auto sig = chain_folder_signature(folder);
  if (!sig) return compute_superseded_predecessors(folder);
  if (auto found = cache.get(folder.native()); found && (*found)->first == *sig) return (*found)->second;
  auto result = compute_superseded_predecessors(folder);
  cache.put(folder.native(), std::make_shared<const std::pair<FolderSignature, std::set<fs::path>>>(std::move(*sig), result));
  return result;
}

namespace {
std::set<fs::path> compute_superseded_predecessors(const fs::path& folder) {
  auto listed = list_folder_jsonl_files(folder);
  if (!listed) return {};
  const auto& files = *listed;

  std::vector<std::optional<std::string>> uuids(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) { uuids[i] = find_boundary_parent_uuid(files[i]); });

  // Each file continues at most one predecessor (its first boundary uuid).
  std::map<fs::path, fs::path> continues;
  std::map<fs::path, std::vector<std::string>> continued_at;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!uuids[i]) continue;
    auto pred = find_predecessor_file(folder, *uuids[i], {files[i]});
    if (!pred) continue;
    continues[files[i]] = *pred;
    auto& at = continued_at[*pred];
    if (std::find(at.begin(), at.end(), *uuids[i]) == at.end()) at.push_back(*uuids[i]);
  }

  std::set<fs::path> superseded;
  for (const auto& [pred, at] : continued_at) {
    bool taken_over = std::none_of(at.begin(), at.end(), [&](const std::string& u) { return has_conversation_after(pred, u); });
    if (taken_over) superseded.insert(pred);
  }

  // A superseded file is shown through a kept file that continues it,
  // directly or through other superseded files. Files that continue each
  // other in a circle have no such file; keep the newest of each circle.
  std::set<fs::path> reached;
  auto walk_from = [&](const fs::path& start) {
    auto it = continues.find(start);
    while (it != continues.end() && superseded.contains(it->second) && !reached.contains(it->second)) {
      reached.insert(it->second);
      it = continues.find(it->second);
    }
  };
  for (const auto& f : files)
    if (!superseded.contains(f)) walk_from(f);

  std::vector<fs::path> orphans;
  for (const auto& f : superseded)
    if (!reached.contains(f)) orphans.push_back(f);
  for (const auto& start : orphans) {
    if (reached.contains(start)) continue;
    std::vector<fs::path> circle{start};
    for (auto it = continues.find(start); it != continues.end() && it->second != start;
         it = continues.find(it->second)) {
      if (std::find(circle.begin(), circle.end(), it->second) != circle.end()) break;
      circle.push_back(it->second);
    }
    auto newest = *std::max_element(circle.begin(), circle.end(), [](const fs::path& a, const fs::path& b) {
      auto ta = stat_mtime(a, nullptr), tb = stat_mtime(b, nullptr);
      if (ta != tb) return ta < tb;
      return a < b;
    });
    superseded.erase(newest);
    for (const auto& c : circle) reached.insert(c);
    walk_from(newest);
  }
  return superseded;
}
}  // namespace

void share_session_summaries(std::vector<records::QuorelSession>& rows) {
  std::unordered_map<std::string, std::string> recorded;
  for (const auto& r : rows)
    if (r.summary && !r.summary->empty()) recorded[r.actual_session_id] = *r.summary;
  if (recorded.empty()) return;
  for (auto& r : rows) {
    if (r.summary && !r.summary->empty()) continue;
    if (auto it = recorded.find(r.actual_session_id); it != recorded.end()) r.summary = it->second;
  }
}

}  // namespace lorevane::providers::quorel
