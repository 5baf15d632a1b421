#include "providers/codex/search.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <mutex>
#include <thread>

#include "providers/codex/codex.hpp"
#include "providers/codex/rollout.hpp"
#include "providers/codex/store.hpp"
#include "providers/kit/json_escapes.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/zstd.hpp"
#include "records/message_filters.hpp"
#include "utils/fs.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

// How a line meets the query: not, surely, or as a prompt kept only in an
// event, which counts where no response item of the rollout is the user's.
enum class KindMatch { none, match, event_prompt };

KindMatch kind_matches(const Json& value, std::string_view query) {
  const std::string* type = kit::json_string_member(value, "type");
  const Json* payload = kit::json_member(value, "payload");
  if (!payload) return KindMatch::none;
  const std::string_view kind = type ? std::string_view(*type) : std::string_view();
  auto holds = [&](KindMatch how) { return utils::json_value_contains(*payload, query) ? how : KindMatch::none; };
  if (kind == "event_msg") {
    const std::string* event = kit::json_string_member(*payload, "type");
    if (event && *event == "agent_message") return KindMatch::none;
    if (event && *event == "user_message") {
      const std::string* text = kit::json_string_member(*payload, "message");
      return text && !text->empty() ? holds(KindMatch::event_prompt) : KindMatch::none;
    }
    return holds(KindMatch::match);
  }
  if (kind == "compacted")
    return std::string_view("conversation compacted").find(query) != std::string_view::npos ? KindMatch::match
                                                                                            : KindMatch::none;
  if (kind == "response_item") {
    if (const std::string* item = kit::json_string_member(*payload, "type"); item && *item == "message") {
      // A role that is missing or no text counts as the user's.
      const std::string* role = kit::json_string_member(*payload, "role");
      if (role && *role != "user" && *role != "assistant") return KindMatch::none;
    }
    return holds(KindMatch::match);
  }
  return KindMatch::none;
}

bool is_user_item_line(const Json& value) {
  const std::string* type = kit::json_string_member(value, "type");
  const Json* payload = kit::json_member(value, "payload");
  return type && *type == "response_item" && payload && is_user_message_item(*payload);
}

// Whether a line's bytes could hold a "message" item. Its type is written
// `"type":"message"`, unless an escape spells a letter of it, and only a
// \u00 escape gives an ASCII letter.
bool may_be_message_item(std::string_view line) {
  return line_has_type(line, "message") || line.find("\\u00") != std::string_view::npos;
}

// The threads of a search step: the processors, at most 8; 1 runs it on the caller's thread.
constexpr std::size_t kMaxSearchThreads = 8;
// A thread's file buffer is given back past this, so one huge rollout does
// not stay pinned to it.
constexpr std::size_t kKeepBuffer = std::size_t{16} << 20;
std::size_t default_threads() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return cores < 2 ? 1 : std::min(cores, kMaxSearchThreads);
}

// How many files past the one a thread takes their reading is started:
// on a cold cache the disk then serves several files while the threads
// work on the ones before.
constexpr std::size_t kReadAheadFiles = 16;

// How much of a rollout the match test holds at once: a stretch is read
// or decoded, then scanned while it is in the processor's cache.
constexpr std::size_t kScreenStretch = std::size_t{256} << 10;

// Asks the system to start reading a file the search comes to soon; a file
// that cannot be opened is left to the read that reports it. The walk saw
// a regular file there, so one open that follows no link and cannot wait
// (should a FIFO have taken its place) and a look at what it opened do.
void start_reading(const fs::path& path) {
  const utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  struct stat st {};
  if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
}

bool has_content(const QuorelMessage& m) { return m.content && !m.content->is_null(); }

std::optional<std::string> project_name_of(const std::optional<std::string>& folder) {
  if (!folder || folder->empty()) return std::nullopt;
  return utils::to_valid_utf8(kit::last_component_text(*folder, *folder));
}

std::size_t rank_group(const QuorelMessage& m, std::string_view query) {
  if (!records::message_text_contains(m, query)) return 3;
  if (m.type == "user") return 0;
  if (m.type == "assistant") return 1;
  return 2;
}

// A hit with where it was found: the rollout's place in the listing and its
// place among that rollout's hits of its group.
struct PlacedHit {
  std::size_t file = 0;
  std::size_t seq = 0;
  QuorelMessage message;
};

const std::string& time_of(const QuorelMessage& m) { return m.timestamp; }
const std::string& time_of(const PlacedHit& h) { return h.message.timestamp; }

void sort_group(std::vector<QuorelMessage>& group) {
  kit::sort_newest_first_by_instant(group, [](const QuorelMessage& m) -> const std::string& { return time_of(m); });
}

