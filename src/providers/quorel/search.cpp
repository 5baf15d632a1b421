#include "providers/quorel/search.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <tbb/blocked_range.h>
#include <tbb/concurrent_vector.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "providers/quorel/projects.hpp"
#include "providers/quorel/search_cache.hpp"
#include "providers/quorel/search_filters.hpp"
#include "providers/quorel/session_caches.hpp"
#include "providers/quorel/session_files.hpp"
#include "utils/fs.hpp"
#include "utils/json_fast.hpp"
#include "utils/line_stretches.hpp"
#include "utils/log.hpp"
#include "utils/prefault.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

constexpr std::uint64_t kDefaultLimit = 100;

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

}  // namespace

Result<QueryMatcher> QueryMatcher::build(std::string_view query) {
  QueryMatcher m;
  m.query_size_ = query.size();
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
  if (piece.size() == 1 && static_cast<unsigned char>(piece[0]) < 0x80) {
    const char c = piece[0];
    m.byte_ = c;
    m.other_case_ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
                    : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                           : c;
  }
  return m;
}

bool QueryMatcher::escape_may_hide(std::string_view bytes, std::size_t at) const {
  const int v = utils::hex4_value(bytes, at);
  if (v < 0) return false;  // not an escape: the line will not parse
  if (v >= 0x80) return piece_has_non_ascii_;
  return hidden_ascii_.test(static_cast<std::size_t>(v));
}

// What the screen's two literals find in a line, for a piece of one byte.
bool QueryMatcher::may_hold_byte(std::string_view line) const {
  if (std::memchr(line.data(), byte_, line.size())) return true;
  if (other_case_ != byte_ && std::memchr(line.data(), other_case_, line.size())) return true;
  for (std::size_t at = 0; at < line.size();) {
    const void* slash = std::memchr(line.data() + at, '\\', line.size() - at);
    if (!slash) return false;
    const auto k = static_cast<std::size_t>(static_cast<const char*>(slash) - line.data());
    if (k + 1 < line.size() && line[k + 1] == 'u' && escape_may_hide(line, k + 2)) return true;
    at = k + 1;
  }
  return false;
}

