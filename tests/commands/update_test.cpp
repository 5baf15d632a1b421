/*
 * Tests replacing the running program with a fresh start of its executable, from the helper's
 * argument list up to the command that asks the app to exit. A fake executable appends a line to a
 * marker file when it runs, so the tests learn from the disk whether, how and how often it was
 * started. The helper is given real process ids, which is why the checks rely on short sleeps and
 * polling.
 */
#include "commands/update.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/process.hpp"

namespace lorevane::commands::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder with a quote and a space, holding a fake program that records
// how it was started.
class RelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep overlapping runs and tests out of each other's folder.
    root_ = fs::temp_directory_path() / ("lrv-relaunch-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "O'Brien dir");
    exe_ = (root_ / "O'Brien dir" / "lore vane").string();
    marker_ = root_ / "started";
    // Appends rather than overwrites, so a second start would show as a second line. `$0` gives
    // the path used and `$#` the argument count.
    std::ofstream(exe_) << "#!/bin/sh\nprintf '%s|%s\\n' \"$0\" \"$#\" >> '" << marker_.string() << "'\n";
    fs::permissions(exe_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(root_); }

  bool wait_for_marker(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (fs::exists(marker_)) return true;
      std::this_thread::sleep_for(20ms);
    }
    // One last look, for a marker that appeared during the final sleep.
    return fs::exists(marker_);
  }
  std::string marker_text() {
    std::stringstream s;
    s << std::ifstream(marker_).rdbuf();
    return s.str();
  }

  fs::path root_;
  std::string exe_;
  fs::path marker_;
};

TEST_F(RelaunchTest, PathWithQuoteAndSpacesStaysOneArgument) {
  auto argv = relaunch_helper_argv(4242, exe_);
  ASSERT_EQ(argv.size(), 6u);
  EXPECT_EQ(argv[0], "sh");
  EXPECT_EQ(argv[4], "4242");
  EXPECT_EQ(argv[5], exe_);
  // Neither the path nor the pid is pasted into the script text.
  EXPECT_EQ(argv[2].find("O'Brien"), std::string::npos);
  EXPECT_EQ(argv[2].find("4242"), std::string::npos);
}

TEST_F(RelaunchTest, HelperWaitsForTheProcessThenStartsTheExecutable) {
  auto sleeper = platform::spawn({"sleep", "30"});
  ASSERT_TRUE(sleeper) << sleeper.error();
  ASSERT_TRUE(start_relaunch_helper(sleeper->pid(), exe_));
  // Long enough for a helper that did not wait to have started the program; the sleeper's 30
  // seconds outlast it.
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(fs::exists(marker_)) << "started while the old process still ran";
  *sleeper = platform::Child();  // kills and reaps it
  ASSERT_TRUE(wait_for_marker(5s));
  // Gives a repeated start time to add its line before the text is compared.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(marker_text(), exe_ + "|0\n");  // the same path, no arguments, once
}

TEST_F(RelaunchTest, CommandStartsHelperAndRequestsExitZero) {
  App app;
  std::promise<int> exit_code;
  app.set_exit_handler([&](int code) { exit_code.set_value(code); });
  auto gone = platform::spawn({"true"});
  ASSERT_TRUE(gone);
  // Read before the handle is replaced below, since the helper needs the id of a process that has
  // already ended.
  pid_t pid = gone->pid();
  *gone = platform::Child();
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(force_quit_and_relaunch(app, exe_, pid, 50ms));
  auto future = exit_code.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
  EXPECT_TRUE(wait_for_marker(5s));
}

TEST_F(RelaunchTest, FailuresAnswerErrorsAndKeepRunning) {
  App app;
  bool exited = false;
  app.set_exit_handler([&](int) { exited = true; });

  auto no_exe = force_quit_and_relaunch(app, Result<std::string>(Error{"gone (os error 2)"}), ::getpid(), 1ms);
  ASSERT_FALSE(no_exe);
  EXPECT_EQ(no_exe.error(), "current_exe failed: gone (os error 2)");

  // Copied into a string because `setenv` may invalidate the pointer from `getenv`. PATH is put
  // back before the assertions, so a failure here does not leak into later tests.
  std::string path = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  auto no_shell = force_quit_and_relaunch(app, exe_, ::getpid(), 1ms);
  setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(no_shell);
  EXPECT_EQ(no_shell.error(), "failed to spawn relaunch helper: No such file or directory (os error 2)");

  // Well past the 1 ms exit delay, so an exit scheduled despite the failures would have fired by
  // now.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(exited);
}

TEST(CurrentExe, NamesThisTestProgram) {
  auto exe = current_exe();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_TRUE(fs::equivalent(*exe, "/proc/self/exe"));
}

}  // namespace
}  // namespace lorevane::commands::update