// Hits of equal times keep the listing order, however the rollouts were
// shared out between the threads: the answer is the one a single thread
// going through the files in order gives.
void sort_group(std::vector<PlacedHit>& group) {
  std::sort(group.begin(), group.end(), [](const PlacedHit& a, const PlacedHit& b) {
    return a.file != b.file ? a.file < b.file : a.seq < b.seq;
  });
  kit::sort_newest_first_by_instant(group, [](const PlacedHit& h) -> const std::string& { return time_of(h); });
}

}  // namespace

namespace {

// The newest time a hit of a rollout can carry: the greatest of its lines'
// times and of the times their payloads give their items, as the sort
// order of the answer ranks them (a text that is no time ranks below every
// one that is, and a line without one has the empty text).
class NewestTime {
 public:
  // `by_text`: times of the writer's own form, "2026-01-02T03:04:05.678Z",
  // are compared as texts, which orders them as their instants, and only
  // the greatest is read (see exact()).
  explicit NewestTime(bool by_text) : by_text_(by_text) {}

  void add(std::string_view stamp) {
    if (by_text_ && writers_form(stamp)) {
      if (!greatest_text_ || stamp > std::string_view(greatest_text_->data(), kFormSize)) {
        greatest_text_.emplace();
        std::memcpy(greatest_text_->data(), stamp.data(), kFormSize);
      }
      return;
    }
    if (auto at = utils::parse_rfc3339(stamp)) {
      if (!at_ || *at > *at_) at_ = at;
    } else if (stamp > fallback_) {
      fallback_ = std::string(stamp);
    }
  }
  // False when the greatest text of the writer's form names no instant
  // (a month 13, say): then smaller ones might, and the text has to be
  // read again with every time parsed.
  bool exact() {
    if (!greatest_text_) return true;
    auto at = utils::parse_rfc3339(std::string_view(greatest_text_->data(), kFormSize));
    if (!at) return false;
    if (!at_ || *at > *at_) at_ = at;
    greatest_text_.reset();
    return true;
  }
  utils::NewestFirst key() const { return utils::NewestFirst{at_, fallback_}; }

 private:
  static constexpr std::size_t kFormSize = 24;
  static bool writers_form(std::string_view t) {
    if (t.size() != kFormSize) return false;
    for (std::size_t i = 0; i < kFormSize; ++i) {
      const char c = t[i];
      switch (i) {
        case 4: case 7: if (c != '-') return false; break;
        case 10: if (c != 'T') return false; break;
        case 13: case 16: if (c != ':') return false; break;
        case 19: if (c != '.') return false; break;
        case 23: if (c != 'Z') return false; break;
        default: if (c < '0' || c > '9') return false;
      }
    }
    return true;
  }

  bool by_text_;
  std::optional<std::array<char, kFormSize>> greatest_text_;
  std::optional<utils::Instant> at_;
  std::string fallback_;
};

// The match test with every line parsed: the reference the scan below
// must agree with. A prompt met in an event decides only at the end, once
// no response item was the user's.
class ParsedRollout {
 public:
  explicit ParsedRollout(const RolloutQuery& query) : query_(query) {}

  // True when the rollout matches whatever follows.
  bool line(std::string_view line) {
    auto value = kit::parse_json_text(line);
    if (!value) return false;
    item_prompts_ = item_prompts_ || is_user_item_line(*value);
    const KindMatch how = kind_matches(*value, query_.text());
    event_prompt_ = event_prompt_ || how == KindMatch::event_prompt;
    return how == KindMatch::match;
  }
  // After the last line.
  bool matched() const { return event_prompt_ && !item_prompts_; }

 private:
  const RolloutQuery& query_;
  bool item_prompts_ = false;
  bool event_prompt_ = false;
};

// The times of the newest `keep` user lines one thread's screen passed, in
// a heap whose front is the oldest of them.
class NewestLines {
 public:
  struct Stamp {
    std::optional<utils::Instant> at;
    std::string fallback;
    utils::NewestFirst key() const { return utils::NewestFirst{at, fallback}; }
  };
  explicit NewestLines(std::uint64_t keep = 0) : keep_(keep) {}

  void add(std::string_view stamp) {
    if (keep_ == 0) return;
    Stamp s;
    s.at = utils::parse_rfc3339(stamp);
    if (!s.at) s.fallback = std::string(stamp);
    if (heap_.size() >= keep_) {
      if (!(s.key() < heap_.front().key())) return;
      std::pop_heap(heap_.begin(), heap_.end(), older);
      heap_.pop_back();
    }
    heap_.push_back(std::move(s));
    std::push_heap(heap_.begin(), heap_.end(), older);
  }
  std::vector<Stamp>& stamps() { return heap_; }
  static bool older(const Stamp& a, const Stamp& b) { return a.key() < b.key(); }

