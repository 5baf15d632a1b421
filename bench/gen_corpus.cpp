// gen-corpus: writes a seeded, synthetic primary-provider data folder for the
// benchmarks: <out>/.quorel/projects/-home-u-proj-N/<uuid>.jsonl, with the line
// mix of real logs (streamed assistant turns sharing one message id, tool calls
// and results, thinking, sidechains, sub-agent transcripts, compaction
// boundaries, summaries and titles) and a known word planted in a share of the
// lines. The same options always give the same bytes, whatever --jobs says:
// every conversation draws from its own generator seeded by its index.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Random numbers: xoshiro256** seeded through splitmix64.
// ---------------------------------------------------------------------------
uint64_t splitmix(uint64_t& x) {
  // The state is taken by reference and advanced, so repeated calls on one variable give a
  // sequence. Rng's seeding and mix_seed() both depend on that.
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Each plan and each writer owns one of these, so no generator is shared between threads. The
// bytes written depend on the order of the draws: adding, dropping or moving one draw changes
// everything its owner writes afterwards.
class Rng {
 public:
  explicit Rng(uint64_t seed) {
    // `seed` is a local copy that splitmix advances, giving four different state words. At most
    // one of them can be zero, which matters because xoshiro started from an all-zero state would
    // return zero forever.
    for (auto& v : s_) v = splitmix(seed);
  }
  uint64_t next() {
    // The result comes from the state before the update. The steps below are order-dependent,
    // since later ones read words that earlier ones have just changed.
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, n).
  uint64_t below(uint64_t n) { return static_cast<uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64); }
  // Uniform in [lo, hi].
  uint64_t range(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them into [0, 1). As 1 is
  // never reached, chance(1) always holds and chance(0) never does, though both still use up a
  // draw.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
  // The array length is deduced from the argument. An entry listed more than once is picked more
  // often: "main" fills three of the six places in kBranches, so half of the conversations are on
  // it.
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  // k must lie between 1 and 63, because shifting a 64-bit value by 64 is undefined. The callers
  // pass 7 and 45.
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

// Derives an independent seed from the user's seed, a stream kind and an index. The kinds in use
// are 0 for the primary plan, 1 for its conversations, 2 for the big session, 3 for the wide ones,
// 4 for the Codex plan and 5 for its rollouts. A new kind of stream needs a number of its own, or
// it would repeat another's draws.
uint64_t mix_seed(uint64_t seed, uint64_t a, uint64_t b) {
  uint64_t x = seed ^ (a * 0xd6e8feb86659fd93ULL) ^ (b * 0xa0761d6478bd642fULL);
  splitmix(x);
  return splitmix(x);
}

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------
struct Options {
  std::string out;
  uint64_t projects = 300;
  uint64_t sessions = 5000;
  uint64_t size = 1ULL << 30;
  // Zero leaves out the extra session, and likewise the extra project for `wide`.
  uint64_t big = 0;
  uint64_t wide = 0;
  std::string query = "quokkaflux";
  double query_rate = 0.01;
  uint64_t seed = 1;
  // Zero means not chosen; parse_options() replaces it, so later code sees at least one thread.
  unsigned jobs = 0;
  std::string provider = "quorel";
};

const char* kUsage =
    "usage: gen-corpus --out DIR [--projects N] [--sessions N] [--size SIZE] [--big SIZE]\n"
    "                  [--wide N] [--query WORD] [--query-rate R] [--seed N] [--jobs N]\n"
    "                  [--provider quorel|codex]\n"
    "\n"
    "Writes DIR/.quorel/projects/-home-u-proj-K/<uuid>.jsonl (SIZE bytes in all, sub-agent\n"
    "transcripts included, over N session files), and DIR/corpus.json describing it.\n"
    "  --big SIZE    one more session of SIZE bytes in -home-u-big\n"
    "  --wide N      one more project, -home-u-wide, of N small sessions\n"
    "  --query WORD  planted in about R of all lines (R as 0.01 or 1%), in random letter case\n"
    "  --provider codex  Codex rollouts instead: DIR/.codex/sessions/YYYY/MM/DD/rollout-*.jsonl\n"
    "                (a few .jsonl.zst, about a tenth in archived_sessions), --sessions over\n"
    "                --projects working folders; --big and --wide are not used\n"
    "SIZE takes K, M or G (powers of 1024). Defaults: 300 projects, 5000 sessions, 1G,\n"
    "query quokkaflux at 1%, seed 1, jobs = min(4, cores).\n";

// Being noreturn, this lets the parsers call it in the middle of a check and carry on as if the
// input were valid below it.
[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "gen-corpus: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

uint64_t parse_count(const std::string& flag, const std::string& text) {
  // Testing for digits only also refuses signs and spaces, which stoull would accept. Eighteen
  // digits stay below 10^18, so the conversion cannot overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
    usage_error("invalid " + flag + " '" + text + "' (expected a whole number)");
  return std::stoull(text);
}

// Splits off one unit letter and multiplies: "64K" becomes 64 * 1024 = 65536, and "100" stays 100.
// A lone "K" leaves no digits and is refused.
uint64_t parse_size(const std::string& flag, const std::string& text) {
  std::string digits = text;
  uint64_t unit = 1;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K': case 'k': unit = 1ULL << 10; break;
      case 'M': case 'm': unit = 1ULL << 20; break;
      case 'G': case 'g': unit = 1ULL << 30; break;
      default: break;
    }
    if (unit != 1) digits.pop_back();
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 12)
    usage_error("invalid " + flag + " '" + text + "' (expected bytes, or a number with K, M or G)");
  return std::stoull(digits) * unit;
}

double parse_rate(const std::string& text) {
  std::string t = text;
  double scale = 1.0;
  if (!t.empty() && t.back() == '%') {
    t.pop_back();
    scale = 0.01;
  }
  char* end = nullptr;
  errno = 0;
  // Empty text skips strtod and leaves `end` null, so the check below must test for emptiness
  // before it reads *end. Writing the range test as !(v >= 0) also refuses "nan", which strtod
  // accepts.
  double v = t.empty() ? -1 : std::strtod(t.c_str(), &end);
  if (t.empty() || errno != 0 || *end != '\0' || !(v >= 0)) usage_error("invalid --query-rate '" + text + "'");
  v *= scale;
  // The limit applies after scaling, so "100%" passes as 1, while "150%" and a plain "2" are
  // refused.
  if (v > 1) usage_error("invalid --query-rate '" + text + "' (at most 1, or 100%)");
  return v;
}

// Every option except help takes the next argument as its value, so help is tested before the
// check for a missing value. The checks that compare options wait until the loop ends, so that the
// order on the command line does not matter.
Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) usage_error("missing value for " + flag);
    std::string v = argv[++i];
    if (flag == "--out") o.out = v;
    else if (flag == "--projects") o.projects = parse_count(flag, v);
    else if (flag == "--sessions") o.sessions = parse_count(flag, v);
    else if (flag == "--size") o.size = parse_size(flag, v);
    else if (flag == "--big") o.big = parse_size(flag, v);
    else if (flag == "--wide") o.wide = parse_count(flag, v);
    else if (flag == "--query") o.query = v;
    else if (flag == "--query-rate") o.query_rate = parse_rate(v);
    else if (flag == "--seed") o.seed = parse_count(flag, v);
    else if (flag == "--jobs") o.jobs = static_cast<unsigned>(parse_count(flag, v));
    else if (flag == "--provider") o.provider = v;
    else usage_error("unknown option " + flag);
  }
  if (o.out.empty()) usage_error("--out is required");
  if (o.provider != "quorel" && o.provider != "codex") usage_error("--provider must be quorel or codex");
  if (o.projects == 0) usage_error("--projects must be at least 1");
  // Both plans give conversation i to project i until each project has one, which works only with
  // at least as many sessions as projects.
  if (o.sessions < o.projects) usage_error("--sessions must be at least --projects (every project holds a session)");
  // The word is written into JSON strings unescaped, and must not be
  // formed by the generated text itself.
  if (o.query.empty() || o.query.size() > 64) usage_error("--query must be 1 to 64 characters");
  for (unsigned char c : o.query)
    if (!std::isalnum(c)) usage_error("--query must be ASCII letters and digits");
  // hardware_concurrency() may answer 0 when the number is unknown; the clamp turns that into 1
  // and stops at 4.
  if (o.jobs == 0) o.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  return o;
}

// ---------------------------------------------------------------------------
// Text material. Everything here is already valid inside a JSON string.
// ---------------------------------------------------------------------------
const std::string_view kWords[] = {
    "the", "a", "to", "of", "and", "in", "is", "it", "for", "that", "this", "with", "on", "we", "can", "be",
    "not", "should", "now", "then", "when", "if", "so", "but", "file", "function", "test", "tests", "build",
    "error", "value", "return", "type", "types", "config", "module", "import", "export", "class", "method",
    "update", "change", "fix", "bug", "issue", "parser", "cache", "index", "query", "result", "results",
    "session", "project", "message", "token", "handler", "request", "response", "server", "client", "path",
    "folder", "line", "lines", "string", "number", "array", "object", "field", "key", "keys", "map", "list",
    "check", "run", "running", "passes", "fails", "failing", "missing", "unused", "refactor", "rename",
    "move", "split", "merge", "branch", "commit", "diff", "patch", "review", "comment", "docs", "readme",
    "async", "await", "promise", "thread", "lock", "mutex", "queue", "worker", "pool", "timeout", "retry",
    "state", "store", "view", "render", "component", "props", "hook", "effect", "layout", "style", "theme",
    "schema", "migration", "database", "table", "column", "row", "insert", "select", "where", "order",
    "look", "looks", "like", "seems", "need", "needs", "let", "me", "I", "you", "will", "also", "first",
    "next", "last", "all", "each", "every", "only", "still", "again", "here", "there", "because", "instead",
    "small", "large", "fast", "slow", "safe", "simple", "clean", "works", "done", "good", "right", "wrong",
    "café", "naïve", "Grüße", "日本語", "ошибка", "✅", "→", "résumé",
};

