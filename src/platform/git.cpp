/*
 * Runs git with fixed options and a controlled environment, and reads what git leaves behind as
 * text. `run_git` builds its command through `git_argv` and returns the captured output;
 * `parse_git_log` turns log output into commit rows, with `parse_git_timestamp` reading the time
 * field. `detect_git_worktree` starts no process: it classifies a folder from its `.git` entry
 * alone.
 */
#include "platform/git.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <limits>

#include "utils/fs.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::platform {
namespace fs = std::filesystem;
using utils::collect_split_parts;
using utils::format_rfc3339_seconds;
using utils::read_utf8_file;
using utils::resolve_project_actual_path;
using utils::to_valid_utf8;
using utils::trim_unicode_whitespace;

namespace {

// Command-line settings outrank every configuration file, the repository's
// included. Each one names a way a repository could make git run a program.
constexpr std::string_view kHardening[] = {
    "--no-pager",
    "-c", "core.fsmonitor=false",
    "-c", "core.hooksPath=/dev/null",
    "-c", "core.pager=cat",
    "-c", "log.showSignature=false",
    // No transport at all: no remote helper, ssh command or credential
    // helper, even for a lazy fetch of a partial clone.
    "-c", "protocol.allow=never",
};

// Variables that would point git at another repository, another program or
// settings of their own.
constexpr std::string_view kUnsetEnv[] = {
    "GIT_DIR",          "GIT_WORK_TREE",        "GIT_INDEX_FILE",   "GIT_OBJECT_DIRECTORY",
    "GIT_COMMON_DIR",   "GIT_NAMESPACE",        "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CONFIG",       "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_EXTERNAL_DIFF",
    "GIT_PAGER",        "GIT_ASKPASS",          "SSH_ASKPASS",      "GIT_SSH",
    "GIT_SSH_COMMAND",  "GIT_EXEC_PATH",        "GIT_EDITOR",
};

}  // namespace

// The fixed options come before `args` because git accepts `-c` and `--no-pager` only ahead of the
// subcommand. `args` therefore starts with the subcommand, such as `log`.
std::vector<std::string> git_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git"};
  for (auto a : kHardening) argv.emplace_back(a);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Result<platform::RunOutput> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit) {
  platform::SpawnOptions options;
  options.cwd = folder.string();
  options.capture_stdout = true;
  options.capture_stderr = true;
  // These switch off terminal prompts, the system-wide configuration, optional locks and lazy
  // fetching, and make `cat` the fallback pager.
  options.env = {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_OPTIONAL_LOCKS", "0"},
      {"GIT_NO_LAZY_FETCH", "1"},
      {"PAGER", "cat"},
  };
  // Inherited values of these would otherwise reach git from the environment this program was
  // started in.
  for (auto name : kUnsetEnv) options.unset_env.emplace_back(name);
  auto out = platform::run(git_argv(args), options, limit);
  if (!out) return std::move(out).take_error();
  if (out->timed_out)
    return Error(fmt::format("git did not finish within {} ms", limit.count()));
  return std::move(out).value();
}

std::int64_t parse_git_timestamp(std::string_view text) {
  // `from_chars` does not accept a leading '+', so it is removed first.
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // from_chars takes a '-' of its own; after a '+' that is a second sign.
  if (text.empty() || (plus && text.front() == '-')) return 0;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "-5" gives -5 and "+5" gives 5, while "12x" stops early
  // and gives 0, as does a value beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::vector<records::GitCommit> parse_git_log(std::string_view output) {
  std::string text = to_valid_utf8(output);
  std::vector<records::GitCommit> rows;
  // `rest` and the pieces cut from it point into `text`, which must outlive the loop; the rows get
  // their own copies.
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // The last line may lack a newline. It is then taken whole and `rest` becomes empty, which
    // ends the loop.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto parts = collect_split_parts(line, 4, '|');
    if (parts.size() < 4) continue;
    records::GitCommit c;
    c.hash = std::string(parts[0]);
    c.author = std::string(parts[1]);
    c.timestamp = parse_git_timestamp(parts[2]);
    c.date = format_rfc3339_seconds(c.timestamp).value_or("unknown");
    c.message = std::string(parts[3]);
    rows.push_back(std::move(c));
  }
  return rows;
}

records::GitInfo detect_git_worktree(std::string_view folder) {
  using records::WorktreeType;
  fs::path git = fs::path(resolve_project_actual_path(folder)) / ".git";
  struct stat st {};
  // Follows links, so a `.git` that links to a folder counts as a main repository.
  if (::stat(git.c_str(), &st) != 0) return {WorktreeType::NotGit, std::nullopt};
  if (S_ISDIR(st.st_mode)) return {WorktreeType::Main, std::nullopt};
  if (!S_ISREG(st.st_mode)) return {WorktreeType::NotGit, std::nullopt};
  auto text = read_utf8_file(git);
  constexpr std::string_view prefix = "gitdir: ";
  // In a linked worktree `.git` is a small file holding "gitdir: " and a path. A file that cannot
  // be read or starts otherwise counts as no repository.
  if (!text || text->size() <= 7 || !text->starts_with(prefix)) return {WorktreeType::NotGit, std::nullopt};
  std::string_view gitdir = trim_unicode_whitespace(std::string_view(*text).substr(prefix.size()));
  // "/srv/app/.git/worktrees/topic" gives the main folder "/srv/app". A submodule's `.git` file
  // points below ".git/modules/" instead, so it has no marker and is reported as `NotGit`.
  auto marker = gitdir.find("/.git/worktrees/");
  if (marker == std::string_view::npos) return {WorktreeType::NotGit, std::nullopt};
  std::string main(gitdir.substr(0, marker));
  // The parent of "<main>/.git": the root when nothing stands before it.
  if (main.empty()) main = "/";
  return {WorktreeType::Linked, main};
}

}  // namespace lorevane::platform