 private:
  std::uint64_t keep_;
  std::vector<Stamp> heap_;
};

// The match test fed a rollout's text a stretch of whole lines at a time.
// It looks only at the lines the query passes and, until a response item
// shows it is the user's, at the lines that could be one. With
// `user_times`, the times of the passed lines that convert into a user's
// own messages are kept: no user text hit of the rollout is newer.
class RolloutScan {
 public:
  RolloutScan(const RolloutQuery& query, bool user_times) : query_(query), user_times_(user_times) {}

  // False once the rest of the text cannot change what is wanted.
  bool text(std::string_view text) {
    if (!item_prompts_) find_item_prompts(text);
    if (decided()) return false;
    query_.passed_lines(text, [&](std::string_view line) { return passed(line); });
    return !decided();
  }
  // After the last stretch.
  bool matched() const { return matched_ || (event_prompt_ && !item_prompts_); }
  // After the last stretch, the times of the passed lines that give a
  // user's own messages.
  template <class F>
  void for_each_user_time(F&& on_time) const {
    for (const UserLine& user : user_lines_)
      if (!user.event || !item_prompts_) on_time(std::string_view(user.timestamp));
  }

 private:
  bool decided() const { return matched_ && !user_times_; }

  void find_item_prompts(std::string_view text) {
    while (!text.empty() && !item_prompts_) {
      const std::string_view line = utils::take_line(text);
      if (line.empty() || !may_be_message_item(line)) continue;
      if (auto value = kit::parse_json_text(line)) item_prompts_ = is_user_item_line(*value);
    }
  }

  // True to stop the scan.
  bool passed(std::string_view line) {
    if (!matched_) {
      if (auto value = kit::parse_json_text(line)) {
        const KindMatch how = kind_matches(*value, query_.text());
        event_prompt_ = event_prompt_ || how == KindMatch::event_prompt;
        matched_ = how == KindMatch::match;
      }
    }
    if (!user_times_) return matched_;
    if (auto user = user_message_line(line)) user_lines_.push_back(std::move(*user));
    return false;
  }

  const RolloutQuery& query_;
  bool user_times_;
  std::vector<UserLine> user_lines_;
  bool matched_ = false;
  bool item_prompts_ = false;
  bool event_prompt_ = false;
};

}  // namespace

bool rollout_line_matches(std::string_view line, const RolloutQuery& query, bool pre_test) {
  return rollout_text_matches(line, query, pre_test);
}

bool rollout_text_matches(std::string_view text, const RolloutQuery& query, bool pre_test) {
  if (pre_test) {
    RolloutScan scan(query, false);
    scan.text(text);
    return scan.matched();
  }
  // The lines as split_lines_to_ranges splits them.
  ParsedRollout parsed(query);
  while (!text.empty()) {
    const std::string_view line = utils::take_line(text);
    if (!line.empty() && parsed.line(line)) return true;
  }
  return parsed.matched();
}

bool rollout_matches_query(const fs::path& path, const RolloutQuery& query) {
  auto bytes = read_rollout(path);
  return bytes && rollout_text_matches(bytes->bytes(), query);
}

bool rollout_matches_query(const fs::path& path, std::string_view lowered_query) {
  auto query = RolloutQuery::build(std::string(lowered_query));
  return query && rollout_matches_query(path, *query);
}

std::optional<std::string> rollout_project_name(const fs::path& path) {
  auto folder = read_session_meta(path);
  if (!folder) return std::nullopt;
  return project_name_of(*folder);
}

std::vector<QuorelMessage> select_search_hits(std::vector<QuorelMessage> messages, std::string_view lowered_query) {
  std::erase_if(messages, [&](const QuorelMessage& m) {
    if (m.role && (*m.role == "developer" || *m.role == "system")) return true;
    return !has_content(m) || !utils::json_value_contains(*m.content, lowered_query);
  });
  return messages;
}

namespace {

// message_may_hold for the lines of one text, asked line by line as the
// conversion meets them. The text is looked at a stretch of whole lines at
// a time first: the lines of a stretch in which the query and the escapes
// that could spell it are nowhere are let go without a look of their own,
// which spares the matcher a start on every line.
class WantedLines {
 public:
  WantedLines(std::string_view text, const RolloutQuery& query) : text_(text), query_(query) {}