// These lines are already escaped once for JSON. The source text \\\"default\\\" puts \"default\"
// into the file, which a JSON reader decodes to \"default\" without the backslashes. They must not
// go through append_json_string(), which would escape them again.
const std::string_view kCodeLines[] = {
    "const value = await load(path);",
    "if (!result.ok) { return null; }",
    "export function parse(input: string): Token[] {",
    "  return items.filter((x) => x.id !== id);",
    "}",
    "#include <string>",
    "std::string name = \\\"default\\\";",
    "for (auto& entry : entries) total += entry.size();",
    "def handle(request):",
    "    return Response(status=200)",
    "let re = /\\\\d+\\\\.\\\\d+/g;",
    "path = \\\"C:\\\\\\\\Users\\\\\\\\me\\\\\\\\repo\\\"",
    "\\tindent with a tab",
    "// TODO: handle the empty case",
    "SELECT id, name FROM users WHERE id = ?;",
    "console.log(`done in ${ms} ms`);",
    "fn main() { println!(\\\"{}\\\", 42); }",
    "assert_eq!(parse(\\\"a,b\\\"), vec![\\\"a\\\", \\\"b\\\"]);",
};

const std::string_view kExtensions[] = {".ts", ".tsx", ".rs", ".py", ".cpp", ".hpp", ".go", ".md", ".json"};
const std::string_view kBranches[] = {"main", "main", "main", "develop", "feature/search", "fix/cache"};
const std::string_view kModels[] = {"quorel-summit-4-8", "quorel-summit-4-8", "quorel-verse-4-5", "quorel-brisk-4-5"};
// The names select branches in tool_use() and tool_result(), so a new tool needs a shape in both.
// Repeats set the mix: of 13 entries, three are Read and one is Task.
const std::string_view kTools[] = {"Read", "Read", "Read", "Edit", "Edit", "Bash", "Bash", "Grep", "Glob",
                                   "Write", "TodoWrite", "WebFetch", "Task"};

constexpr int64_t kMinute = 60'000;
constexpr int64_t kDay = 86'400'000;
// 2025-01-06T00:00:00Z: the earliest session starts then.
constexpr int64_t kEpochStart = 1736121600000;

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------
struct Stats {
  // All writer threads add to these, hence the atomics, and main() reads them only after the
  // threads are joined. `files` includes the sub-agent transcripts, and `lines` includes the
  // truncated ones.
  std::atomic<uint64_t> files{0}, subagent_files{0}, lines{0}, bytes{0}, query_lines{0}, truncated{0};
  // The usage of every assistant message, once per message, and the totals
  // of the sub-agent results: what the billing-total statistics must find.
  std::atomic<uint64_t> input_tokens{0}, output_tokens{0}, cache_creation_tokens{0}, cache_read_tokens{0};
};

// A JSONL file written through a large buffer. Lines are counted as they are
// closed, and a planted word is counted once per line.
class JsonlFile {
 public:
  JsonlFile(const fs::path& path, Stats& stats) : path_(path), stats_(stats) {
    // O_EXCL makes an existing file an error, so nothing is overwritten and two plans can never
    // write into the same file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    // Room for the flush threshold plus 64 KiB, so that the line crossing the threshold seldom
    // makes the buffer grow.
    buf_.reserve(kFlushAt + (1 << 16));
    stats_.files++;
  }
  JsonlFile(const JsonlFile&) = delete;
  JsonlFile& operator=(const JsonlFile&) = delete;
  ~JsonlFile() {
    // Still open here only when an exception skipped close(). The buffered rest is then dropped,
    // not written, as the run has failed anyway.
    if (fd_ >= 0) ::close(fd_);
  }

  // Writers append to the buffer directly. It is emptied only in end_line() and close(), so an
  // offset taken within a line stays valid until that line ends; tool_use() relies on this.
  std::string& buf() { return buf_; }
  // Counts the bytes still in the buffer too, so the budget checks see the true size between
  // flushes.
  uint64_t written() const { return flushed_ + buf_.size(); }
  // Flushing happens only after a complete line, so the line being written is always whole in the
  // buffer and end_truncated() can still cut it.
  void end_line(bool planted) {
    buf_ += '\n';
    stats_.lines++;
    if (planted) stats_.query_lines++;
    if (buf_.size() >= kFlushAt) flush();
  }
  // A crashed writer leaves its last line cut short and without a line feed.
  void end_truncated(size_t keep) {
    // Keeps at most `keep` bytes of the current line, and the min stops resize() from padding a
    // shorter line with zero bytes. begin_line() must have marked the start, and nothing may be
    // written afterwards, since it would run on in the same line.
    buf_.resize(line_start_ + std::min(keep, buf_.size() - line_start_));
    stats_.lines++;
    stats_.truncated++;
  }
  void begin_line() { line_start_ = buf_.size(); }
  void close(int64_t mtime_ms) {
    // The flush comes before the timestamps, because a later write would set the modification time
    // back to the present.
    flush();
    timespec times[2];
    // A time of 1736121600123 ms splits into 1736121600 seconds and 123 * 1,000,000 nanoseconds.
    times[0].tv_sec = times[1].tv_sec = mtime_ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (mtime_ms % 1000) * 1'000'000;
    ::futimens(fd_, times);
    ::close(fd_);
    // Tells the destructor that the descriptor is gone, so it is not closed twice.
    fd_ = -1;
  }

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  // write() may take only part of the buffer or be interrupted by a signal, so the loop continues
  // from where it stopped. The byte statistic grows only here, once the data is out, and
  // line_start_ returns to 0 because the next line opens an empty buffer.
  void flush() {
    const char* p = buf_.data();
    size_t left = buf_.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    stats_.bytes += buf_.size();
    flushed_ += buf_.size();
    buf_.clear();
    line_start_ = 0;
  }

  fs::path path_;
  Stats& stats_;
  int fd_ = -1;
  std::string buf_;
  uint64_t flushed_ = 0;
  size_t line_start_ = 0;
};

void write_small_file(const fs::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  // A single write is enough for these small texts; a short one counts as a failure rather than
  // being continued.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path.string());
}

// For raw text such as paths and ids. prose() and the code lines are escaped already and go
// straight into the buffer.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // Reading the bytes as unsigned keeps UTF-8 bytes, all 0x80 or above, out of the
  // control-character branch, so they pass unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char tmp[8];
          std::snprintf(tmp, sizeof tmp, "\\u%04x", c);
          out += tmp;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void append_num(std::string& out, uint64_t v) {
  char tmp[24];
  auto n = std::snprintf(tmp, sizeof tmp, "%llu", static_cast<unsigned long long>(v));
  out.append(tmp, static_cast<size_t>(n));
}

// RFC 3339 with milliseconds, in UTC.
void append_time(std::string& out, int64_t ms) {
  // Appends the time in quotes, for times from 1970 on, since the divisions round towards zero.
  // Years are counted from 1 March, which puts the leap day last. For 1736121600000: 20094 days, z
  // 739562, era 5, doe 9077, yoe 24, doy 311 and mp 10, giving day 6, month 1. January and
  // February belong to the next calendar year, so 2024 becomes 2025: 2025-01-06.
  int64_t days = ms / kDay;
  int64_t rem = ms % kDay;
  // Civil date from a day count (proleptic Gregorian).
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char tmp[32];
  auto n = std::snprintf(tmp, sizeof tmp, "\"%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ\"",
                         static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                         static_cast<long long>(rem / 3'600'000), static_cast<long long>(rem / 60'000 % 60),
                         static_cast<long long>(rem / 1000 % 60), static_cast<long long>(rem % 1000));
  out.append(tmp, static_cast<size_t>(n));
}

std::string make_uuid(Rng& rng) {
  static const char* hex = "0123456789abcdef";
  uint64_t a = rng.next(), b = rng.next();
  a = (a & ~0xf000ULL) | 0x4000ULL;                               // version 4
  b = (b & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;        // variant 1
  // The string starts as 36 dashes and the loop steps over the four places that keep theirs.
  // Digits come from the high end of each word: digit 12 uses a shift of 60 - 48 = 12, the four
  // bits set to 4 above, and lands right after the second dash.
  std::string s(36, '-');
  int pos = 0;
  for (int i = 0; i < 32; ++i) {
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) ++pos;
    uint64_t word = i < 16 ? a : b;
    int shift = 60 - 4 * (i % 16);
    s[pos++] = hex[(word >> shift) & 0xf];
  }
  return s;
}

std::string make_id(Rng& rng, std::string_view prefix, int len) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(prefix);
  // The 62 is the length of the alphabet, and the two have to change together.
  for (int i = 0; i < len; ++i) s += alphabet[rng.below(62)];
  return s;
}

std::string make_hex(Rng& rng, int len) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < len; ++i) s += hex[rng.below(16)];
  return s;
}

// ---------------------------------------------------------------------------
// One conversation's writer: the lines of a session file and its sub-agents.
// ---------------------------------------------------------------------------
struct ConversationPlan {
  std::string project_dir;  // the encoded folder name
  std::string cwd;          // the working folder the lines name
  std::vector<std::string> file_ids;  // one file, or two when compacted
  uint64_t budget = 0;      // bytes for all files of the conversation
  int64_t start_ms = 0;
  uint64_t seed = 0;
  bool subagents = true;
  bool small = false;       // a short session of the wide project
};

// Shared by all writers through references, so the options and statistics must outlive them.
// main() keeps both on its stack, and for_each_on_threads() joins its threads before it returns.
struct Context {
  const Options& opt;
  fs::path projects;
  Stats& stats;
};

// Writes one conversation and is used for a single run() on one thread. A chained line is made by
// tick(), begin(), head(), its own fields, tail() and end(), in that order: head() opens the JSON
// object and tail() closes it and makes the line the next one's parent. out_ names the file being
// written, and write_subagent() redirects it for a while.
class Writer {
 public:
  Writer(const Context& ctx, const ConversationPlan& plan)
      : ctx_(ctx), plan_(plan), rng_(plan.seed), now_(plan.start_ms) {
    // Drawn once, so branch, version and model stay the same for the whole conversation. The views
    // point at static text and need no owner.
    branch_ = rng_.pick(kBranches);
    version_ = rng_.chance(0.5) ? "2.0.14" : "2.0.31";
    model_ = rng_.pick(kModels);
  }

