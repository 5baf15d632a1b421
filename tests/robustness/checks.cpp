/*
 * Judges one run on a mutated store and returns the failures found, an empty list if there are
 * none. baseline_of first turns the pristine store's outcomes into lookups; check_case then looks
 * at how the run ended, its outcomes, the logged panics and the changes in the home. Lost
 * documents of the mutated provider count only where the run keeps them readable, while the other
 * providers' parts must equal the baseline. Entry lists must be sorted, because
 * std::set_difference compares them.
 */
#include "robustness/checks.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace lorevane::robustness {
namespace {

constexpr std::string_view kManyProviders[] = {"scan_all_projects", "search_all_providers", "get_global_stats_summary"};

bool answers_for_many(const std::string& command) {
  return std::find(std::begin(kManyProviders), std::end(kManyProviders), command) != std::end(kManyProviders);
}

// n counts bytes without the dots, so a cut at 160 gives up to 163.
std::string cut(std::string_view text, std::size_t n) {
  return text.size() <= n ? std::string(text) : std::string(text.substr(0, n)) + "...";
}

std::string signal_name(int sig) {
  // sigabbrev_np gives the name without its prefix, such as SEGV, and null for an unknown number,
  // which is then printed itself.
  const char* abbrev = sigabbrev_np(sig);
  return "SIG" + std::string(abbrev ? abbrev : std::to_string(sig).c_str());
}

// One provider's part of an answer, before and now.
std::optional<Failure> part_change(const std::string& label, const std::string& provider,
                                   const std::vector<std::string>& was, const std::vector<std::string>& now) {
  if (was == now) return std::nullopt;
  // Repeats count: an entry listed twice before and once now is lost once.
  std::vector<std::string> lost, gained;
  std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(lost));
  std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(gained));
  std::string what = provider + "'s part changed: " + std::to_string(was.size()) + " entries before, " +
                     std::to_string(now.size()) + " now";
  if (!lost.empty()) what += "; lost " + cut(lost.front(), 160);
  if (!gained.empty()) what += "; gained " + cut(gained.front(), 160);
  // The last text leaves out counts and entries, so like changes share one symptom.
  return Failure{label, what, provider + "'s part changed"};
}

// Of a store whose documents all stay readable: what the mutated
// provider lists or loads against what it did on the pristine home.
std::optional<Failure> documents_lost(const Outcome& o, const Baseline& baseline, const std::string& mutated) {
  auto was_at = baseline.by_label.find(o.label);
  if (was_at == baseline.by_label.end()) return std::nullopt;
  const Outcome& was = was_at->second;
  const std::string symptom = mutated + " lost documents";
  if (was.ok && !o.ok) return Failure{o.label, "failed where the pristine store answered: " + cut(o.error, 200), symptom};
  // Failing both before and now is no loss.
  if (!o.ok) return std::nullopt;
  // More is no loss: a member added to an object that maps ids to entries
  // (a thread's tool results by call id) is one entry more there.
  if (was.count && o.count && *o.count < *was.count)
    return Failure{o.label,
                   std::to_string(*was.count) + " messages before, " + std::to_string(*o.count) + " now", symptom};
  // The lambda below returns a reference, so the empty list must outlive its call.
  static const std::vector<std::string> none;
  auto of = [&](const Outcome& x) -> const std::vector<std::string>& {
    // A scan lists every provider; a session list only the one.
    if (x.command == "scan_all_projects") {
      auto it = x.items.find(mutated);
      return it == x.items.end() ? none : it->second;
    }
    return x.items.empty() ? none : x.items.begin()->second;
  };
  const auto& before = of(was);
  const auto& now = of(o);
  std::vector<std::string> lost;
  // With a, b, c before and a, c, d now, only b is lost: 1 of 3 is reported and d is ignored.
  std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(lost));
  if (lost.empty()) return std::nullopt;
  return Failure{o.label, std::to_string(lost.size()) + " of " + std::to_string(before.size()) +
                              " no longer listed, " + cut(lost.front(), 200) + " first",
                 symptom};
}

// One new file with a SQLite sidecar ending decides the symptom, whatever else changed.
std::string home_symptom(const std::vector<std::string>& changes) {
  for (const auto& c : changes)
    for (std::string_view sidecar : {"-wal", "-shm", "-journal"})
      if (c.starts_with("new file") && c.ends_with(sidecar)) return "files written beside the store";
  return "store changed";
}

}  // namespace

// The first marker in list order wins, not the first in the text: an error holding both
// "filesystem error" and "std::" gives "std::".
std::optional<std::string> raw_exception_marker(const std::string& error) {
  for (std::string_view marker : {"[json.exception", "Task join error", "Task failed", "panicked", "std::",
                                  "basic_string", "bad_alloc", "bad_optional_access", "vector::", "map::at", "stoi",
                                  "stoull", "filesystem error"})
    if (error.find(marker) != std::string::npos) return std::string(marker);
  return std::nullopt;
}