  bool operator()(std::string_view line) {
    const auto at = static_cast<std::size_t>(line.data() - text_.data());
    const std::size_t k = at / kStretch;
    if (k >= verdicts_.size()) verdicts_.resize(k + 1, Verdict::unknown);
    if (verdicts_[k] == Verdict::unknown) {
      const std::size_t from = line_start_at(k * kStretch);
      const std::size_t to = line_start_at((k + 1) * kStretch);
      verdicts_[k] = query_.some_message_may_hold(text_.substr(from, to - from)) ? Verdict::some : Verdict::none;
    }
    return verdicts_[k] == Verdict::some && query_.message_may_hold(line);
  }

 private:
  // A few lines: most stretches then hold no line the query passes.
  static constexpr std::size_t kStretch = 4096;
  enum class Verdict : unsigned char { unknown, none, some };

  // The first line start at or after `at`.
  std::size_t line_start_at(std::size_t at) const {
    if (at == 0 || at >= text_.size()) return std::min(at, text_.size());
    const void* nl = std::memchr(text_.data() + at - 1, '\n', text_.size() - at + 1);
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1 : text_.size();
  }

  std::string_view text_;
  const RolloutQuery& query_;
  std::vector<Verdict> verdicts_;
};

// The filtered hits of a rollout's text; `path` is the checked one.
std::vector<QuorelMessage> hits_in_text(std::string_view text, const fs::path& path, const RolloutQuery& query,
                                        const records::SearchFilters& filters, bool every_line) {
  WantedLines lines(text, query);
  const LineFilter wanted = [&](std::string_view line) { return lines(line); };
  const bool convert_all = every_line || conversion_text_may_hold(query.text());
  std::vector<QuorelMessage> messages;
  try {
    messages = parse_rollout_text(text, path, convert_all ? nullptr : &wanted);
  } catch (const std::exception&) {
    return {};  // the file changed under its mapping
  }
  auto hits = select_search_hits(std::move(messages), query.text());
  if (hits.empty()) return hits;
  const auto project = project_name_of(session_meta_folder(text));
  for (auto& hit : hits) hit.project_name = project;
  return records::filter_messages_by_filters(std::move(hits), filters);
}

using Groups = std::array<std::vector<QuorelMessage>, 4>;
using PlacedGroups = std::array<std::vector<PlacedHit>, 4>;

// Every group past `over` sorted and cut back to the limit. Cutting later
// than at the limit keeps the same hits: the sort is stable, so the first
// `limit` of a group are the same however often it was cut.
template <class Hits>
void cut_groups(Hits& groups, std::uint64_t limit, std::uint64_t over) {
  for (auto& group : groups) {
    if (group.size() <= over) continue;
    sort_group(group);
    group.resize(static_cast<std::size_t>(limit));
  }
}

// The checks loadable_rollout_path makes, for the many rollouts of one
// search: the session folders and each folder of rollouts resolved once
// (its rollouts are listed together), a rollout's real path being its
// folder's and its name, once that is no link.
class RolloutPaths {
 public:
  // `walked` is what the walk of the session folders `dirs` saw of each
  // rollout's entry: no link, and its size. The walk entered a folder
  // below them only where it was no link, so its real path is its session
  // folder's and the names below; a folder found elsewhere is resolved on
  // up to `max_threads` threads.
  RolloutPaths(std::vector<fs::path> roots, const std::vector<fs::path>& dirs,
               const std::vector<WalkedRollout>& walked, std::size_t max_threads)
      : roots_(std::move(roots)), folder_of_(walked.size()), entries_(walked.size()) {
    std::vector<fs::path> folders;
    for (std::size_t i = 0; i < walked.size(); ++i) {
      fs::path parent = walked[i].path.parent_path();
      if (folders.empty() || folders.back() != parent) folders.push_back(std::move(parent));
      folder_of_[i] = folders.size() - 1;
      entries_[i] = Entry{true, false, walked[i].size};
    }
    real_folders_.assign(folders.size(), Result<fs::path>(Error()));
    std::vector<std::optional<fs::path>> real_dirs;
    for (const auto& dir : dirs) {
      auto real = kit::resolve_real_path(dir);
      real_dirs.push_back(real ? std::optional<fs::path>(std::move(real).value()) : std::nullopt);
    }
    std::vector<std::size_t> unresolved;
    for (std::size_t k = 0; k < folders.size(); ++k) {
      if (auto real = below(folders[k], dirs, real_dirs)) real_folders_[k] = std::move(*real);
      else unresolved.push_back(k);
    }
    kit::for_each_shared(unresolved.size(), max_threads, [&](std::size_t, std::size_t u) {
      const std::size_t k = unresolved[u];
      auto real = kit::resolve_real_path(folders[k]);
      if (real) real_folders_[k] = std::move(real).value();
      else real_folders_[k] = Error("Failed to resolve session path: " + real.message());
    });
  }

