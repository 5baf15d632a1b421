// The reference the Cline rows are measured against: one thread, simdjson's
// DOM parse of every tasks/*/ui_messages.json of the extension folders that
// bench/stores/cline.py wrote (or of the FILE arguments), counting their
// entries. Prints "<files> <entries>".
//
//   g++ -O2 -std=c++20 bench/stores/cline_ref.cpp -lsimdjson -o /tmp/cline-ref
//   /tmp/cline-ref EXTENSION_DIR... | /tmp/cline-ref FILE...
#include <simdjson.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cline-ref EXTENSION_DIR... | FILE...\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (!fs::is_directory(argv[i])) {
      files.emplace_back(argv[i]);
      continue;
    }
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path(argv[i]) / "tasks", ec))
      if (fs::is_regular_file(task.path() / "ui_messages.json")) files.push_back(task.path() / "ui_messages.json");
  }
  simdjson::dom::parser parser;
  std::size_t parsed = 0, entries = 0;
  for (const auto& f : files) {
    simdjson::padded_string text;
    simdjson::dom::array arr;
    if (simdjson::padded_string::load(f.string()).get(text) || parser.parse(text).get(arr)) continue;
    ++parsed;
    entries += arr.size();
  }
  std::printf("%zu %zu\n", parsed, entries);
}
