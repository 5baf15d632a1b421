#include "commands/session/search.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <unistd.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

#include "commands/project.hpp"
#include "commands/session/search_cache.hpp"
#include "commands/session/search_filters.hpp"
#include "commands/session/session_files.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::session {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

constexpr std::uint64_t kDefaultLimit = 100;
constexpr std::size_t kMaxCachedHits = 10'000;

// Bytes a JSON writer may write as an escape other than \uXXXX: the quote,
// the backslash, the slash and the control characters.
bool escapable(unsigned char c) { return c == '"' || c == '\\' || c == '/' || c < 0x20; }

// The longest run of the query without such bytes: every character of it
// stands in the raw line as itself or as a \u escape.
std::string_view unescaped_piece(std::string_view query) {
  std::string_view best;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= query.size(); ++i) {
    if (i == query.size() || escapable(static_cast<unsigned char>(query[i]))) {
      if (i - start > best.size()) best = query.substr(start, i - start);
      start = i + 1;
    }
  }
  return best;
}

std::optional<std::string> parent_folder_name(const fs::path& path) {
  std::string name = path.parent_path().filename().native();
  if (!utils::is_valid_utf8(name)) return std::nullopt;
  return name;
}

bool entry_matches(const records::RawLogEntry& e, const QueryMatcher& matcher) {
  const Json& content = e.message->content;
  if (content.is_string()) {
    if (matcher.matches(content.get_ref<const std::string&>())) return true;
  } else if (content.is_array() || content.is_object()) {
    if (value_contains_match(content, matcher.text_matcher())) return true;
  }
  if (e.tool_use_result && value_contains_match(*e.tool_use_result, matcher.text_matcher())) return true;
  return e.tool_use && value_contains_match(*e.tool_use, matcher.text_matcher());
}

QuorelMessage make_hit(records::RawLogEntry e, std::size_t position, const std::optional<std::string>& project) {
  QuorelMessage m;
  m.uuid = e.uuid ? std::move(*e.uuid) : records::new_uuid_v4() + "-line-" + std::to_string(position);
  m.parent_uuid = std::move(e.parent_uuid);
  m.session_id = e.session_id ? std::move(*e.session_id) : "unknown-session";
  m.timestamp = e.timestamp ? std::move(*e.timestamp) : utils::now_rfc3339();
  m.type = std::move(e.type);
  m.cost_usd = e.cost_usd;
  m.duration_ms = e.duration_ms;
  m.is_sidechain = e.is_sidechain;
  m.project_name = project;
  auto& msg = *e.message;
  m.role = std::move(msg.role);
  m.model = std::move(msg.model);
  m.stop_reason = std::move(msg.stop_reason);
  m.usage = std::move(msg.usage);
  if (!msg.content.is_null()) m.content = std::move(msg.content);
  m.message_id = std::move(msg.id);
  m.tool_use = std::move(e.tool_use);
  m.tool_use_result = std::move(e.tool_use_result);
  return m;
}

// Files up to this size are read into a buffer the thread reuses; larger
// ones are mapped. Mapping and unmapping thousands of small files costs
// page-table work and cross-thread TLB flushes that dwarf the copy.
constexpr std::uint64_t kReadLimit = 8 << 20;

}  // namespace

Result<QueryMatcher> QueryMatcher::build(std::string_view query) {
  QueryMatcher m;
  LRV_TRY_ASSIGN(m.text_, utils::LiteralMatcher::build(query));
  std::string_view piece = unescaped_piece(query);
  if (piece.empty()) return m;
  for (unsigned char c : piece) {
    if (c >= 0x80) {
      m.piece_has_non_ascii_ = true;
      continue;
    }
    m.hidden_ascii_.set(c);
    if (c >= 'a' && c <= 'z') m.hidden_ascii_.set(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') m.hidden_ascii_.set(c - 'A' + 'a');
  }
  LRV_TRY_ASSIGN(m.screen_, utils::LiteralSet::build({{std::string(piece), true}, {"\\u", false}}));
  return m;
}

bool QueryMatcher::escape_may_hide(std::string_view bytes, std::size_t at) const {
  if (at + 4 > bytes.size()) return false;  // not an escape: the line will not parse
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    int h = utils::hex_digit_value(bytes[i]);
    if (h < 0) return false;
    v = v * 16 + h;
  }
  if (v >= 0x80) return piece_has_non_ascii_;
  return hidden_ascii_.test(static_cast<std::size_t>(v));
}

std::vector<utils::LineRange> QueryMatcher::candidate_lines(std::string_view bytes) const {
  if (!screen_) return utils::split_lines_to_ranges(bytes);
  // One pass of the screen over the whole buffer; line bounds are looked
  // for only around what it finds, so a file without a hit is never split.
  std::vector<utils::LineRange> out;
  const char* base = bytes.data();
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t found = std::string_view::npos;
    std::string_view rest = bytes.substr(pos);
    screen_->scan(rest, [&](unsigned id, std::size_t end) {
      if (id == 0 || escape_may_hide(rest, end)) {
        found = pos + end - 1;
        return true;
      }
      return false;
    });
    if (found == std::string_view::npos) break;
    // The line holding that byte, which is no line feed: neither literal
    // holds one, so no match spans lines and the line is not empty.
    const void* before = ::memrchr(base, '\n', found);
    const std::size_t start = before ? static_cast<std::size_t>(static_cast<const char*>(before) - base) + 1 : 0;
    const void* after = std::memchr(base + found, '\n', bytes.size() - found);
    const std::size_t end = after ? static_cast<std::size_t>(static_cast<const char*>(after) - base) : bytes.size();
    out.push_back({start, end});
    pos = end + 1;
  }
  return out;
}