  // Writes the files in order, with clock, parent chain and session id running on from one to the
  // next. The second file of a compacted conversation therefore carries the first file's session
  // id, not its own name. With a budget of 1,000,000 the first file aims at 600,000, and the
  // second goes on until the conversation reaches 1,000,000.
  void run() {
    const fs::path folder = ctx_.projects / plan_.project_dir;
    session_id_ = plan_.file_ids[0];
    for (size_t f = 0; f < plan_.file_ids.size(); ++f) {
      JsonlFile file(folder / (plan_.file_ids[f] + ".jsonl"), ctx_.stats);
      out_ = &file;
      const bool last = f + 1 == plan_.file_ids.size();
      // The earlier file of a compacted conversation gets about 60%.
      goal_ = last ? plan_.budget : plan_.budget * 6 / 10;
      if (f > 0) compact_boundary();
      write_session(f == 0);
      // The cut line has to be the last thing in the file, so it is tried only after the session
      // is complete and only in the conversation's last file.
      if (last && !plan_.small && rng_.chance(0.005)) truncated_line();
      // Moves this file's bytes into the total for finished files. spent() must not be called
      // again until out_ points elsewhere, or they would count twice.
      spent_ += file.written();
      file.close(now_);
    }
  }

 private:
  // `prompt` is kept in its escaped form, ready to be copied into a JSON string. An empty
  // workflow_run means a transcript directly under the subagents folder.
  struct Agent {
    std::string id, tool_use_id, prompt, workflow_run;
  };

  // Bytes of the conversation so far, in every file.
  uint64_t spent() const { return spent_ + out_->written(); }
  // Stops when the next turn, of the average size so far, would overshoot
  // the goal by more than it undershoots: the total then meets the budget.
  bool more_turns(uint64_t goal, uint64_t spent, uint64_t start, uint64_t turns) const {
    // With a goal of 10,000 and 8,000 bytes after four turns, the average is 2,000 and 8,000 +
    // 1,000 is below the goal, so another turn follows. At 9,200 after five, 9,200 + 920 passes it
    // and the writing stops.
    const uint64_t avg = turns ? (spent - start) / turns : 0;
    return spent + avg / 2 < goal;
  }

  // --- the pieces of a line -------------------------------------------------
  std::string& b() { return out_->buf(); }
  void tick(int64_t lo_ms, int64_t hi_ms) { now_ += static_cast<int64_t>(rng_.range(lo_ms, hi_ms)); }

  // Each line of an ordinary type may carry the word; the draw happens for
  // every line, and a line with no text hands it to the next one that has.
  void begin() {
    out_->begin_line();
    planted_ = false;
    // The draws add up as a debt. A line takes at most one word, so when several are owed the rest
    // move on to later lines, and the share of planted lines stays close to the rate.
    if (rng_.chance(ctx_.opt.query_rate)) ++plant_debt_;
  }
  void end() { out_->end_line(planted_); }

