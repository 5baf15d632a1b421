// bench-page-repeat SESSION OFFSET LIMIT [ROUNDS]: the repeat of a message
// page in one process, which only a long-lived process shows (the line
// index lives in memory). Loads the page once, then ROUNDS more times, each
// answer written out as the command would, and prints the times in
// milliseconds: "first=... repeat_median=... repeat_max=... messages=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "providers/quorel/load.hpp"
#include "providers/quorel/session_caches.hpp"
#include "records/pages.hpp"

int main(int argc, char** argv) {
  using namespace lorevane;
  using Clock = std::chrono::steady_clock;
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: bench-page-repeat SESSION OFFSET LIMIT [ROUNDS]\n");
    return 2;
  }
  const auto offset = std::strtoull(argv[2], nullptr, 10);
  const auto limit = std::strtoull(argv[3], nullptr, 10);
  const int rounds = argc == 5 ? std::max(1, std::atoi(argv[4])) : 20;
  std::size_t messages = 0;
  providers::quorel::SessionCaches caches;
  auto run = [&] {
    auto t0 = Clock::now();
    auto page = providers::quorel::load_session_chain_page(caches, argv[1], offset, limit, false);
    if (!page) {
      std::fprintf(stderr, "%s\n", page.error().c_str());
      std::exit(1);
    }
    messages = page->messages.size();
    // As the server does: the page is written as text straight from its
    // messages, without a JSON tree between.
    std::string answer;
    records::append_json(answer, *page);
    if (answer.empty()) messages = 0;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  double first = run();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(run());
  std::sort(times.begin(), times.end());
  std::printf("first=%.1f repeat_median=%.2f repeat_max=%.2f messages=%zu\n", first, times[times.size() / 2],
              times.back(), messages);
  return 0;
}
