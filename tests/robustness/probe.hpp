#pragma once
// The child's side of a case: the commands run in this process through the
// command table, as lorevane-invoke runs them, on one home. Each step is
// announced on the events descriptor, one line each, so that the parent
// can name the command that crashed or hung and what it was doing: "B
// <label>" as a command begins, "W <label>" as its answer is written out
// as the front doors write it, "A" once that is done and the harness
// reads the answer, "E" at its end. Its outcome is written as one JSON line
// to the results file once it ends.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace lorevane::robustness {
namespace fs = std::filesystem;

struct ProbePlan {
  fs::path home;
  // Whose own commands run (session lists, message loads, statistics): the
  // mutated provider, or every one for the run on the pristine home.
  std::vector<std::string> providers;
  std::string mutated;  // whose part of a multi-provider answer is not compared
  std::vector<std::string> queries;  // one search each
  bool user_data = false;            // the user-data commands too
  // What the pristine store lists ("{home}" for the home), loaded as well
  // where a mutant hides it from the listing.
  std::map<std::string, std::vector<std::string>> known_projects;
  std::map<std::string, std::vector<std::string>> known_sessions;
};

// Sets the environment to the home alone and runs the plan; never returns.
[[noreturn]] void run_probe(const ProbePlan& plan, int events_fd, const fs::path& results);

// The home written as "{home}" in every text of `text`.
std::string with_home_named(std::string text, const fs::path& home);
std::string with_home_put(std::string text, const fs::path& home);

// One result line as the parent reads it.
struct Outcome {
  std::string command;
  std::string label;  // the command and what it was called on
  bool ok = false;
  std::string error;
  std::int64_t ms = 0;  // how long the command took
  // For commands that answer for several providers: each provider's part,
  // each entry written out, sorted.
  std::map<std::string, std::vector<std::string>> parts;
  // The paths an answer names, by provider: the projects of a scan, the
  // sessions of a session list; and the messages a load gave.
  std::map<std::string, std::vector<std::string>> items;
  std::optional<std::size_t> count;
  // For a "listed:projects" or "listed:sessions" line: what the provider
  // lists, pristine and known paths together, by provider.
  std::map<std::string, std::vector<std::string>> listed;
};
Outcome outcome_of(const Json& line);

}  // namespace lorevane::robustness
