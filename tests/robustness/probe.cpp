/*
 * Runs a plan of commands in this process against one home and writes each outcome as a line of
 * JSON, which `outcome_of` turns back into an `Outcome`. `run_probe` fixes the environment first
 * and only then builds the `Probe`. The scan comes first, as its projects lead to the session
 * lists and these to the message loads; paths known beforehand are added at both steps. Texts that
 * get compared have the home replaced by a marker, so that runs on different homes can match.
 */
#include "robustness/probe.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "lib.hpp"
#include "providers/registry.hpp"
#include "robustness/stores.hpp"
#include "utils/json_write.hpp"

namespace lorevane::robustness {
namespace {

// `with_home_named` puts this marker in and `with_home_put` takes it out again, so a path noted in
// one home can be loaded in another.
constexpr std::string_view kHomeName = "{home}";
// Rows without a provider are the primary provider's.
constexpr std::string_view kPrimary = providers::kPrimaryProvider;
// Every hit of every provider: a cut would let one provider's hits push
// another's out.
constexpr std::uint64_t kSearchLimit = 1'000'000;

// An empty `from` is found at every position, so without the early return the loop would not end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  // The search goes on behind the inserted text. With "/h" replaced by "/h2" in "a/h", the match
  // at 1 gives "a/h2" and the next search starts at 4; starting at 1 again would find the same
  // place for ever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Without indentation the text stays on one line, as the results file needs. The `replace` handler
// matters as well: by default `dump` throws on invalid UTF-8, which a mutant may hold.
std::string dumped(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A long entry as its start and a digest of the rest: equal entries still
// compare equal, and an image of megabytes is not carried to the parent.
std::string digest(std::string text) {
  // A text of 480 bytes is kept whole, one of 481 becomes its first 240 bytes, its size and the
  // hash. The hash runs over the whole text, so a difference behind the cut still shows. The cut
  // may split a UTF-8 character; `dumped` replaces the broken half when the line is written.
  constexpr std::size_t kShown = 240;
  if (text.size() <= 2 * kShown) return text;
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return fmt::format("{}... ({} bytes, digest {:016x})", std::string_view(text).substr(0, kShown), text.size(), h);
}

// A label can hold a newline from a path, which would split the announcement in two, so it becomes
// a space. The loop goes on after a short write, and gives the line up when `write` fails.
void announce(int fd, std::string_view line) {
  std::string text(line);
  std::replace(text.begin(), text.end(), '\n', ' ');
  text += '\n';
  // The parent reads the line even if this process dies right after.
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A key that is missing and one that holds something other than a string are treated alike: the
// entry goes to `fallback`.
std::string provider_of(const Json& entry, std::string_view key, std::string_view fallback) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

// The paths a listing names, by provider, each cut to a readable length:
// a mutant may be one (a key of 24 MiB).
Json paths_by_provider(const Json& entries, std::string_view path_key, const fs::path& home) {
  // Sorted lists make the result independent of the order in which the entries were listed. An
  // answer that is no array gives an empty object, and entries without a string path are passed
  // over.
  std::map<std::string, std::vector<std::string>> by;
  for (const auto& e : entries.is_array() ? entries : Json::array())
    if (e.is_object() && e.value(path_key, Json()).is_string())
      by[provider_of(e, "provider", kPrimary)].push_back(
          with_home_named(e[std::string(path_key)].get<std::string>().substr(0, 300), home));
  Json out = Json::object();
  for (auto& [id, list] : by) {
    std::sort(list.begin(), list.end());
    out[id] = list;
  }
  return out;
}

class Probe {
 public:
  Probe(const ProbePlan& plan, int events, std::FILE* out) : plan_(plan), events_(events), out_(out) {
    app_.set_trim_after_blocking(false);
  }

  // The scan, the searches and the summary run once for the whole home, whatever `plan_.providers`
  // holds. A failed scan comes back as null, and the provider commands then work on the known
  // paths alone.
  void run() {
    const Json scan = call("scan_all_projects", Json::object(), "", [&](const Json& v, Json& line) {
      line["parts"] = parts(v, "provider", kPrimary);
      line["items"] = paths_by_provider(v, "path", plan_.home);
    });
    for (const auto& q : plan_.queries)
      call("search_all_providers", {{"query", q}, {"limit", kSearchLimit}}, q,
           [&](const Json& v, Json& line) { line["parts"] = parts(v, "provider", kPrimary); });
    call("get_global_stats_summary", {{"quorelPath", (plan_.home / ".quorel").string()}}, "",
         [&](const Json& v, Json& line) { line["parts"] = summary_parts(v); });
    for (const auto& id : plan_.providers) provider_commands(id, scan);
    if (plan_.user_data) user_data_commands();
  }

 private:
  // What the harness keeps of an answer, beside its outcome.
  using Note = std::function<void(const Json& value, Json& line)>;

  // Runs one command and writes its result line. Returns the answer's value, or null if the
  // command is unknown or failed, so callers check the type before they walk it. `note` runs only
  // on success and adds what is to be compared.
  Json call(const std::string& name, const Json& args, const std::string& about, const Note& note = {}) {
    // A key may be the mutant itself (a path of 24 MiB): the label keeps its start.
    std::string label = with_home_named(name + (about.empty() ? "" : " " + about.substr(0, 240)), plan_.home);
    if (about.size() > 240) label += "...";
    announce(events_, "B " + label);
    // Only the command itself is timed, neither the writing of its answer nor the note.
    const auto began = std::chrono::steady_clock::now();
    auto answer = invoke_and_wait(app_, name, args);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    Json line = {{"command", name}, {"label", label}, {"ok", answer && answer->ok()}, {"ms", ms.count()}};
    Json value;
    if (!answer) {
      line["error"] = command_not_found(name);
    } else if (!answer->ok()) {
      line["error"] = with_home_named(answer->error(), plan_.home);
    } else {
      // What a front door does next: the answer written as text.
      announce(events_, "W " + label);
      // The text is thrown away: it is made so that a crash or hang in writing the answer shows up
      // too, under "W". It has to come before the value is moved out of `answer` below.
      std::string text;
      append_compact_json(text, answer->value());
      announce(events_, "A");
      value = answer_value(std::move(*answer).value());
      if (note) note(value, line);
    }
    // The line is flushed before "E" is announced, so a crash in a later command does not take
    // this outcome with it.
    std::fputs((dumped(line) + "\n").c_str(), out_);
    std::fflush(out_);
    announce(events_, "E");
    return value;
  }

  // Each provider's entries, written out and sorted; the mutated
  // provider's own are left out, unwritten: they may hold the mutant.
  Json parts(const Json& entries, std::string_view key, std::string_view fallback) const {
    // The home is named before the digest is taken. The other way round, a long entry would carry
    // the size and hash of a text with the real home in it, and equal entries of two homes would
    // differ.
    std::map<std::string, std::vector<std::string>> by;
    for (const auto& e : entries.is_array() ? entries : Json::array()) {
      if (!e.is_object()) continue;
      const std::string id = provider_of(e, key, fallback);
      if (is_mutated(id)) continue;
      by[id].push_back(digest(with_home_named(dumped(e), plan_.home)));
    }
    Json out = Json::object();
    for (auto& [id, list] : by) {
      std::sort(list.begin(), list.end());
      out[id] = list;
    }
    return out;
  }

  // Regroups the two distributions by provider, so that they compare like the other parts. Each
  // entry gets its member's name in front, as in "model_distribution {...}", which keeps equal
  // entries of the two apart. Going through `parts` also drops the mutated provider.
  Json summary_parts(const Json& summary) const {
    Json out = Json::object();
    if (!summary.is_object()) return out;
    for (const char* member : {"provider_distribution", "model_distribution"}) {
      auto it = summary.find(member);
      if (it == summary.end()) continue;
      Json entries = Json::array();
      for (const auto& e : *it)
        if (e.is_object() && e.contains("provider_id")) entries.push_back(e);
      const Json by = parts(entries, "provider_id", "");
      for (const auto& [id, list] : by.items())
        for (const auto& entry : list) out[id].push_back(std::string(member) + " " + entry.get<std::string>());
    }
    return out;
  }

  // An empty `mutated` means that no provider is left out. Without that test, an entry whose
  // `provider_id` is not a string, filed under "" by `summary_parts`, would count as mutated.
  bool is_mutated(const std::string& id) const { return !plan_.mutated.empty() && plan_.mutated == id; }

  // The known paths of one provider, with the marker turned back into this run's home; none if the
  // plan has no entry for it.
  std::vector<std::string> known(const std::map<std::string, std::vector<std::string>>& by, const std::string& id) const {
    std::vector<std::string> out;
    if (auto it = by.find(id); it != by.end())
      for (const auto& p : it->second) out.push_back(with_home_put(p, plan_.home));
    return out;
  }

  // Keeps the order of first appearance, so a path both listed and known is loaded once, at its
  // listed place.
  static void add_unique(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
  }

  // Collects the provider's projects, then the sessions of all of them, then loads each session. A
  // session listed under two projects is therefore loaded once.
  void provider_commands(const std::string& id, const Json& scan) {
    std::vector<std::string> projects;
    for (const auto& p : scan.is_array() ? scan : Json::array())
      if (p.is_object() && provider_of(p, "provider", kPrimary) == id && p.value("path", Json()).is_string())
        add_unique(projects, p["path"].get<std::string>());
    for (const auto& p : known(plan_.known_projects, id)) add_unique(projects, p);
    // Written before the projects are opened, so the list is in the file even if one of the loads
    // below kills the process.
    listed(id, "projects", projects);

    std::vector<std::string> sessions;
    for (const auto& project : projects) {
      const Json list = call("load_provider_sessions", {{"provider", id}, {"projectPath", project}}, id + " " + project,
                             [&](const Json& v, Json& line) { line["items"] = paths_by_provider(v, "file_path", plan_.home); });
      for (const auto& s : list.is_array() ? list : Json::array())
        if (s.is_object() && s.value("file_path", Json()).is_string()) add_unique(sessions, s["file_path"].get<std::string>());
      call("get_project_stats_summary", {{"projectPath", project}}, id + " " + project);
      call("get_project_token_stats", {{"projectPath", project}, {"limit", 1000}}, id + " " + project);
    }
    for (const auto& s : known(plan_.known_sessions, id)) add_unique(sessions, s);
    listed(id, "sessions", sessions);
    for (const auto& session : sessions) {
      // A successful answer that is no array counts 0; a failed load writes no count at all.
      call("load_provider_messages", {{"provider", id}, {"sessionPath", session}}, id + " " + session,
           [](const Json& v, Json& line) { line["count"] = v.is_array() ? v.size() : 0; });
      call("get_session_token_stats", {{"sessionPath", session}}, id + " " + session);
    }
  }

  // No note is passed here, so these lines tell only whether the command succeeded, its error and
  // its time.
  void user_data_commands() {
    call("load_user_metadata", Json::object(), "");
    call("get_session_display_name", {{"sessionId", "5f0c8d7e-1111-4a2b-9c3d-000000000001"}, {"fallbackSummary", "F"}},
         "");
    call("is_project_hidden", {{"projectPath", (plan_.home / ".quorel/projects/-w-repo").string()}}, "");
  }

  // What the provider lists, for the parent: the run on the pristine home
  // hands it to the cases.
  void listed(const std::string& id, const char* what, const std::vector<std::string>& paths) {
    // This line has "listed" where the others have "command"; `outcome_of` tells them apart by
    // that.
    Json line = {{"listed", what}, {"provider", id}, {"paths", Json::array()}};
    for (const auto& p : paths) line["paths"].push_back(with_home_named(p, plan_.home));
    std::fputs((dumped(line) + "\n").c_str(), out_);
    std::fflush(out_);
  }

  // Held by reference: the plan has to outlive the probe.
  const ProbePlan& plan_;
  int events_;
  std::FILE* out_;
  App app_;
};

}  // namespace

// Matches text, not path components: with the home "/t/h", "/t/h2/x" becomes "{home}2/x", which
// `with_home_put` turns back.
std::string with_home_named(std::string text, const fs::path& home) {
  return replaced(std::move(text), home.string(), kHomeName);
}
std::string with_home_put(std::string text, const fs::path& home) {
  return replaced(std::move(text), kHomeName, home.string());
}

// The variables are set before the `App` inside `Probe` exists, so nothing it reads on
// construction comes from the caller's environment.
void run_probe(const ProbePlan& plan, int events_fd, const fs::path& results) {
  // The home alone: no variable of the developer's own points a reader
  // at another store.
  ::clearenv();
  ::setenv("HOME", plan.home.c_str(), 1);
  ::setenv("PATH", "/usr/bin:/bin", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("TZ", "UTC", 1);
  // A crash is an expected outcome of a case and should leave no core file behind.
  const struct rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  std::FILE* out = std::fopen(results.c_str(), "w");
  if (!out) std::_Exit(3);
  {
    auto* probe = new Probe(plan, events_fd, out);  // never freed: the process ends as lorevane-invoke's does
    probe->run();
  }
  // `_Exit` runs no destructors or exit handlers and need not flush streams, so both are done by
  // hand first.
  std::fclose(out);
  std::fflush(nullptr);
  std::_Exit(0);
}

// Members missing from the line keep their defaults, since a line carries only what its note
// added.
Outcome outcome_of(const Json& line) {
  Outcome o;
  o.command = line.value("command", "");
  o.label = line.value("label", "");
  o.ok = line.value("ok", false);
  o.error = line.value("error", "");
  o.ms = line.value("ms", std::int64_t{0});
  if (auto it = line.find("parts"); it != line.end())
    for (const auto& [id, list] : it->items()) o.parts[id] = list.get<std::vector<std::string>>();
  if (auto it = line.find("items"); it != line.end())
    for (const auto& [id, list] : it->items()) o.items[id] = list.get<std::vector<std::string>>();
  // Left unset without a "count", so that "no messages" and "not counted" stay different.
  if (auto it = line.find("count"); it != line.end()) o.count = it->get<std::size_t>();
  // Such a line has no command of its own; for "projects" it gets "listed:projects".
  if (line.contains("listed")) {
    o.command = "listed:" + line.value("listed", "");
    o.listed[line.value("provider", "")] = line.at("paths").get<std::vector<std::string>>();
  }
  return o;
}

}  // namespace lorevane::robustness
