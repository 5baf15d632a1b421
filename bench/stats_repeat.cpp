// bench-stats-repeat QUOREL_DIR [ROUNDS] [--project FOLDER]: the warm repeat
// of the global statistics summary of the primary provider, which only one
// process can show (the per-file cache lives in memory). One call fills the
// cache, then ROUNDS more are timed, each answer written out as the command
// would. Prints "first=... repeat_median=... repeat_max=... peak_rss_kb=..."
// in milliseconds, and the billing-total token sums of the answer.
//
// With --project, the statistics summary of that project folder (under
// QUOREL_DIR/projects) is timed the same way after the global one, in the
// same process: the line then carries the project's "first=...
// repeat_median=... repeat_max=..." and the global figures beside them as
// "global_call=... global_median=... global_max=...".
//
// An answer without a session or without tokens fails the run: a driver
// that read nothing would time nothing.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/stats/global_memo.hpp"
#include "commands/stats/global_summary.hpp"
#include "commands/stats/token_commands.hpp"
#include "utils/paths.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  double first = 0;
  double median = 0;
  double max = 0;
};

// One untimed-by-the-caller first call, then `rounds` timed repeats.
template <class Call>
Timing time_repeats(int rounds, Call&& call) {
  Timing t;
  t.first = call();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(call());
  std::sort(times.begin(), times.end());
  t.median = times[times.size() / 2];
  t.max = times.back();
  return t;
}

[[noreturn]] void read_nothing(const char* what) {
  std::fprintf(stderr, "bench-stats-repeat: the %s counted no session or no token: nothing was read\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lorevane;
  using namespace lorevane::commands::stats;
  std::vector<const char*> args;
  std::optional<std::string> project;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--project") == 0 && i + 1 < argc) {
      project = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: bench-stats-repeat QUOREL_DIR [ROUNDS] [--project FOLDER]\n");
    return 2;
  }
  const char* quorel_dir = args[0];
  const int rounds = args.size() == 2 ? std::max(1, std::atoi(args[1])) : 20;
  const auto ctx = providers::ReaderContext::process();

  GlobalSummaryMemo memo;
  GlobalStatsSummary global;
  const Timing g = time_repeats(rounds, [&] {
    auto t0 = Clock::now();
    GlobalStatsSummary s = global_stats_summary(
        GlobalStatsQuery{.quorel_path = quorel_dir, .active_providers = std::vector<std::string>{"quorel"}},
        ProviderAccess{ctx}, memo);
    std::string answer = to_json_text(s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (answer.empty()) std::exit(1);
    global = std::move(s);
    return ms;
  });
  const TokenDistribution& t = global.token_distribution;
  if (global.total_sessions == 0 || t.input + t.output + t.cache_creation + t.cache_read == 0) read_nothing("global summary");

  rusage usage{};
  if (!project) {
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("first=%.1f repeat_median=%.2f repeat_max=%.2f peak_rss_kb=%ld sessions=%u input=%llu output=%llu "
                "cache_creation=%llu cache_read=%llu\n",
                g.first, g.median, g.max, usage.ru_maxrss, global.total_sessions,
                static_cast<unsigned long long>(t.input), static_cast<unsigned long long>(t.output),
                static_cast<unsigned long long>(t.cache_creation), static_cast<unsigned long long>(t.cache_read));
    return 0;
  }

  // The corpus folder is one of the session folders the project may lie in.
  const auto project_ctx = providers::ReaderContext::process(std::vector<std::string>{quorel_dir});
  ProjectStatsSummary summary;
  const Timing p = time_repeats(rounds, [&] {
    auto t0 = Clock::now();
    auto s = project_stats_summary(ProjectStatsQuery{.project_path = *project}, ProviderAccess{project_ctx});
    if (!s) {
      std::fprintf(stderr, "bench-stats-repeat: %s\n", s.error().c_str());
      std::exit(1);
    }
    std::string answer = to_json_text(*s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (answer.empty()) std::exit(1);
    summary = std::move(*s);
    return ms;
  });
  if (summary.total_sessions == 0 || summary.total_tokens == 0) read_nothing("project summary");
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("first=%.1f repeat_median=%.2f repeat_max=%.2f peak_rss_kb=%ld sessions=%llu messages=%llu tokens=%llu "
              "global_call=%.1f global_median=%.2f global_max=%.2f global_sessions=%u\n",
              p.first, p.median, p.max, usage.ru_maxrss, static_cast<unsigned long long>(summary.total_sessions),
              static_cast<unsigned long long>(summary.total_messages),
              static_cast<unsigned long long>(summary.total_tokens), g.first, g.median, g.max, global.total_sessions);
  return 0;
}
