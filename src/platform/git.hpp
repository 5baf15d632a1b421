#pragma once
// Running git on a working folder taken from session logs. The folder is
// someone else's repository: its own configuration must not be able to make
// git start any other program (pager, fsmonitor, hooks, signature checker,
// external diff, textconv, remote helpers), and git must never wait for a
// password on a terminal.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "records/project.hpp"
#include "utils/result.hpp"

namespace lorevane::platform {

inline constexpr std::chrono::milliseconds kGitTimeLimit{30'000};

// The full argument vector: `git`, the options that switch off every
// program a repository could name, then `args`.
std::vector<std::string> git_argv(const std::vector<std::string>& args);

// Runs git in `folder` (absolute; the caller checks it) with the argument
// vector of `git_argv` and an environment that cannot redirect it to another
// repository or prompt. Fails only when git cannot be started or runs past
// `limit`; a failing git is an ordinary result with its exit code.
Result<RunOutput> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit = kGitTimeLimit);

// The format `parse_git_log` reads: hash, author, seconds and subject.
inline constexpr std::string_view kGitLogFormat = "--pretty=format:%H|%an|%at|%s";

// Rows of `git log` output in that format, in git's order. Ill-formed UTF-8
// is replaced; lines of fewer than four pieces are skipped.
std::vector<records::GitCommit> parse_git_log(std::string_view output);

// A signed decimal with an optional sign; anything else, or an overflow, is 0.
std::int64_t parse_git_timestamp(std::string_view text);

// Whether the project's working folder is a main repository, a linked
// worktree (with its main folder) or no repository, from its `.git` entry.
records::GitInfo detect_git_worktree(std::string_view folder);

}  // namespace lorevane::platform
