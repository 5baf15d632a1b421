#pragma once
// A terminal window running one command. The command is an argument vector
// handed to the terminal emulator, never a shell text, so nothing in it is
// read as shell syntax.
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::platform {

// One way of opening a terminal: the emulator and its arguments.
struct TerminalCandidate {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const TerminalCandidate&) const = default;
};

// In the order they are tried: `$TERMINAL -e ...` when it is one word (the
// user's own choice), `x-terminal-emulator -e ...`, `gnome-terminal
// [--working-directory=DIR] -- ...`, `konsole [--workdir DIR] -e ...`,
// `xterm -e ...`.
std::vector<TerminalCandidate> terminal_candidates(const std::vector<std::string>& command,
                                                   const std::optional<std::string>& cwd);

// Starts the first candidate found on PATH in `cwd` (else our own folder),
// in a session of its own, and returns without waiting for it. A missing
// emulator moves on to the next: "No supported terminal emulator found
// (<last program>: <error>)" when none is there; any other failure to start
// is "Failed to open terminal: <error>".
Result<void> open_in_terminal(const std::vector<std::string>& command, const std::optional<std::string>& cwd);

}  // namespace lorevane::platform
