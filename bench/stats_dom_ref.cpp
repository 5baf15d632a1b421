// stats-dom-ref [--threads N] FILE_LIST: the full-parse reference of the
// statistics and of the readers' rows: every file of a NUL-separated list
// mapped whole, its lines split with memchr and each parsed with simdjson's
// DOM parser, one file per task on TBB's default pool (the thread count the
// statistics get), one parser per thread, and nothing read from the parsed
// lines. A file named *.json is one document, parsed whole; a zstd-compressed
// file (its frame magic at the start) is decoded first and then read as the
// name without ".zst" says. `--threads N` limits the pool to N threads (1:
// one file after another on one thread, the reference of a single large
// file). Prints "files=... lines=... bytes=..." (lines: the documents and
// lines parsed); a list that gives nothing parsed fails the run.
//
// stats-dom-ref --db DATABASE SQL: each row of the statements' answers (run
// in turn: ATTACH first where the rows lie in several databases), its first
// column (text or blob, zstd-decoded when it starts with the frame magic)
// parsed as one document on one thread, as a reader that keeps one JSON
// document per row reads them. Prints "rows=... lines=... bytes=...".
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <simdjson.h>
#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Counts {
  std::size_t lines = 0;
  std::size_t bytes = 0;
};

bool ends_with(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if ((s[s.size() - tail.size() + i] | 0x20) != tail[i]) return false;
  return true;
}

bool is_zstd(const char* p, std::size_t n) { return n >= 4 && std::memcmp(p, "\x28\xb5\x2f\xfd", 4) == 0; }

// The decoded bytes of a zstd stream of one or more frames; empty when it
// does not decode.
std::string unzstd(const char* p, std::size_t n) {
  std::string out;
  ZSTD_DStream* z = ZSTD_createDStream();
  ZSTD_initDStream(z);
  ZSTD_inBuffer in{p, n, 0};
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  while (in.pos < in.size) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    const std::size_t r = ZSTD_decompressStream(z, &o, &in);
    if (ZSTD_isError(r)) {
      out.clear();
      break;
    }
    out.append(chunk.data(), o.pos);
  }
  ZSTD_freeDStream(z);
  return out;
}

void parse_document(const char* p, std::size_t n, simdjson::dom::parser& parser, Counts& counts) {
  simdjson::dom::element root;
  if (n > 0 && parser.parse(p, n).get(root) == simdjson::SUCCESS) ++counts.lines;
}

void parse_lines(const char* p, const char* end, simdjson::dom::parser& parser, Counts& counts) {
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl ? nl : end;
    // The parser copies the line into its own padded buffer.
    if (stop > p) parse_document(p, static_cast<std::size_t>(stop - p), parser, counts);
    p = stop + 1;
  }
}

void parse_bytes(std::string_view name, const char* p, std::size_t size, simdjson::dom::parser& parser,
                 Counts& counts) {
  if (is_zstd(p, size)) {
    const std::string plain = unzstd(p, size);
    const std::string_view inner = ends_with(name, ".zst") ? name.substr(0, name.size() - 4) : name;
    parse_bytes(inner, plain.data(), plain.size(), parser, counts);
    return;
  }
  if (ends_with(name, ".json"))
    parse_document(p, size, parser, counts);
  else
    parse_lines(p, p + size, parser, counts);
}

void parse_file(const std::string& path, simdjson::dom::parser& parser, Counts& counts) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) {
    ::close(fd);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return;
  parse_bytes(path, static_cast<const char*>(map), size, parser, counts);
  counts.bytes += size;
  ::munmap(map, size);
}

int parse_rows(const char* db_path, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "stats-dom-ref: cannot open %s\n", db_path);
    sqlite3_close(db);
    return 1;
  }
  simdjson::dom::parser parser;
  Counts counts;
  std::size_t rows = 0;
  // Every statement of the text in turn (ATTACH first, where the rows lie in
  // several databases), the rows of each parsed.
  for (const char* next = sql; next && *next;) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, next, -1, &stmt, &next) != SQLITE_OK) {
      std::fprintf(stderr, "stats-dom-ref: %s\n", sqlite3_errmsg(db));
      sqlite3_close(db);
      return 1;
    }
    if (!stmt) break;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
      ++rows;
      const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
      const std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0));
      if (!p) continue;
      counts.bytes += n;
      if (is_zstd(p, n)) {
        const std::string plain = unzstd(p, n);
        parse_document(plain.data(), plain.size(), parser, counts);
      } else {
        parse_document(p, n, parser, counts);
      }
    }
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE) {
      std::fprintf(stderr, "stats-dom-ref: %s\n", sqlite3_errmsg(db));
      sqlite3_close(db);
      return 1;
    }
  }
  sqlite3_close(db);
  std::printf("rows=%zu lines=%zu bytes=%zu\n", rows, counts.lines, counts.bytes);
  if (counts.lines == 0) {
    std::fprintf(stderr, "stats-dom-ref: no row parsed: nothing was read\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--db") == 0) return parse_rows(argv[2], argv[3]);
  int threads = 0;  // 0: TBB's default
  const char* list = nullptr;
  bool usage_ok = true;
  for (int i = 1; i < argc && usage_ok; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
      usage_ok = threads >= 1;
    } else if (!list) {
      list = argv[i];
    } else {
      usage_ok = false;
    }
  }
  if (!usage_ok || !list) {
    std::fprintf(stderr, "usage: stats-dom-ref [--threads N] FILE_LIST\n       stats-dom-ref --db DATABASE SQL\n");
    return 2;
  }
  std::optional<tbb::global_control> limit;
  if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  std::ifstream in(list, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "stats-dom-ref: cannot read %s\n", list);
    return 1;
  }
  std::vector<std::string> files;
  for (std::string path; std::getline(in, path, '\0');)
    if (!path.empty()) files.push_back(std::move(path));

  tbb::enumerable_thread_specific<simdjson::dom::parser> parsers;
  tbb::combinable<Counts> totals;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
    simdjson::dom::parser& parser = parsers.local();
    Counts& counts = totals.local();
    for (std::size_t i = r.begin(); i != r.end(); ++i) parse_file(files[i], parser, counts);
  });
  Counts all;
  totals.combine_each([&](const Counts& c) {
    all.lines += c.lines;
    all.bytes += c.bytes;
  });
  std::printf("files=%zu lines=%zu bytes=%zu\n", files.size(), all.lines, all.bytes);
  if (all.lines == 0) {
    std::fprintf(stderr, "stats-dom-ref: no line parsed: nothing was read\n");
    return 1;
  }
  return 0;
}
