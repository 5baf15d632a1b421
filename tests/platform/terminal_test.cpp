/*
 * Checks which terminal emulators are tried, in what order and with which arguments, and that the
 * first one found runs the command in the wanted folder. terminal_candidates is compared as plain
 * data under several TERMINAL values. open_in_terminal starts real processes, with PATH cut down
 * to a folder of scripts written by FakePath.
 */
#include "platform/terminal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::platform {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(TerminalCandidates, OrderAndWorkingFolder) {
  // "a b" must stay one argument in each list, its space neither split nor quoted.
  const Args cmd = {"codex", "resume", "a b"};
  {
    ScopedEnv term("TERMINAL", "my-term");
    EXPECT_EQ(terminal_candidates(cmd, std::string("/w d")),
              (std::vector<TerminalCandidate>{
                  {"my-term", {"-e", "codex", "resume", "a b"}},
                  {"x-terminal-emulator", {"-e", "codex", "resume", "a b"}},
                  {"gnome-terminal", {"--working-directory=/w d", "--", "codex", "resume", "a b"}},
                  {"konsole", {"--workdir", "/w d", "-e", "codex", "resume", "a b"}},
                  {"xterm", {"-e", "codex", "resume", "a b"}},
              }));
  }
  // TERMINAL counts only as a bare program name; with flags, empty or blank it adds no candidate,
  // which leaves four. Without a folder, the folder options vanish as well.
  for (const char* value : {"term --flag", "", " "}) {
    ScopedEnv term("TERMINAL", std::string(value));
    auto list = terminal_candidates(cmd, std::nullopt);
    ASSERT_EQ(list.size(), 4u) << value;
    EXPECT_EQ(list[0].program, "x-terminal-emulator");
    EXPECT_EQ(list[1], (TerminalCandidate{"gnome-terminal", {"--", "codex", "resume", "a b"}}));
    EXPECT_EQ(list[2], (TerminalCandidate{"konsole", {"-e", "codex", "resume", "a b"}}));
  }
}

// Programs on a PATH of our own: a fake emulator that writes down what it
// got, or a file named like one that cannot run.
struct FakePath {
  TempDir dir;
  ScopedEnv path{"PATH", dir.path().string()};
  // Unset, so that a value from the tester's own session cannot put another emulator first.
  ScopedEnv term{"TERMINAL", std::nullopt};
  void program(const std::string& name, const std::string& body, mode_t mode = 0755) {
    auto p = dir.write(name, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), mode);
  }
};

TEST(OpenInTerminal, FirstEmulatorFoundRunsTheArgumentsInTheFolder) {
  FakePath fake;
  TempDir work;
  const fs::path out = work.path() / "seen";
  // The output is built under another name and moved into place at the end, so the waiting loop
  // cannot read half of it. mv needs its full path because PATH holds only the fake folder.
  fake.program("konsole", "for a in \"$@\"; do printf '[%s]' \"$a\"; done >" + out.string() + ".part\n"
                          "echo \"|$PWD\" >>" + out.string() + ".part\n"
                          "/bin/mv " + out.string() + ".part " + out.string() + "\n");
  ASSERT_TRUE(open_in_terminal({"vibe", "--resume", "a'b c"}, work.path().string()));
  // open_in_terminal does not wait for the emulator to end, so the test polls, for about 5 seconds
  // at most (500 times 10 ms).
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(TempDir::read(out),
            "[--workdir][" + work.path().string() + "][-e][vibe][--resume][a'b c]|" + work.path().string() + "\n");
}

TEST(OpenInTerminal, MissingAndBrokenEmulators) {
  FakePath fake;
  auto none = open_in_terminal({"vibe", "--resume", "a"}, std::nullopt);
  ASSERT_FALSE(none);
  // With nothing on PATH each candidate is missing, and the message quotes the failure of the last
  // one, xterm.
  EXPECT_EQ(none.error(), "No supported terminal emulator found (xterm: No such file or directory (os error 2))");

  // Mode 0644 makes the file found but not executable. That is reported as its own failure, not as
  // a missing emulator.
  fake.program("xterm", "exit 0\n", 0644);
  auto broken = open_in_terminal({"vibe", "--resume", "a"}, std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Failed to open terminal: Permission denied (os error 13)");
}

}  // namespace
}  // namespace lorevane::platform