  // The size of the i-th rollout's entry; 0 when it is no file.
  std::uintmax_t size(std::size_t i) const { return entries_[i].found && !entries_[i].link ? entries_[i].size : 0; }

  // The real path of the i-th rollout listed, `path`, from the look the
  // listing took of its entry, or (`again`) from a new one.
  Result<fs::path> resolve(std::size_t i, const fs::path& path, bool again = false) const {
    // One look at the entry itself answers both checks but for a link,
    // which is refused once it is known to lead somewhere.
    const Entry own = again ? look(path) : entries_[i];
    if (!own.found) return Error("Session file not found: " + path.string());
    if (own.link) {
      if (!utils::exists_followed(path)) return Error("Session file not found: " + path.string());
      return Error("Session file cannot be a symlink");
    }
    const auto& folder = real_folders_[folder_of_[i]];
    if (!folder) return Error(folder.error());
    return session_path_within(*folder / path.filename(), roots_, path.string());
  }

 private:
  struct Entry {
    bool found = false;
    bool link = false;
    std::uintmax_t size = 0;
  };
  // The real path of `folder` when it lies below one of the folders
  // `dirs` (as the walk wrote its path) whose real path is known.
  static std::optional<fs::path> below(const fs::path& folder, const std::vector<fs::path>& dirs,
                                       const std::vector<std::optional<fs::path>>& real_dirs) {
    for (std::size_t j = 0; j < dirs.size(); ++j) {
      const fs::path rel = folder.lexically_relative(dirs[j]);
      if (!real_dirs[j] || rel.empty() || *rel.begin() == "..") continue;
      return rel == "." ? *real_dirs[j] : *real_dirs[j] / rel;
    }
    return std::nullopt;
  }

  static Entry look(const fs::path& path) {
    struct stat own{};
    if (::lstat(path.c_str(), &own) != 0) return Entry{};
    return Entry{true, S_ISLNK(own.st_mode), static_cast<std::uintmax_t>(own.st_size)};
  }

  std::vector<fs::path> roots_;
  std::vector<std::size_t> folder_of_;
  std::vector<Result<fs::path>> real_folders_;
  std::vector<Entry> entries_;
};

// What the time bound looks for in a rollout's bytes: the root key the
// writer puts first on every line, the key an item's own time has, and an
// escape of an ASCII letter or underscore, which could spell either key
// without its bytes. A line with no "timestamp" key has the empty time,
// which is no newer than any, so lines without a find need no look.
constexpr unsigned kStampKey = 0;
constexpr std::string_view kStampKeyText = "\"timestamp\"";
const utils::LiteralSet& stamp_literals() {
  static const utils::LiteralSet set = [] {
    std::vector<utils::LiteralSet::Literal> literals = {{std::string(kStampKeyText), false}, {"\"created_at\"", false}};
    for (char digit = '4'; digit <= '7'; ++digit) literals.push_back({std::string("\\u00") + digit, false});
    auto built = utils::LiteralSet::build(literals);
    if (!built) throw std::runtime_error(built.error());
    return std::move(built).value();
  }();
  return set;
}

// The times a line can give its message, read as the conversion reads them.
void parse_line_times(std::string_view line, NewestTime& newest) {
  auto value = kit::parse_json_text(line);
  if (!value) return;  // gives no message
  const std::string* stamp = kit::json_string_member(*value, "timestamp");
  newest.add(stamp ? std::string_view(*stamp) : std::string_view());
  if (const Json* payload = kit::json_member(*value, "payload"))
    if (const std::string* own = kit::json_string_member(*payload, "created_at")) newest.add(*own);
}

// NewestTime of a rollout's text, in one scan of its bytes. A line in the
// writer's shape, `{"timestamp":"..."` at its start and no other find in
// it, gives the time its bytes hold; any other line with a find is parsed.
void newest_time(std::string_view text, NewestTime& newest) {
  constexpr std::size_t npos = std::string_view::npos;
  const char* base = text.data();
  auto line_at = [&](std::size_t start) {
    const void* nl = std::memchr(base + start, '\n', text.size() - start);
    return text.substr(start, (nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) : text.size()) - start);
  };
  // The line whose leading time waits to be taken, and whether a later
  // find in it sends it to the parse.
  std::size_t waiting = npos;
  bool waiting_parse = false;
  std::size_t parsed = npos;  // the start of the line parsed last
  std::size_t last_find = 0, last_line = npos;  // the previous find, and its line's start
  auto parse_once = [&](std::size_t start) {
    if (start != parsed) parse_line_times(line_at(start), newest);
    parsed = start;
  };
  auto take_waiting = [&] {
    if (waiting == npos) return;
    const std::size_t from = waiting + 1 + kStampKeyText.size() + 2;  // past `{"timestamp":"`
    const void* quote = waiting_parse ? nullptr : std::memchr(base + from, '"', text.size() - from);
    const std::string_view stamp =
        quote ? text.substr(from, static_cast<std::size_t>(static_cast<const char*>(quote) - base) - from) : "";
    if (quote && std::all_of(stamp.begin(), stamp.end(), [](char c) {
          return c != '\\' && c != '\n' && static_cast<unsigned char>(c) < 0x80;
        }))
      newest.add(stamp);
    else
      parse_once(waiting);
    waiting = npos;
  };
  stamp_literals().scan(text, [&](unsigned index, std::size_t end) {
    if (index == kStampKey) {
      const std::size_t key = end - kStampKeyText.size();
      if (key >= 1 && base[key - 1] == '{' && (key == 1 || base[key - 2] == '\n') &&
          text.substr(end, 2) == ":\"") {
        take_waiting();
        waiting = key - 1;
        waiting_parse = false;
        last_find = key;
        last_line = waiting;
        return false;
      }
    }
    // A find elsewhere in a line: its line, found from the previous find
    // when no line feed lies between them.
    const std::size_t at = end - 1;
    std::size_t start;
    if (last_line != npos && !std::memchr(base + last_find, '\n', at - last_find)) {
      start = last_line;
    } else {
      const void* nl = ::memrchr(base, '\n', at);
      start = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - base) + 1 : 0;
    }
    last_find = at;
    last_line = start;
    if (start == waiting) {
      waiting_parse = true;
    } else {
      take_waiting();
      parse_once(start);
    }
    return false;
  });
  take_waiting();
}

