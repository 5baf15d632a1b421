// bench-copilot: a Copilot session-state store for the bench cases, and the
// warm repeat of its project scan, which only one process can show (the
// reader keeps its session summaries in memory while the files stay the
// same).
//
//   bench-copilot make HOME_DIR [SESSIONS]
//       writes HOME_DIR/.copilot/session-state/<folder>/events.jsonl and
//       workspace.yaml for SESSIONS sessions (2,000) over 40 working folders,
//       about one in ten a desktop session; each log holds a few turns with
//       tool calls and their output, some KiB in all. The same bytes for the
//       same arguments. Prints "sessions=... lines=... bytes=...".
//   bench-copilot scan HOME_DIR [ROUNDS]
//       the scan across providers with only "copilot" active, on HOME_DIR as
//       the home folder: once to fill the summaries, then ROUNDS (20) more,
//       each answer written out as the command would. Prints "first=...
//       repeat_median=... repeat_max=..." in milliseconds, its peak RSS
//       "peak_rss_kb=..." and the answer's "projects=... sessions=...".
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/multi_provider.hpp"
#include "driver_rng.hpp"
#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "records/list_json.hpp"
#include "utils/json.hpp"
#include "utils/json_write.hpp"

namespace {
namespace fs = std::filesystem;
using lorevane::Json;
using lorevane::bench::Rng;

const char* const kWords[] = {"the",    "parser", "returns", "a",          "value",    "when",  "cache", "is",
                              "warm",   "test",   "fails",   "on",         "line",     "build", "module", "fix",
                              "ошибка", "файл",   "naïve",   "\"quoted\"", "path\\to", "error", "query", "refactor"};

std::string words(Rng& rng, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += rng.below(14) == 0 ? "\n" : " ";
    out += kWords[rng.below(std::size(kWords))];
  }
  return out;
}

std::string hex(Rng& rng, std::size_t digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < digits; ++i) out += kHex[rng.below(16)];
  return out;
}

std::string uuid(Rng& rng) {
  return hex(rng, 8) + "-" + hex(rng, 4) + "-" + hex(rng, 4) + "-" + hex(rng, 4) + "-" + hex(rng, 12);
}

// "2025-03-DDTHH:MM:SS.mmmZ" at `seconds` after 2025-03-01T00:00:00Z,
// within the month.
std::string instant(std::uint64_t seconds) {
  char buf[32];
  const std::uint64_t day = 1 + (seconds / 86400) % 28, rest = seconds % 86400;
  std::snprintf(buf, sizeof buf, "2025-03-%02lluT%02llu:%02llu:%02llu.%03lluZ", static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(rest / 3600), static_cast<unsigned long long>(rest / 60 % 60),
                static_cast<unsigned long long>(rest % 60), static_cast<unsigned long long>(seconds * 7 % 1000));
  return buf;
}

Json event(const char* type, Json data, std::uint64_t& clock, Rng& rng) {
  clock += 1 + rng.below(20);
  Json e = Json::object();
  e["type"] = type;
  e["data"] = std::move(data);
  e["id"] = uuid(rng);
  e["timestamp"] = instant(clock);
  return e;
}

struct Written {
  std::uint64_t lines = 0, bytes = 0;
};