namespace {

// 1-based positions of lines in the splitter's list (empty lines are not in
// it), counted only when a hit needs one and only up to that line.
class LineCounter {
 public:
  explicit LineCounter(std::string_view bytes) : bytes_(bytes) {}
  // The position of the line starting at `start`; calls come in increasing order.
  std::size_t position_of(std::size_t start) {
    const char* base = bytes_.data();
    while (at_ < start) {
      const void* nl = std::memchr(base + at_, '\n', start - at_);
      if (!nl) break;  // `start` follows a line feed, so there is one
      const auto p = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
      if (p > at_) ++count_;
      at_ = p + 1;
    }
    return count_ + 1;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;     // a line start at or before the next asked one
  std::size_t count_ = 0;  // non-empty lines before `at_`
};

}  // namespace

std::vector<QuorelMessage> search_session_file(const fs::path& path, const QueryMatcher& matcher, LineScreen screen) {
  std::optional<std::string> project = parent_folder_name(path);
  // One open and one fstat: a regular file ignores O_NONBLOCK, which only
  // keeps the open from hanging on a FIFO swapped in for the file.
  utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return {};
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  utils::MappedFile mapped;
  // Grown, never shrunk or cleared: a resize of a string would zero-fill
  // the bytes about to be read over.
  thread_local std::unique_ptr<char[]> buffer;
  thread_local std::size_t capacity = 0;
  std::string_view bytes;
  if (static_cast<std::uint64_t>(st.st_size) > kReadLimit) {
    // A large read-ahead window for the one pass over the mapping.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    auto m = utils::MappedFile::map(fd);
    if (!m) return {};
    mapped = std::move(m).value();
    bytes = mapped.bytes();
    ::madvise(const_cast<char*>(mapped.data()), mapped.size(), MADV_SEQUENTIAL);
  } else {
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > capacity) {
      capacity = std::max<std::size_t>(size, std::size_t{1} << 20);
      buffer.reset(new char[capacity]);
    }
    std::size_t got = 0;
    while (got < size) {
      ssize_t n = ::read(fd.get(), buffer.get() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {};
      if (n == 0) break;  // the file shrank: search what is there
      got += static_cast<std::size_t>(n);
    }
    bytes = std::string_view(buffer.get(), got);
  }
  const std::vector<utils::LineRange> lines =
      screen == LineScreen::Raw ? matcher.candidate_lines(bytes) : utils::split_lines_to_ranges(bytes);
  LineCounter counter(bytes);
  std::vector<QuorelMessage> hits;
  for (const utils::LineRange& r : lines) {
    auto entry = records::read_raw_log_entry(utils::line_text(bytes, r));
    if (!entry) continue;
    if ((entry->type != "user" && entry->type != "assistant") || !entry->message) continue;
    if (!entry_matches(*entry, matcher)) continue;
    const std::size_t position = entry->uuid ? 0 : counter.position_of(static_cast<std::size_t>(r.start));
    hits.push_back(make_hit(std::move(entry).value(), position, project));
  }
  return hits;
}

Result<std::vector<QuorelMessage>> search_quorel_sessions(std::string_view quorel_path, std::string_view query,
                                                          const Json& filters, std::optional<std::uint64_t> limit) {
  LRV_TRY(validate_date_range_filter(filters));
  return search_quorel_sessions(quorel_path, query, records::search_filters_from_json(filters), limit);
}

Result<std::vector<QuorelMessage>> search_quorel_sessions(std::string_view quorel_path, std::string_view query,
                                                          const records::SearchFilters& filters,
                                                          std::optional<std::uint64_t> limit) {
  std::optional<std::string> folder =
      quorel_path.empty() ? project::default_quorel_dir() : std::optional<std::string>(quorel_path);
  if (!folder) return std::vector<QuorelMessage>{};
  fs::path projects = fs::path(*folder) / "projects";
  struct stat st{};
  if (::stat(projects.c_str(), &st) != 0) return std::vector<QuorelMessage>{};

  const SessionFileList listed = list_session_files(projects);
  const std::vector<SessionFile>& files = listed.files;
  const std::uint64_t key = search_cache_key(quorel_path, query);
  const SharedFolderHits cached = search_cache().lookup(key);

  // The lookups on the pool: with thousands of files and every one cached,
  // hashing the paths is a good part of a repeated search. Cached lists are
  // reached through the entry, which outlives this call's use of them, so
  // no reference count is touched per file.
  std::vector<const CachedFileHits*> kept_hits(files.size(), nullptr);
  std::vector<HitList> scanned(files.size());
  if (cached) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 256), [&](const auto& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        const auto& f = files[i];
        if (!f.stamp) continue;
        auto it = cached->find(f.path);
        if (it != cached->end() && FileStamp{it->second.size, it->second.modified} == *f.stamp)
          kept_hits[i] = &it->second;
      }
    });
  }
  std::vector<std::size_t> to_scan;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!kept_hits[i]) to_scan.push_back(i);

  // Largest files first, one task each: a big session started last would
  // leave the other threads idle while it is read.
  std::stable_sort(to_scan.begin(), to_scan.end(), [&](std::size_t a, std::size_t b) {
    auto size = [&](std::size_t i) { return files[i].stamp ? files[i].stamp->size : 0; };
    return size(a) > size(b);
  });
  LRV_TRY_ASSIGN(QueryMatcher matcher, QueryMatcher::build(query));
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, to_scan.size(), 1), [&](const auto& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) {
      std::size_t i = to_scan[k];
      scanned[i] =
          std::make_shared<const std::vector<QuorelMessage>>(search_session_file(fs::path(files[i].path), matcher));
    }
  }, tbb::simple_partitioner());

  // The filters are tested on the shared lists and only the kept hits are
  // copied out: the same messages as copying all and filtering the copies.
  // In slices on the pool, joined in file order: reaching thousands of
  // separate lists, most of them empty, is bound by memory latency.
  constexpr std::size_t kSlice = 512;
  auto list_of = [&](std::size_t i) -> const std::vector<QuorelMessage>& {
    return kept_hits[i] ? *kept_hits[i]->hits : *scanned[i];
  };
  const std::size_t slices = (files.size() + kSlice - 1) / kSlice;
  std::vector<std::vector<const QuorelMessage*>> kept_in(slices);
  std::vector<std::size_t> raw_in(slices, 0);
  tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t s) {
    for (std::size_t i = s * kSlice; i < std::min(files.size(), (s + 1) * kSlice); ++i) {
      const auto& list = list_of(i);
      raw_in[s] += list.size();
      for (const auto& m : list)
        if (message_matches_filters(m, filters)) kept_in[s].push_back(&m);
    }
  });
  std::size_t raw_count = 0;
  std::vector<const QuorelMessage*> kept;
  for (std::size_t s = 0; s < slices; ++s) {
    raw_count += raw_in[s];
    kept.insert(kept.end(), kept_in[s].begin(), kept_in[s].end());
  }
  const std::uint64_t take = limit.value_or(kDefaultLimit);
  auto newer = [](const QuorelMessage* a, const QuorelMessage* b) { return a->timestamp > b->timestamp; };
  if (kept.size() > take) {
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(take), kept.end(), newer);
    kept.resize(static_cast<std::size_t>(take));
  }
  std::sort(kept.begin(), kept.end(), newer);
  std::vector<QuorelMessage> result;
  result.reserve(kept.size());
  for (const QuorelMessage* m : kept) result.push_back(*m);

  // Nothing read and the same files as the entry: the entry already holds
  // what a store would write, and the lookup made it the most recent.
  const bool unchanged = cached && to_scan.empty() && cached->size() == files.size();
  if (raw_count <= kMaxCachedHits && !unchanged) {
    auto fresh = std::make_shared<FolderHits>();
    fresh->reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
      if (files[i].stamp)
        fresh->emplace(std::string(files[i].path), CachedFileHits{files[i].stamp->size, files[i].stamp->modified,
                                                                    kept_hits[i] ? kept_hits[i]->hits : scanned[i]});
    search_cache().store(key, std::move(fresh));
  }
  return result;
}