// NewestTime of a text held whole.
utils::NewestFirst newest_time_of(std::string_view text, NewestTime& newest) {
  newest_time(text, newest);
  if (!newest.exact()) {
    newest = NewestTime(false);
    newest_time(text, newest);
  }
  return newest.key();
}

// A rollout that can hold a hit, with the newest time its hits can carry:
// every hit's, or (by user lines) only its user text hits'. A rollout
// without user lines that may give those cannot give one, and no time
// bounds it.
struct Candidate {
  std::size_t file = 0;
  std::optional<utils::Instant> at;
  std::string fallback;
  bool bounded = true;
  utils::NewestFirst key() const { return utils::NewestFirst{at, fallback}; }
};

// A thread's buffer for the rollout it reads, given back after a huge one.
kit::ReadBuffer& thread_buffer() {
  thread_local kit::ReadBuffer buffer;
  return buffer;
}
struct ReleaseHugeBuffer {
  ~ReleaseHugeBuffer() {
    if (thread_buffer().capacity() > kKeepBuffer) thread_buffer().release();
  }
};

// The match test of one rollout and, when it passes, the newest time of
// its hits (with `by_user_lines`, of its user text hits); none for a
// rollout without hits or that cannot be read.
std::optional<Candidate> screen_rollout(const RolloutPaths& paths, std::size_t index, const fs::path& path,
                                        const RolloutQuery& query, bool by_user_lines, NewestLines& newest_lines) {
  ReleaseHugeBuffer release;
  auto resolved = paths.resolve(index, path);
  if (!resolved) return std::nullopt;
  // A compressed text is not held whole, so it cannot be read twice; the
  // user lines' times are few and all parsed.
  const bool compressed = resolved->filename().native().ends_with(".jsonl.zst");
  NewestTime newest(!compressed && !by_user_lines);
  RolloutScan scan(query, by_user_lines);
  if (compressed) {
    // Decoded a stretch at a time, never held whole.
    auto decoded = kit::zstd_decode_file_lines(*resolved, kMaxRolloutBytes, kScreenStretch, [&](std::string_view text) {
      const bool more = scan.text(text);
      if (!by_user_lines) newest_time(text, newest);
      return more || !by_user_lines;
    });
    if (!decoded || !scan.matched()) return std::nullopt;
  } else if (by_user_lines) {
    auto read = kit::read_file_lines(*resolved, kScreenStretch, thread_buffer(),
                                     [&](std::string_view text) { return scan.text(text); });
    if (!read || !scan.matched()) return std::nullopt;
  } else {
    // Every line's time is read, from the text held whole.
    auto bytes = read_rollout(*resolved, thread_buffer());
    if (!bytes) return std::nullopt;
    scan.text(bytes->bytes());
    if (!scan.matched()) return std::nullopt;
    newest_time_of(bytes->bytes(), newest);
  }
  bool bounded = !by_user_lines;
  scan.for_each_user_time([&](std::string_view stamp) {
    newest.add(stamp);
    newest_lines.add(stamp);
    bounded = true;
  });
  const utils::NewestFirst key = newest.key();
  return Candidate{index, key.at, std::string(key.fallback), bounded};
}

