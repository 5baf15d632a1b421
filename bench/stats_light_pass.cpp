// bench-stats-light-pass FILE [ROUNDS]: the light statistics pass over one
// session log against a bare parse of its lines: the same mapping, split,
// copy and parser, and nothing read from the parsed lines. Prints the median of ROUNDS runs of each as MB/s:
// "bytes=... lines=... parse_ms=... parse_mb_s=... light_pass_ms=...
// light_pass_mb_s=... ratio=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "stats/cache/passes.hpp"
#include "utils/fs.hpp"
#include "utils/json_fast.hpp"
#include "utils/lines.hpp"

int main(int argc, char** argv) {
  using namespace lorevane;
  using Clock = std::chrono::steady_clock;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench-stats-light-pass FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  std::size_t size = 0, lines = 0;
  auto bare = [&] {
    auto mapped = utils::MappedFile::open(argv[1]);
    if (!mapped) {
      std::fprintf(stderr, "%s\n", mapped.message().c_str());
      std::exit(1);
    }
    const std::string_view bytes = mapped->bytes();
    size = bytes.size();
    utils::json_fast::LineParser parser;
    std::size_t parsed = 0;
    for (const auto& r : utils::split_lines_to_ranges(bytes)) {
      utils::json_fast::Element root;
      if (parser.parse(utils::line_text(bytes, r), root) == simdjson::SUCCESS) ++parsed;
    }
    lines = parsed;
  };
  auto light = [&] {
    auto stats = stats::cache::scan_global_file_rows(argv[1], stats::StatsMode::billing_total);
    if (!stats) std::exit(1);
  };
  auto median_seconds = [&](auto&& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      work();
      times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  bare();  // warm the page cache
  const double parse_s = median_seconds(bare);
  const double pass_s = median_seconds(light);
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("bytes=%zu lines=%zu parse_ms=%.0f parse_mb_s=%.0f light_pass_ms=%.0f light_pass_mb_s=%.0f ratio=%.2f\n",
              size, lines, parse_s * 1e3, mb / parse_s, pass_s * 1e3, mb / pass_s, pass_s / parse_s);
  return 0;
}
