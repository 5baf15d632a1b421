// opencode-tree-parse [--threads N] FOLDER: the parse reference of an OpenCode
// storage tree: every regular file named *.json below FOLDER read whole and
// parsed with simdjson's DOM parser, one file per task on TBB's pool (N
// threads; 1: one file after another), one parser per thread, nothing read
// from the parsed documents. Prints "files=... bytes=... failed=..."; a
// folder without a file that parses fails the run. Built by hand:
//
//   g++ -O2 -std=c++20 bench/stores/opencode_tree_parse.cpp -o opencode-tree-parse -lsimdjson -ltbb
#include <simdjson.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::size_t threads = 0;
  int at = 1;
  if (argc == 4 && std::strcmp(argv[1], "--threads") == 0) {
    threads = std::strtoul(argv[2], nullptr, 10);
    at = 3;
  } else if (argc != 2) {
    std::fprintf(stderr, "usage: opencode-tree-parse [--threads N] FOLDER\n");
    return 2;
  }
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(argv[at], ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".json") files.push_back(it->path());
  std::optional<tbb::global_control> limit;
  if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
  tbb::enumerable_thread_specific<simdjson::dom::parser> parsers;
  std::atomic<std::size_t> bytes{0}, parsed{0}, failed{0};
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(files[i].string()).get(text)) {
      ++failed;
      return;
    }
    bytes += text.size();
    simdjson::dom::element root;
    if (parsers.local().parse(text).get(root)) ++failed;
    else ++parsed;
  });
  std::printf("files=%zu bytes=%zu failed=%zu\n", parsed.load(), bytes.load(), failed.load());
  return parsed == 0 ? 1 : 0;
}