void QueryMatcher::candidate_lines(std::string_view bytes, std::vector<utils::LineRange>& out) const {
  out.clear();
  if (!screen_) return utils::split_jsonl_lines_into(bytes, out);
  if (byte_ != '\0') {
    // One byte is found in most lines, soon after each line starts: a few
    // memchr calls a line cost less than starting the engine on each.
    const char* base = bytes.data();
    for (std::size_t start = 0; start < bytes.size();) {
      const void* nl = std::memchr(base + start, '\n', bytes.size() - start);
      const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : bytes.size();
      if (end > start && may_hold_byte(bytes.substr(start, end - start))) out.push_back({start, end});
      start = end + 1;
    }
    return;
  }
  // One pass of the screen over the whole buffer; line bounds are looked
  // for only around what it finds, so a file without a hit is never split.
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

// Texts shorter than the query cannot hold it (ASCII folding keeps the
// length), which spares the matcher most of a line's short strings.
bool element_contains_match(utils::json_fast::Element v, const QueryMatcher& matcher) {
  std::string_view text;
  if (v.get(text) == simdjson::SUCCESS) return text.size() >= matcher.query_size() && matcher.matches(text);
  simdjson::dom::array arr;
  if (v.get(arr) == simdjson::SUCCESS) {
    for (auto e : arr)
      if (element_contains_match(e, matcher)) return true;
    return false;
  }
  simdjson::dom::object obj;
  if (v.get(obj) == simdjson::SUCCESS) {
    for (auto m : obj)
      if (element_contains_match(m.value, matcher)) return true;
  }
  return false;
}

// A text member of the root: absent or null gives `absent`; another kind
// means the strict reader refuses the line.
enum class TextMember { Present, Absent, WrongKind };
TextMember text_member(simdjson::dom::object root, std::string_view key, std::string_view& out) {
  utils::json_fast::Element v;
  if (root.at_key(key).get(v) != simdjson::SUCCESS || v.is_null()) return TextMember::Absent;
  return v.get(out) == simdjson::SUCCESS ? TextMember::Present : TextMember::WrongKind;
}

// What the screen needs of a line that may be a hit.
struct Candidate {
  std::string_view stamp;  // empty with `stamped` false
  bool stamped = false;
  bool has_uuid = false;
};

// The cheap test of one line on the parser's tree, without building the
// entry: never false for a line the full read would make a hit (repeated
// keys, which the full read refuses, may let a line through that it then
// drops). The views point into the thread's parser until its next parse.
std::optional<Candidate> candidate_of(std::string_view line, const QueryMatcher& matcher) {
  utils::json_fast::Element root_el;
  try {
    root_el = utils::json_fast::parse(line);
  } catch (const utils::json_fast::ReadError&) {
    return std::nullopt;
  }
  simdjson::dom::object root;
  if (root_el.get(root) != simdjson::SUCCESS) return std::nullopt;
  std::string_view type;
  if (text_member(root, "type", type) != TextMember::Present || (type != "user" && type != "assistant"))
    return std::nullopt;
  simdjson::dom::object message;
  if (root.at_key("message").get(message) != simdjson::SUCCESS) return std::nullopt;
  bool hit = false;
  utils::json_fast::Element content;
  if (message.at_key("content").get(content) == simdjson::SUCCESS)
    hit = element_contains_match(content, matcher);
  utils::json_fast::Element tool;
  if (!hit && root.at_key("toolUseResult").get(tool) == simdjson::SUCCESS)
    hit = element_contains_match(tool, matcher);
  if (!hit && root.at_key("toolUse").get(tool) == simdjson::SUCCESS)
    hit = element_contains_match(tool, matcher);
  if (!hit) return std::nullopt;
  Candidate c;
  std::string_view uuid;
  switch (text_member(root, "uuid", uuid)) {
    case TextMember::WrongKind: return std::nullopt;
    case TextMember::Present: c.has_uuid = true; break;
    case TextMember::Absent: break;
  }
  switch (text_member(root, "timestamp", c.stamp)) {
    case TextMember::WrongKind: return std::nullopt;
    case TextMember::Present: c.stamped = true; break;
    case TextMember::Absent: break;
  }
  return c;
}

// What the answer's order needs of a line, read from its root object's
// members without any parse: each value is skipped by its brackets and
// quotes. `Unsure` where the text is not plain enough to be certain (an
// escape in a key, the kind or the time; anything malformed), so that the
// caller parses the line instead.
enum class Head { Candidate, NoCandidate, Unsure };

class RootMembers {
 public:
  explicit RootMembers(std::string_view text) : s_(text) {}

  // Never `NoCandidate` for a line the full read makes a hit; `Candidate`
  // also for some it refuses (a message that is not there or no object,
  // when the rest tells the line): those are checked when read back.
  Head read(Candidate& c) {
    space();
    if (!take('{')) return Head::Unsure;
    space();
    if (take('}')) return Head::NoCandidate;
    // The members the logs write after the message (the kind of an
    // assistant line, the uuid and the time) are read from the line's end
    // first: most lines are then told without walking the nested values,
    // which hold nearly all of their bytes, and an assistant line without
    // any member read from its start.
    if (const std::optional<Head> h = read_end(c)) return *h;
    for (;;) {
      std::string_view key;
      bool escaped = false;
      space();
      if (at() != '"' || !text(key, escaped) || escaped) return Head::Unsure;
      space();
      if (!take(':')) return Head::Unsure;
      space();
      const char kind = at();
      std::string_view value;
      bool value_escaped = false;
      if (kind == '"' && !text(value, value_escaped)) return Head::Unsure;
      if (const std::optional<Head> h = note(key, kind, value, value_escaped, c)) return *h;
      if (kind == '{' || kind == '[') {
        if (told()) return Head::Candidate;
        if (!skip_value()) return Head::Unsure;
      } else if (kind != '"' && !skip_value()) {
        return Head::Unsure;
      }
      space();
      if (take(',')) continue;
      if (!take('}')) return Head::Unsure;
      return type_seen_ && message_seen_ ? Head::Candidate : Head::NoCandidate;
    }
  }

 private:
  // Takes one member of the root; a member already seen is passed over (a
  // key given twice makes the full read refuse the line, whichever is
  // taken). A result ends the read.
  std::optional<Head> note(std::string_view key, char kind, std::string_view value, bool value_escaped,
                           Candidate& c) {
    if (is(key, "type")) {
      if (type_seen_) return std::nullopt;
      type_seen_ = true;
      if (kind != '"') return Head::NoCandidate;
      if (value_escaped) return Head::Unsure;
      if (!is(value, "user") && !is(value, "assistant")) return Head::NoCandidate;
    } else if (is(key, "message")) {
      if (message_seen_) return std::nullopt;
      message_seen_ = true;
      if (kind != '{') return Head::NoCandidate;
    } else if (is(key, "uuid")) {
      if (uuid_seen_) return std::nullopt;
      uuid_seen_ = true;
      if (kind == '"') c.has_uuid = true;
      else if (kind != 'n') return Head::NoCandidate;
    } else if (is(key, "timestamp")) {
      if (stamp_seen_) return std::nullopt;
      stamp_seen_ = true;
      if (kind == '"') {
        if (value_escaped) return Head::Unsure;
        c.stamp = value;
        c.stamped = true;
      } else if (kind != 'n') {
        return Head::NoCandidate;
      }
    }
    return std::nullopt;
  }
  // A compare of known length, which the compiler turns into a few loads:
  // every member of every line passes here.
  template <std::size_t N>
  static bool is(std::string_view text, const char (&name)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), name, N - 1) == 0;
  }

  // Reads members backward from the root's closing brace, back to the
  // cursor (just behind the opening one), while their keys and values are
  // plain: texts without a backslash, numbers, true, false and null; it
  // stops at a nested value or anything else. A quote with no backslash
  // before it is a real one, so a text without a backslash ends at the
  // first quote before its closing one, and every member so read is one of
  // the root (a line that is no JSON is never a hit, whatever is read of
  // it). Decides the line once it is told or a member rules it out.
  std::optional<Head> read_end(Candidate& c) {
    const char* d = s_.data();
    std::size_t j = s_.size();
    const auto back_space = [&] {
      while (j > i_ && (d[j - 1] == ' ' || d[j - 1] == '\t' || d[j - 1] == '\r' || d[j - 1] == '\n')) --j;
    };
    // The text whose closing quote is at j - 1; false unless plain.
    const auto back_text = [&](std::string_view& raw) {
      const std::size_t close = j - 1;
      const void* q = close > i_ ? ::memrchr(d + i_, '"', close - i_) : nullptr;
      if (!q) return false;
      const auto open = static_cast<std::size_t>(static_cast<const char*>(q) - d);
      raw = s_.substr(open + 1, close - open - 1);
      if (open == 0 || d[open - 1] == '\\' || std::memchr(raw.data(), '\\', raw.size())) return false;
      j = open;
      return true;
    };
    const auto bare = [](char ch) {
      return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '.' ||
             ch == '+' || ch == '-';
    };
    back_space();
    if (j <= i_ || d[j - 1] != '}') return std::nullopt;
    --j;
    for (;;) {
      back_space();
      if (j <= i_) return std::nullopt;
      std::string_view value;
      char kind;
      if (d[j - 1] == '"') {
        if (!back_text(value)) return std::nullopt;
        kind = '"';
      } else if (bare(d[j - 1])) {
        while (j > i_ && bare(d[j - 1])) --j;
        kind = d[j];
      } else {
        return std::nullopt;
      }
      back_space();
      if (j <= i_ || d[j - 1] != ':') return std::nullopt;
      --j;
      back_space();
      std::string_view key;
      if (j <= i_ || d[j - 1] != '"' || !back_text(key)) return std::nullopt;
      if (const std::optional<Head> h = note(key, kind, value, false, c)) return h;
      if (told()) return Head::Candidate;
      back_space();
      // Back at the root's opening brace, every member is read, and none
      // was a message object.
      if (j == i_) return Head::NoCandidate;
      if (d[j - 1] != ',') return std::nullopt;
      --j;
    }
  }
  // The kind allows a hit, and the uuid and the time are known.
  bool told() const { return type_seen_ && uuid_seen_ && stamp_seen_; }

  char at() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool take(char c) {
    if (at() != c) return false;
    ++i_;
    return true;
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  // The text whose opening quote is at the cursor, left behind its closing
  // quote; `raw` is its content as written.
  bool text(std::string_view& raw, bool& escaped) {
    const std::size_t start = ++i_;
    for (;;) {
      const void* q = std::memchr(s_.data() + i_, '"', s_.size() - i_);
      if (!q) return false;
      const auto end = static_cast<std::size_t>(static_cast<const char*>(q) - s_.data());
      std::size_t slashes = 0;
      while (end - slashes > start && s_[end - slashes - 1] == '\\') ++slashes;
      i_ = end + 1;
      if (slashes % 2 == 0) {
        raw = s_.substr(start, end - start);
        escaped = std::memchr(raw.data(), '\\', raw.size()) != nullptr;
        return true;
      }
    }
  }
  bool skip_value() {
    const char c = at();
    if (c == '{' || c == '[') {
      std::size_t depth = 0;
      while (i_ < s_.size()) {
        const char d = s_[i_];
        if (d == '"') {
          std::string_view raw;
          bool escaped = false;
          if (!text(raw, escaped)) return false;
          continue;
        }
        ++i_;
        if (d == '{' || d == '[') {
          ++depth;
        } else if (d == '}' || d == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ' && s_[i_] != '\t' &&
           s_[i_] != '\r' && s_[i_] != '\n')
      ++i_;
    return i_ > start;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  bool type_seen_ = false, message_seen_ = false, uuid_seen_ = false, stamp_seen_ = false;
};

// Keeps the `keep` newest stamps seen in `heap`, a min-heap: its front is
// the oldest of them.
template <class Stamp>
void keep_newest(std::vector<Stamp>& heap, std::uint64_t keep, std::string_view stamp) {
  const auto older = [](const Stamp& a, const Stamp& b) { return a > b; };
  if (heap.size() < keep) {
    heap.emplace_back(stamp);
    std::push_heap(heap.begin(), heap.end(), older);
  } else if (stamp > heap.front()) {
    std::pop_heap(heap.begin(), heap.end(), older);
    heap.back() = stamp;
    std::push_heap(heap.begin(), heap.end(), older);
  }
}

// The newest stamps among the lines one search has checked in full, at
// most `keep` (at least one) on each thread. A line older than all of one
// thread's, once it has `keep`, is older than the search's `keep` newest
// too, so it can reach the answer only when filters drop newer hits. Each
// thread keeps its own: one shared heap, taken on every file and every
// checked line, had the threads queueing for its lock.
class NewestStamps {
 public:
  explicit NewestStamps(std::uint64_t keep) : keep_(std::max<std::uint64_t>(keep, 1)) {}

  // The calling thread's heap, to pass to `floor` and `add`.
  std::vector<std::string>& local() { return heaps_.local(); }

  // The oldest stamp of `heap` once it holds `keep`; valid until its next `add`.
  std::optional<std::string_view> floor(const std::vector<std::string>& heap) const {
    if (heap.size() < keep_) return std::nullopt;
    return std::string_view(heap.front());
  }

  void add(std::vector<std::string>& heap, std::string_view stamp) const { keep_newest(heap, keep_, stamp); }

 private:
  std::uint64_t keep_;
  tbb::enumerable_thread_specific<std::vector<std::string>> heaps_;  // min-heaps
};

// The length of a timestamp as the logs write it ("2025-01-01T00:00:00.000Z").
constexpr std::size_t kStampBytes = 24;

// The hits of one stretch of a file's bytes, which starts at a line start.
// Lines without uuid are left for the caller to number (`unnumbered`: hit
// index and the line's start within `bytes`). With `newest`, a line older
// than its floor is kept from its root's members alone, unchecked: it may
// hold the query only outside the places searched, which the read-back
// checks if the answer ever reaches it.
void scan_stretch(std::string_view bytes, std::uint64_t base, const QueryMatcher& matcher, FileHitPositions& out,
                  std::vector<std::pair<std::size_t, std::size_t>>& unnumbered, NewestStamps* newest) {
  std::vector<std::string>* heap = newest ? &newest->local() : nullptr;
  // The thread's own list, kept from file to file: one made afresh for
  // each file, as long as its lines, would have its pages faulted in anew.
  // Nothing in the loop below waits for other tasks, so no other scan on
  // this thread can take it meanwhile.
  thread_local std::vector<utils::LineRange> candidates;
  matcher.candidate_lines(bytes, candidates);
  // Room for every candidate at once: a common word's lists would otherwise
  // grow through ever larger blocks, each faulted in afresh. Pages reserved
  // for candidates that are no hit are never touched.
  out.hits.reserve(out.hits.size() + candidates.size());
  if (!candidates.empty()) out.texts.reserve(out.texts.size() + candidates.size() * kStampBytes);
  for (const utils::LineRange& r : candidates) {
    const std::string_view line = utils::line_text(bytes, r);
    std::optional<Candidate> c;
    std::string now;
    Candidate head;
    const std::optional<std::string_view> floor = heap ? newest->floor(*heap) : std::nullopt;
    const Head read = floor ? RootMembers(line).read(head) : Head::Unsure;
    if (read == Head::NoCandidate) continue;
    if (read == Head::Candidate && head.stamped && head.stamp < *floor) {
      c = head;
    } else {
      c = candidate_of(line, matcher);
      if (!c) continue;
      if (!c->stamped) now = utils::now_rfc3339();
      if (heap) newest->add(*heap, c->stamped ? c->stamp : std::string_view(now));
    }
    HitPosition h;
    h.offset = base + r.start;
    h.length = r.end - r.start;
    h.stamp_at = out.texts.size();
    out.texts.append(c->stamped ? c->stamp : std::string_view(now));
    h.stamp_length = static_cast<std::uint32_t>(out.texts.size() - h.stamp_at);
    h.made_uuid = !c->has_uuid;
    if (h.made_uuid) unnumbered.emplace_back(out.hits.size(), static_cast<std::size_t>(r.start));
    out.hits.push_back(h);
  }
  // A list grown for a file of very many short lines is not kept.
  constexpr std::size_t kKeptRanges = std::size_t{64} << 10;
  if (candidates.capacity() > kKeptRanges) std::vector<utils::LineRange>().swap(candidates);
  utils::json_fast::release_large_buffers();
}

// Files up to this size are read whole into a buffer the thread reuses;
// larger ones are read in stretches. Mapping and unmapping thousands of
// small files costs page-table work and cross-thread TLB flushes that dwarf
// the copy, and a large mapping faults its pages in a few at a time.
constexpr std::uint64_t kReadLimit = 8 << 20;

// A large file is screened in stretches of about this many bytes at once,
// on the pool: the largest session would otherwise keep one thread busy
// while the rest wait. A stretch and the end of its last line fit in the
// first huge page of a thread's buffer: every thread takes stretches of the
// largest session, and each further page it touches is zeroed when first
// written (a 4 MiB stretch had every thread back three of them).
constexpr std::size_t kStretch = 1 << 20;

// The place of each hit without uuid in `unnumbered` (hit index, line start
// within `bytes`) among the non-empty lines of `bytes`: (hit index, 1-based
// line position).
std::vector<std::pair<std::size_t, std::size_t>> line_positions(
    std::string_view bytes, const std::vector<std::pair<std::size_t, std::size_t>>& unnumbered) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  out.reserve(unnumbered.size());
  LineCounter counter(bytes);
  for (const auto& [index, start] : unnumbered) out.emplace_back(index, counter.position_of(start));
  return out;
}

// A uuid for a line without one, made from its position in the file.
std::string made_line_uuid(std::size_t position) {
  return records::new_uuid_v4() + "-line-" + std::to_string(position);
}

// The hit positions of `bytes`, the whole content of one file.
FileHitPositions scan_positions(std::string_view bytes, const QueryMatcher& matcher, NewestStamps* newest) {
  FileHitPositions out;
  std::vector<std::pair<std::size_t, std::size_t>> unnumbered;
  scan_stretch(bytes, 0, matcher, out, unnumbered, newest);
  for (const auto& [index, position] : line_positions(bytes, unnumbered))
    out.made_uuids.emplace_back(index, made_line_uuid(position));
  return out;
}

// The size of a huge page, the unit the thread buffers are backed in.
constexpr std::size_t kHugePage = 2 << 20;

// The thread's buffer of the read limit's size, reserved once and never
// cleared: files come in any order of size, and a buffer grown step by
// step would map, fault in and unmap its pages again each time. Pages are
// backed only as reads reach them, in huge pages where the system allows,
// so the thousands of small files cost few page faults: the buffer starts
// on a huge page's bound, so that the first one serves every file up to
// its size (a mapping placed anywhere would start with small pages, each
// faulted in on its own). A user must not wait for other tasks on the
// pool while it holds the buffer: the thread could take up a file that
// reads into it.
char* thread_read_buffer() {
  struct Region {
    void* mapped = MAP_FAILED;
    char* at = nullptr;
    ~Region() {
      if (mapped != MAP_FAILED) ::munmap(mapped, kReadLimit + kHugePage);
    }
  };
  thread_local Region region;
  if (region.mapped == MAP_FAILED) {
    region.mapped = ::mmap(nullptr, kReadLimit + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region.mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(region.mapped);
    region.at = reinterpret_cast<char*>((start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1});
    ::madvise(region.at, kReadLimit, MADV_HUGEPAGE);
  }
  return region.at;
}

// Reads up to `n` bytes at `at` into `to`; fewer only at the end of the
// file. False on a read error.
bool read_at(int fd, char* to, std::size_t n, std::uint64_t at, std::size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, to + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Bytes of one stretch: in the thread's buffer while they fit, else on the
// heap (a line far longer than a stretch).
class StretchBytes {
 public:
  // Appends up to `n` bytes read at `at`; false on a read error.
  bool append(int fd, std::uint64_t at, std::size_t n, std::size_t& got) {
    if (!room_for(used_ + n)) return false;
    if (!read_at(fd, data_ + used_, n, at, got)) return false;
    used_ += got;
    return true;
  }
  std::string_view view() const { return {data_ ? data_ : "", used_}; }

 private:
  bool room_for(std::size_t n) {
    if (heap_.empty() && n <= kReadLimit) {
      if (!data_) data_ = thread_read_buffer();
      return data_ != nullptr;
    }
    // Moved to the heap, with what was read so far, once it outgrows the
    // thread's buffer; it stays there.
    if (heap_.empty()) heap_.assign(data_ ? data_ : "", used_);
    if (heap_.size() < n) heap_.resize(n);
    data_ = heap_.data();
    return true;
  }

  char* data_ = nullptr;
  std::size_t used_ = 0;
  std::string heap_;
};

// Reads the lines stretch `k` of the open file owns into `bytes` and gives
// their place in the file and their bytes. False on a read error.
bool read_stretch(int fd, const utils::LineStretches& cuts, std::size_t k, StretchBytes& bytes, utils::ByteSpan& span,
                  std::string_view& lines) {
  const std::uint64_t from = cuts.window(k).start;
  const std::optional<utils::ByteSpan> owned =
      cuts.owned(k, [&](std::uint64_t at, std::size_t n) -> std::optional<std::string_view> {
        const std::size_t before = bytes.view().size();
        std::size_t got = 0;
        if (!bytes.append(fd, at, n, got)) return std::nullopt;
        return bytes.view().substr(before, got);
      });
  if (!owned) return false;
  span = *owned;
  lines = span.empty() ? std::string_view()
                       : bytes.view().substr(static_cast<std::size_t>(span.start - from),
                                             static_cast<std::size_t>(span.size()));
  return true;
}

// The hit positions of the open file `fd` of `size` bytes, read and
// screened in stretches of `stretch` bytes on the pool, each in its own
// thread's buffer. None when a read fails.
std::optional<FileHitPositions> scan_stretches(int fd, std::uint64_t size, std::size_t stretch,
                                               const QueryMatcher& matcher, NewestStamps* newest) {
  const utils::LineStretches cuts(size, stretch);
  const std::size_t n = cuts.count();
  std::vector<FileHitPositions> parts(n);
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> positions(n);  // within each stretch
  std::vector<utils::ByteSpan> spans(n);
  std::atomic<bool> failed{false};
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
    StretchBytes bytes;
    std::string_view lines;
    if (!read_stretch(fd, cuts, k, bytes, spans[k], lines)) {
      failed = true;
      return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> unnumbered;
    scan_stretch(lines, spans[k].start, matcher, parts[k], unnumbered, newest);
    // Placed within the stretch while its bytes are here; the lines
    // before it are added below.
    positions[k] = line_positions(lines, unnumbered);
  });
  if (failed) return std::nullopt;
  // Lines before a stretch are counted, reading them again, only when a
  // line without uuid in a later stretch needs its position.
  std::size_t last_needed = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (!positions[k].empty()) last_needed = k;
  std::vector<std::size_t> counts(last_needed, 0);
  tbb::parallel_for(std::size_t{0}, last_needed, [&](std::size_t k) {
    std::string again(static_cast<std::size_t>(spans[k].stop - spans[k].start), '\0');
    std::size_t got = 0;
    if (!read_at(fd, again.data(), again.size(), spans[k].start, got)) failed = true;
    counts[k] = utils::count_jsonl_lines(std::string_view(again).substr(0, got));
  });
  if (failed) return std::nullopt;
  FileHitPositions out;
  std::size_t hits = 0, texts = 0;
  for (const auto& p : parts) {
    hits += p.hits.size();
    texts += p.texts.size();
  }
  // Backed over the pool before the joining thread writes them: the lists
  // of a large session run to megabytes, whose pages faulted in one by one
  // on this thread would come last in the search.
  out.hits.reserve(hits);
  out.texts.reserve(texts);
  utils::prefault_room(out.hits);
  utils::prefault(out.texts.data(), out.texts.capacity());
  std::size_t lines_before = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t first = out.hits.size();
    for (const auto& [index, position] : positions[k])
      out.made_uuids.emplace_back(first + index, made_line_uuid(lines_before + position));
    for (HitPosition h : parts[k].hits) {
      h.stamp_at += out.texts.size();
      out.hits.push_back(h);
    }
    out.texts += parts[k].texts;
    if (k < last_needed) lines_before += counts[k];
  }
  return out;
}

// Files a first search reads later, after the walk: their bytes were not
// in memory when the walk found them. A read of each would wait for the
// disk with one request per thread outstanding; instead the system is asked
// to read them ahead, all at once, while the walk goes on, and they are
// read when the walk is over. Bounded, so that a corpus larger than memory
// does not evict what it asked for before it is read.
class Deferrals {
 public:
  static constexpr std::uint64_t kBudget = std::uint64_t{512} << 20;
  enum class Read { Whole, Deferred, Blocking };

  // Reads the `size` bytes of the file open on `fd` into `to` if they are
  // all in memory (`Whole`, `got` of them); else asks for them ahead and
  // reads nothing (`Deferred`), or leaves the read to the caller
  // (`Blocking`: over the bound, or no such reads here).
  Read try_read(int fd, char* to, std::size_t size, std::size_t& got) {
    got = 0;
    const Read read = in_memory(fd, to, size, got);
    return read == Read::Deferred && !ask_ahead(fd, size) ? Read::Blocking : read;
  }
  // The same for a file read in stretches, told from its first bytes.
  bool defers_large(int fd, char* scratch, std::uint64_t size) {
    std::size_t got = 0;
    return in_memory(fd, scratch, kProbe, got) == Read::Deferred && ask_ahead(fd, size);
  }

 private:
  static constexpr std::size_t kProbe = 4096;

  Read in_memory(int fd, char* to, std::size_t size, std::size_t& got) {
    if (!supported_.load(std::memory_order_relaxed)) return Read::Blocking;
    struct iovec into{to, size};
    const ssize_t n = ::preadv2(fd, &into, 1, 0, RWF_NOWAIT);
    if (n < 0 && errno != EAGAIN) {
      // A system or file system without such reads reads as before.
      if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) supported_ = false;
      return Read::Blocking;
    }
    if (n == static_cast<ssize_t>(size)) {
      got = size;
      return Read::Whole;
    }
    // Fewer bytes: not all in memory, or the file shrank; read later
    // either way.
    return Read::Deferred;
  }
  bool ask_ahead(int fd, std::uint64_t size) {
    if (deferred_bytes_.fetch_add(size, std::memory_order_relaxed) + size > kBudget) return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    return true;
  }

  std::atomic<bool> supported_{true};
  std::atomic<std::uint64_t> deferred_bytes_{0};
};

// A file's bytes: read into the thread's buffer up to the read limit,
// mapped above it.
class FileBytes {
 public:
  // What is done with a file over the read limit.
  enum class Large { Map, KeepOpen };
  // False when the file cannot be opened or read, or is no regular file.
  // `stamp`, when given, gets the size and modification time of what was
  // opened.
  bool open(const fs::path& path, std::optional<FileStamp>* stamp = nullptr) {
    return open_at(AT_FDCWD, path.c_str(), stamp);
  }
  // The same for `name` in the open folder `folder`. With `KeepOpen`, a
  // file over `read_limit` is left open and unread (`kept_open`), for the
  // caller to read in stretches. With `defer`, a file whose bytes are not
  // all in memory is not read: the system is asked to read it ahead, and
  // `deferred` says so (see Deferrals).
  bool open_at(int folder, const char* name, std::optional<FileStamp>* stamp = nullptr, Large large = Large::Map,
               std::uint64_t read_limit = kReadLimit, Deferrals* defer = nullptr) {
    // One open and one fstat: a regular file ignores O_NONBLOCK, which only
    // keeps the open from hanging on a FIFO swapped in for the file. The
    // walk lists no links, and a link put in a listed file's place before
    // it is read (a deferred file waits for the whole walk) is not followed.
    utils::UniqueFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!fd) return false;
    struct stat st{};
    if (utils::stat_open(fd.get(), st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (stamp)
      *stamp = FileStamp{static_cast<std::uint64_t>(st.st_size),
                         utils::Instant{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}};
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ > read_limit && large == Large::KeepOpen) {
      if (defer) {
        char* scratch = thread_read_buffer();
        if (scratch && defer->defers_large(fd.get(), scratch, size_)) return defer_read(stamp);
      }
      // A large read-ahead window for the one pass over the file.
      ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      fd_ = std::move(fd);
      return true;
    }
    if (size_ > kReadLimit) {
      ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      auto m = utils::MappedFile::map(fd);
      if (!m) return false;
      mapped_ = std::move(m).value();
      bytes_ = mapped_.bytes();
      ::madvise(const_cast<char*>(mapped_.data()), mapped_.size(), MADV_SEQUENTIAL);
      return true;
    }
    char* buffer = thread_read_buffer();
    if (!buffer) return false;
    std::size_t got = 0;
    if (defer && size_ > 0) {
      switch (defer->try_read(fd.get(), buffer, static_cast<std::size_t>(size_), got)) {
        case Deferrals::Read::Whole: bytes_ = std::string_view(buffer, got); return true;
        case Deferrals::Read::Deferred: return defer_read(stamp);
        case Deferrals::Read::Blocking: break;
      }
    }
    // Fewer bytes when the file shrank: what is there is searched.
    if (!read_at(fd.get(), buffer, static_cast<std::size_t>(size_), 0, got)) return false;
    bytes_ = std::string_view(buffer, got);
    return true;
  }
  // Left for later: nothing was read, so no stamp of it either.
  bool deferred() const { return deferred_; }
  std::string_view bytes() const { return bytes_; }
  bool kept_open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  std::uint64_t size() const { return size_; }

 private:
  utils::MappedFile mapped_;
  std::string_view bytes_;
  bool defer_read(std::optional<FileStamp>* stamp) {
    if (stamp) stamp->reset();
    deferred_ = true;
    return true;
  }

  utils::UniqueFd fd_;
  std::uint64_t size_ = 0;
  bool deferred_ = false;
};

// A position's line read back and checked with the full read; none when it
// no longer reads as a hit (the file changed under the cache, or a repeated
// key let the screen pass it).
std::optional<QuorelMessage> hit_from_line(std::string_view line, const FileHitPositions& list, std::size_t index,
                                           const QueryMatcher& matcher, const std::optional<std::string>& project) {
  auto entry = records::read_raw_log_entry(line);
  if (!entry) return std::nullopt;
  if ((entry->type != "user" && entry->type != "assistant") || !entry->message) return std::nullopt;
  if (!entry_matches(*entry, matcher)) return std::nullopt;
  const HitPosition& h = list.hits[index];
  if (!entry->uuid) {
    std::string_view made = list.made_uuid(index);
    if (!made.empty()) entry->uuid = std::string(made);
  }
  if (!entry->timestamp) entry->timestamp = std::string(list.stamp(h));
  return make_hit(std::move(entry).value(), 0, project);
}

// Reads the lines of some hits of one file with one open; a hit whose line
// cannot be read is left out.
template <class Each>
void read_hit_lines(const fs::path& path, const FileHitPositions& list, const std::vector<std::size_t>& indexes,
                    Each&& each) {
  utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (!fd) return;
  std::string line;
  for (std::size_t index : indexes) {
    const HitPosition& h = list.hits[index];
    line.resize(static_cast<std::size_t>(h.length));
    std::size_t got = 0;
    while (got < line.size()) {
      ssize_t n = ::pread(fd.get(), line.data() + got, line.size() - got, static_cast<off_t>(h.offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == line.size()) each(index, std::string_view(line));
  }
}

// The list of every file without hits: it owns nothing, so the thousands
// of copies a search makes of it touch no shared count.
const HitList& no_hits() {
  static const FileHitPositions none;
  static const HitList empty(std::shared_ptr<const void>(), &none);
  return empty;
}

bool filters_nothing(const records::SearchFilters& f) {
  return (!f.message_type || *f.message_type == "all") && (!f.projects || f.projects->empty()) &&
         !f.has_tool_calls && !f.has_errors && !f.has_file_changes && !f.date_range;
}

}  // namespace

namespace {

// The hits of `name` in the open folder `folder` (AT_FDCWD: a path). A
// file over the read limit is read in stretches of `stretch` bytes (with
// a nonzero `stretch_all`, every file in stretches of that size). With
// `defer`, a file not in memory may be left for later: null, and no stamp.
HitList file_positions(int folder, const char* name, const QueryMatcher& matcher, std::optional<FileStamp>* stamp,
                       NewestStamps* newest, std::size_t stretch_all = 0, Deferrals* defer = nullptr) {
  FileBytes file;
  if (!file.open_at(folder, name, stamp, FileBytes::Large::KeepOpen, stretch_all ? 0 : kReadLimit, defer))
    return no_hits();
  if (file.deferred()) return nullptr;
  std::optional<FileHitPositions> found;
  if (file.kept_open())
    found = scan_stretches(file.fd(), file.size(), stretch_all ? stretch_all : kStretch, matcher, newest);
  else
    found = scan_positions(file.bytes(), matcher, newest);
  if (!found || found->hits.empty()) return no_hits();
  found->find_newest();
  return std::make_shared<const FileHitPositions>(std::move(*found));
}

}  // namespace

HitList search_file_positions(const fs::path& path, const QueryMatcher& matcher, std::size_t stretch) {
  return file_positions(AT_FDCWD, path.c_str(), matcher, nullptr, nullptr, stretch);
}

std::vector<QuorelMessage> search_session_file(const fs::path& path, const QueryMatcher& matcher, LineScreen screen) {
  std::optional<std::string> project = parent_folder_name(path);
  std::vector<QuorelMessage> hits;
  if (screen == LineScreen::Raw) {
    HitList list = search_file_positions(path, matcher);
    std::vector<std::size_t> all(list->hits.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    read_hit_lines(path, *list, all, [&](std::size_t index, std::string_view line) {
      if (auto m = hit_from_line(line, *list, index, matcher, project)) hits.push_back(std::move(*m));
    });
    return hits;
  }
  // Every line through the full read: the reference the screen is held to.
  FileBytes file;
  if (!file.open(path)) return {};
  std::string_view bytes = file.bytes();
  LineCounter counter(bytes);
  for (const utils::LineRange& r : utils::split_lines_to_ranges(bytes)) {
    auto entry = records::read_raw_log_entry(utils::line_text(bytes, r));
    if (!entry) continue;
    if ((entry->type != "user" && entry->type != "assistant") || !entry->message) continue;
    if (!entry_matches(*entry, matcher)) continue;
    const std::size_t position = entry->uuid ? 0 : counter.position_of(static_cast<std::size_t>(r.start));
    hits.push_back(make_hit(std::move(entry).value(), position, project));
  }
  return hits;
}

Result<std::vector<QuorelMessage>> search_quorel_sessions(SessionCaches& caches, std::string_view quorel_path,
                                                          std::string_view query, const Json& filters,
                                                          std::optional<std::uint64_t> limit,
                                                          std::chrono::nanoseconds settle) {
  LRV_TRY(validate_date_range_filter(filters));
  return search_quorel_sessions(caches, quorel_path, query, records::search_filters_from_json(filters), limit,
                                settle);
}

namespace {

// One hit of the folder while the answer is chosen.
struct HitRef {
  std::string_view stamp;
  std::uint32_t file;
  std::uint32_t hit;
};

// The newest `take` hits that pass the filters, newest first. Hits are read
// back in order of their stamps, a batch at a time, until enough pass: with
// no filter that is one batch of `take` lines, whatever the number of hits.
std::vector<QuorelMessage> newest_hits(std::vector<HitRef> refs, std::uint64_t take,
                                       const std::vector<SessionFile>& files,
                                       const std::vector<const FileHitPositions*>& lists,
                                       const QueryMatcher& matcher, const records::SearchFilters& filters) {
  auto newer = [](const HitRef& a, const HitRef& b) { return a.stamp > b.stamp; };
  const bool every_hit_passes = filters_nothing(filters);
  std::vector<QuorelMessage> out;
  std::size_t begin = 0;
  std::size_t batch = 0;
  while (out.size() < take && begin < refs.size()) {
    const std::size_t need = static_cast<std::size_t>(take - out.size());
    // Filters may drop many: batches grow so that a rare pass costs a few
    // rounds, not one per hit.
    batch = std::min(refs.size() - begin, std::max({need, batch * 2, every_hit_passes ? std::size_t{0} : std::size_t{64}}));
    auto first = refs.begin() + static_cast<std::ptrdiff_t>(begin);
    auto last = first + static_cast<std::ptrdiff_t>(batch);
    if (last != refs.end()) std::nth_element(first, last, refs.end(), newer);
    std::sort(first, last, newer);

    // Read back file by file, on the pool; each message to its rank.
    std::vector<std::size_t> order(batch);
    for (std::size_t i = 0; i < batch; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const HitRef& x = first[static_cast<std::ptrdiff_t>(a)];
      const HitRef& y = first[static_cast<std::ptrdiff_t>(b)];
      return x.file != y.file ? x.file < y.file : x.hit < y.hit;
    });
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // [from, to) in `order`
    for (std::size_t i = 0; i < batch;) {
      std::size_t j = i;
      while (j < batch && first[static_cast<std::ptrdiff_t>(order[j])].file ==
                              first[static_cast<std::ptrdiff_t>(order[i])].file)
        ++j;
      groups.emplace_back(i, j);
      i = j;
    }
    std::vector<std::optional<QuorelMessage>> slots(batch);
    tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t g) {
      const auto [from, to] = groups[g];
      const std::uint32_t file = first[static_cast<std::ptrdiff_t>(order[from])].file;
      const fs::path path(files[file].path);
      const std::optional<std::string> project = parent_folder_name(path);
      std::vector<std::size_t> indexes;
      std::unordered_map<std::size_t, std::size_t> rank_of;
      for (std::size_t k = from; k < to; ++k) {
        const HitRef& r = first[static_cast<std::ptrdiff_t>(order[k])];
        indexes.push_back(r.hit);
        rank_of.emplace(r.hit, order[k]);
      }
      read_hit_lines(path, *lists[file], indexes, [&](std::size_t index, std::string_view line) {
        auto m = hit_from_line(line, *lists[file], index, matcher, project);
        if (m && (every_hit_passes || message_matches_filters(*m, filters))) slots[rank_of[index]] = std::move(m);
      });
    });
    for (auto& s : slots)
      if (s && out.size() < take) out.push_back(std::move(*s));
    begin += batch;
  }
  return out;
}

}  // namespace

