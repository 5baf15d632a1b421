// lorevane-robustness: damages one reader's store at a time and checks that
// the program answers around it. The home holds every reader's fixture
// store (tests/fixtures/<id>/home) and the user data, as a real user's
// would; each case copies it, writes one seeded mutant of one store
// (mutants.hpp lists the kinds), and runs the reading commands through the
// command table in a forked child, each under a time bound: the scan, the
// search and the global statistics, then every session list, message load
// and statistics command of the damaged provider. A case fails on a crash
// or a hang, on a multi-provider command that fails or changes another
// provider's part of its answer, on an error text that is the runtime's
// rather than the program's, and on any change to the home's files,
// folders or times.
//
// It lives among the tests, not the benchmarks, because it is a check: the
// bounded set (every store, every kind that applies, two seeds) runs with
// the shell checks; `make fuzz` runs more seeds. One case replays alone:
//   lorevane-robustness --reader gemini --kind deep-error --seed 1 [--keep] [--inline]
// (--inline runs it in this process, for a debugger).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "providers/registry.hpp"
#include "robustness/checks.hpp"
#include "robustness/mutants.hpp"
#include "robustness/probe.hpp"
#include "robustness/stores.hpp"
#include "robustness/tree.hpp"

namespace lorevane::robustness {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  fs::path fixtures = LOREVANE_FIXTURES_DIR;
  fs::path work;  // a fresh scratch folder under TMPDIR
  std::set<std::string> readers, kinds;
  std::uint64_t first_seed = 1, seeds = 2;
  unsigned jobs = 0;
  double timeout_s = 10;
  bool keep = false, inline_run = false, list = false, verbose = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "lorevane-robustness: " << why << "\n"
            << "usage: lorevane-robustness [--reader ID[,ID...]] [--kind KIND[,KIND...]] [--seed N | --first-seed N "
               "--seeds COUNT]\n"
               "       [--jobs N] [--timeout SECONDS] [--fixtures DIR] [--keep] [--inline] [--list] [--verbose]\n"
            << "kinds:";
  for (const auto& k : kinds()) std::cerr << " " << k.name;
  std::cerr << "\n";
  std::exit(2);
}

std::uint64_t number(const std::string& flag, const std::string& text) {
  try {
    std::size_t used = 0;
    const auto n = std::stoull(text, &used);
    if (used == text.size()) return n;
  } catch (const std::exception&) {
  }
  usage(flag + " takes a number, not \"" + text + "\"");
}

void add_list(std::set<std::string>& to, const std::string& text) {
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) to.insert(item);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--reader") add_list(o.readers, value());
    else if (a == "--kind") add_list(o.kinds, value());
    else if (a == "--seed") {
      o.first_seed = number(a, value());
      o.seeds = 1;
    }
    else if (a == "--first-seed") o.first_seed = number(a, value());
    else if (a == "--seeds") o.seeds = number(a, value());
    else if (a == "--jobs") o.jobs = static_cast<unsigned>(number(a, value()));
    else if (a == "--timeout") o.timeout_s = static_cast<double>(number(a, value()));
    else if (a == "--fixtures") o.fixtures = value();
    else if (a == "--keep") o.keep = true;
    else if (a == "--inline") o.inline_run = true;
    else if (a == "--list") o.list = true;
    else if (a == "--verbose") o.verbose = true;
    else usage("unknown argument " + a);
  }
  if (o.first_seed == 0 || o.seeds == 0) usage("seeds count from 1");
  for (const auto& k : o.kinds)
    if (!kind_named(k)) usage("no kind " + k);
  if (o.jobs == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    // One more than the processors: the parent lays out the next case
    // while the children run.
    o.jobs = static_cast<unsigned>(std::clamp(cpus + 1, 2, 4));
  }
  return o;
}

// The one file the program writes while it reads: the primary provider's
// session metadata cache in each project folder, through a temporary file.
bool program_own_file(std::string_view name) {
  return name == ".session_cache.json" || (name.starts_with(".session_cache.json.") && name.ends_with(".tmp"));
}

// The home as "{home}" in a text, also where a JSON pointer names it.
std::string home_named(std::string text, const fs::path& home) {
  std::string escaped = home.string();
  for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2))
    escaped.replace(at, 1, "~1");
  return with_home_named(with_home_named(std::move(text), home), escaped);
}

struct Case {
  const Store* store = nullptr;  // none: the pristine home
  Kind kind = Kind::Deep;
  std::uint64_t seed = 0;

