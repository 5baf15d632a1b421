// stats-dom-ref [--threads N] FILE_LIST: the reference of the statistics:
// every file of a NUL-separated list mapped whole, its lines split with
// memchr and each parsed with simdjson's DOM parser, one file per task on
// TBB's default pool (the thread count the statistics get), one parser per
// thread, and nothing read from the parsed lines. `--threads N` limits the
// pool to N threads (1: one file after another on one thread, the
// reference of a single large file). Prints "files=... lines=... bytes=...";
// a list that gives no line fails the run.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <vector>

namespace {

struct Counts {
  std::size_t lines = 0;
  std::size_t bytes = 0;
};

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
  const char* p = static_cast<const char*>(map);
  const char* end = p + size;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl ? nl : end;
    if (stop > p) {
      // The parser copies the line into its own padded buffer.
      simdjson::dom::element root;
      if (parser.parse(p, static_cast<std::size_t>(stop - p)).get(root) == simdjson::SUCCESS) ++counts.lines;
    }
    p = stop + 1;
  }
  counts.bytes += size;
  ::munmap(map, size);
}

}  // namespace

int main(int argc, char** argv) {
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
    std::fprintf(stderr, "usage: stats-dom-ref [--threads N] FILE_LIST\n");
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