// When a label repeats, emplace keeps the first outcome, while a repeated id in the listings takes
// the last paths.
Baseline baseline_of(const std::vector<Outcome>& outcomes) {
  Baseline b;
  for (const auto& o : outcomes) {
    if (o.command == "listed:projects")
      for (const auto& [id, paths] : o.listed) b.projects[id] = paths;
    else if (o.command == "listed:sessions")
      for (const auto& [id, paths] : o.listed) b.sessions[id] = paths;
    else
      b.by_label.emplace(o.label, o);
  }
  return b;
}

std::vector<Failure> check_case(const CaseRecord& run, const Baseline& baseline) {
  const Ending& ending = run.ending;
  const std::string& mutated = run.mutated;
  std::vector<Failure> out;
  const std::string at = ending.last_label.empty() ? "(the run)" : ending.last_label;
  // The timeout is tested first because a hung run is killed, and its status could otherwise be
  // reported as a crash. An exit with status 0 adds nothing.
  if (ending.timed_out) {
    const std::string when = ending.between ? " after it ended" : ending.writing ? " writing its answer" : "";
    out.push_back({at, "hang: no progress for " + std::to_string(static_cast<int>(ending.timeout_s)) + " s" + when +
                           ", killed",
                   "hang"});
  } else if (WIFSIGNALED(ending.status)) {
    const int sig = WTERMSIG(ending.status);
    out.push_back({at,
                   "crash: killed by " + signal_name(sig) + " (" + strsignal(sig) + ")" +
                       (ending.writing   ? " while the answer was written"
                        : ending.harness ? " in the harness, reading the answer"
                                         : ""),
                   "crash " + signal_name(sig)});
  } else if (WIFEXITED(ending.status) && WEXITSTATUS(ending.status) != 0) {
    out.push_back({at, "the run ended with status " + std::to_string(WEXITSTATUS(ending.status)), "exit status"});
  }

  // Outcomes are judged even after a crash or hang, so what was answered before it still counts.
  for (const auto& o : run.outcomes) {
    if (o.command.starts_with("listed:")) continue;
    // The scan's own part is a listing too; the other multi-provider
    // answers are checked below.
    const bool listing = o.command == "scan_all_projects" || !answers_for_many(o.command);
    if (run.keeps_documents && !mutated.empty() && listing)
      if (auto f = documents_lost(o, baseline, mutated)) out.push_back(std::move(*f));
    if (answers_for_many(o.command)) {
      // These answers must survive one bad provider, so a failure counts even without a baseline.
      // For a scan, documents_lost may already have added a failure of its own.
      if (!o.ok) {
        out.push_back({o.label, "failed for every provider: " + cut(o.error, 300), "fails: " + cut(o.error, 90)});
        continue;
      }
      auto was = baseline.by_label.find(o.label);
      if (was == baseline.by_label.end()) continue;
      // The union of ids also catches a provider found in only one of the two answers; its missing
      // side counts as an empty list.
      std::set<std::string> ids;
      for (const auto& [id, _] : was->second.parts) ids.insert(id);
      for (const auto& [id, _] : o.parts) ids.insert(id);
      static const std::vector<std::string> none;
      for (const auto& id : ids) {
        // This provider's own store was changed, so a difference in its part is not held against
        // the run here.
        if (id == mutated) continue;
        auto before = was->second.parts.find(id);
        auto now = o.parts.find(id);
        if (auto f = part_change(o.label, id, before == was->second.parts.end() ? none : before->second,
                                 now == o.parts.end() ? none : now->second))
          out.push_back(std::move(*f));
      }
    } else if (!o.ok) {
      // A single-provider command may fail at this point, but its error must not show raw
      // exception text.
      if (auto marker = raw_exception_marker(o.error))
        out.push_back({o.label, "unclear error (" + *marker + "): " + cut(o.error, 300), "unclear error: " + cut(o.error, 90)});
    }
  }

  for (const auto& line : run.panics) out.push_back({"(the log)", cut(line, 300), "a provider task died"});
  const auto& home_changes = run.home_changes;
  if (!home_changes.empty()) {
    std::string what;
    // Ten changes give the first eight joined by semicolons, then "and 2 more", all in a single
    // failure.
    for (std::size_t i = 0; i < home_changes.size() && i < 8; ++i) what += (i ? "; " : "") + home_changes[i];
    if (home_changes.size() > 8) what += "; and " + std::to_string(home_changes.size() - 8) + " more";
    out.push_back({"(the home)", what, home_symptom(home_changes)});
  }
  return out;
}

}  // namespace lorevane::robustness