Result<std::vector<QuorelMessage>> search_quorel_folder(App& app, std::string_view quorel_path, std::string_view query,
                                                        const Json& filters, std::optional<std::uint64_t> limit) {
  using Answer = Result<std::vector<QuorelMessage>>;
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  app.spawn(Mode::Blocking, [promise, folder = std::string(quorel_path), q = std::string(query), filters, limit] {
    try {
      promise->set_value(search_quorel_sessions(folder, q, filters, limit));
    } catch (const std::exception& e) {
      promise->set_value(Error{std::string("Task join error: ") + e.what()});
    } catch (...) {
      promise->set_value(Error{"Task join error: task panicked"});
    }
  });
  return answer.get();
}

Result<Json> search_messages_cmd(const Args& args, App& app) {
  auto quorel_path = args.required<std::string>("quorelPath");
  auto query = args.required<std::string>("query");
  auto filters = args.required<Json>("filters");
  auto limit = args.optional<std::uint64_t>("limit");
  // A folder from the page is searched only when it is one a scan would
  // accept (absolute, no "..", not itself a link); the date range is
  // still checked first.
  if (!project::acceptable_scan_folder(quorel_path)) {
    LRV_TRY(validate_date_range_filter(filters));
    return Json::array();
  }
  LRV_TRY_ASSIGN(auto hits, search_quorel_folder(app, quorel_path, query, filters, limit));
  return records::to_json(hits);
}

}  // namespace lorevane::commands::session
