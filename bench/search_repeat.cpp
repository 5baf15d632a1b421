// bench-search-repeat FOLDER QUERY [ROUNDS]: the cached repeat of the message
// search, which only one process can show (the cache lives in memory). Runs
// the search once to fill the cache, then ROUNDS more times, each answer
// written out as the command would, and prints the times in milliseconds:
// "first=... repeat_median=... repeat_max=... hits=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "providers/quorel/search.hpp"
#include "providers/quorel/session_caches.hpp"

int main(int argc, char** argv) {
  using namespace lorevane;
  using Clock = std::chrono::steady_clock;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bench-search-repeat FOLDER QUERY [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 20;
  providers::quorel::SessionCaches caches;
  auto run = [&](std::size_t& hits) {
    auto t0 = Clock::now();
    auto r = providers::quorel::search_quorel_sessions(caches, argv[1], argv[2], nullptr, std::nullopt);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      std::exit(1);
    }
    std::string answer = records::to_json(*r).dump();
    hits = r->size() + (answer.empty() ? 1 : 0);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  std::size_t hits = 0;
  double first = run(hits);
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(run(hits));
  std::sort(times.begin(), times.end());
  std::printf("first=%.1f repeat_median=%.2f repeat_max=%.2f hits=%zu\n", first, times[times.size() / 2],
              times.back(), hits);
  return 0;
}