// One session's log: a start, then 2 to 4 turns, each a user message, an
// assistant message calling one to three tools, their start and completion
// (output of some hundred bytes to a few KiB), and the answer.
Written write_session(const fs::path& file, Rng& rng, const std::string& cwd, std::uint64_t clock) {
  std::vector<Json> events;
  events.push_back(event("session.start",
                         {{"sessionId", uuid(rng)}, {"selectedModel", "quorel-summit-4-8"},
                          {"context", {{"cwd", cwd}}}},
                         clock, rng));
  const std::size_t turns = 2 + rng.below(3);
  for (std::size_t t = 0; t < turns; ++t) {
    events.push_back(event("user.message", {{"content", words(rng, 12 + rng.below(40))}}, clock, rng));
    const std::size_t calls = 1 + rng.below(3);
    Json requests = Json::array();
    std::vector<std::string> ids;
    for (std::size_t c = 0; c < calls; ++c) {
      ids.push_back("call_" + hex(rng, 16));
      requests.push_back({{"toolCallId", ids.back()},
                          {"name", "bash"},
                          {"arguments", {{"command", "grep -rn " + words(rng, 2) + " src/"}, {"description", words(rng, 6)}}}});
    }
    events.push_back(event("assistant.message",
                           {{"content", words(rng, 10 + rng.below(30))},
                            {"messageId", uuid(rng)},
                            {"outputTokens", 40 + rng.below(400)},
                            {"toolRequests", std::move(requests)}},
                           clock, rng));
    for (const auto& id : ids) {
      events.push_back(event("tool.execution_start", {{"toolCallId", id}, {"toolName", "bash"}}, clock, rng));
      const bool failed = rng.below(10) == 0;
      Json done = {{"toolCallId", id}, {"success", !failed}};
      if (failed)
        done["error"] = words(rng, 8);
      else
        done["result"] = {{"content", words(rng, 30 + rng.below(400))}};
      events.push_back(event("tool.execution_complete", std::move(done), clock, rng));
    }
    events.push_back(event("assistant.message",
                           {{"content", words(rng, 40 + rng.below(160))},
                            {"messageId", uuid(rng)},
                            {"outputTokens", 100 + rng.below(900)}},
                           clock, rng));
  }
  std::string text;
  for (const auto& e : events) text += e.dump() + "\n";
  std::ofstream(file, std::ios::binary) << text;
  return {events.size(), text.size()};
}

int make(const fs::path& home, std::size_t sessions) {
  const fs::path store = home / ".copilot" / "session-state";
  fs::remove_all(store);
  fs::create_directories(store);
  Rng rng{80};
  Written all;
  for (std::size_t i = 0; i < sessions; ++i) {
    const fs::path folder = store / uuid(rng);
    fs::create_directories(folder);
    const std::string cwd = "/home/u/proj-" + std::to_string(rng.below(40));
    const bool desktop = rng.below(10) == 0;
    std::string yaml = "cwd: " + cwd + "\n";
    yaml += desktop ? "client_name: \"github/autopilot\"\n" : "client_name: copilot-cli\n";
    if (rng.below(4) == 0) yaml += "name: '" + words(rng, 4) + "'\n";
    std::ofstream(folder / "workspace.yaml", std::ios::binary) << yaml;
    const Written w = write_session(folder / "events.jsonl", rng, cwd, i * 600);
    all.lines += w.lines;
    all.bytes += w.bytes;
  }
  std::printf("sessions=%zu lines=%llu bytes=%llu\n", sessions, static_cast<unsigned long long>(all.lines),
              static_cast<unsigned long long>(all.bytes));
  return 0;
}

int scan(const fs::path& home, int rounds) {
  using namespace lorevane;
  using Clock = std::chrono::steady_clock;
  // The command's context, on the given home with no variables set, and the
  // caches one process keeps between calls.
  providers::ProcessCaches caches;
  providers::ReaderContext ctx;
  ctx.home = home;
  ctx.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  ctx.caches = &caches;
  const auto table = providers::provider_scan_table();
  std::uint64_t projects = 0, sessions = 0;
  auto run = [&] {
    const auto t0 = Clock::now();
    commands::multi_provider::ScanAllRequest request;
    request.active_providers = std::vector<std::string>{"copilot"};
    auto rows = commands::multi_provider::scan_all_projects(ctx, request, table,
                                                           [](std::function<void()> work) { work(); });
    const std::string answer = compact_json_text(records::to_json(rows));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (answer.empty()) std::exit(1);
    projects = rows.size();
    sessions = 0;
    for (const auto& p : rows) sessions += p.session_count;
    return ms;
  };
  const double first = run();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(run());
  std::sort(times.begin(), times.end());
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("first=%.1f repeat_median=%.2f repeat_max=%.2f peak_rss_kb=%ld projects=%llu sessions=%llu\n", first,
              times[times.size() / 2], times.back(), usage.ru_maxrss, static_cast<unsigned long long>(projects),
              static_cast<unsigned long long>(sessions));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as lorevane-invoke sets it for its one command.
  ::mallopt(M_TOP_PAD, 16 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "make" && (argc == 3 || argc == 4))
    return make(argv[2], argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 2000);
  if (what == "scan" && (argc == 3 || argc == 4)) return scan(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 20);
  std::fprintf(stderr,
               "usage: bench-copilot make HOME_DIR [SESSIONS]\n"
               "       bench-copilot scan HOME_DIR [ROUNDS]\n");
  return 2;
}
