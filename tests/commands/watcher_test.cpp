/*
 * Tests how changed files on disk become session events. `classify_changed_path` maps a path to a
 * project and a session, `build_file_change_event` drops notices for files whose content did not
 * change, and the watcher feeds both from real folders and reports through the app's events. The
 * first tests call these steps directly with their own `ProcessCaches`. The watcher tests run the
 * whole chain, with a `Recorder` collecting the events and sleeps covering the time the watcher
 * lets changes settle.
 */
#include "commands/watcher.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "test_tmpdir.hpp"

namespace lorevane::commands::watcher {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Flattens a classification to `project | session`, or `-` for a path that belongs to no session,
// so the expectations can be plain strings.
std::string cls_text(const std::optional<Classification>& c) {
  return c ? c->first + " | " + c->second : "-";
}

TEST(Classify, PathShapes) {
  providers::ProcessCaches caches;
  struct Case {
    const char* path;
    // The project half comes first. For a subagent file the project is still the folder directly
    // below `projects`, while the session half is the file's full path.
    const char* want;
  } cases[] = {
      {"/h/.quorel/projects/p/s.jsonl", "/h/.quorel/projects/p | /h/.quorel/projects/p/s.jsonl"},
      {"/h/.quorel/projects/x.jsonl", "-"},
      {"/w/projects/a/.quorel/projects/p/s.jsonl", "/w/projects/a | /w/projects/a/.quorel/projects/p/s.jsonl"},
      {"/h/.quorel/projects/p/s1/subagents/agent-1.jsonl",
       "/h/.quorel/projects/p | /h/.quorel/projects/p/s1/subagents/agent-1.jsonl"},
      {"/h/.quorel/projects/p/notes.txt", "-"},
      {"/h/.quorel/projects/p/.jsonl", "-"},
      {"/x/sessions/2025/rollout-x.jsonl", "codex://watch | /x/sessions/2025/rollout-x.jsonl"},
      {"/x/archived_sessions/rollout-y.jsonl", "codex://watch | /x/archived_sessions/rollout-y.jsonl"},
      {"/x/other/rollout-y.jsonl", "-"},
      {"/d/opencode.db-wal", "opencode://* | opencode://*"},
      {"/d/opencode.db", "opencode://* | opencode://*"},
      {"/d/kilo.db", "kilo://* | kilo://*"},
      {"/d/opencode.db-shm", "-"},
      {"/d/opencode.sqlite", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(cls_text(classify_changed_path(c.path, caches)), c.want) << c.path;
}

TEST(Classify, OpenCodeMessageNeedsItsSessionFile) {
  providers::ProcessCaches caches;
  TempDir t;
  fs::path storage = t.path() / "storage";
  fs::path msg = t.write("storage/message/ses1/msg_a.json", "{}");
  // The message path names the session but not its project, so without a session file there is no
  // answer. The miss must not stick: the same path is classified again below, after the session
  // file appears.
  EXPECT_EQ(cls_text(classify_changed_path(msg, caches)), "-");
  t.write("storage/session/proj9/ses1.json", "{}");
  EXPECT_EQ(cls_text(classify_changed_path(msg, caches)), "opencode://proj9 | opencode://proj9/ses1");
  // Once the session file itself was seen, the cache answers without the folder.
  fs::path other = t.write("storage/message/ses2/m.json", "{}");
  // This session file is not written to disk; its path alone supplies the project and fills the
  // cache for `ses2`.
  EXPECT_EQ(cls_text(classify_changed_path(t.path() / "storage/session/projB/ses2.json", caches)),
            "opencode://projB | opencode://projB/ses2");
  fs::remove_all(storage / "session");
  // With the session folder deleted, the project can come only from the cache entry made above.
  EXPECT_EQ(cls_text(classify_changed_path(other, caches)), "opencode://projB | opencode://projB/ses2");
}

TEST(Classify, KimiAndVibeFollowTheirBaseFolders) {
  providers::ProcessCaches caches;
  TempDir t;
  // These variables apply to the whole process, so they are unset at the end to keep other tests
  // away from this temporary folder.
  setenv("KIMI_SHARE_DIR", (t.path() / "kimi").c_str(), 1);
  setenv("VIBE_HOME", (t.path() / "vibe").c_str(), 1);
  fs::path wire = t.write("kimi/sessions/h1/s1/wire.jsonl", "");
  fs::path meta = t.write("vibe/logs/session/s9/meta.json", R"({"environment":{"working_directory":"/w/app"}})");
  // The expected ids use the canonical path, which matters where the temporary folder is itself
  // reached through a link.
  fs::path kimi_root = fs::canonical(t.path() / "kimi") / "sessions";
  EXPECT_EQ(cls_text(classify_changed_path(wire, caches)),
            "kimi://" + (kimi_root / "h1").string() + " | " + (kimi_root / "h1/s1").string());
  EXPECT_EQ(cls_text(classify_changed_path(meta, caches)), "vibe:///w/app | " + fs::canonical(meta.parent_path()).string());
  // Metadata without a working directory names no project, so the change is left out.
  t.write("vibe/logs/session/s8/meta.json", R"({"environment":{}})");
  EXPECT_EQ(cls_text(classify_changed_path(t.path() / "vibe/logs/session/s8/meta.json", caches)), "-");
  unsetenv("KIMI_SHARE_DIR");
  unsetenv("VIBE_HOME");
}

TEST(ChangeFilter, ReportsOnlyRealChanges) {
  providers::ProcessCaches caches;
  TempDir t;
  fs::path s = t.write("projects/p/s.jsonl", "a\n");
  // Records the file as it stands now, which is the state the next check compares against.
  seed_file_signatures(t.path() / "projects", caches);
  EXPECT_FALSE(build_file_change_event(s, caches)) << "unchanged since the seed";
  // The temporary stream closes at the end of the statement, so the new line is in the file before
  // the check runs.
  std::ofstream(s, std::ios::app) << "b\n";
  auto ev = build_file_change_event(s, caches);
  ASSERT_TRUE(ev);
  // Comparing the full text also catches a field too many or a misspelt key, not just wrong
  // values.
  EXPECT_EQ(to_json(*ev).dump(), Json({{"projectPath", (t.path() / "projects/p").string()},
                                       {"sessionPath", s.string()},
                                       {"eventType", "session-file-changed"}})
                                     .dump());
  EXPECT_FALSE(build_file_change_event(s, caches)) << "second notice without a change";
  // Deletion must also drop the remembered state, or a file recreated at the same path could be
  // mistaken for the known one.
  fs::remove(s);
  EXPECT_TRUE(build_file_change_event(s, caches)) << "a deleted file is a change";
  t.write("projects/p/s.jsonl", "b\n");
  EXPECT_TRUE(build_file_change_event(s, caches)) << "the removed entry does not mask the new file";
}

// Collects the app's events for the tests. The lock guards the list because events may arrive on a
// different thread from the one waiting in `wait_for`.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Json> events;
  int id = 0;
  App* app = nullptr;
  explicit Recorder(App& a) : app(&a) {
    id = a.listen([this](std::string_view name, const Json& p) {
      std::lock_guard l(m);
      Json e = p;
      // The event name is stored inside the payload copy, so a test can check both through one
      // object.
      e["name"] = std::string(name);
      events.push_back(e);
      cv.notify_all();
    });
  }
  // The listener holds `this`, so it has to be removed before the recorder goes away. The app must
  // outlive the recorder, which the tests ensure by declaring the app first.
  ~Recorder() { app->unlisten(id); }
  // Returns a copy of what has arrived once there are `n` events or the limit has passed, so
  // callers must check the size. A call with 99 and 0 ms simply takes a snapshot.
  std::vector<Json> wait_for(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock l(m);
    cv.wait_for(l, limit, [&] { return events.size() >= n; });
    return events;
  }
};

TEST(Watcher, StartValidatesTheFolder) {
  TempDir t;
  App app;
  fs::create_directories(t.path() / "real/projects");
  fs::create_symlink(t.path() / "real", t.path() / "link");
  fs::create_directories(t.path() / "plinks");
  fs::create_symlink(t.path() / "real/projects", t.path() / "plinks/projects");
  t.write("fileproj/projects", "x");
  fs::create_directories(t.path() / "noproj");
  struct Case {
    fs::path base;
    // A prefix is enough for the case whose message goes on with text from the system.
    std::string want_prefix;
  } cases[] = {
      {t.path() / "link", "Quorel folder path must not be a symlink"},
      {t.path() / "plinks", "Projects directory must not be a symlink"},
      {t.path() / "noproj", "Cannot read metadata for projects path: No such file or directory (os error 2)"},
      {t.path() / "missing", "Cannot read metadata for base path: "},
      {t.path() / "fileproj", "Projects path is not a directory: " + fs::canonical(t.path()).string() + "/fileproj/projects"},
  };
  for (const auto& c : cases) {
    auto r = start_file_watcher(app, c.base.string(), {});
    ASSERT_FALSE(r.ok()) << c.base;
    EXPECT_TRUE(r.error().starts_with(c.want_prefix)) << r.error();
  }
  // None of the refused starts may leave a watcher behind, so there is nothing to stop.
  EXPECT_EQ(stop_file_watcher(app).error(), "No active file watcher found");
}

TEST(Watcher, ReportsSettledChangesOnce) {
  TempDir t;
  App app;
  fs::path s = t.write("q/projects/p/s.jsonl", "one\n");
  Recorder rec(app);
  // The custom folder does not exist, and the start must succeed all the same. The 100 ms is the
  // settling time that the pauses below are measured against.
  auto started = start_file_watcher(app, (t.path() / "q").string(),
                                    {{(t.path() / "nowhere").string(), std::nullopt}}, 100ms);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(*started, "watcher-started");

  // Three appends 20 ms apart fall within the 100 ms settling time, so they should merge into a
  // single event.
  for (int i = 0; i < 3; ++i) {
    std::ofstream(s, std::ios::app) << "more\n";
    std::this_thread::sleep_for(20ms);
  }
  t.write("q/projects/x.jsonl", "stray\n");  // no project folder between: no event
  auto got = rec.wait_for(1, 3s);
  // After the first event, waits four settling times more, so that a late duplicate or an event
  // for the stray file would be counted too.
  std::this_thread::sleep_for(400ms);
  got = rec.wait_for(99, 0ms);
  ASSERT_EQ(got.size(), 1u) << Json(got).dump();
  // Events carry canonical paths, so the expectation is resolved the same way.
  fs::path canon = fs::canonical(s);
  EXPECT_EQ(got[0]["sessionPath"], canon.string());
  EXPECT_EQ(got[0]["projectPath"], canon.parent_path().string());
  EXPECT_EQ(got[0]["name"], "session-file-changed");

  // A folder created later is watched, and files already in it are reported.
  fs::create_directories(t.path() / "q/projects/new");
  t.write("q/projects/new/n.jsonl", "x\n");
  got = rec.wait_for(2, 3s);
  ASSERT_EQ(got.size(), 2u) << Json(got).dump();
  EXPECT_EQ(got[1]["projectPath"], fs::canonical(t.path() / "q/projects/new").string());

  // A second start replaces the first; then two stops.
  ASSERT_TRUE(start_file_watcher(app, (t.path() / "q").string(), {}, 100ms).ok());
  // One stop is enough after two starts, and the next one finds nothing: the second start did not
  // leave the first watcher running beside it.
  EXPECT_TRUE(stop_file_watcher(app).ok());
  EXPECT_EQ(stop_file_watcher(app).error(), "No active file watcher found");
  std::ofstream(s, std::ios::app) << "after stop\n";
  // The event count is taken after several settling times, since a notice still under way would
  // arrive late.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(rec.wait_for(99, 0ms).size(), 2u) << "no event after the stop";
}

TEST(Watcher, WatchesValidCustomFolders) {
  TempDir t;
  App app;
  t.write("q/projects/p/s.jsonl", "one\n");
  fs::path c = t.write("c/projects/cp/s.jsonl", "one\n");
  fs::create_directories(t.path() / "bad");  // no projects folder: skipped
  Recorder rec(app);
  auto started = start_file_watcher(
      app, (t.path() / "q").string(),
      {{(t.path() / "bad").string(), std::nullopt}, {(t.path() / "c").string(), std::string("work")}}, 100ms);
  ASSERT_TRUE(started.ok()) << started.error();
  // Changes the file in the custom folder, not the one in the main folder, so the event proves
  // that the custom folder is watched although an unusable one was listed before it.
  std::ofstream(c, std::ios::app) << "two\n";
  auto got = rec.wait_for(1, 3s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["sessionPath"], fs::canonical(c).string());
  EXPECT_TRUE(stop_file_watcher(app).ok());
}

}  // namespace
}  // namespace lorevane::commands::watcher