// The hits of one rollout that passed the match test, in their groups. A
// group cut to the limit here keeps what the ranking would keep of it,
// since the ranking sorts stably and keeps the first `limit`.
Groups convert_rollout(const RolloutPaths& paths, std::size_t index, const fs::path& path, const RolloutQuery& query,
                       const records::SearchFilters& filters, std::uint64_t limit) {
  ReleaseHugeBuffer release;
  Groups groups;
  // Looked at again: the rollout may have been replaced since the screen.
  auto resolved = paths.resolve(index, path, true);
  if (!resolved) return groups;
  auto bytes = read_rollout(*resolved, thread_buffer());
  if (!bytes) return groups;
  for (auto& hit : hits_in_text(bytes->bytes(), *resolved, query, filters, false))
    groups[rank_group(hit, query.text())].push_back(std::move(hit));
  cut_groups(groups, limit, limit);
  return groups;
}

// How much work each rollout is: its size, a compressed one counted as the
// several times larger text it holds.
std::vector<std::uintmax_t> rollout_weights(const std::vector<fs::path>& rollouts, const RolloutPaths& paths) {
  constexpr std::uintmax_t kCompressedRatio = 8;
  std::vector<std::uintmax_t> weight(rollouts.size(), 0);
  for (std::size_t i = 0; i < rollouts.size(); ++i)
    weight[i] = rollouts[i].extension() == ".zst" ? paths.size(i) * kCompressedRatio : paths.size(i);
  return weight;
}

// `items` ordered largest first by `weight_of`: the long ones start early
// and the last to finish are short ones, so no thread is left working alone
// at the end.
template <class F>
std::vector<std::size_t> largest_first(std::size_t from, std::size_t to, F&& weight_of) {
  std::vector<std::size_t> order(to - from);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = from + i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weight_of(a) > weight_of(b); });
  return order;
}

}  // namespace

std::vector<QuorelMessage> search_rollout_file(const ReaderContext& ctx, const fs::path& path,
                                               std::string_view lowered_query, const records::SearchFilters& filters) {
  auto query = RolloutQuery::build(std::string(lowered_query));
  if (!query) return {};
  return search_rollout_file(ctx, path, *query, filters);
}