Result<std::vector<QuorelMessage>> search_quorel_sessions(SessionCaches& caches, std::string_view quorel_path,
                                                          std::string_view query,
                                                          const records::SearchFilters& filters,
                                                          std::optional<std::uint64_t> limit,
                                                          std::chrono::nanoseconds settle) {
  if (quorel_path.empty()) return std::vector<QuorelMessage>{};
  fs::path projects = fs::path(std::string(quorel_path)) / "projects";
  struct stat st{};
  if (::stat(projects.c_str(), &st) != 0) return std::vector<QuorelMessage>{};

  LRV_TRY_ASSIGN(QueryMatcher matcher, QueryMatcher::build(query));
  const std::uint64_t take = limit.value_or(kDefaultLimit);
  NewestStamps newest(take);
  const std::uint64_t key = search_cache_key(quorel_path, query);
  const SharedFolderHits cached = caches.search.lookup(key);
  // Without an entry to check files against, every file is read: each is
  // scanned as the walk finds it, so reading overlaps listing, and its
  // stamp is read where it is opened, a metadata read less per file.
  struct Found {
    HitList hits;
    std::optional<FileStamp> stamp;
  };
  tbb::concurrent_vector<Found> found;
  Deferrals deferrals;
  const FileFound scan_found = [&](int folder, const char* name, std::string_view) {
    Found f;
    f.hits = file_positions(folder, name, matcher, &f.stamp, &newest, 0, &deferrals);
    return static_cast<std::uint32_t>(found.push_back(std::move(f)) - found.begin());
  };
  const SessionFileList listed =
      list_session_files(caches.listings, projects, settle, cached != nullptr, cached ? nullptr : &scan_found);
  const std::vector<SessionFile>& files = listed.files;

  // The lookups on the pool. Cached lists are reached through the entry,
  // which outlives this call's use of them, so no reference count is
  // touched per file. Over the listing the entry was made from (the tree
  // has not changed since), a file's record is at its place; over another,
  // records are found by path. Per-file tables are made only when there is
  // an entry: in a first search every page of them would be fresh memory,
  // faulted in on the critical path.
  const bool same_listing = cached && cached->source() == listed.listing.get();
  std::vector<const CachedFileHits*> kept_hits(cached ? files.size() : 0, nullptr);
  if (cached) {
    std::unordered_map<std::string_view, const CachedFileHits*> by_path;
    if (!same_listing) {
      by_path.reserve(cached->size());
      for (const FolderHits::Record& r : cached->records())
        if (r.file.hits) by_path.emplace(r.path, &r.file);
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 256), [&](const auto& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        const auto& f = files[i];
        if (!f.stamp) continue;
        const CachedFileHits* c = nullptr;
        if (same_listing) {
          c = cached->at_place(f.place);
        } else if (auto it = by_path.find(f.path); it != by_path.end()) {
          c = it->second;
        }
        if (c && FileStamp{c->size, c->modified} == *f.stamp) kept_hits[i] = c;
      }
    });
  }
  const auto kept = [&](std::size_t i) { return cached ? kept_hits[i] : nullptr; };
  std::vector<std::size_t> to_scan;
  bool read_any = false;
  // Files the walk did not scan, or left for later, are scanned now.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (kept(i)) continue;
    read_any = true;
    if (files[i].found == kNotFound || !found[files[i].found].hits) to_scan.push_back(i);
  }

  // Largest files first where the listing read their sizes, one task
  // each: a big session started last would leave the other threads idle
  // while it is read. (A mapped file is screened in stretches that idle
  // threads take up, so a first search, which reads no sizes ahead, loses
  // little.)
  std::stable_sort(to_scan.begin(), to_scan.end(), [&](std::size_t a, std::size_t b) {
    auto size = [&](std::size_t i) { return files[i].stamp ? files[i].stamp->size : 0; };
    return size(a) > size(b);
  });
  std::vector<Found> rescanned(to_scan.size());  // by place in `to_scan`
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, to_scan.size(), 1), [&](const auto& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) {
      Found& f = rescanned[k];
      f.hits = file_positions(AT_FDCWD, std::string(files[to_scan[k]].path).c_str(), matcher, &f.stamp, &newest);
    }
  }, tbb::simple_partitioner());

  // Nothing read and the same files of the same listing as the entry: the
  // entry already holds what a store would write, and the lookup made it
  // the most recent. Otherwise the new entry is built and stored while the
  // answer is chosen and read back: both only read what the scan left.
  const bool unchanged = same_listing && !read_any && cached->size() == files.size();
  tbb::task_group storing;
  if (!unchanged) {
    storing.run([&] {
      std::vector<FolderHits::Record> records(listed.places);
      const auto add = [&](const SessionFile& f, const std::optional<FileStamp>& stamp, const HitList& hits) {
        if (stamp) records[f.place] = FolderHits::Record{f.path, CachedFileHits{stamp->size, stamp->modified, hits}};
      };
      // Kept files and those the walk scanned; then those scanned since,
      // under the stamp of what was read.
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 1024), [&](const auto& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          if (const CachedFileHits* k = kept(i))
            add(files[i], files[i].stamp, k->hits);
          else if (files[i].found != kNotFound)
            add(files[i], found[files[i].found].stamp, found[files[i].found].hits);
        }
      });
      for (std::size_t k = 0; k < to_scan.size(); ++k)
        add(files[to_scan[k]], rescanned[k].stamp ? rescanned[k].stamp : files[to_scan[k]].stamp, rescanned[k].hits);
      caches.search.store(key, std::make_shared<const FolderHits>(listed.listing, std::move(records)));
    });
  }
  std::vector<const FileHitPositions*> lists(files.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (const CachedFileHits* k = kept(i))
      lists[i] = k->hits.get();
    else if (files[i].found != kNotFound)
      lists[i] = found[files[i].found].hits.get();
  for (std::size_t k = 0; k < to_scan.size(); ++k) lists[to_scan[k]] = rescanned[k].hits.get();
  for (const FileHitPositions* l : lists) total += l->hits.size();
  // Files in fixed runs, so that work over all hits spreads over the
  // threads and its results join in file order, whatever thread made them.
  constexpr std::size_t kRun = 256;
  const std::size_t runs = (files.size() + kRun - 1) / kRun;
  const auto run_files = [&](std::size_t run) {
    return std::pair{run * kRun, std::min(files.size(), (run + 1) * kRun)};
  };
  std::vector<QuorelMessage> result;
  // Isolated: a thread waiting here must not take up the store and leave
  // the answer waiting behind it.
  tbb::this_task_arena::isolate([&] {
    // The answer is chosen first among the hits at least as new as the
    // `take`-th newest, so that a common word's many hits are compared once
    // and not copied; older ones are gathered only when filters drop too
    // many of those.
    std::optional<std::string_view> floor;
    if (take > 0 && total > take) {
      std::vector<std::vector<std::string_view>> run_newest(runs);
      tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t run) {
        auto& newest = run_newest[run];
        const auto [from, to] = run_files(run);
        for (std::size_t i = from; i < to; ++i) {
          // Nothing of a file whose newest hit is no newer than the oldest
          // kept would be kept.
          if (newest.size() == take && !(lists[i]->newest() > newest.front())) continue;
          for (const HitPosition& h : lists[i]->hits) keep_newest(newest, take, lists[i]->stamp(h));
        }
      });
      std::vector<std::string_view> newest;
      newest.reserve(static_cast<std::size_t>(take));
      for (const auto& kept : run_newest)
        for (std::string_view stamp : kept) keep_newest(newest, take, stamp);
      floor = newest.front();
    }
    // The hits whose stamps `keep` takes, of the files whose newest hit
    // `may_hold` does not rule out.
    const auto refs_where = [&](auto&& may_hold, auto&& keep) {
      std::vector<std::vector<HitRef>> run_refs(runs);
      tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t run) {
        const auto [from, to] = run_files(run);
        for (std::size_t i = from; i < to; ++i) {
          if (lists[i]->hits.empty() || !may_hold(lists[i]->newest())) continue;
          for (std::size_t h = 0; h < lists[i]->hits.size(); ++h) {
            std::string_view stamp = lists[i]->stamp(lists[i]->hits[h]);
            if (keep(stamp))
              run_refs[run].push_back(HitRef{stamp, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(h)});
          }
        }
      });
      std::size_t n = 0;
      for (const auto& r : run_refs) n += r.size();
      std::vector<HitRef> refs;
      refs.reserve(n);
      for (const auto& r : run_refs) refs.insert(refs.end(), r.begin(), r.end());
      return refs;
    };
    const auto at_floor = [&](std::string_view stamp) { return !floor || stamp >= *floor; };
    std::vector<HitRef> refs = refs_where(at_floor, at_floor);
    result = newest_hits(std::move(refs), take, files, lists, matcher, filters);
    if (floor && result.size() < take) {
      std::vector<QuorelMessage> more =
          newest_hits(refs_where([](std::string_view) { return true; },
                                 [&](std::string_view stamp) { return stamp < *floor; }),
                      take - result.size(), files,
                      lists, matcher, filters);
      for (auto& m : more) result.push_back(std::move(m));
    }
  });
  storing.wait();
  return result;
}

}  // namespace lorevane::providers::quorel
