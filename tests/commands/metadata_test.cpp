/*
 * Tests the user metadata store from the inside out: pattern matching and key checks first, then
 * reading and saving the file, then changes through a MetadataState, and last the commands through
 * the dispatcher. A change takes a lock file, starts from the cached record or from the file if
 * that has changed, saves through a temporary file and then updates the cache. Much of the code
 * checks what a failure leaves behind on disk and in the cache. Separate MetadataState or App
 * objects on one folder play separate processes.
 */
#include "commands/metadata.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "lib.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::metadata {
namespace {

namespace fs = std::filesystem;

// The exact bytes a save writes for a default record: two-space indent, all four sections present
// though empty, and no newline at the end.
constexpr std::string_view kDefaultFile = "{\n  \"version\": 1,\n  \"sessions\": {},\n  \"projects\": {},\n  \"settings\": {}\n}";

TEST(GlobMatch, WildcardsOverCharacters) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A star may match nothing, as in "*?y" against "xy", while ? takes exactly one character.
  // Brackets and backslashes are plain characters, case counts, and the pattern has to cover the
  // whole text.
  const Case cases[] = {
      {"*temp?", "/x/temp1", true},
      {"*temp?", "/x/temp", false},
      {"*temp?", "/x/temp12", false},
      {"", "", true},
      {"", "/a", false},
      {"*", "", true},
      {"*", "/any/thing", true},
      {"**a**", "xay", true},
      {"a*b*c", "abbbc", true},
      {"a*b*c", "acb", false},
      {"?", "é", true},  // one character, two bytes
      {"??", "é", false},
      {"C:\\work\\*", "C:\\work\\a\\b", true},
      {"C:\\work\\*", "c:\\work\\a", false},
      {"C:\\work\\*", "C:/work/a", false},
      {"/p/[ab]", "/p/a", false},
      {"/p/[ab]", "/p/[ab]", true},
      {"*x", "xxxxy", false},
      {"*?y", "xy", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
}

TEST(GlobMatch, ManyStarsAgainstALongTextStillEnds) {
  // A backtracking matcher tries every split here and never finishes.
  std::string text(20000, 'a');
  // With no b in the text, every way of sharing out the letters among the stars fails, which is
  // the worst case for trying them in turn.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*a*", text));
}

TEST(ProjectIsHidden, FlagThenPatternsWithinTheirLimits) {
  UserMetadata m;
  m.projects["/flagged"].hidden = true;
  m.projects["/shown"].hidden = false;
  EXPECT_TRUE(project_is_hidden(m, "/flagged"));
  // Keys are compared as exact text, so a trailing slash makes another project.
  EXPECT_FALSE(project_is_hidden(m, "/flagged/"));
  EXPECT_FALSE(project_is_hidden(m, "/shown"));

  struct Case {
    std::string pattern;
    std::string key;
    bool hidden;
  };
  // One slash, 254 letters and a star make 256 bytes, the longest pattern still used; the next one
  // has 257.
  const std::string at_limit = "/" + std::string(254, 'a') + "*";
  const std::string over_limit = "/" + std::string(255, 'a') + "*";
  // 85 three-byte characters and a star: 256 bytes, 86 characters.
  std::string wide;
  for (int i = 0; i < 85; ++i) wide += "中";
  // The refused patterns would match their keys if they were tried, so a false result shows the
  // limit at work. Stars and question marks count together: 1 + 9 = 10 is accepted, 5 + 6 = 11 is
  // not.
  const Case cases[] = {
      {"/sh*", "/shown", true},  // a false flag decides nothing
      {at_limit, "/" + std::string(254, 'a') + "zz", true},
      {over_limit, "/" + std::string(255, 'a') + "zz", false},
      {"*?????????", "/0123456789", true},   // 10 wildcards
      {"*****??????", "/0123456789", false},  // 11 wildcards
      {wide + "*", wide + "x", true},
      {wide + "?*", wide + "x", false},  // 259 bytes
  };
  for (const auto& c : cases) {
    UserMetadata p = m;
    // The first pattern matches none of the keys, so a hit shows that the search goes on past a
    // pattern that fails.
    p.settings.hidden_patterns = {"/nothing", c.pattern};
    EXPECT_EQ(project_is_hidden(p, c.key), c.hidden) << c.pattern << " vs " << c.key;
  }
}

TEST(ValidateProjectKey, AcceptedFormsAndMessages) {
  const char* valid[] = {"/home/u/proj", "/", "codex://proj", "codex:// x ", "opencode://abc", "opencode://abc/",
                         "opencode://abc\\", "opencode://abc/./"};
  for (const char* key : valid) EXPECT_TRUE(validate_project_key(key).ok()) << key;
  struct Case {
    std::string key;
    std::string error;
  };
  const std::string not_path = "Project key must be absolute path or provider virtual path, got: ";
  // The wide space U+3000 counts as blank like the tab. A drive path such as C:\work is not taken
  // as absolute, and an unknown scheme gets the same message as a relative path.
  const Case invalid[] = {
      {"codex://", "Codex project key must not be empty"},
      {"codex://  \t\u3000", "Codex project key must not be empty"},
      {"opencode://", "Invalid OpenCode project key: opencode://"},
      {"opencode://a/b", "Invalid OpenCode project key: opencode://a/b"},
      {"opencode://a\\b", "Invalid OpenCode project key: opencode://a\\b"},
      {"opencode://./a", "Invalid OpenCode project key: opencode://./a"},
      {"opencode://..", "Invalid OpenCode project key: opencode://.."},
      {"work/project", not_path + "work/project"},
      {"work\\project", not_path + "work\\project"},
      {"C:\\work", not_path + "C:\\work"},
      {"", not_path},
      {"gemini://x", not_path + "gemini://x"},
  };
  for (const auto& c : invalid) EXPECT_EQ(validate_project_key(c.key).error(), c.error) << c.key;
}

TEST(MetadataFile, ReadingMissingBrokenAndUnreadableFiles) {
  TempDir dir;
  // Even the parent folder is absent. That is the normal first start, so the answer is the default
  // record, and reading creates nothing.
  auto missing = read_metadata_file(dir.path() / "none" / "user-data.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, records::default_user_metadata());
  EXPECT_TRUE(TempDir::names(dir.path()).empty());

  struct Case {
    std::string content;
    std::string error_prefix;
  };
  // An empty file is a parse error, unlike a missing one. In the third case column 15 is the
  // closing quote of "1". Bytes that are not UTF-8 are reported as a failure to read, not to
  // parse.
  const Case cases[] = {
      {"", "Failed to parse metadata: "},
      {"not json", "Failed to parse metadata: "},
      {"{\"version\": \"1\"}", "Failed to parse metadata: invalid type: string \"1\", expected u32 at line 1 column 15"},
      {"{\"sessions\": {\"\xff\": {}}}", "Failed to read metadata file: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto file = dir.write("user-data.json", c.content);
    auto r = read_metadata_file(file);
    ASSERT_FALSE(r.ok()) << c.content;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
  }
  // A failure other than "not found" is an error, never an empty store.
  fs::create_symlink("loop", dir.path() / "loop");
  // The link points to itself, so opening it fails with ELOOP, which is number 40 on Linux.
  EXPECT_EQ(read_metadata_file(dir.path() / "loop").error(),
            "Failed to read metadata file: Too many levels of symbolic links (os error 40)");
  fs::create_directory(dir.path() / "dir");
  EXPECT_TRUE(read_metadata_file(dir.path() / "dir").error().starts_with("Failed to read metadata file: "));
}

TEST(MetadataFile, SaveCreatesTheFolderAndLeavesOnlyTheFile) {
  TempDir dir;
  // Neither home nor .lorevane exists yet, so the save has to create both levels.
  const fs::path folder = dir.path() / "home" / ".lorevane";
  ASSERT_TRUE(save_metadata_file(folder, records::default_user_metadata()).ok());
  EXPECT_EQ(TempDir::read(folder / "user-data.json"), kDefaultFile);
  // There is no lock file either: a plain save does not take the lock, which comes with
  // apply_metadata_change.
  EXPECT_EQ(TempDir::names(folder), std::vector<std::string>{"user-data.json"});

  // A temporary file left by an older failed save is neither read nor in the way.
  dir.write("home/.lorevane/user-data.json.tmp", "stale");
  UserMetadata m;
  m.version = 9;
  ASSERT_TRUE(save_metadata_file(folder, m).ok());
  EXPECT_EQ(read_metadata_file(folder / "user-data.json")->version, 9u);
  EXPECT_EQ(TempDir::names(folder), (std::vector<std::string>{"user-data.json", "user-data.json.tmp"}));
}

TEST(MetadataFile, SaveFailures) {
  TempDir dir;
  dir.write("plain", "x");
  // The path exists, so the failure comes at the temporary file inside it. Below, plain/sub cannot
  // be created at all, and the save stops one step earlier.
  EXPECT_EQ(save_metadata_file(dir.path() / "plain", {}).error(),
            "Failed to create temp file: Not a directory (os error 20)");
  EXPECT_EQ(TempDir::read(dir.path() / "plain"), "x");
  EXPECT_TRUE(
      save_metadata_file(dir.path() / "plain" / "sub", {}).error().starts_with("Failed to create metadata folder: "));
}

TEST(MetadataFile, ReplacingAnUnparsableFileKeepsACopyBesideIt) {
  TempDir dir;
  // Cut off in the middle of an object, as a partly written file would be; the name inside must
  // not be lost when the file is replaced.
  const std::string broken = "{\"sessions\": {\"s\": {\"customName\": \"keep me\"";
  dir.write("user-data.json", broken);
  ASSERT_TRUE(save_metadata_file(dir.path(), {}).ok());
  EXPECT_EQ(TempDir::read(dir.path() / "user-data.json"), kDefaultFile);
  auto names = TempDir::names(dir.path());
  // The listing is sorted and user-data.json is a prefix of the copy's name, so the copy is at
  // index 1.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[1].starts_with("user-data.json.unparsable-")) << names[1];
  EXPECT_EQ(TempDir::read(dir.path() / names[1]), broken);
  // A file that reads well is simply replaced.
  ASSERT_TRUE(save_metadata_file(dir.path(), {}).ok());
  EXPECT_EQ(TempDir::names(dir.path()).size(), 2u);
}

// Builds a change that owns its strings, so it can run after the caller's arguments are gone. It
// sets the whole entry: other fields the session had are replaced by empty ones.
Change name_session(std::string id, std::string name) {
  return [id = std::move(id), name = std::move(name)](UserMetadata& m) {
    set_session_entry(m, id, SessionMetadata{name, std::nullopt, {}, std::nullopt, std::nullopt});
  };
}

TEST(MetadataStore, PartialChangeBeforeAnyLoadStartsFromTheFile) {
  TempDir dir;
  MetadataState state;
  UserMetadata stored;
  stored.sessions["old"].custom_name = "kept";
  stored.settings.hidden_patterns = {"/x*"};
  ASSERT_TRUE(save_metadata_file(dir.path(), stored).ok());

  // The state has never loaded anything. Starting from an empty record here would wipe the stored
  // session and pattern with the first small change.
  auto r = apply_metadata_change(state, dir.path(), ChangeBase::Stored, name_session("new", "n"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->sessions.at("old").custom_name, std::optional<std::string>("kept"));
  EXPECT_EQ(r->settings.hidden_patterns, std::vector<std::string>{"/x*"});
  // After a successful change the returned record, the file and the cache all agree.
  EXPECT_EQ(*read_metadata_file(dir.path() / "user-data.json"), *r);
  EXPECT_EQ(*state.cache.get().value(), *r);
}

TEST(MetadataStore, PartialChangeOverAnUnparsableFileWritesNothing) {
  TempDir dir;
  const std::string broken = "{\"version\": 1,";
  dir.write("user-data.json", broken);
  MetadataState state;
  // A change based on the stored record needs to read it, so it stops here. A plain
  // save_metadata_file would have replaced the file and kept a copy.
  auto r = apply_metadata_change(state, dir.path(), ChangeBase::Stored, name_session("s", "n"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to parse metadata: ")) << r.error();
  EXPECT_EQ(TempDir::read(dir.path() / "user-data.json"), broken);
  // The lock file stays behind even after a failed change; no temporary file and no copy of the
  // broken one appear.
  EXPECT_EQ(TempDir::names(dir.path()), (std::vector<std::string>{"user-data.json", "user-data.json.lock"}));
  EXPECT_FALSE(state.cache.get().value().has_value());
  // A failed load leaves the cache as it was, too.
  EXPECT_FALSE(load_user_metadata(state, dir.path()).ok());
  EXPECT_FALSE(state.cache.get().value().has_value());
}

// Another process's save since the cached copy is read before a change;
// an unchanged file is not read again.
TEST(MetadataStore, ChangesStartFromTheFileOnlyWhenItChanged) {
  TempDir dir;
  // state is the store under test, and other plays a second process that writes the same file.
  MetadataState state, other;
  // Caches the default record for a file that does not exist, so the file made by the next change
  // must be noticed as new.
  ASSERT_TRUE(load_user_metadata(state, dir.path()).ok());
  EXPECT_TRUE(TempDir::names(dir.path()).empty());  // loading creates nothing
  ASSERT_TRUE(apply_metadata_change(other, dir.path(), ChangeBase::Stored, name_session("external", "e")).ok());
  auto r = apply_metadata_change(state, dir.path(), ChangeBase::Stored, name_session("s", "n"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->sessions.count("external"), 1u);
  EXPECT_EQ(r->sessions.count("s"), 1u);

  // Other bytes of the same size written into the same file, its time put
  // back: the file looks unchanged, so the cached record is used.
  const fs::path file = dir.path() / "user-data.json";
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string text = TempDir::read(file);
  const auto at = text.find("\"external\"");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same ten bytes including quotes, so the file size stays equal.
  text.replace(at, 10, "\"externaX\"");
  // Opening for both reading and writing avoids truncation and keeps the same file, so its
  // identity does not give the edit away.
  std::ofstream(file, std::ios::in | std::ios::out | std::ios::binary) << text;
  // The modification time can be put back but the inode change time cannot, so this case holds
  // only while the latter is not compared.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  r = apply_metadata_change(state, dir.path(), ChangeBase::Stored, name_session("t", "m"));
  ASSERT_TRUE(r.ok()) << r.error();
  // The record came from the cache, and saving it has overwritten the edited name in the file.
  EXPECT_EQ(r->sessions.count("external"), 1u);
  EXPECT_EQ(r->sessions.count("externaX"), 0u);
  // The cache of other dates from its own first change; loading must bring it the file as state
  // has just written it.
  EXPECT_EQ(load_user_metadata(other, dir.path()).value(), *r);
}

// Two stores on one folder stand for two processes: each takes the lock
// file beside the data, so no change of either is lost.
TEST(MetadataStore, ChangesOfTwoStoresOnOneFolderAreAllKept) {
  TempDir dir;
  MetadataState first, second;
  // Both stores start with the same empty record in their caches, so a change made without looking
  // at the file again would drop what the other store had saved.
  ASSERT_TRUE(load_user_metadata(first, dir.path()).ok());
  ASSERT_TRUE(load_user_metadata(second, dir.path()).ok());
  std::vector<std::thread> threads;
  // The state pointer and tag are captured by value because the loop moves on while the threads
  // run; dir is captured by reference and lives until they are joined.
  for (auto* state : {&first, &second})
    threads.emplace_back([&dir, state, tag = state == &first ? "a" : "b"] {
      for (int i = 0; i < 20; ++i) {
        auto r = apply_metadata_change(*state, dir.path(), ChangeBase::Stored,
                                       name_session(tag + std::to_string(i), "x"));
        EXPECT_TRUE(r.ok()) << r.error();
      }
    });
  for (auto& t : threads) t.join();
  auto stored = read_metadata_file(dir.path() / "user-data.json");
  ASSERT_TRUE(stored.ok()) << stored.error();
  // Two threads with 20 differently named sessions each: fewer than 40 would mean that one save
  // overwrote another.
  EXPECT_EQ(stored->sessions.size(), 40u);
}

TEST(MetadataStore, ConcurrentChangesAreAllKept) {
  TempDir dir;
  MetadataState state;
  std::vector<std::thread> threads;
  // Here the threads share one state, so reading the base, saving and updating the cache must act
  // as one step. Each thread adds its own session, and a lost update would show as a count below
  // 16.
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      auto r = apply_metadata_change(state, dir.path(), ChangeBase::Stored,
                                     name_session("s" + std::to_string(i), std::to_string(i)));
      EXPECT_TRUE(r.ok()) << r.error();
    });
  for (auto& t : threads) t.join();
  auto cached = state.cache.get().value();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->sessions.size(), 16u);
  EXPECT_EQ(*read_metadata_file(dir.path() / "user-data.json"), *cached);
  EXPECT_EQ(TempDir::names(dir.path()), (std::vector<std::string>{"user-data.json", "user-data.json.lock"}));
}

// Only temporary files of saves whose process has ended, and only once they
// are a minute old.
TEST(MetadataFile, StaleTemporaryFilesAreRemoved) {
  // Yields a process number that is no longer running. _exit keeps the child from running the test
  // program's exit handlers, and waitpid reaps it, since an unreaped child would still hold its
  // number.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child), ours = std::to_string(::getpid());

  TempDir dir;
  // Writes a file and moves its times back by the given age, so no test has to wait for files to
  // grow old.
  auto put = [&](const std::string& name, long age_seconds) {
    auto p = dir.write(name, "partial");
    const struct timespec t = {std::time(nullptr) - age_seconds, 0};
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  put("user-data.json.tmp", 600);
  put("user-data.json", 600);
  put("user-data.json." + dead + "-0.tmp", 600);   // removed
  put("user-data.json." + dead + "-1.tmp", 5);     // too recent
  put("user-data.json." + ours + "-0.tmp", 600);   // this process
  put("user-data.json.1-0.tmp", 600);              // a running process
  put("user-data.json." + dead + "-x.tmp", 600);
  put("other." + dead + "-0.tmp", 600);
  fs::create_directory(dir.path() / ("user-data.json." + dead + "-2.tmp"));

  remove_stale_temp_files(dir.path(), std::chrono::seconds(60));
  // Of the nine entries one is gone, the "-0" file of the ended process. Names whose last part is
  // no number, or that begin with something else, are not taken for temporary files of a save.
  std::vector<std::string> expected = {"other." + dead + "-0.tmp",         "user-data.json",
                                       "user-data.json." + dead + "-1.tmp", "user-data.json." + dead + "-2.tmp",
                                       "user-data.json." + dead + "-x.tmp", "user-data.json." + ours + "-0.tmp",
                                       "user-data.json.1-0.tmp",            "user-data.json.tmp"};
  // Where the names with process numbers sort depends on their digits, so the order cannot be
  // written down in advance.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TempDir::names(dir.path()), expected);
  remove_stale_temp_files(dir.path() / "missing", std::chrono::seconds(60));  // nothing to do, no failure
}

TEST(MetadataStore, FailedSaveKeepsTheCache) {
  TempDir dir;
  MetadataState state;
  ASSERT_TRUE(apply_metadata_change(state, dir.path(), ChangeBase::Stored, name_session("a", "1")).ok());
  // The target name taken by a folder makes the rename fail.
  fs::remove(dir.path() / "user-data.json");
  fs::create_directory(dir.path() / "user-data.json");
  auto r = apply_metadata_change(state, dir.path(), ChangeBase::Stored, name_session("b", "2"));
  ASSERT_FALSE(r.ok());
  auto cached = state.cache.get().value();
  // Session "b" is not in the cache: the change is not shown to readers until its save has
  // succeeded.
  EXPECT_EQ(cached->sessions.size(), 1u);
}

TEST(MetadataCacheGuard, AFailureWhileHoldingItMakesItUnusable) {
  MetadataCache cache;
  // The exception reaches the caller unchanged. From then on the cache answers with an error
  // instead of a record that may be half changed, and this holds for get and put alike.
  EXPECT_THROW(cache.ask([](const std::optional<UserMetadata>&) -> bool { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(cache.get().error(), "Failed to lock metadata: poisoned lock: another task failed inside");
  EXPECT_FALSE(cache.put({}).ok());
}

// The commands, through the dispatcher, with HOME on a temporary folder.
class MetadataCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv, which may make getenv's pointer invalid. An empty
    // optional means that HOME was not set, which differs from an empty HOME.
    const char* old = std::getenv("HOME");
    if (old) old_home_ = old;
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  // Also needed after the test that unsets HOME, so that later tests in this program find the
  // environment as it was.
  void TearDown() override {
    if (old_home_)
      ::setenv("HOME", old_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  // The outer value is unwrapped here, leaving the command's own result, so tests can look at its
  // error text.
  Result<Json> call(std::string_view name, std::string_view args) {
    return invoke_and_wait(app_, name, Json::parse(args)).value();
  }
  // For calls that must succeed: a failure is recorded with the command and its arguments, and a
  // null Json lets the test go on.
  Json ok(std::string_view name, std::string_view args) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok()) << name << " " << args << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : Json();
  }
  fs::path file() const { return home_.path() / ".lorevane" / "user-data.json"; }

  TempDir home_;
  std::optional<std::string> old_home_;
  // Lives for one test and keeps its cache between calls; a second App on the same HOME stands for
  // a restart.
  App app_;
};

TEST_F(MetadataCommands, SessionEntriesAreReplacedWholeAndRemovedWhenEmpty) {
  ok("update_session_metadata", R"({"sessionId": "s", "update": {"customName": "N", "tags": ["t"]}})");
  // The update names only starred, and the name and tags from the first call are gone: entries are
  // not merged.
  auto r = ok("update_session_metadata", R"({"sessionId": "s", "update": {"starred": true}})");
  EXPECT_EQ(r["sessions"].dump(), R"({"s":{"starred":true}})");
  // A starred of false is still a value, so the entry stays. Below, an empty tag list and an
  // unknown key hold nothing, and the entry is removed.
  r = ok("update_session_metadata", R"({"sessionId": "s", "update": {"starred": false}})");
  EXPECT_EQ(r["sessions"].dump(), R"({"s":{"starred":false}})");
  r = ok("update_session_metadata", R"({"sessionId": "s", "update": {"tags": [], "other": 1}})");
  EXPECT_EQ(r["sessions"].dump(), "{}");
  // Removing an entry that is not there still saves and answers the record.
  r = ok("update_session_metadata", R"({"sessionId": "", "update": {}})");
  EXPECT_EQ(r.dump(), R"({"version":1,"sessions":{},"projects":{},"settings":{}})");
  EXPECT_EQ(TempDir::read(file()), kDefaultFile);
}

TEST_F(MetadataCommands, DisplayNameComesFromTheCacheOnly) {
  EXPECT_EQ(ok("get_session_display_name", R"({"sessionId": "s", "fallbackSummary": "F"})"), Json("F"));
  EXPECT_EQ(ok("get_session_display_name", R"({"sessionId": "s", "fallbackSummary": null})"), Json(nullptr));
  // An empty custom name is still a name: it keeps the entry alive and is answered in place of the
  // fallback.
  ok("update_session_metadata", R"({"sessionId": "s", "update": {"customName": ""}})");
  EXPECT_EQ(ok("get_session_display_name", R"({"sessionId": "s", "fallbackSummary": "F"})"), Json(""));
  EXPECT_EQ(ok("get_session_display_name", R"({"sessionId": "t", "fallbackSummary": "F"})"), Json("F"));
}

TEST_F(MetadataCommands, ProjectVisibilityBeforeAndAfterLoad) {
  ok("update_project_metadata", R"({"projectPath": "/p", "update": {"hidden": true}})");
  App fresh;  // a new process: nothing cached yet
  // Builds the arguments as Json rather than text, so a key with a backslash needs no second
  // escaping.
  auto hidden = [&](App& app, std::string_view key) {
    return invoke_and_wait(app, "is_project_hidden", Json{{"projectPath", key}}).value();
  };
  // The file already says hidden, but the query does not read it; until a load the project counts
  // as visible.
  EXPECT_EQ(hidden(fresh, "/p").value(), Json(false));
  ASSERT_TRUE(invoke_and_wait(fresh, "load_user_metadata", Json::object())->ok());
  EXPECT_EQ(hidden(fresh, "/p").value(), Json(true));
  EXPECT_EQ(hidden(fresh, "work\\project").error(),
            "Project key must be absolute path or provider virtual path, got: work\\project");

  // Goes through app_, whose cache then holds the pattern, so the checks below use app_ and not
  // fresh.
  ok("update_user_settings", R"({"settings": {"hiddenPatterns": ["*temp?"]}})");
  EXPECT_EQ(hidden(app_, "/x/temp1").value(), Json(true));
  EXPECT_EQ(hidden(app_, "/x/temp").value(), Json(false));
  EXPECT_EQ(hidden(app_, "/x/temp12").value(), Json(false));
}

TEST_F(MetadataCommands, InvalidKeyOrArgumentChangesNothing) {
  ok("update_project_metadata", R"({"projectPath": "/p", "update": {"hidden": false}})");
  const std::string before = TempDir::read(file());
  EXPECT_EQ(call("update_project_metadata", R"({"projectPath": "work/project", "update": {"hidden": true}})").error(),
            "Project key must be absolute path or provider virtual path, got: work/project");
  // The three refused calls fail at different points: the key's form, the type of a value inside
  // update, and a missing argument. After all of them the file must hold the same bytes.
  EXPECT_EQ(call("update_session_metadata", R"({"sessionId": "s", "update": {"tags": [1]}})").error(),
            "invalid args `update` for command `update_session_metadata`: invalid type: integer `1`, expected a "
            "string");
  EXPECT_EQ(call("update_session_metadata", R"({"update": {}})").error(),
            "invalid args `sessionId` for command `update_session_metadata`: command update_session_metadata missing "
            "required key sessionId");
  EXPECT_EQ(TempDir::read(file()), before);
  // An explicit hidden of false is kept as an entry, not dropped as if it were empty.
  EXPECT_EQ(ok("load_user_metadata", "{}")["projects"].dump(), R"({"/p":{"hidden":false}})");
}

TEST_F(MetadataCommands, SettingsAndWholeRecordReplacement) {
  ok("update_user_settings", R"({"settings": {"worktreeGrouping": true, "groupingMode": "x"}})");
  // Settings are replaced whole, so an empty object clears both earlier values and the file
  // returns to the default bytes.
  auto r = ok("update_user_settings", R"({"settings": {}})");
  EXPECT_EQ(r["settings"].dump(), "{}");
  EXPECT_EQ(TempDir::read(file()), kDefaultFile);

  // The version is stored as given, and the sections left out here come back as empty objects
  // after loading.
  EXPECT_EQ(ok("save_user_metadata", R"({"metadata": {"version": 7, "sessions": {"a": {"notes": "n"}}}})"),
            Json(nullptr));
  App fresh;
  auto loaded = invoke_and_wait(fresh, "load_user_metadata", Json::object()).value();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->dump(), R"({"version":7,"sessions":{"a":{"notes":"n"}},"projects":{},"settings":{}})");
}

TEST_F(MetadataCommands, FolderPathAndMissingHome) {
  EXPECT_EQ(ok("get_metadata_folder_path", "{}"), Json((home_.path() / ".lorevane").string()));
  // Asking for the path does not create the folder.
  EXPECT_FALSE(fs::exists(home_.path() / ".lorevane"));
  ::unsetenv("HOME");
  // HOME is looked up at each call, so removing it affects an App that already exists. The
  // settings argument is needed by the last command alone, and the others accept it as an extra.
  for (const char* name : {"get_metadata_folder_path", "load_user_metadata", "update_user_settings"})
    EXPECT_EQ(call(name, R"({"settings": {}})").error(), "Could not find home directory") << name;
}

}  // namespace
}  // namespace lorevane::commands::metadata
