// bench-stats-repeat QUOREL_DIR [ROUNDS]: the warm repeat of the global
// statistics summary of the primary provider, which only one process can
// show (the per-file cache lives in memory). One call fills the cache, then
// ROUNDS more are timed, each answer written out as the command would.
// Prints "first=... repeat_median=... repeat_max=... peak_rss_kb=..." in
// milliseconds, and the billing-total token sums of the answer.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/stats/global_memo.hpp"
#include "commands/stats/global_summary.hpp"

int main(int argc, char** argv) {
  using namespace lorevane;
  using namespace lorevane::commands::stats;
  using Clock = std::chrono::steady_clock;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench-stats-repeat QUOREL_DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 20;
  const auto ctx = providers::ReaderContext::process();
  GlobalSummaryMemo memo;
  GlobalStatsSummary last;
  auto run = [&] {
    auto t0 = Clock::now();
    GlobalStatsSummary s = global_stats_summary(
        GlobalStatsQuery{.quorel_path = argv[1], .active_providers = std::vector<std::string>{"quorel"}},
        ProviderAccess{ctx}, memo);
    std::string answer = to_json_text(s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (answer.empty()) std::exit(1);
    last = std::move(s);
    return ms;
  };
  const double first = run();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(run());
  std::sort(times.begin(), times.end());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const TokenDistribution& t = last.token_distribution;
  std::printf("first=%.1f repeat_median=%.2f repeat_max=%.2f peak_rss_kb=%ld sessions=%u input=%llu output=%llu "
              "cache_creation=%llu cache_read=%llu\n",
              first, times[times.size() / 2], times.back(), usage.ru_maxrss, last.total_sessions,
              static_cast<unsigned long long>(t.input), static_cast<unsigned long long>(t.output),
              static_cast<unsigned long long>(t.cache_creation), static_cast<unsigned long long>(t.cache_read));
  return 0;
}
