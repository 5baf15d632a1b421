#pragma once
// What a case must show: the child ended by itself, every command that
// answers for several providers answered and left the other providers'
// part as the pristine home gave it, the mutated provider's own commands
// answered or failed with a text of the program's own, and the home holds
// the bytes and times it held before.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "robustness/probe.hpp"
#include "robustness/tree.hpp"

namespace lorevane::robustness {

struct Failure {
  std::string command;  // the command's label, or "(the run)" / "(the home)"
  std::string what;     // the symptom in full
  std::string symptom;  // the same in a few words, for grouping
};

// How the child ended, as the parent saw it.
struct Ending {
  bool timed_out = false;
  int status = 0;           // waitpid's
  std::string last_label;   // of the command announced last, empty before the first
  bool writing = false;     // the answer was being written
  bool between = false;     // the last command had ended
  bool harness = false;     // the harness was taking the answer apart
  double timeout_s = 0;
};

// The outcomes of the run on the pristine home, by label.
struct Baseline {
  std::map<std::string, Outcome> by_label;
  std::map<std::string, std::vector<std::string>> projects, sessions;  // by provider, "{home}" for the home
};
Baseline baseline_of(const std::vector<Outcome>& outcomes);

struct CaseRecord {
  Ending ending;
  std::vector<Outcome> outcomes;
  std::string mutated;  // the provider whose store was damaged; empty: none was
  bool keeps_documents = false;          // see Mutant
  std::vector<std::string> home_changes;  // differences()
  std::vector<std::string> panics;        // log lines of provider tasks that died
};
std::vector<Failure> check_case(const CaseRecord& run, const Baseline& baseline);

// Error texts that are the runtime's, not the program's.
std::optional<std::string> raw_exception_marker(const std::string& error);

}  // namespace lorevane::robustness
