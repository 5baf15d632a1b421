/*
 * Builds the argument vectors of several terminal emulators and spawns them in turn until one
 * starts. The list comes whole from terminal_candidates, so open_in_terminal only has to walk it
 * and judge the error code of each attempt. Nothing is searched beforehand: a missing program
 * shows itself as ENOENT from the spawn.
 */
#include "platform/terminal.hpp"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/process.hpp"

namespace lorevane::platform {
namespace {

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A $TERMINAL with blanks would need a shell to split it: only a plain
// program name or path counts.
std::optional<std::string> user_terminal() {
  const char* value = std::getenv("TERMINAL");
  if (!value || !*value) return std::nullopt;
  std::string text(value);
  if (text.find_first_of(" \t\n\r\v\f") != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::vector<TerminalCandidate> terminal_candidates(const std::vector<std::string>& command,
                                                   const std::optional<std::string>& cwd) {
  std::vector<TerminalCandidate> out;
  // For the command {"vim", "a"} the arguments become -e vim a, the command's words staying
  // separate.
  if (auto own = user_terminal()) out.push_back({*own, joined({"-e"}, command)});
  out.push_back({"x-terminal-emulator", joined({"-e"}, command)});
  std::vector<std::string> gnome;
  if (cwd) gnome.push_back("--working-directory=" + *cwd);
  gnome.push_back("--");
  out.push_back({"gnome-terminal", joined(std::move(gnome), command)});
  std::vector<std::string> konsole;
  // The folder option has to stand before -e, because konsole takes what follows -e as the command
  // to run.
  if (cwd) konsole = {"--workdir", *cwd};
  konsole.push_back("-e");
  out.push_back({"konsole", joined(std::move(konsole), command)});
  out.push_back({"xterm", joined({"-e"}, command)});
  return out;
}

Result<void> open_in_terminal(const std::vector<std::string>& command, const std::optional<std::string>& cwd) {
  SpawnOptions options;
  options.cwd = cwd;
  options.new_session = true;
  std::string last_missing = "no candidates";
  for (const auto& candidate : terminal_candidates(command, cwd)) {
    int err = 0;
    auto child = spawn(joined({candidate.program}, candidate.args), options, &err);
    if (child) {
      child->detach_reaped();
      return ok();
    }
    // Only ENOENT moves on. Another error, such as EACCES, ends the search and is reported at
    // once.
    if (err != ENOENT) return Error(fmt::format("Failed to open terminal: {}", child.error()));
    last_missing = fmt::format("{}: {}", candidate.program, child.error());
  }
  return Error(fmt::format("No supported terminal emulator found ({})", last_missing));
}

}  // namespace lorevane::platform
