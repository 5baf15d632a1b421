/*
 * Checks how git's output is parsed, how a git child process is run, and how a folder's .git entry
 * is classified. The parser tests pass text straight in and need no repository. The FakeGit tests
 * install a shell script named git, let run_git start it, and then read the script's log or the
 * reported result. The worktree test builds .git files and folders in a temporary directory.
 */
#include "platform/git.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::platform {
namespace {
namespace fs = std::filesystem;
using records::WorktreeType;

TEST(ParseGitLog, SplitsLinesIntoCommitRows) {
  // Six lines go in and four rows come out: h2 and the empty line are dropped, while rows with a
  // bad or huge time are kept.
  std::string out =
      "h1|Ann|1700000000|fix a|b\r\n"  // a '|' in the subject stays in it
      "h2|Bob|1700000001\n"            // three pieces: skipped
      "\n"
      "h3|Cy|abc|bad time\n"
      "h4|D\xff|99999999999999999|far future\n"
      "h5||-1|last line without a feed";
  auto rows = parse_git_log(out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (records::GitCommit{"h1", "Ann", "2023-11-14T22:13:20+00:00", "fix a|b", 1700000000}));
  // "abc" is no number, so the timestamp falls back to 0 and the date becomes the epoch.
  EXPECT_EQ(rows[1], (records::GitCommit{"h3", "Cy", "1970-01-01T00:00:00+00:00", "bad time", 0}));
  // A lone FF byte is not valid UTF-8 and is replaced by U+FFFD, which is encoded as EF BF BD.
  EXPECT_EQ(rows[2].author, "D\xEF\xBF\xBD");
  // The number fits in 64 bits, so it is kept, but it lies too far ahead to be written as a date.
  EXPECT_EQ(rows[2].timestamp, 99999999999999999);
  EXPECT_EQ(rows[2].date, "unknown");
  EXPECT_EQ(rows[3], (records::GitCommit{"h5", "", "1969-12-31T23:59:59+00:00", "last line without a feed", -1}));
  EXPECT_TRUE(parse_git_log("").empty());
}

TEST(ParseGitTimestamp, TakesOneOptionalSign) {
  // The whole text must be a number, with no spaces or exponent. INT64_MAX still parses; one more
  // overflows and gives 0, not a clamped value.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"42", 42},  {"+42", 42}, {"-42", -42}, {"", 0},   {"+", 0},
      {"-", 0},    {"+-4", 0},  {"++4", 0},   {"4 ", 0}, {" 4", 0},
      {"1e3", 0},  {"9223372036854775807", INT64_MAX},   {"9223372036854775808", 0},
  };
  for (auto [text, want] : cases) EXPECT_EQ(parse_git_timestamp(text), want) << text;
}

// A stand-in `git` first on PATH: records its arguments and environment, or
// never ends.
class FakeGit : public ::testing::Test {
 protected:
  void install(std::string_view body) {
    auto script = dir_.write("bin/git", std::string("#!/bin/sh\n") + std::string(body));
    ::chmod(script.c_str(), 0755);
  }
  TempDir dir_;
  // Reads dir_, so dir_ has to be declared above it: members are built in declaration order.
  ScopedEnv path_{"PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"};
  // Inherited by the child, GIT_DIR would send git to another repository whatever folder it runs
  // in.
  ScopedEnv git_dir_{"GIT_DIR", "/elsewhere/.git"};
  ScopedEnv pager_{"GIT_PAGER", "less"};
};

TEST_F(FakeGit, GetsTheFixedVectorInTheFolderWithoutRedirections) {
  // "$0.log" lands beside the script as bin/git.log. ${GIT_DIR-unset} prints "unset" only if the
  // variable is absent; an empty one would print nothing.
  install("pwd >\"$0.log\"\nprintf '%s\\n' \"$@\" >>\"$0.log\"\n"
          "echo \"prompt=$GIT_TERMINAL_PROMPT nosystem=$GIT_CONFIG_NOSYSTEM dir=${GIT_DIR-unset} "
          "pager=${GIT_PAGER-unset}\" >>\"$0.log\"\n");
  fs::path work = dir_.path() / "work dir";
  fs::create_directories(work);
  auto out = run_git(work, {"log", "-n", "3"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->exit_code, 0);
  std::string log = TempDir::read(dir_.path() / "bin/git.log");
  // The -c settings stand before "log" because git reads them as global options only ahead of the
  // subcommand.
  EXPECT_EQ(log, work.string() +
                     "\n--no-pager\n-c\ncore.fsmonitor=false\n-c\ncore.hooksPath=/dev/null\n-c\ncore.pager=cat\n"
                     "-c\nlog.showSignature=false\n-c\nprotocol.allow=never\nlog\n-n\n3\n"
                     "prompt=0 nosystem=1 dir=unset pager=unset\n");
}

TEST_F(FakeGit, IsStoppedAtTheTimeLimit) {
  // exec turns the shell itself into sleep, so there is one process to kill and no child of it
  // lives on.
  install("exec sleep 30\n");
  auto start = std::chrono::steady_clock::now();
  auto out = run_git(dir_.path(), {"log"}, std::chrono::milliseconds(200));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "git did not finish within 200 ms");
  // Killed, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(FakeGit, AFailingGitIsAResultNotAnError) {
  install("echo 'fatal: not a git repository' >&2\nexit 128\n");
  auto out = run_git(dir_.path(), {"log"});
  // ok() only says that git was started and ended in time; callers have to look at exit_code as
  // well.
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 128);
  EXPECT_EQ(out->err, "fatal: not a git repository\n");
}

TEST(DetectGitWorktree, Kinds) {
  TempDir t;
  struct Case {
    std::string name;
    std::optional<std::string> git_file;  // none: a .git folder
    WorktreeType type;
    std::optional<std::string> main;
  };
  // A linked worktree needs the "gitdir:" prefix and a /.git/worktrees/ part. The main project is
  // what stands before /.git, so /src/repo/.git/worktrees/feature gives /src/repo.
  const Case cases[] = {
      {"main", std::nullopt, WorktreeType::Main, std::nullopt},
      {"linked", "gitdir: /src/repo/.git/worktrees/feature\n", WorktreeType::Linked, "/src/repo"},
      {"linked_win", "gitdir: C:/src/repo/.git/worktrees/feature", WorktreeType::Linked, "C:/src/repo"},
      {"submodule", "gitdir: ../.git/modules/lib", WorktreeType::NotGit, std::nullopt},
      {"short", "gitdir:", WorktreeType::NotGit, std::nullopt},
      {"other", "something else /.git/worktrees/x", WorktreeType::NotGit, std::nullopt},
      {"binary", "gitdir: /a/.git/worktrees/\xff", WorktreeType::NotGit, std::nullopt},
  };
  for (const auto& c : cases) {
    fs::path dir = t.path() / c.name;
    if (c.git_file)
      t.write(c.name + "/.git", *c.git_file);
    else
      fs::create_directories(dir / ".git");
    auto info = detect_git_worktree(dir.string());
    EXPECT_EQ(info.worktree_type, c.type) << c.name;
    EXPECT_EQ(info.main_project_path, c.main) << c.name;
  }
  fs::create_directories(t.path() / "plain");
  EXPECT_EQ(detect_git_worktree((t.path() / "plain").string()).worktree_type, WorktreeType::NotGit);
}

}  // namespace
}  // namespace lorevane::platform
