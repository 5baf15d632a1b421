#pragma once
// Resuming a session in a terminal window with its assistant's own tool.
// The page sends the resume command as text; only the known command shapes
// with a plain session id pass, and the extra arguments the user saved are
// held to a narrow alphabet. The command then becomes an argument vector
// for the terminal, never a shell text.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "providers/registry.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::session {

// The recognised resume commands are the rows' own (`ResumeCommand`).

// At most 512 bytes, a known prefix, then an id of letters, digits, "-" and
// "_" that begins with a letter or digit (so it never reads as an option).
Result<void> validate_resume_command(std::string_view command,
                                     std::span<const providers::ProviderRow> rows = providers::provider_rows());

// Absent passes; else an absolute path naming a folder (links followed),
// used unchanged.
Result<std::optional<std::string>> validate_working_directory(const std::optional<std::string>& cwd);

// At most 32 entries (blank ones counted); each trimmed, blank ones dropped,
// at most 128 bytes, no shell metacharacter, only letters, digits and
// "+,-./:=_".
Result<std::vector<std::string>> validate_extra_cli_args(const std::vector<std::string>& args);

// The argument vector of a checked command with the extra arguments after
// the program word: "codex resume abc-1" with {"--model", "o3"} gives
// {"codex", "--model", "o3", "resume", "abc-1"}.
Result<std::vector<std::string>> resume_argv(std::string_view command, const std::vector<std::string>& extra,
                                             std::span<const providers::ProviderRow> rows = providers::provider_rows());

// Every check, then the terminal; returns once the terminal has started.
Result<void> open_resume_in_terminal(std::string_view command, const std::optional<std::string>& cwd,
                                     const std::optional<std::vector<std::string>>& extra_args);

Result<Json> open_resume_in_terminal_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
