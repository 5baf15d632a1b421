#include "lib.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>

namespace lorevane {
namespace {

struct DispatchCase {
  std::string name;
  std::string args;  // JSON text
  bool known;
  std::string error_part;  // empty: the call must succeed
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, AnswersAsTheTableSays) {
  // An opener that always fails, so no command opens anything for real.
  setenv("PATH", "/nonexistent", 1);
  const auto& c = GetParam();
  App app;
  auto answer = invoke_and_wait(app, c.name, Json::parse(c.args));
  ASSERT_EQ(answer.has_value(), c.known) << c.name;
  if (!c.known) return;
  if (c.error_part.empty()) {
    EXPECT_TRUE(answer->ok()) << answer->error();
  } else {
    ASSERT_FALSE(answer->ok());
    EXPECT_NE(answer->error().find(c.error_part), std::string::npos) << answer->error();
  }
}

const char* kFeedback = R"({"subject":"s","body":"b","include_system_info":false,"feedback_type":"bug"})";

INSTANTIATE_TEST_SUITE_P(
    Table, DispatchTest,
    ::testing::Values(
        DispatchCase{"get_system_info", "{}", true, ""},
        DispatchCase{"get_System_info", "{}", false, ""},
        DispatchCase{"get_system_info ", "{}", false, ""},
        DispatchCase{"GET_SYSTEM_INFO", "{}", false, ""},
        DispatchCase{"get_syste", "{}", false, ""},                          // 9 bytes
        DispatchCase{std::string(33, 'a'), "{}", false, ""},                 // 33 bytes
        DispatchCase{"get_system_info", R"({"extra":1})", true, ""},         // extra keys ignored
        DispatchCase{"get_system_info", "[1,2]", true, ""},                  // no parameters to read
        DispatchCase{"send_feedback", "{}", true, "invalid args `feedback` for command `send_feedback`"},
        DispatchCase{"send_feedback", "null", true, "invalid args `feedback` for command `send_feedback`"},
        DispatchCase{"send_feedback", R"({"feedback":null})", true, "invalid type: null, expected struct FeedbackData"},
        DispatchCase{"send_feedback", R"({"feedback":"x"})", true, "invalid type: string \"x\", expected struct FeedbackData"},
        DispatchCase{"send_feedback", R"({"feedback":{"subject":"s"}})", true, "missing field `body`"},
        DispatchCase{"send_feedback", R"({"feedback":{"subject":1,"body":"","include_system_info":true,"feedback_type":""}})",
                     true, "invalid type: integer `1`, expected a string"},
        DispatchCase{"send_feedback", std::string(R"({"feedback":)") + kFeedback + "}", true,
                     "Failed to open email client: "},
        // Optional feedback: missing or null runs the body (and reaches the opener).
        DispatchCase{"open_github_issues", "{}", true, "Failed to open GitHub: "},
        DispatchCase{"open_github_issues", R"({"feedback":null})", true, "Failed to open GitHub: "},
        DispatchCase{"open_github_issues", R"({"feedback":[1]})", true, "invalid args `feedback`"}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return "case" + std::to_string(info.index); });

TEST(Dispatch, EveryNameIsBetween10And32BytesAndUnique) {
  std::set<std::string_view> seen;
  for (const auto& spec : command_table()) {
    EXPECT_GE(spec.name.size(), 10u) << spec.name;
    EXPECT_LE(spec.name.size(), 32u) << spec.name;
    EXPECT_TRUE(seen.insert(spec.name).second) << "duplicate " << spec.name;
    EXPECT_EQ(find_command(spec.name), &spec);
  }
}

Result<Json> throwing_body(const Args&, App&) { throw std::runtime_error("boom"); }
Result<Json> reading_body(const Args& a, App&) {
  auto n = a.required<std::int64_t>("count");
  auto label = a.optional<std::string>("label");
  return Json{{"count", n}, {"label", label ? *label : "-"}};
}

TEST(Dispatch, BodyExceptionBecomesTaskJoinError) {
  App app;
  CommandSpec spec{"throwing_cmd", Mode::Blocking, Effect::Reads, Folders::None, throwing_body};
  auto r = run_command(spec, Json::object(), app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Task join error: boom");
  spec.failure_prefix = "Task failed";
  EXPECT_EQ(run_command(spec, Json::object(), app).error(), "Task failed: boom");
}

TEST(Dispatch, ArgumentsAreReadByKeyWithTheirTypes) {
  App app;
  CommandSpec spec{"reading_cmd", Mode::Async, Effect::Reads, Folders::None, reading_body};
  struct Case {
    const char* args;
    const char* answer;  // compact JSON, or the error text
  } cases[] = {
      {R"({"count":3})", R"({"count":3,"label":"-"})"},
      {R"({"count":3,"label":null})", R"({"count":3,"label":"-"})"},
      {R"({"count":3,"label":"x","other":[]})", R"({"count":3,"label":"x"})"},
      {R"({"count":1.5})", "invalid args `count` for command `reading_cmd`: invalid type: floating point `1.5`, expected i64"},
      {R"({"count":null})", "invalid args `count` for command `reading_cmd`: invalid type: null, expected i64"},
      {R"({"label":"x"})", "invalid args `count` for command `reading_cmd`: command reading_cmd missing required key count"},
      {R"({"count":2,"label":false})", "invalid args `label` for command `reading_cmd`: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = run_command(spec, Json::parse(c.args), app);
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.answer) << c.args;
  }
}

TEST(App, EventsReachListenersUntilUnlistened) {
  App app;
  std::vector<std::string> got;
  int id = app.listen([&](std::string_view e, const Json& p) { got.push_back(std::string(e) + p.dump()); });
  app.emit("cli-session-hint", Json{{"kind", "uuid"}});
  app.unlisten(id);
  app.emit("cli-session-hint", Json{{"kind", "path"}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], R"(cli-session-hint{"kind":"uuid"})");
}

struct Counter {
  int n = 0;
};

TEST(App, ManagedStateIsOnePerType) {
  App app;
  app.managed<Counter>().n = 5;
  EXPECT_EQ(app.managed<Counter>().n, 5);
}

// State made later may use state made before it until its own end (a
// watcher's last callback reads the caches): the app ends its state newest
// first, and what is ending can still reach what is left.
std::vector<int>& ended() {
  static std::vector<int> order;
  return order;
}
template <int N>
struct Slot {
  App* app = nullptr;
  bool alive = true;
  ~Slot() {
    if constexpr (N > 0) {
      if (app) {
        auto& before = app->managed<Slot<N - 1>>();
        EXPECT_TRUE(before.alive) << N;
        EXPECT_EQ(before.app, app) << N << " found a new, empty state";
      }
    }
    alive = false;
    ended().push_back(N);
  }
};

TEST(App, ManagedStateEndsNewestFirstAndCanReachOlderState) {
  ended().clear();
  {
    App app;
    app.managed<Slot<0>>().app = &app;
    app.managed<Slot<1>>().app = &app;
    app.managed<Slot<2>>().app = &app;
    app.managed<Slot<3>>().app = &app;
  }
  EXPECT_EQ(ended(), (std::vector<int>{3, 2, 1, 0}));
}

// Threads start as tasks arrive: tasks that wait for each other all get
// one, within the pool's bound, and a task that waits for one it spawned
// is not left behind it.
TEST(App, TasksThatWaitForEachOtherAllRun) {
  for (Mode mode : {Mode::Blocking, Mode::Async}) {
    App app;
    constexpr int kTasks = 4;  // within the runtime's bound of at least four
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    std::atomic<int> done{0};
    for (int i = 0; i < kTasks; ++i) {
      app.spawn(mode, [&] {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        // Each waits until all have started: a pool that ran them one by one
        // would never get past the first.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == kTasks; });
        if (arrived == kTasks) ++done;
      });
    }
    std::promise<bool> inner;
    app.spawn(mode, [&] {
      std::promise<void> spawned;
      app.spawn(mode, [&] { spawned.set_value(); });
      inner.set_value(spawned.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    });
    app.join();
    EXPECT_EQ(done.load(), kTasks);
    EXPECT_TRUE(inner.get_future().get());
  }
}

}  // namespace
}  // namespace lorevane
