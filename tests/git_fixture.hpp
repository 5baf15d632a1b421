#pragma once
// Builds small git repositories for tests, through the same process layer
// the program uses, with a fixed identity and no user configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace lorevane {

inline std::string git_in(const std::filesystem::path& repo, std::vector<std::string> args) {
  std::vector<std::string> argv{"git", "-C", repo.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::SpawnOptions o;
  o.capture_stdout = true;
  o.capture_stderr = true;
  o.env = {{"GIT_AUTHOR_NAME", "Ann"},          {"GIT_AUTHOR_EMAIL", "ann@example.org"},
           {"GIT_COMMITTER_NAME", "Ann"},       {"GIT_COMMITTER_EMAIL", "ann@example.org"},
           {"GIT_AUTHOR_DATE", "1700000000 +0000"}, {"GIT_COMMITTER_DATE", "1700000000 +0000"},
           {"GIT_CONFIG_GLOBAL", "/dev/null"},  {"GIT_CONFIG_NOSYSTEM", "1"}};
  auto out = platform::run(argv, o, std::chrono::seconds(30));
  EXPECT_TRUE(out.ok() && out->exit_code == 0) << (out.ok() ? out->err : out.error());
  return out.ok() ? out->out : std::string();
}

// A repository with one empty commit per subject, oldest first.
inline void make_repo(const std::filesystem::path& repo, const std::vector<std::string>& subjects) {
  std::filesystem::create_directories(repo);
  git_in(repo, {"init", "-q"});
  for (const auto& s : subjects) git_in(repo, {"commit", "-q", "--allow-empty", "-m", s});
}

}  // namespace lorevane