std::vector<QuorelMessage> search_rollout_file(const ReaderContext& ctx, const fs::path& path,
                                               const RolloutQuery& query, const records::SearchFilters& filters,
                                               bool every_line) {
  auto resolved = loadable_rollout_path(ctx, path.string());
  if (!resolved) return {};
  auto bytes = read_rollout(*resolved);
  if (!bytes) return {};
  return hits_in_text(bytes->bytes(), *resolved, query, filters, every_line);
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                          const records::SearchFilters& filters) {
  return search(ctx, query, limit, filters, default_threads());
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                          const records::SearchFilters& filters, std::size_t max_threads) {
  LRV_TRY_ASSIGN(auto dirs, session_dirs(ctx));
  if (dirs.empty() || limit == 0) return std::vector<QuorelMessage>{};
  LRV_TRY_ASSIGN(auto rollout_query, RolloutQuery::build(utils::to_lower_unicode(query)));

  // Without a session folder to be within, no rollout is searched.
  auto roots = session_roots(ctx);
  if (!roots) return std::vector<QuorelMessage>{};
  const std::vector<WalkedRollout> walked = walk_rollout_entries(dirs, max_threads);
  std::vector<fs::path> rollouts;
  rollouts.reserve(walked.size());
  for (const auto& entry : walked) rollouts.push_back(entry.path);
  const RolloutPaths paths(std::move(roots).value(), dirs, walked, max_threads);
  const std::vector<std::uintmax_t> weights = rollout_weights(rollouts, paths);
  const std::vector<std::size_t> order = largest_first(0, rollouts.size(), [&](std::size_t i) { return weights[i]; });

  // The match test over every rollout, with the newest time each one's
  // hits can carry. Only the user text hits decide when the search may
  // stop, so only theirs are wanted; they stand in lines of their own,
  // which the screen passes, unless the conversion's own text or every line
  // can hold the query.
  const bool by_user_lines = !rollout_query.passes_every_line() && !conversion_text_may_hold(rollout_query.text());
  std::vector<std::optional<Candidate>> screened(rollouts.size());
  std::vector<NewestLines> newest_lines(std::max<std::size_t>(max_threads, 1), NewestLines(by_user_lines ? limit : 0));
  kit::for_each_shared(order.size(), max_threads, [&](std::size_t worker, std::size_t k) {
    if (max_threads > 1 && k + kReadAheadFiles < order.size()) start_reading(rollouts[order[k + kReadAheadFiles]]);
    const std::size_t file = order[k];
    try {
      screened[file] = screen_rollout(paths, file, rollouts[file], rollout_query, by_user_lines, newest_lines[worker]);
    } catch (...) {
      // a rollout that cannot be searched gives no hits
    }
  });
  std::vector<Candidate> candidates;
  for (auto& c : screened)
    if (c) candidates.push_back(std::move(*c));
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.bounded != b.bounded ? a.bounded : a.key() < b.key();
  });

  // Rollouts are converted newest first, a round at a time, until the
  // answer can no longer change: once the user text hits newer than every
  // rollout left are `limit`, nothing left can come before them, and they
  // fill the answer. (A hit as new as a rollout left may still give way to
  // one of its hits listed earlier, so it does not count.)
  PlacedGroups found;
  std::mutex found_mutex;
  auto convert = [&](std::size_t, std::size_t k) {
    const std::size_t file = candidates[k].file;
    Groups hits;
    try {
      hits = convert_rollout(paths, file, rollouts[file], rollout_query, filters, limit);
    } catch (...) {
      return;  // a rollout that cannot be searched gives no hits
    }
    // A group past twice the limit is taken out and cut without the lock,
    // so a sort serves many files and holds up no other thread; the hits'
    // places keep the answer whatever order they come back in.
    PlacedGroups full;
    {
      std::lock_guard lock(found_mutex);
      for (std::size_t g = 0; g < hits.size(); ++g) {
        for (std::size_t seq = 0; seq < hits[g].size(); ++seq)
          found[g].push_back(PlacedHit{file, seq, std::move(hits[g][seq])});
        if (found[g].size() > std::max(limit, 2 * limit)) full[g].swap(found[g]);
      }
    }
    cut_groups(full, limit, limit);
    if (std::all_of(full.begin(), full.end(), [](const auto& group) { return group.empty(); })) return;
    std::lock_guard lock(found_mutex);
    for (std::size_t g = 0; g < full.size(); ++g)
      for (auto& hit : full[g]) found[g].push_back(std::move(hit));
  };
  const auto settled = [&](const Candidate& next) {
    auto& users = found[0];
    if (users.size() < limit) return false;
    sort_group(users);
    users.resize(static_cast<std::size_t>(limit));
    if (!next.bounded) return true;  // no rollout left gives a user text hit
    std::size_t newer = 0;
    for (const PlacedHit& hit : users) {
      const std::string& stamp = time_of(hit);
      if (!(utils::NewestFirst{utils::parse_rfc3339(stamp), stamp} < next.key())) break;
      ++newer;
    }
    return newer >= limit;
  };
  // The first round takes the rollouts that hold the `limit` newest user
  // lines the screen passed: when those are hits, they fill the answer and
  // are newer than every rollout left, and one round is all.
  std::size_t first_round = std::max<std::size_t>(4 * max_threads, 16);
  if (by_user_lines) {
    std::vector<NewestLines::Stamp> stamps;
    for (auto& lines : newest_lines)
      for (auto& stamp : lines.stamps()) stamps.push_back(std::move(stamp));
    if (stamps.size() < limit) {
      first_round = candidates.size();  // the user text hits cannot fill the answer
    } else {
      const auto last = stamps.begin() + static_cast<std::ptrdiff_t>(limit - 1);
      std::nth_element(stamps.begin(), last, stamps.end(), NewestLines::older);
      std::size_t needed = 0;
      while (needed < candidates.size() && candidates[needed].bounded && !(last->key() < candidates[needed].key()))
        ++needed;
      first_round = std::max(needed, max_threads);
    }
  }
  for (std::size_t from = 0, round = first_round; from < candidates.size();) {
    const std::size_t to = std::min(candidates.size(), from + round);
    const std::vector<std::size_t> round_order =
        largest_first(from, to, [&](std::size_t k) { return weights[candidates[k].file]; });
    kit::for_each_shared(to - from, max_threads,
                         [&](std::size_t worker, std::size_t i) { convert(worker, round_order[i]); });
    from = to;
    if (from < candidates.size() && settled(candidates[from])) break;
    round *= 2;
  }
  std::vector<QuorelMessage> out;
  for (auto& group : found) {
    sort_group(group);
    for (auto& hit : group) {
      if (out.size() >= limit) return out;
      out.push_back(std::move(hit.message));
    }
  }
  return out;
}

}  // namespace lorevane::providers::codex