  // Picks among the word as given, all capitals, a leading capital and a random mix. A search has
  // to ignore letter case to find every counted line. The word needs no escaping, as the options
  // allow only letters and digits.
  void plant_word() {
    std::string w = ctx_.opt.query;
    switch (rng_.below(4)) {
      case 0: break;
      case 1: for (auto& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c))); break;
      case 2: w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0]))); break;
      default:
        for (auto& c : w)
          if (rng_.chance(0.5)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    b() += w;
  }
  // True at most once per line, because query_lines counts lines and not occurrences.
  bool wants_plant() const { return plant_debt_ > 0 && !planted_; }
  // Call this only after wants_plant(): the debt is unsigned and would wrap below zero. It marks
  // the line as well, and end() hands that mark to the statistics.
  void take_plant() {
    --plant_debt_;
    planted_ = true;
    plant_word();
  }

  // Prose into an open JSON string: words, sentences, paragraphs, inline code.
  void prose(uint64_t words) {
    // The planted word is an addition and can stand in any of words + 1 places, the last being
    // after the final word; that is why the loop runs one step past it. UINT64_MAX is an index the
    // loop never meets, so nothing is planted then.
    const uint64_t at = wants_plant() ? rng_.below(words + 1) : UINT64_MAX;
    bool sentence_start = true;
    for (uint64_t i = 0; i <= words; ++i) {
      if (i == at) {
        if (!sentence_start) b() += ' ';
        take_plant();
        sentence_start = false;
      }
      if (i == words) break;
      if (!sentence_start) b() += ' ';
      uint64_t r = rng_.below(100);
      if (r < 3) {
        b() += '`';
        b() += rng_.pick(kWords);
        b() += "()`";
      } else if (r < 4) {
        b() += "\\\"";
        b() += rng_.pick(kWords);
        b() += "\\\"";
      } else {
        auto w = rng_.pick(kWords);
        // Only an ASCII first letter is raised, where capitals lie 32 below. Changing the first
        // byte of a word such as "✅" would break its UTF-8.
        if (sentence_start && w[0] >= 'a' && w[0] <= 'z') {
          b() += static_cast<char>(w[0] - 32);
          b().append(w.substr(1));
        } else {
          b() += w;
        }
      }
      sentence_start = false;
      if (rng_.below(12) == 0) {
        b() += rng_.below(8) == 0 ? ":" : ".";
        if (rng_.below(5) == 0) b() += "\\n\\n";
        sentence_start = true;
      } else if (rng_.below(15) == 0) {
        b() += ',';
      }
    }
  }

  // Appends `lines` escaped source lines to an open JSON string, optionally numbered the way the
  // Read tool shows a file.
  void code(uint64_t lines, bool numbered) {
    for (uint64_t i = 0; i < lines; ++i) {
      if (numbered) {
        char tmp[24];
        auto n = std::snprintf(tmp, sizeof tmp, "%6llu→", static_cast<unsigned long long>(i + 1));
        b().append(tmp, static_cast<size_t>(n));
      }
      // Places an owed word with equal odds on every line and never misses. With three lines the
      // first takes it with odds 1/3, the second with 1/2 of what remains, and the last for
      // certain, since below(1) is 0.
      if (wants_plant() && rng_.below(lines - i) == 0) {
        b() += "// ";
        take_plant();
        b() += ' ';
      }
      b() += rng_.pick(kCodeLines);
      b() += "\\n";
    }
  }

  // The value is escaped but the key is not, so keys must be plain literals. The caller writes the
  // commas.
  void str_field(std::string_view key, std::string_view value) {
    b() += '"';
    b() += key;
    b() += "\":";
    append_json_string(b(), value);
  }
  void time_field() {
    b() += "\"timestamp\":";
    append_time(b(), now_);
  }
  // Each non-ASCII byte is replaced, not each character: "café" ends in a two-byte letter and
  // becomes "cafxx".
  std::string file_path() {
    std::string p = plan_.cwd + "/src/";
    p += rng_.pick(kWords);
    p += '/';
    p += rng_.pick(kWords);
    p += rng_.pick(kExtensions);
    // Only plain ASCII folder names, as most repositories have.
    for (auto& c : p)
      if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
    return p;
  }

  // The keys every conversation line starts with, in the logs' own order.
  std::string head(std::string_view parent) {
    // The new id goes to the caller, who passes it to tail(). It cannot become parent_ yet,
    // because this line still has to name its predecessor.
    std::string uuid = make_uuid(rng_);
    b() += "{\"parentUuid\":";
    if (parent.empty()) b() += "null";
    else append_json_string(b(), parent);
    b() += ",\"isSidechain\":";
    b() += sidechain_ ? "true" : "false";
    b() += ",\"userType\":\"external\",";
    str_field("cwd", plan_.cwd);
    b() += ',';
    str_field("sessionId", session_id_);
    b() += ',';
    str_field("version", version_);
    b() += ',';
    str_field("gitBranch", branch_);
    // Set only while write_subagent() runs, so only lines in sub-agent transcripts carry an
    // agentId.
    if (!agent_id_.empty()) {
      b() += ',';
      str_field("agentId", agent_id_);
    }
    if (rng_.below(50) == 0) b() += ",\"entrypoint\":\"cli\"";
    return uuid;
  }
  void tail(const std::string& uuid) {
    b() += ",\"uuid\":\"";
    b() += uuid;
    b() += "\",";
    time_field();
    b() += '}';
    // Extends the chain: the next call of head(parent_) names this line. Code that must not extend
    // it has to save parent_ and put it back, as progress() does.
    parent_ = uuid;
  }

  // --- lines ---------------------------------------------------------------
  void user_prompt() {
    tick(20'000, 10 * kMinute);
    begin();
    std::string uuid = head(parent_);
    b() += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":";
    // A prompt's content comes either as a plain string or as an array of text blocks, so a reader
    // meets both shapes.
    if (rng_.chance(0.6)) {
      b() += '"';
      prose(rng_.range(6, 120));
      b() += '"';
    } else {
      b() += "[{\"type\":\"text\",\"text\":\"";
      prose(rng_.range(6, 160));
      b() += "\"}]";
    }
    b() += '}';
    tail(uuid);
    end();
  }

  void user_meta() {
    tick(200, 2000);
    // This line has no generated prose, so a word that falls due here stays owed and goes to a
    // later line.
    begin();
    std::string uuid = head(parent_);
    b() += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"";
    if (rng_.chance(0.5)) {
      b() += "Caveat: The messages below were generated by the user while running local commands. "
             "DO NOT respond to these messages or otherwise consider them in your response unless the user "
             "explicitly asks you to.";
    } else {
      b() += "<command-name>/model</command-name>\\n<command-message>model</command-message>\\n<command-args></command-args>";
    }
    b() += "\"},\"isMeta\":true";
    tail(uuid);
    end();
  }

  // Writes the numbers drawn once by assistant_turn(), the same on each line of the message. All
  // cache creation is put under the five-minute kind, so the two parts add up to the total above
  // them.
  void usage() {
    b() += ",\"usage\":{\"input_tokens\":";
    append_num(b(), usage_in_);
    b() += ",\"cache_creation_input_tokens\":";
    append_num(b(), usage_create_);
    b() += ",\"cache_read_input_tokens\":";
    append_num(b(), usage_read_);
    b() += ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":";
    append_num(b(), usage_create_);
    b() += ",\"ephemeral_1h_input_tokens\":0},\"output_tokens\":";
    append_num(b(), usage_out_);
    b() += ",\"service_tier\":\"standard\"}";
  }

  // What tool_result() and write_subagent() need to know of a call. `path` is filled for Read,
  // Edit and Write, and `agent_prompt` for Task; otherwise they stay empty.
  struct ToolCall {
    std::string id, name, path, agent_prompt;
  };

  // One assistant turn streamed as one line per content block, every line
  // repeating the message id and the usage, as the assistant writes them.
  std::vector<ToolCall> assistant_turn(bool allow_tools) {
    std::string msg_id = make_id(rng_, "msg_01", 22);
    std::string req_id = make_id(rng_, "req_011C", 20);
    usage_in_ = rng_.range(1, 12);
    usage_create_ = rng_.range(0, 9000);
    usage_read_ = rng_.range(5000, 160000);
    usage_out_ = rng_.range(1, 4000);
    // Counted once per turn, although each of its lines repeats the usage. A turn of three lines
    // with 500 output tokens adds 500 here, and a reader that sums lines without joining them by
    // message id would get 1,500.
    ctx_.stats.input_tokens += usage_in_;
    ctx_.stats.output_tokens += usage_out_;
    ctx_.stats.cache_creation_tokens += usage_create_;
    ctx_.stats.cache_read_tokens += usage_read_;
    std::vector<int> blocks;  // 0 thinking, 1 text, 2 tool use
    if (rng_.chance(0.35)) blocks.push_back(0);
    if (rng_.chance(0.85)) blocks.push_back(1);
    // Up to three calls, placed after any thinking and text. Without allow_tools there are none,
    // which is how a caller gets a turn that ends the exchange.
    size_t tools = allow_tools ? rng_.below(4) : 0;
    for (size_t i = 0; i < tools; ++i) blocks.push_back(2);
    // With neither thinking, text nor tools drawn, one text block still guarantees the turn a
    // line.
    if (blocks.empty()) blocks.push_back(1);
    std::vector<ToolCall> calls;
    const bool legacy_cost = rng_.chance(0.03);
    for (size_t i = 0; i < blocks.size(); ++i) {
      tick(500, 30'000);
      begin();
      std::string uuid = head(parent_);
      b() += ",\"message\":{\"id\":\"";
      b() += msg_id;
      b() += "\",\"type\":\"message\",\"role\":\"assistant\",";
      str_field("model", model_);
      b() += ",\"content\":[";
      switch (blocks[i]) {
        case 0:
          b() += "{\"type\":\"thinking\",\"thinking\":\"";
          prose(rng_.range(20, 300));
          b() += "\",\"signature\":\"";
          b() += make_id(rng_, "Eq", static_cast<int>(rng_.range(120, 400)));
          b() += "\"}";
          break;
        case 1:
          b() += "{\"type\":\"text\",\"text\":\"";
          prose(rng_.range(5, 250));
          if (rng_.chance(0.2)) {
            b() += "\\n\\n```ts\\n";
            code(rng_.range(2, 14), false);
            b() += "```";
          }
          b() += "\"}";
          break;
        default:
          calls.push_back(tool_use());
      }
      const bool last = i + 1 == blocks.size();
      b() += "],\"stop_reason\":";
      // Only the last line knows how the message ended. Tool calls come last among the blocks, so
      // by then `calls` tells whether there were any.
      b() += !last ? "null" : (calls.empty() ? "\"end_turn\"" : "\"tool_use\"");
      b() += ",\"stop_sequence\":null";
      usage();
      b() += "},\"requestId\":\"";
      b() += req_id;
      b() += "\",\"type\":\"assistant\"";
      if (legacy_cost) {
        // The fixed "0.0" is followed by three digits: 123 gives 0.0123, so the costs run from
        // 0.0100 to 0.0999.
        b() += ",\"costUSD\":0.0";
        append_num(b(), rng_.range(100, 999));
        b() += ",\"durationMs\":";
        append_num(b(), rng_.range(800, 60'000));
      }
      tail(uuid);
      end();
    }
    return calls;
  }

  // Writes the tool_use block into the open content array and returns the call, so that the caller
  // can write a result that matches its id, name and path.
  ToolCall tool_use() {
    ToolCall call;
    call.id = make_id(rng_, "toolu_01", 22);
    call.name = rng_.pick(kTools);
    b() += "{\"type\":\"tool_use\",\"id\":\"";
    b() += call.id;
    b() += "\",\"name\":\"";
    b() += call.name;
    b() += "\",\"input\":{";
    const std::string& n = call.name;
    if (n == "Read") {
      call.path = file_path();
      str_field("file_path", call.path);
      if (rng_.chance(0.3)) {
        b() += ",\"offset\":";
        append_num(b(), rng_.range(1, 400));
        b() += ",\"limit\":";
        append_num(b(), rng_.range(20, 200));
      }
    } else if (n == "Edit" || n == "Write") {
      call.path = file_path();
      str_field("file_path", call.path);
      if (n == "Edit") {
        b() += ",\"old_string\":\"";
        code(rng_.range(1, 6), false);
        b() += "\",\"new_string\":\"";
        code(rng_.range(1, 8), false);
        b() += '"';
      } else {
        b() += ",\"content\":\"";
        code(rng_.range(5, 80), false);
        b() += '"';
      }
    } else if (n == "Bash") {
      b() += "\"command\":\"";
      static const std::string_view cmds[] = {"npm test", "cargo build --release", "git status",
                                              "ls -la src", "make -j4 && ctest --output-on-failure",
                                              "rg -n \\\"TODO\\\" src"};
      b() += rng_.pick(cmds);
      b() += "\",\"description\":\"";
      prose(rng_.range(3, 8));
      b() += '"';
    } else if (n == "Grep") {
      b() += "\"pattern\":\"";
      // An owed word becomes the whole search pattern, so planted words also turn up in tool input
      // and not just in prose.
      if (wants_plant()) take_plant();
      else b() += rng_.pick(kWords);
      b() += "\",\"path\":";
      append_json_string(b(), plan_.cwd + "/src");
      b() += ",\"output_mode\":\"files_with_matches\"";
    } else if (n == "Glob") {
      b() += "\"pattern\":\"**/*";
      b() += rng_.pick(kExtensions);
      b() += '"';
    } else if (n == "TodoWrite") {
      b() += "\"todos\":[";
      uint64_t k = rng_.range(1, 5);
      for (uint64_t i = 0; i < k; ++i) {
        if (i) b() += ',';
        b() += "{\"content\":\"";
        prose(rng_.range(3, 10));
        b() += "\",\"status\":\"";
        b() += i == 0 ? "in_progress" : "pending";
        b() += "\",\"activeForm\":\"Working\"}";
      }
      b() += ']';
    } else if (n == "WebFetch") {
      b() += "\"url\":\"https://docs.example.org/";
      b() += rng_.pick(kWords);
      b() += "\",\"prompt\":\"";
      prose(rng_.range(5, 20));
      b() += '"';
    } else {  // Task
      // The prompt is copied into the sub-agent's transcript, so it carries
      // no planted word: that copy would go uncounted.
      size_t mark = b().size();
      // With the debt at zero prose() cannot plant, and restoring it afterwards leaves the
      // description free to take the word. The prompt is composed at the end of the buffer, copied
      // out and cut off again, because the description comes before it in the line.
      const uint64_t debt = std::exchange(plant_debt_, 0);
      prose(rng_.range(10, 60));
      plant_debt_ = debt;
      call.agent_prompt = b().substr(mark);
      b().resize(mark);
      b() += "\"description\":\"";
      prose(rng_.range(2, 5));
      b() += "\",\"prompt\":\"";
      b() += call.agent_prompt;
      b() += "\",\"subagent_type\":\"general-purpose\"";
    }
    b() += "}}";
    return call;
  }

  // Writes a call's outcome twice, as the tool_result block and as the structured toolUseResult,
  // whose shape depends on call.name. Callers may change the name first to choose another shape. A
  // word planted in the first copy keeps the second from taking one, so the line counts once.
  void tool_result(const ToolCall& call) {
    tick(100, 20'000);
    begin();
    std::string uuid = head(parent_);
    const bool error = rng_.chance(0.06);
    b() += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"";
    b() += call.id;
    b() += "\",\"type\":\"tool_result\",\"content\":\"";
    const std::string& n = call.name;
    // Drawn whatever the tool is, so that both copies of a Read result have the same number of
    // lines. Their text is drawn separately and differs.
    uint64_t file_lines = rng_.range(5, 160);
    if (error) {
      b() += "<tool_use_error>";
      prose(rng_.range(4, 20));
      b() += "</tool_use_error>";
    } else if (n == "Read") {
      code(file_lines, true);
    } else if (n == "Bash") {
      b() += "\\u001b[32m✓\\u001b[0m ";
      prose(rng_.range(10, 200));
    } else if (n == "Task") {
      prose(rng_.range(30, 300));
    } else {
      prose(rng_.range(3, 40));
    }
    b() += '"';
    if (error) b() += ",\"is_error\":true";
    b() += "}]}";
    b() += ",\"toolUseResult\":";
    if (error) {
      // A failed call has a plain string in toolUseResult where a successful one has an object, so
      // a reader must check the type first.
      b() += "\"Error: ";
      b() += rng_.pick(kWords);
      b() += " failed\"";
    } else if (n == "Read") {
      b() += "{\"type\":\"text\",\"file\":{";
      str_field("filePath", call.path);
      b() += ",\"content\":\"";
      code(file_lines, false);
      b() += "\",\"numLines\":";
      append_num(b(), file_lines);
      b() += ",\"startLine\":1,\"totalLines\":";
      append_num(b(), file_lines);
      b() += "}}";
    } else if (n == "Bash") {
      b() += "{\"stdout\":\"";
      prose(rng_.range(5, 60));
      b() += "\",\"stderr\":\"\",\"interrupted\":false,\"isImage\":false}";
    } else if (n == "Edit") {
      b() += '{';
      str_field("filePath", call.path);
      b() += ",\"structuredPatch\":[{\"oldStart\":";
      append_num(b(), rng_.range(1, 300));
      b() += ",\"oldLines\":3,\"newStart\":";
      append_num(b(), rng_.range(1, 300));
      b() += ",\"newLines\":4,\"lines\":[\" context\",\"-old line\",\"+new line\",\"+added\"]}],"
             "\"userModified\":false,\"replaceAll\":false}";
    } else if (n == "Write") {
      b() += "{\"type\":\"create\",";
      str_field("filePath", call.path);
      b() += ",\"structuredPatch\":[]}";
    } else if (n == "Task") {
      b() += "{\"status\":\"completed\",\"totalDurationMs\":";
      append_num(b(), rng_.range(5000, 600'000));
      b() += ",\"totalTokens\":";
      const auto task_tokens = rng_.range(1000, 90'000);
      append_num(b(), task_tokens);
      // The statistics take a result's total as input tokens of its line.
      ctx_.stats.input_tokens += task_tokens;
      b() += ",\"totalToolUseCount\":";
      append_num(b(), rng_.range(1, 40));
      b() += '}';
    } else if (n == "Grep" || n == "Glob") {
      b() += "{\"filenames\":[";
      append_json_string(b(), file_path());
      b() += "],\"numFiles\":1,\"durationMs\":";
      append_num(b(), rng_.range(2, 300));
      b() += '}';
    } else if (n == "WebFetch") {
      b() += "{\"bytes\":";
      append_num(b(), rng_.range(1000, 90'000));
      b() += ",\"code\":200,\"codeText\":\"OK\",\"durationMs\":";
      append_num(b(), rng_.range(100, 9000));
      b() += '}';
    } else {
      b() += "{\"oldTodos\":[],\"newTodos\":[]}";
    }
    tail(uuid);
    end();
  }

  // Bookkeeping lines, each in the shape the assistant writes.
  void progress(const ToolCall& call, const std::string& agent) {
    // With an agent id the line reports on a sub-agent, without one on a hook that ran after the
    // tool. parentToolUseID ties it to the call, while its own tool id is newly drawn and matches
    // nothing else.
    tick(50, 5000);
    begin();
    std::string uuid = head(parent_);
    b() += ",\"type\":\"progress\",\"data\":{";
    if (!agent.empty()) {
      b() += "\"type\":\"agent_progress\",\"agentId\":\"";
      b() += agent;
      b() += "\"}";
    } else {
      b() += "\"type\":\"hook_progress\",\"hookEvent\":\"PostToolUse\",\"hookName\":\"PostToolUse:";
      b() += call.name;
      b() += "\",\"command\":\"./scripts/format.sh\"}";
    }
    b() += ",\"toolUseID\":\"";
    b() += make_id(rng_, "toolu_01", 22);
    b() += "\",\"parentToolUseID\":\"";
    b() += call.id;
    b() += '"';
    // Progress lines do not move the conversation's parent chain.
    std::string keep = parent_;
    tail(uuid);
    parent_ = keep;
    end();
  }

  void system_line(std::string_view subtype) {
    tick(10, 2000);
    begin();
    std::string uuid = head(parent_);
    b() += ",\"type\":\"system\",\"subtype\":\"";
    b() += subtype;
    b() += '"';
    // The subtype decides which fields follow, and anything not named here takes the local_command
    // shape. That is the only one with prose, so for the others an owed word moves on.
    if (subtype == "turn_duration") {
      b() += ",\"durationMs\":";
      append_num(b(), rng_.range(2000, 900'000));
      b() += ",\"isMeta\":false";
    } else if (subtype == "stop_hook_summary") {
      b() += ",\"hookCount\":1,\"hookInfos\":[{\"command\":\"./scripts/notify.sh\"}],\"hookErrors\":[],"
             "\"preventedContinuation\":false,\"stopReason\":\"\",\"hasOutput\":false,\"level\":\"suggestion\"";
    } else if (subtype == "microcompact_boundary") {
      b() += ",\"content\":\"Context microcompacted\",\"level\":\"info\",\"microcompactMetadata\":{\"trigger\":\"auto\",\"preTokens\":";
      append_num(b(), rng_.range(40'000, 150'000));
      b() += ",\"tokensSaved\":";
      append_num(b(), rng_.range(2000, 30'000));
      b() += '}';
    } else {  // local_command
      b() += ",\"content\":\"<local-command-stdout>";
      prose(rng_.range(2, 12));
      b() += "</local-command-stdout>\",\"level\":\"info\",\"isMeta\":false";
    }
    tail(uuid);
    end();
  }

  // The rest of a `{"type":..., "<key>":"<prose>","sessionId":...}` line.
  void text_and_session(std::string_view key, uint64_t lo, uint64_t hi) {
    b() += '"';
    b() += key;
    b() += "\":\"";
    prose(rng_.range(lo, hi));
    b() += "\",";
    str_field("sessionId", session_id_);
    b() += '}';
  }

  // Lines that stand outside the conversation's parent chain.
  void detached(std::string_view type) {
    // Neither head() nor tail() is used, so parent_ stays as it was and the next conversation line
    // links past this one. An unknown type falls through to the summary shape.
    tick(1, 500);
    begin();
    b() += "{\"type\":\"";
    b() += type;
    b() += "\",";
    if (type == "file-history-snapshot") {
      std::string id = make_uuid(rng_);
      b() += "\"messageId\":\"" + id + "\",\"snapshot\":{\"messageId\":\"" + id + "\",\"trackedFileBackups\":{";
      if (rng_.chance(0.5)) {
        append_json_string(b(), file_path());
        b() += ":{\"backupFileName\":\"";
        b() += make_hex(rng_, 16);
        b() += "@v2\",\"version\":2,\"backupTime\":";
        append_time(b(), now_);
        b() += '}';
      }
      b() += "},";
      time_field();
      b() += "},\"isSnapshotUpdate\":false}";
    } else if (type == "queue-operation") {
      b() += "\"operation\":\"enqueue\",";
      time_field();
      b() += ',';
      str_field("sessionId", session_id_);
      b() += ",\"content\":\"";
      prose(rng_.range(3, 30));
      b() += "\"}";
    } else if (type == "last-prompt") {
      text_and_session("lastPrompt", 3, 30);
    } else if (type == "ai-title") {
      text_and_session("aiTitle", 2, 7);
    } else if (type == "custom-title") {
      text_and_session("customTitle", 1, 4);
    } else if (type == "agent-name") {
      b() += "\"agentName\":\"";
      b() += rng_.pick(kWords);
      b() += "-helper\",";
      str_field("sessionId", session_id_);
      b() += '}';
    } else if (type == "pr-link") {
      b() += "\"url\":\"https://git.example.org/u/repo/pull/";
      append_num(b(), rng_.range(1, 900));
      b() += "\",";
      str_field("sessionId", session_id_);
      b() += '}';
    } else {  // summary
      b() += "\"summary\":\"";
      prose(rng_.range(3, 12));
      b() += "\",\"leafUuid\":\"";
      b() += make_uuid(rng_);
      b() += "\"}";
    }
    end();
  }

  void compact_boundary() {
    tick(5000, 60'000);
    begin();
    // The boundary starts a new chain with a null parent, so the old parent is saved first and
    // written as logicalParentUuid, the only link back to the earlier file. It is never empty, as
    // the file before holds at least one turn.
    const std::string logical = parent_;
    std::string uuid = head("");
    b() += ",\"logicalParentUuid\":\"";
    b() += logical;
    b() += "\",\"type\":\"system\",\"subtype\":\"compact_boundary\",\"content\":\"Conversation compacted\","
           "\"isMeta\":false,\"level\":\"info\",\"compactMetadata\":{\"trigger\":\"";
    b() += rng_.chance(0.8) ? "auto" : "manual";
    b() += "\",\"preTokens\":";
    append_num(b(), rng_.range(120'000, 180'000));
    b() += '}';
    tail(uuid);
    end();
    // The summary is a line of its own, chained to the boundary. The prompts that follow in the
    // new file continue from it.
    begin();
    uuid = head(parent_);
    b() += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"This session is being continued from a "
           "previous conversation that ran out of context. The conversation is summarized below:\\n";
    prose(rng_.range(80, 600));
    b() += "\"},\"isVisibleInTranscriptOnly\":true,\"isCompactSummary\":true";
    tail(uuid);
    end();
  }

  // A side conversation written inline, as older logs did.
  void inline_sidechain() {
    // Clearing parent_ makes the side conversation a separate tree in the same file. Restoring it
    // afterwards lets the main chain go on as if nothing came between, though the clock has moved.
    const bool was = sidechain_;
    const std::string keep = parent_;
    sidechain_ = true;
    parent_.clear();
    user_prompt();
    uint64_t turns = rng_.range(1, 3);
    for (uint64_t t = 0; t < turns; ++t) {
      for (auto& call : assistant_turn(true)) {
        // A side conversation starts no further agent. Under the name Read, the result has no
        // totalTokens, so nothing is added to the token statistics for it.
        call.name = call.name == "Task" ? "Read" : call.name;
        tool_result(call);
      }
    }
    sidechain_ = was;
    parent_ = keep;
  }

  void truncated_line() {
    begin();
    std::string uuid = head(parent_);
    b() += ",\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"";
    // No word in a cut line: whether it survives the cut is left to chance.
    const uint64_t debt = std::exchange(plant_debt_, 0);
    prose(40);
    plant_debt_ = debt;
    // This is the length of the whole buffer, not of the line, and end_truncated() caps it at the
    // line's own bytes. With 600,000 bytes buffered and a line of 500, the line keeps all 500. It
    // is broken JSON either way, because it stops inside an open string.
    size_t len = b().size();
    out_->end_truncated(len / 2);  // whatever was written of the line
    planted_ = false;
  }

  void write_session(bool first_file) {
    // Bytes at the start of this file, so that the average turn size leaves out what earlier files
    // hold.
    const uint64_t start = spent();
    if (first_file && !plan_.small) {
      if (rng_.chance(0.12)) {
        uint64_t k = rng_.range(1, 3);
        for (uint64_t i = 0; i < k; ++i) detached("summary");
      }
      if (rng_.chance(0.3)) detached("file-history-snapshot");
    }
    bool titled = false;
    uint64_t turn = 0;
    // Runs at least once, so even a conversation with a budget of zero gets a prompt and an
    // answer.
    do {
      if (!plan_.small && rng_.chance(0.04)) user_meta();
      if (rng_.chance(0.1)) detached("queue-operation");
      user_prompt();
      if (rng_.chance(0.4)) detached("file-history-snapshot");
      // A turn of several calls and results, ending in plain text.
      uint64_t steps = plan_.small ? rng_.range(1, 2) : rng_.range(1, 6);
      for (uint64_t s = 0; s < steps; ++s) {
        // The last step may not call tools, so every call is answered before the next prompt. Of
        // three steps the first two may call tools; a turn with a single step never does.
        auto calls = assistant_turn(s + 1 < steps);
        for (auto& call : calls) {
          if (call.name == "Task") {
            if (plan_.subagents && rng_.chance(0.85)) {
              Agent agent{make_hex(rng_, 17), call.id, call.agent_prompt, {}};
              if (rng_.chance(0.3)) agent.workflow_run = "run-" + make_hex(rng_, 6);
              uint64_t k = rng_.range(1, 4);
              for (uint64_t i = 0; i < k; ++i) progress(call, agent.id);
              // The remaining bytes, with a guard because the subtraction is unsigned and the goal
              // may already be passed. An agent gets at most a quarter of them and never aims at
              // more than 4 MiB: 8 MiB left gives 2 MiB, 40 MiB left gives 4 MiB.
              const uint64_t room = goal_ > spent() ? goal_ - spent() : 0;
              write_subagent(agent, std::min<uint64_t>(room / 4, 4 << 20));
            } else {
              inline_sidechain();
            }
          } else if (rng_.chance(0.1)) {
            progress(call, {});
          }
          // Comes after the sub-agent's transcript, so the result is dated later than everything
          // the agent did.
          tool_result(call);
        }
      }
      if (!plan_.small) {
        if (rng_.chance(0.5)) system_line("turn_duration");
        if (rng_.chance(0.1)) system_line("stop_hook_summary");
        if (rng_.chance(0.03)) system_line("local_command");
        if (rng_.chance(0.01)) system_line("microcompact_boundary");
        if (rng_.chance(0.01)) detached("pr-link");
      }
      if (!titled && turn == 0 && rng_.chance(0.5)) {
        detached("ai-title");
        titled = true;
      }
      if (rng_.chance(0.01)) detached("custom-title");
      ++turn;
    } while (more_turns(goal_, spent(), start, turn));
    if (rng_.chance(0.3)) detached("last-prompt");
  }

  // Written while the parent's Task call is open, as the assistant does; the
  // parent's file stays open and its state comes back afterwards.
  void write_subagent(const Agent& agent, uint64_t budget) {
    // Transcripts lie in a folder named after the conversation's session id. For a compacted
    // conversation that is the first file's name, even when the second file makes the call.
    fs::path dir = ctx_.projects / plan_.project_dir / session_id_ / "subagents";
    if (!agent.workflow_run.empty()) dir = dir / "workflows" / agent.workflow_run;
    fs::create_directories(dir);
    const std::string stem = "agent-" + agent.id;
    write_small_file(dir / (stem + ".meta.json"),
                     "{\"toolUseId\":\"" + agent.tool_use_id + "\",\"agentType\":\"general-purpose\"}");
    JsonlFile file(dir / (stem + ".jsonl"), ctx_.stats);
    ctx_.stats.subagent_files++;
    // From here head(), tail() and the line writers work on the sub-agent's file with an empty
    // parent chain. The session id is left alone, so its lines still name the parent's session.
    JsonlFile* const parent_file = std::exchange(out_, &file);
    const std::string parent_uuid = std::exchange(parent_, std::string());
    const int64_t parent_now = now_;
    sidechain_ = true;
    agent_id_ = agent.id;
    if (rng_.chance(0.5)) detached("agent-name");
    tick(10, 500);
    begin();
    std::string uuid = head(parent_);
    b() += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"";
    // Copied without escaping, as the prompt was taken from the buffer in escaped form. It matches
    // the parent's Task input byte for byte.
    b() += agent.prompt;
    b() += "\"}";
    tail(uuid);
    end();
    // Taken after the opening prompt, so that only the turns enter the average.
    const uint64_t start = file.written();
    uint64_t turns = 0;
    do {
      for (auto& call : assistant_turn(true)) {
        // Keeps agents from starting agents: only write_session() calls write_subagent(), so the
        // nesting is one level deep.
        if (call.name == "Task") call.name = "Read";
        tool_result(call);
      }
      ++turns;
    } while (more_turns(budget, file.written(), start, turns));
    // A closing turn without tools, written even when the budget is used up, so the transcript
    // does not end on a tool result.
    assistant_turn(false);
    // Charges the transcript to the conversation, so the parent file stops earlier and the total
    // still meets the budget.
    spent_ += file.written();
    file.close(now_);
    // The parent's clock moves on by the time the sub-agent took.
    out_ = parent_file;
    parent_ = parent_uuid;
    sidechain_ = false;
    agent_id_.clear();
    now_ = std::max(now_, parent_now);
  }

  const Context& ctx_;
  const ConversationPlan& plan_;
  Rng rng_;
  int64_t now_;
  JsonlFile* out_ = nullptr;
  std::string session_id_, parent_, agent_id_;
  std::string_view branch_, version_, model_;
  bool sidechain_ = false;
  bool planted_ = false;
  // Words owed but not yet written. What is left when the conversation ends is dropped, so
  // query_lines reports the lines really planted and not the rate times the lines.
  uint64_t plant_debt_ = 0;
  uint64_t usage_in_ = 0, usage_create_ = 0, usage_read_ = 0, usage_out_ = 0;
  // spent_ covers finished files only and spent() adds the open one. goal_ is compared with the
  // whole conversation, not with a single file.
  uint64_t spent_ = 0, goal_ = 0;
};

// ---------------------------------------------------------------------------
// The plan: which project each conversation lands in, how big it is, when it
// starts. Drawn from one generator so it does not depend on --jobs.
// ---------------------------------------------------------------------------
std::vector<ConversationPlan> make_plan(const Options& o) {
  // The main conversations are drawn first, then the big session, then the wide ones. Turning on
  // --big or --wide therefore leaves the main corpus unchanged.
  Rng rng(mix_seed(o.seed, 0, 0));
  std::vector<ConversationPlan> plans;

  // Conversations of the main corpus: some compacted into two files, while
  // enough files remain for every project to get one conversation.
  std::vector<size_t> files_per;
  uint64_t left = o.sessions;
  while (left > 0) {
    size_t convs = files_per.size();
    // Two files are allowed only if enough remain for every project still without a conversation.
    // With 3 projects and 3 sessions, 3 - 2 = 1 is below the 2 projects to come, so no pair is
    // made; with 4 sessions, 2 is enough.
    bool two = left >= 2 && (left - 2) >= (o.projects > convs + 1 ? o.projects - convs - 1 : 0) && rng.chance(0.05);
    files_per.push_back(two ? 2 : 1);
    left -= two ? 2 : 1;
  }
  // Sizes: a heavy-tailed spread (log-normal), scaled to the total.
  std::vector<double> weight(files_per.size());
  double sum = 0;
  for (size_t i = 0; i < weight.size(); ++i) {
    double g = 0;
    for (int k = 0; k < 4; ++k) g += rng.unit();
    // Four uniform draws have a mean of 2 and a variance of 4/12 = 1/3, so subtracting 2 and
    // multiplying by the root of 3 gives mean 0 and variance 1.
    g = (g - 2.0) * std::sqrt(3.0);  // about normal, unit variance
    // A conversation of two files gets twice the weight, so that compacted files are not smaller
    // than others on average.
    weight[i] = std::min(std::exp(1.1 * g), 60.0) * static_cast<double>(files_per[i]);
    sum += weight[i];
  }
  // Projects: the first conversations seed every project; the rest favour
  // the busy ones (weight falls with the project's rank).
  std::vector<double> pweight(o.projects);
  double psum = 0;
  // The first project weighs 1, the second about 0.62 and the tenth about 0.20.
  for (size_t p = 0; p < o.projects; ++p) psum += (pweight[p] = 1.0 / std::pow(static_cast<double>(p) + 1.0, 0.7));
  for (size_t i = 0; i < files_per.size(); ++i) {
    ConversationPlan plan;
    size_t project = i;
    if (i >= o.projects) {
      // A point on the line of all weights; the loop walks along it, taking off one project's
      // weight at a time. The bound on `project` catches a rounding error that would otherwise
      // carry it past the last one.
      double r = rng.unit() * psum;
      project = 0;
      while (project + 1 < o.projects && (r -= pweight[project]) > 0) ++project;
    }
    plan.project_dir = "-home-u-proj-" + std::to_string(project);
    plan.cwd = "/home/u/proj-" + std::to_string(project);
    for (size_t f = 0; f < files_per[i]; ++f) plan.file_ids.push_back(make_uuid(rng));
    // A share of the total in proportion to weight: with weights 1 and 3 and a size of 1,000, the
    // budgets are 250 and 750.
    plan.budget = static_cast<uint64_t>(static_cast<double>(o.size) * weight[i] / sum);
    plan.start_ms = kEpochStart + static_cast<int64_t>(rng.below(300 * kDay));
    // Seeded by index and not from the plan's generator, so a conversation's text does not depend
    // on which thread writes it or when.
    plan.seed = mix_seed(o.seed, 1, i);
    plans.push_back(std::move(plan));
  }
  if (o.big > 0) {
    ConversationPlan plan;
    plan.project_dir = "-home-u-big";
    plan.cwd = "/home/u/big";
    plan.file_ids.push_back(make_uuid(rng));
    plan.budget = o.big;
    plan.start_ms = kEpochStart;
    plan.seed = mix_seed(o.seed, 2, 0);
    // Without sub-agents the session stays a single file, so the size asked for ends up in that
    // file alone.
    plan.subagents = false;
    plans.insert(plans.begin(), std::move(plan));  // the longest job starts first
  }
  for (uint64_t i = 0; i < o.wide; ++i) {
    ConversationPlan plan;
    plan.project_dir = "-home-u-wide";
    plan.cwd = "/home/u/wide";
    plan.file_ids.push_back(make_uuid(rng));
    plan.budget = rng.range(2 << 10, 24 << 10);
    // Starts are 37 minutes apart with less than 30 minutes of scatter, so each session starts
    // more than 7 minutes after the one before and their order by time is fixed.
    plan.start_ms = kEpochStart + static_cast<int64_t>(i) * 37 * kMinute + static_cast<int64_t>(rng.below(30 * kMinute));
    plan.seed = mix_seed(o.seed, 3, i);
    plan.subagents = false;
    plan.small = true;
    plans.push_back(std::move(plan));
  }
  return plans;
}


// ---------------------------------------------------------------------------
// Codex rollouts (--provider codex): one file per session in a dated folder,
// the lines of a rollout (session meta, turn context, messages, reasoning,
// shell calls with their output, events, now and then a compaction), the
// word planted as in the primary corpus.
// ---------------------------------------------------------------------------
struct RolloutPlan {
  std::string cwd;
  std::string id;
  uint64_t budget = 0;
  int64_t start_ms = 0;
  uint64_t seed = 0;
  bool archived = false;
  bool compressed = false;
};

// `bytes` counts the text before compression, so it can exceed what the files take on disk.
struct CodexStats {
  std::atomic<uint64_t> files{0}, compressed{0}, archived{0}, lines{0}, bytes{0}, query_lines{0};
};

void append_date_parts(std::string& out, int64_t ms, bool folders) {
  std::string t;
  // The result begins with a quote, which is why the positions below start at 1. 2025-01-06 gives
  // the folders 2025/01/06, and the file stamp is 2025-01-06T00-00-00, with dashes for the colons.
  append_time(t, ms);  // "YYYY-MM-DDThh:mm:ss.mmmZ"
  if (folders) {
    out += t.substr(1, 4) + "/" + t.substr(6, 2) + "/" + t.substr(9, 2);
  } else {
    std::string stamp = t.substr(1, 19);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    out += stamp;
  }
}

// Builds one rollout in memory, because the whole text is needed at once when it is to be
// compressed. It is good for a single run(), which moves the text out; now() stays valid
// afterwards and supplies the file's modification time.
class RolloutWriter {
 public:
  RolloutWriter(const Options& opt, const RolloutPlan& plan) : opt_(opt), plan_(plan), rng_(plan.seed), now_(plan.start_ms) {}

  // The rollout's text; the caller writes it, plain or compressed.
  std::string run(uint64_t& lines, uint64_t& planted) {
    line("session_meta", [&] {
      b_ += "{\"id\":\"" + plan_.id + "\",\"timestamp\":";
      append_time(b_, now_);
      b_ += ",\"cwd\":";
      append_json_string(b_, plan_.cwd);
      b_ += '}';
    }, false);
    message("user", "input_text", [&] {
      b_ += "<environment_context>\\n  <cwd>" + plan_.cwd + "</cwd>\\n</environment_context>";
    }, false);
    const std::string_view model = rng_.pick(kModels);
    uint64_t turn = 0;
    // The size is checked between turns only, so a rollout runs past its budget by part of a turn,
    // and a tiny budget still gives one complete turn.
    while (b_.size() < plan_.budget || turn == 0) {
      line("turn_context", [&] {
        b_ += "{\"cwd\":";
        append_json_string(b_, plan_.cwd);
        b_ += ",\"model\":\"";
        b_ += model;
        b_ += "\"}";
      }, false);
      message("user", "input_text", [&] { prose(rng_.range(8, 60)); });
      event("user_message", [&] { prose(rng_.range(8, 30)); });
      uint64_t steps = rng_.range(1, 5);
      for (uint64_t s = 0; s < steps; ++s) {
        if (rng_.chance(0.6)) {
          line("response_item", [&] {
            b_ += "{\"type\":\"reasoning\",\"summary\":[{\"type\":\"summary_text\",\"text\":\"";
            prose(rng_.range(10, 40));
            b_ += "\"}]}";
          });
        }
        // The call and its output share this id, the only thing that pairs them.
        const std::string call = "call_" + std::to_string(rng_.next() % 100000000);
        line("response_item", [&] {
          b_ += "{\"type\":\"function_call\",\"name\":\"shell\",\"arguments\":\"{\\\"command\\\":[\\\"bash\\\",\\\"-lc\\\",\\\"";
          b_ += rng_.chance(0.5) ? "rg -n " : "sed -n 1,80p src/";
          b_ += rng_.pick(kWords);
          b_ += "\\\"]}\",\"call_id\":\"" + call + "\"}";
        }, false);
        line("response_item", [&] {
          b_ += "{\"type\":\"function_call_output\",\"call_id\":\"" + call + "\",\"output\":\"{\\\"output\\\":\\\"";
          uint64_t n = rng_.range(3, 40);
          for (uint64_t i = 0; i < n; ++i) {
            // The same scheme as in Writer::code(): equal odds for each line, and certain on the
            // last.
            if (wants_plant() && rng_.below(n - i) == 0) {
              b_ += "// ";
              take_plant();
              b_ += ' ';
            }
            // Escaped once for the inner JSON text, once for the line.
            std::string code(rng_.pick(kCodeLines));
            std::string once;
            // The output is JSON text inside a JSON string. The code lines are escaped once
            // already, so each backslash and quote gets another backslash, and \" becomes \\\".
            // The line end below is written as \\n for the same reason.
            for (char c : code) {
              if (c == '\\' || c == '"') once += '\\';
              once += c;
            }
            b_ += once;
            b_ += "\\\\n";
          }
          b_ += "\\\",\\\"metadata\\\":{\\\"exit_code\\\":0}}\"}";
        });
        event("token_count", [&] {
          // These are running totals of the session, so they only grow, and a reader must take the
          // last event rather than add them up.
          usage_in_ += rng_.range(500, 4000);
          usage_out_ += rng_.range(20, 400);
          b_ += "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":{\"input_tokens\":";
          append_num(b_, usage_in_);
          b_ += ",\"cached_input_tokens\":";
          append_num(b_, usage_in_ / 3);
          b_ += ",\"output_tokens\":";
          append_num(b_, usage_out_);
          b_ += "}}}";
        }, false);
      }
      message("assistant", "output_text", [&] { prose(rng_.range(20, 120)); });
      event("agent_message", [&] { prose(rng_.range(10, 40)); });
      if (rng_.chance(0.02)) {
        line("compacted", [&] {
          b_ += "{\"message\":\"";
          prose(rng_.range(20, 60));
          b_ += "\",\"replacement_history\":[]}";
        });
      }
      ++turn;
    }
    // Complete only now, after the last line; the caller adds them to the shared statistics in one
    // step.
    lines = lines_;
    planted = planted_lines_;
    return std::move(b_);
  }

  int64_t now() const { return now_; }

 private:
  template <class F>
  void line(std::string_view type, F&& payload, bool may_plant = true) {
    now_ += static_cast<int64_t>(rng_.range(200, 20'000));
    planted_ = false;
    // Lines that may not carry the word still draw for it. Their debt goes to the next line that
    // may, so the share is measured over all lines.
    if (rng_.chance(opt_.query_rate)) ++plant_debt_;
    // While this is above zero wants_plant() refuses, so even a payload that calls prose() stays
    // free of the word. It is taken back at the end of the line.
    if (!may_plant) ++held_;
    b_ += "{\"timestamp\":";
    append_time(b_, now_);
    b_ += ",\"type\":\"";
    b_ += type;
    b_ += "\",\"payload\":";
    payload();
    b_ += "}\n";
    ++lines_;
    if (planted_) ++planted_lines_;
    if (!may_plant) --held_;
  }
  template <class F>
  void message(std::string_view role, std::string_view part, F&& text, bool may_plant = true) {
    line("response_item", [&] {
      b_ += "{\"type\":\"message\",\"role\":\"";
      b_ += role;
      b_ += "\",\"content\":[{\"type\":\"";
      b_ += part;
      b_ += "\",\"text\":\"";
      text();
      b_ += "\"}]}";
    }, may_plant);
  }
  template <class F>
  void event(std::string_view type, F&& text, bool may_plant = true) {
    line("event_msg", [&] {
      // A token_count payload writes its whole object itself, while the other events are wrapped
      // as a type with a message.
      if (type == "token_count") {
        text();
        return;
      }
      b_ += "{\"type\":\"";
      b_ += type;
      b_ += "\",\"message\":\"";
      text();
      b_ += "\"}";
    }, may_plant);
  }

  bool wants_plant() const { return plant_debt_ > 0 && !planted_ && held_ == 0; }
  void take_plant() {
    --plant_debt_;
    planted_ = true;
    std::string w = opt_.query;
    for (auto& c : w)
      if (rng_.chance(0.3)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    b_ += w;
  }

  // Words into an open JSON string, with escapes now and then.
  void prose(uint64_t words) {
    const uint64_t at = wants_plant() ? rng_.below(words + 1) : UINT64_MAX;
    for (uint64_t i = 0; i <= words; ++i) {
      if (i == at) {
        if (i) b_ += ' ';
        take_plant();
      }
      if (i == words) break;
      // Needs a space after an earlier word and also after a word planted at the very front, where
      // i is still 0.
      if (i || i == at) b_ += ' ';
      uint64_t r = rng_.below(100);
      if (r < 2) b_ += "caf\\u00e9";
      else if (r < 4) b_ += "\\\"" + std::string(rng_.pick(kWords)) + "\\\"";
      else if (r < 5) b_ += "\\n";
      else b_ += rng_.pick(kWords);
    }
  }

  const Options& opt_;
  const RolloutPlan& plan_;
  Rng rng_;
  int64_t now_;
  std::string b_;
  bool planted_ = false;
  uint64_t plant_debt_ = 0, held_ = 0, lines_ = 0, planted_lines_ = 0;
  uint64_t usage_in_ = 0, usage_out_ = 0;
};

std::vector<RolloutPlan> make_rollout_plan(const Options& o) {
  // Uses the same size spread and project ranking as make_plan(), but every session is a single
  // file. Here the weights are drawn for all sessions before any id, so changing the draws above
  // alters every plan.
  Rng rng(mix_seed(o.seed, 4, 0));
  std::vector<RolloutPlan> plans(o.sessions);
  std::vector<double> weight(o.sessions);
  double sum = 0;
  for (auto& w : weight) {
    double g = 0;
    for (int k = 0; k < 4; ++k) g += rng.unit();
    w = std::min(std::exp(1.1 * (g - 2.0) * std::sqrt(3.0)), 60.0);
    sum += w;
  }
  std::vector<double> pweight(o.projects);
  double psum = 0;
  for (size_t p = 0; p < o.projects; ++p) psum += (pweight[p] = 1.0 / std::pow(static_cast<double>(p) + 1.0, 0.7));
  for (size_t i = 0; i < plans.size(); ++i) {
    auto& plan = plans[i];
    size_t project = i;
    if (i >= o.projects) {
      double r = rng.unit() * psum;
      project = 0;
      while (project + 1 < o.projects && (r -= pweight[project]) > 0) ++project;
    }
    plan.cwd = "/home/u/proj-" + std::to_string(project);
    plan.id = make_uuid(rng);
    plan.budget = static_cast<uint64_t>(static_cast<double>(o.size) * weight[i] / sum);
    plan.start_ms = kEpochStart + static_cast<int64_t>(rng.below(300 * kDay));
    plan.seed = mix_seed(o.seed, 5, i);
    // Two separate draws, so a rollout can be both archived and compressed.
    plan.archived = rng.chance(0.1);
    plan.compressed = rng.chance(0.02);
  }
  return plans;
}

void write_whole_file(const fs::path& path, std::string_view bytes, int64_t mtime_ms) {
  // Several threads may ask for the same dated folder; one that already exists is not an error.
  fs::create_directories(path.parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Set after the last write, which would otherwise replace the time with the present.
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mtime_ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (mtime_ms % 1000) * 1'000'000;
  ::futimens(fd, times);
  ::close(fd);
}

// Declared early because write_codex_corpus() comes before the definition.
std::string json_text(std::string_view s);

// Runs `work(i)` for every i below `count` on `jobs` threads; the first
// failure stops the rest and is printed. Answers whether all succeeded.
template <class Work>
bool for_each_on_threads(unsigned jobs, size_t count, Work&& work) {
  // Threads take indices in order from this counter, so item 0 starts first and a long item holds
  // up only its own thread. `jobs` must be at least 1, or nothing would run and the answer would
  // still be success.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::mutex failure_lock;
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      // A failure stops further items from being taken, but work already under way on other
      // threads is finished.
      for (size_t i; !failed && (i = next++) < count;) {
        try {
          work(i);
        } catch (const std::exception& e) {
          std::lock_guard lock(failure_lock);
          // exchange() lets only the first failure store its text, and the lock guards the string.
          // It is read after the joins, so no lock is needed there.
          if (!failed.exchange(true)) failure = e.what();
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  if (failed) std::fprintf(stderr, "gen-corpus: %s\n", failure.c_str());
  return !failed;
}

int write_codex_corpus(const Options& opt) {
  fs::path home = fs::absolute(opt.out);
  fs::path base = home / ".codex";
  if (fs::exists(base)) {
    std::fprintf(stderr, "gen-corpus: %s already exists; remove it first\n", base.c_str());
    return 1;
  }
  fs::create_directories(base / "sessions");
  fs::create_directories(base / "archived_sessions");
  // canonical() requires an existing path, so the folders are created first. The manifest then
  // records a path without links or dots.
  home = fs::canonical(home);
  base = home / ".codex";
  const auto plans = make_rollout_plan(opt);
  CodexStats stats;
  const bool written = for_each_on_threads(opt.jobs, plans.size(), [&](size_t i) {
      const auto& plan = plans[i];
      RolloutWriter writer(opt, plan);
      uint64_t lines = 0, planted = 0;
      std::string text = writer.run(lines, planted);
      std::string rel;
      // Archived rollouts lie flat in one folder, while the others are spread over folders by
      // starting day.
      if (plan.archived) {
        rel = "archived_sessions/";
      } else {
        rel = "sessions/";
        append_date_parts(rel, plan.start_ms, true);
        rel += '/';
      }
      rel += "rollout-";
      append_date_parts(rel, plan.start_ms, false);
      rel += "-" + plan.id + ".jsonl";
      stats.bytes += text.size();
      if (plan.compressed) {
        // compressBound gives room for the worst case, so the output always fits, and the buffer
        // is then cut to the size actually used.
        std::string packed(ZSTD_compressBound(text.size()), '\0');
        size_t n = ZSTD_compress(packed.data(), packed.size(), text.data(), text.size(), 3);
        if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
        packed.resize(n);
        write_whole_file(base / (rel + ".zst"), packed, writer.now());
        stats.compressed++;
      } else {
        write_whole_file(base / rel, text, writer.now());
      }
      if (plan.archived) stats.archived++;
      stats.files++;
      stats.lines += lines;
      stats.query_lines += planted;
  });
  if (!written) return 1;
  uint64_t project_sessions = 0;
  // Session 0 always goes to proj-0, so the project named in the manifest has at least one
  // session.
  for (const auto& p : plans) project_sessions += p.cwd == "/home/u/proj-0";
  char rate[32];
  std::snprintf(rate, sizeof rate, "%g", opt.query_rate);
  std::string manifest = "{\n";
  // `value` is inserted as it stands, so strings must pass through json_text() first. `last`
  // leaves out the comma, which JSON does not allow before the closing brace.
  auto add = [&](const char* key, const std::string& value, bool last = false) {
    manifest += "  \"" + std::string(key) + "\": " + value + (last ? "\n" : ",\n");
  };
  add("provider", "\"codex\"");
  add("seed", std::to_string(opt.seed));
  add("projects", std::to_string(opt.projects));
  add("sessions", std::to_string(opt.sessions));
  add("size", std::to_string(opt.size));
  add("home", json_text(home.string()));
  add("codex_dir", json_text(base.string()));
  add("query", json_text(opt.query));
  add("query_rate", rate);
  add("files", std::to_string(stats.files.load()));
  add("compressed_files", std::to_string(stats.compressed.load()));
  add("archived_files", std::to_string(stats.archived.load()));
  add("lines", std::to_string(stats.lines.load()));
  add("bytes", std::to_string(stats.bytes.load()));
  add("query_lines", std::to_string(stats.query_lines.load()));
  add("project", json_text("/home/u/proj-0"));
  add("project_sessions", std::to_string(project_sessions), true);
  manifest += "}\n";
  write_small_file(home / "corpus.json", manifest);
  std::fprintf(stderr, "gen-corpus: %llu rollouts, %llu lines, %.1f MiB\n",
               static_cast<unsigned long long>(stats.files.load()), static_cast<unsigned long long>(stats.lines.load()),
               static_cast<double>(stats.bytes.load()) / (1 << 20));
  return 0;
}

std::string json_text(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse_options(argc, argv);
  const auto started = std::chrono::steady_clock::now();
  if (opt.provider == "codex") {
    try {
      return write_codex_corpus(opt);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gen-corpus: %s\n", e.what());
      return 1;
    }
  }
  try {
    fs::path home = fs::absolute(opt.out);
    fs::path projects = home / ".quorel" / "projects";
    if (fs::exists(projects)) {
      std::fprintf(stderr, "gen-corpus: %s already exists; remove it first\n", projects.c_str());
      return 1;
    }
    fs::create_directories(projects);
    home = fs::canonical(home);
    projects = home / ".quorel" / "projects";

    const auto plans = make_plan(opt);
    // JsonlFile creates files but no folders, so every project folder must exist before the
    // threads start.
    for (auto& p : plans) fs::create_directories(projects / p.project_dir);

    Stats stats;
    Context ctx{opt, projects, stats};
    if (!for_each_on_threads(opt.jobs, plans.size(), [&](size_t i) { Writer(ctx, plans[i]).run(); })) return 1;

    // The literal null stays in the manifest when no big session or wide project was asked for.
    std::string big_path = "null", wide_path = "null";
    uint64_t big_bytes = 0;
    for (auto& p : plans) {
      if (p.project_dir == "-home-u-big") {
        fs::path f = projects / p.project_dir / (p.file_ids[0] + ".jsonl");
        big_path = json_text(f.string());
        // Taken from the finished file, because the session only comes close to the size
        // requested.
        big_bytes = fs::file_size(f);
      }
    }
    if (opt.wide > 0) wide_path = json_text((projects / "-home-u-wide").string());

    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", opt.query_rate);
    std::string manifest = "{\n";
    auto add = [&](const char* key, const std::string& value, bool last = false) {
      manifest += "  \"" + std::string(key) + "\": " + value + (last ? "\n" : ",\n");
    };
    add("seed", std::to_string(opt.seed));
    add("projects", std::to_string(opt.projects));
    add("sessions", std::to_string(opt.sessions));
    add("size", std::to_string(opt.size));
    add("home", json_text(home.string()));
    add("quorel_dir", json_text((home / ".quorel").string()));
    add("projects_dir", json_text(projects.string()));
    add("query", json_text(opt.query));
    add("query_rate", rate);
    add("files", std::to_string(stats.files.load()));
    add("subagent_files", std::to_string(stats.subagent_files.load()));
    add("lines", std::to_string(stats.lines.load()));
    add("bytes", std::to_string(stats.bytes.load()));
    add("query_lines", std::to_string(stats.query_lines.load()));
    add("truncated_lines", std::to_string(stats.truncated.load()));
    add("token_totals", "{\"input\": " + std::to_string(stats.input_tokens.load()) +
                            ", \"output\": " + std::to_string(stats.output_tokens.load()) +
                            ", \"cache_creation\": " + std::to_string(stats.cache_creation_tokens.load()) +
                            ", \"cache_read\": " + std::to_string(stats.cache_read_tokens.load()) + "}");
    add("big_session", big_path);
    add("big_bytes", std::to_string(big_bytes));
    add("wide_project", wide_path);
    add("wide_sessions", std::to_string(opt.wide), true);
    manifest += "}\n";
    // Written last, so after a failed run no new manifest describes a half-written corpus. It is
    // created exclusively, and one that already exists makes the run fail.
    write_small_file(home / "corpus.json", manifest);

    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "gen-corpus: %llu files, %llu lines, %.1f MiB in %.1f s\n",
                 static_cast<unsigned long long>(stats.files.load()),
                 static_cast<unsigned long long>(stats.lines.load()),
                 static_cast<double>(stats.bytes.load()) / (1 << 20), secs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen-corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