  std::string reader() const { return store ? store->id : "(pristine)"; }
  std::string kind_name() const { return store ? std::string(name_of(kind)) : "none"; }
  std::string title() const { return reader() + " " + kind_name() + " seed=" + std::to_string(seed); }
  std::string replay() const {
    if (!store) return "any case (the pristine home runs first)";
    return "--reader " + reader() + " --kind " + kind_name() + " --seed " + std::to_string(seed);
  }
};

struct Recorded {
  Case c;
  Failure f;
};

// Set by SIGINT/SIGTERM/SIGHUP: the harness stops its children and clears
// its scratch folder rather than leave hung children behind.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int sig) { stop_signal = sig; }

void catch_stop_signals(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

class Harness {
 public:
  Harness(Options o, std::vector<Store> all) : opt_(std::move(o)), stores_(std::move(all)) {
    catch_stop_signals(on_stop_signal);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  ~Harness() {
    for (auto& [slot, r] : running_) {
      ::kill(r.pid, SIGKILL);
      ::waitpid(r.pid, nullptr, 0);
    }
    if (!opt_.keep && !opt_.work.empty()) remove_tree(opt_.work);
  }

  int run() {
    const auto began = Clock::now();
    make_work_folder();
    lay_home(opt_.fixtures, pristine());
    write_user_data(pristine());
    std::vector<Case> cases = case_list();
    if (opt_.list) {
      for (const auto& c : cases) std::cout << c.replay() << "\n";
      return 0;
    }
    if (opt_.inline_run && cases.size() != 1)
      usage("--inline runs exactly one case; " + std::to_string(cases.size()) + " chosen");
    // The pristine home first, in each slot's own folder: its answers are
    // what the slot's cases compare with, paths written in ways the harness
    // cannot read (a path inside an encoded key) included.
    schedule(std::vector<Case>(opt_.inline_run ? 1 : opt_.jobs, Case{}));
    if (opt_.inline_run) run_inline(cases.front());
    schedule(cases);
    report(cases.size(), std::chrono::duration<double>(Clock::now() - began).count());
    return failures_.empty() ? 0 : 1;
  }

 private:
  struct Running {
    Case c;
    pid_t pid = -1;
    int fd = -1;
    fs::path dir;
    std::string mutant;
    bool keeps_documents = false;
    Snapshot before;
    std::string pending;  // a line not yet ended
    Ending ending;
    Clock::time_point deadline;
    Clock::time_point started;
    struct rusage usage {};
  };

  fs::path pristine() const { return opt_.work / "pristine"; }

  void make_work_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/lorevane-robustness-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a scratch folder in " + tmpl);
    opt_.work = tmpl;
  }

  std::vector<Case> case_list() const {
    std::vector<Case> out;
    for (const auto& r : opt_.readers)
      if (!find_store(stores_, r)) usage("no reader " + r);
    for (const auto& s : stores_) {
      if (!opt_.readers.empty() && !opt_.readers.contains(s.id)) continue;
      for (const auto& k : kinds()) {
        if (!opt_.kinds.empty() && !opt_.kinds.contains(std::string(k.name))) continue;
        if (!applies(pristine(), s, k.kind)) continue;
        const std::uint64_t n = k.seeded ? opt_.seeds : 1;
        for (std::uint64_t seed = opt_.first_seed; seed < opt_.first_seed + n; ++seed) out.push_back({&s, k.kind, seed});
      }
    }
    return out;
  }

  ProbePlan plan_for(const Case& c, const fs::path& home, const Baseline& baseline) const {
    ProbePlan plan;
    plan.home = home;
    if (!c.store) {
      for (const auto& s : stores_)
        if (s.id != kUserData) plan.providers.push_back(s.id);
      std::set<std::string> queries;
      for (const auto& s : stores_) queries.insert(s.query);
      plan.queries.assign(queries.begin(), queries.end());
      plan.user_data = true;
      return plan;
    }
    plan.queries = {c.store->query};
    if (c.store->id == kUserData) {
      plan.user_data = true;
      return plan;
    }
    plan.providers = {c.store->id};
    plan.mutated = c.store->id;
    if (auto it = baseline.projects.find(c.store->id); it != baseline.projects.end())
      plan.known_projects[c.store->id] = it->second;
    if (auto it = baseline.sessions.find(c.store->id); it != baseline.sessions.end())
      plan.known_sessions[c.store->id] = it->second;
    return plan;
  }

  // The case's own copy of the home, damaged and recorded.
  Running prepare(const Case& c, std::size_t slot) {
    Running r;
    r.c = c;
    r.started = Clock::now();
    r.dir = opt_.work / ("case" + std::to_string(slot));
    remove_tree(r.dir);
    fs::create_directories(r.dir);
    copy_tree(pristine(), r.dir / "home");
    write_user_data(r.dir / "home");
    put_home_in_files(r.dir / "home");
    if (c.store) {
      const Mutant m = mutate(r.dir / "home", *c.store, c.kind, c.seed);
      r.mutant = home_named(m.what, r.dir / "home");
      r.keeps_documents = m.keeps_documents;
    }
    r.before = snapshot(r.dir / "home");
    return r;
  }

  [[noreturn]] void run_inline(const Case& c) {
    Running r = prepare(c, 0);
    std::cerr << c.title() << ": " << r.mutant << "\nhome: " << (r.dir / "home").string() << "\n";
    run_probe(plan_for(c, r.dir / "home", baselines_[0]), 2, r.dir / "results.jsonl");
  }

  void start(const Case& c, std::size_t slot) {
    Running r;
    try {
      r = prepare(c, slot);
    } catch (const std::exception& e) {
      // A fault of the harness's own, shown as one: the case is not run.
      record(c, {{"(the harness)", std::string("cannot lay out the case: ") + e.what(), "harness fault"}}, "");
      return;
    }
    const ProbePlan plan = plan_for(c, r.dir / "home", baselines_[slot]);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      // A hung child must not outlive a harness that was stopped.
      catch_stop_signals(SIG_DFL);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      const int log = ::open((r.dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::dup2(fds[1], 3);
      ::close_range(4, ~0U, 0);
      run_probe(plan, 3, r.dir / "results.jsonl");
    }
    ::close(fds[1]);
    r.pid = pid;
    r.fd = fds[0];
    r.ending.timeout_s = opt_.timeout_s;
    r.deadline = Clock::now() + bound();
    running_.emplace(slot, std::move(r));
  }

  Clock::duration bound() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt_.timeout_s));
  }

  // Runs the cases, `opt_.jobs` at a time.
  void schedule(const std::vector<Case>& cases) {
    std::size_t next = 0;
    while (next < cases.size() || !running_.empty()) {
      if (stop_signal != 0) throw std::runtime_error(std::string("stopped by ") + strsignal(stop_signal));
      for (std::size_t slot = 0; slot < opt_.jobs && next < cases.size(); ++slot)
        if (!running_.contains(slot)) start(cases[next++], slot);
      if (running_.empty()) continue;
      std::vector<pollfd> fds;
      std::vector<std::size_t> slots;
      auto soonest = Clock::time_point::max();
      for (auto& [slot, r] : running_) {
        fds.push_back({r.fd, POLLIN, 0});
        slots.push_back(slot);
        soonest = std::min(soonest, r.deadline);
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
      ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait) + 1));
      for (std::size_t i = 0; i < fds.size(); ++i) {
        Running& r = running_.at(slots[i]);
        if (fds[i].revents != 0 && !read_events(r)) {
          ::wait4(r.pid, &r.ending.status, 0, &r.usage);
          finish(slots[i]);
        } else if (Clock::now() >= r.deadline) {
          ::kill(r.pid, SIGKILL);
          ::wait4(r.pid, &r.ending.status, 0, &r.usage);
          r.ending.timed_out = true;
          finish(slots[i]);
        }
      }
    }
  }

  // Takes what the child announced; false once it has closed its end.
  bool read_events(Running& r) {
    char buf[4096];
    const ssize_t n = ::read(r.fd, buf, sizeof buf);
    if (n <= 0) return false;
    r.pending.append(buf, static_cast<std::size_t>(n));
    for (auto end = r.pending.find('\n'); end != std::string::npos; end = r.pending.find('\n')) {
      const std::string line = r.pending.substr(0, end);
      r.pending.erase(0, end + 1);
      if (line.starts_with("B ")) {
        r.ending.last_label = line.substr(2);
        r.ending.writing = r.ending.between = r.ending.harness = false;
      } else if (line.starts_with("W ")) {
        r.ending.writing = true;
      } else if (line == "A") {
        r.ending.writing = false;
        r.ending.harness = true;
      } else if (line == "E") {
        r.ending.between = true;
        r.ending.writing = false;
      }
      r.deadline = Clock::now() + bound();
    }
    return true;
  }

  std::vector<Outcome> outcomes_of(const fs::path& results) const {
    std::vector<Outcome> out;
    std::ifstream in(results);
    for (std::string line; std::getline(in, line);) {
      Json v = Json::parse(line, nullptr, false);
      if (!v.is_discarded()) out.push_back(outcome_of(v));
    }
    return out;
  }

  // A provider task that died is dropped whole by the scan, which still
  // answers; only its log tells.
  static std::vector<std::string> panics_in(const fs::path& log) {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.find("panicked") != std::string::npos) out.push_back(line.substr(line.find("] [") + 2));
    return out;
  }

  void record(const Case& c, const std::vector<Failure>& failures, const std::string& mutant) {
    for (const auto& f : failures) {
      std::cout << "FAIL " << c.title() << ": " << f.command << ": " << f.what
                << (mutant.empty() ? "" : " [" + mutant + "]") << "\n";
      failures_.push_back({c, f});
    }
  }

  void finish(std::size_t slot) {
    Running r = std::move(running_.at(slot));
    running_.erase(slot);
    ::close(r.fd);
    CaseRecord run{r.ending,
                   outcomes_of(r.dir / "results.jsonl"),
                   r.c.store ? r.c.store->id : "",
                   r.keeps_documents,
                   differences(r.before, snapshot(r.dir / "home"), program_own_file),
                   panics_in(r.dir / "log")};
    if (!r.c.store) baselines_[slot] = baseline_of(run.outcomes);
    const auto failures = check_case(run, baselines_[slot]);
    const auto& outcomes = run.outcomes;
    record(r.c, failures, r.mutant);
    if (failures.empty() && opt_.verbose) {
      const auto slowest = std::max_element(outcomes.begin(), outcomes.end(),
                                            [](const Outcome& a, const Outcome& b) { return a.ms < b.ms; });
      std::printf("ok   %s (%.1f s, %ld MiB; slowest %s, %lld ms)%s\n", r.c.title().c_str(),
                  std::chrono::duration<double>(Clock::now() - r.started).count(), r.usage.ru_maxrss >> 10,
                  slowest == outcomes.end() ? "-" : slowest->label.c_str(),
                  slowest == outcomes.end() ? 0LL : static_cast<long long>(slowest->ms),
                  r.mutant.empty() ? "" : (" [" + r.mutant + "]").c_str());
    }
    if (opt_.keep) {
      const fs::path kept = opt_.work / ("kept-" + std::to_string(kept_++));
      fs::rename(r.dir, kept);
      std::cout << "     " << r.c.title() << " kept in " << kept.string() << "\n";
    } else {
      remove_tree(r.dir);
    }
    std::cout.flush();
  }

  // Every failure was printed as it came; then the distinct ones, by
  // reader, kind and symptom, with the commands that showed it.
  void report(std::size_t cases, double seconds) const {
    struct Group {
      std::size_t count = 0;
      std::set<std::string> commands;
      const Recorded* first = nullptr;
    };
    std::set<std::string> in_cases;
    std::map<std::string, Group> distinct;
    for (const auto& rec : failures_) {
      in_cases.insert(rec.c.title());
      Group& g = distinct[rec.c.reader() + " " + rec.c.kind_name() + ": " + rec.f.symptom];
      const std::string& command = rec.f.command;
      g.commands.insert(command.starts_with("(") ? command : command.substr(0, command.find(' ')));
      if (g.count++ == 0) g.first = &rec;
    }
    std::printf("robustness: %zu cases (seeds %llu-%llu), %.0f s: %zu failures in %zu cases, %zu distinct\n", cases,
                static_cast<unsigned long long>(opt_.first_seed),
                static_cast<unsigned long long>(opt_.first_seed + opt_.seeds - 1), seconds, failures_.size(),
                in_cases.size(), distinct.size());
    for (const auto& [key, g] : distinct) {
      std::string commands;
      for (const auto& c : g.commands) commands += (commands.empty() ? "" : ", ") + c;
      std::printf("  %s [%s] (x%zu) replay: %s\n", key.c_str(), commands.c_str(), g.count, g.first->c.replay().c_str());
    }
  }

  Options opt_;
  std::vector<Store> stores_;
  std::map<std::size_t, Running> running_;
  std::map<std::size_t, Baseline> baselines_;  // by slot
  std::vector<Recorded> failures_;
  std::size_t kept_ = 0;
};

}  // namespace
}  // namespace lorevane::robustness

int main(int argc, char** argv) {
  using namespace lorevane::robustness;
  try {
    Options opt = parse(argc, argv);
    auto all = stores(opt.fixtures);
    return Harness(std::move(opt), std::move(all)).run();
  } catch (const std::exception& e) {
    std::cerr << "lorevane-robustness: " << e.what() << "\n";
    return 2;
  }
}
