/*
 * Tests the startup helpers: running a function on a thread with a chosen stack size, and handing
 * a second launch's arguments to the running app. The hand-over tests pass command lines to
 * single_instance_callback and watch both ends, the calls a fake window receives and the events an
 * App listener collects.
 */
#include "startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace lorevane::startup {
namespace {

TEST(OwnStack, RunsOnAnEightMegabyteStackAndReportsFailure) {
  std::size_t stack = 0;
  auto r = run_on_own_stack(kContextStackBytes, "app-context", [&] {
    pthread_attr_t attr;
    // The size has to be read inside the callable, as pthread_self must name the new thread and
    // not the test's.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(r) << r.error();
  // At least, not exactly, because the system may give a thread more than it asked for.
  EXPECT_GE(stack, kContextStackBytes);

  auto failed = run_on_own_stack(kContextStackBytes, "app-context", [] { throw std::runtime_error("bad version"); });
  ASSERT_FALSE(failed);
  // The exception does not cross to the caller as one; its what() text arrives as the error.
  EXPECT_EQ(failed.error(), "bad version");
}

// Records each call before it may throw, so a refused unminimize still shows in `calls`.
struct FakeMain : MainWindow {
  std::vector<std::string> calls;
  bool throws = false;
  void unminimize() override {
    calls.push_back("unminimize");
    if (throws) throw std::runtime_error("gone");
  }
  void focus() override { calls.push_back("focus"); }
};

TEST(HandOver, PresentsMainAndSendsTheHint) {
  App app;
  std::vector<std::string> events;
  app.listen([&](std::string_view name, const Json& payload) {
    events.push_back(std::string(name) + " " + payload.dump());
  });
  FakeMain main;
  main.throws = true;  // a refused request is ignored; focus is still asked
  single_instance_callback(app, &main, {"lorevane", "--session-folder", "/w"}, "/cwd");
  EXPECT_EQ(main.calls, (std::vector<std::string>{"unminimize", "focus"}));
  EXPECT_EQ(events, std::vector<std::string>{R"(cli-session-hint {"kind":"folder","value":"/w"})"});

  // No hint: the window still comes forward, nothing is sent.
  single_instance_callback(app, &main, {"lorevane"}, "/cwd");
  // The list keeps growing across launches: two calls from the first and two from this one make 4.
  EXPECT_EQ(main.calls.size(), 4u);
  EXPECT_EQ(events.size(), 1u);

  // No window yet: the hint still goes out.
  single_instance_callback(app, nullptr, {"lorevane", "--session", "abcdef12"}, "/");
  // The listener heard one event from the first launch and one from this, none from the launch
  // without a hint.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"(cli-session-hint {"kind":"uuid","value":"abcdef12"})");
}

TEST(HandOver, LaterHintsDoNotChangeTheStartupHint) {
  App app;
  register_managed_state(app, cli::SessionHint{cli::SessionHintKind::Title, "first"});
  // This launch carries a different title, so the answer below shows whether the registered state
  // was replaced.
  single_instance_callback(app, nullptr, {"lorevane", "--session-title", "second"}, "/");
  auto answer = invoke_and_wait(app, "get_startup_session_hint", Json::object());
  // Two results are checked: that an answer came at all, and that the command itself succeeded.
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->value().dump(), R"({"kind":"title","value":"first"})");
}

}  // namespace
}  // namespace lorevane::startup
