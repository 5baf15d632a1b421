/*
 * Checks the replacing of a file by writing a temporary one beside it and renaming that over the
 * target, so that the old content stands until the new is whole. Two ways are tested: the loose
 * steps `write_temp_file` then `replace_file`, and `Replacement`, which goes through `begin`,
 * `write` and `commit` and gives up when dropped before the last. A refused rename must remove the
 * temporary file and leave the target alone. Some tests set the umask, which the whole process
 * shares, and put it back afterwards.
 */
#include "utils/write_replace.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "test_tmpdir.hpp"

namespace lorevane::utils {
namespace {

namespace fs = std::filesystem;

TEST(WriteReplace, CreatesOrReplacesTargetAndLeavesNoTemp) {
  for (bool existing : {false, true}) {
    TempDir dir;
    auto target = dir.path() / "settings.json";
    auto temp = dir.path() / "settings.json.tmp";
    if (existing) dir.write("settings.json", "old");
    ASSERT_TRUE(write_temp_file(temp, "new content").ok());
    EXPECT_EQ(TempDir::read(temp), "new content");
    auto r = replace_file(temp, target);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(TempDir::read(target), "new content");
    EXPECT_FALSE(fs::exists(temp));
  }
}

TEST(WriteReplace, TempFileNeverWritesThroughAPlantedLink) {
  TempDir dir;
  auto victim = dir.write("victim", "keep me");
  auto temp = dir.path() / "x.tmp";
  fs::create_symlink(victim, temp);
  // Opening the path as it stands would follow the link and overwrite `victim`; the link itself
  // has to go and a fresh file take its name.
  ASSERT_TRUE(write_temp_file(temp, "payload").ok());
  EXPECT_EQ(TempDir::read(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(temp));
  EXPECT_EQ(TempDir::read(temp), "payload");
}

TEST(WriteReplace, TempFileTakesTheGivenModeDespiteTheUmask) {
  TempDir dir;
  auto temp = dir.path() / "log.tmp";
  // Under 077 a plain create would turn 0644 into 0600. The old mask is put back before the first
  // ASSERT, which could otherwise leave the test early and keep 077 for the tests after it.
  mode_t old_mask = ::umask(077);
  auto r = write_temp_file(temp, "x", {}, 0644);
  ::umask(old_mask);
  ASSERT_TRUE(r.ok()) << r.error();
  struct stat st {};
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(WriteReplace, RefusesSymlinkTargetAndRemovesTemp) {
  TempDir dir;
  auto real = dir.write("real.json", "original");
  auto target = dir.path() / "link.json";
  fs::create_symlink(real, target);
  auto temp = dir.path() / "link.json.tmp";
  ASSERT_TRUE(write_temp_file(temp, "new").ok());
  // A rename would put the new file in place of the link and leave `real.json` as it was, so by
  // default a link is refused.
  auto r = replace_file(temp, target);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to rename " + temp.string() + " to " + target.string() + ": target is a symbolic link");
  EXPECT_EQ(TempDir::read(real), "original");
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_FALSE(fs::exists(temp));
}

TEST(WriteReplace, LinkTargetCanGiveWayToTheNewFile) {
  TempDir dir;
  auto real = dir.write("real.json", "original");
  auto target = dir.path() / "link.json";
  fs::create_symlink(real, target);
  auto temp = dir.path() / "link.json.tmp";
  ASSERT_TRUE(write_temp_file(temp, "new").ok());
  auto r = replace_file(temp, target, LinkTarget::replace);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(TempDir::read(target), "new");
  EXPECT_EQ(TempDir::read(real), "original");
}

TEST(WriteReplace, TempFilesAreCreatedWithTheAskedMode) {
  TempDir dir;
  auto temp = dir.path() / "secret.tmp";
  ASSERT_TRUE(write_temp_file(temp, "token", {}, 0600).ok());
  struct stat st {};
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The raw form gives back the failure itself, so true means failed here, with the step and the
  // errno apart instead of in one message.
  auto failure = write_temp_file_raw(dir.path() / "missing" / "x.tmp", "x");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, TempWriteFailure::create);
  EXPECT_EQ(failure->err, ENOENT);
}

TEST(WriteReplace, TempNameReplacesTheExtensionAndIsNeverTheTarget) {
  struct Case {
    const char* target;
    const char* ext;
    const char* temp;
  };
  // Only the last extension is swapped, so report.tar.gz becomes report.tar.tmp, and a leading dot
  // starts no extension, so .bashrc is added to. Where the swap would give the target back, as for
  // capture.tmp, the new extension is appended instead.
  const Case cases[] = {
      {"/d/export.md", "tmp", "/d/export.tmp"},
      {"/d/report.tar.gz", "tmp", "/d/report.tar.tmp"},
      {"/d/notes", "tmp", "/d/notes.tmp"},
      {"/d/.bashrc", "tmp", "/d/.bashrc.tmp"},
      {"/d/capture.tmp", "tmp", "/d/capture.tmp.tmp"},
      {"/d/settings.json", "json.tmp", "/d/settings.json.tmp"},
      {"/d/.mcp.json", "json.tmp", "/d/.mcp.json.tmp"},
      {"/d/.quorel.json", "json.tmp", "/d/.quorel.json.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(temp_path_beside(c.target, c.ext), fs::path(c.temp)) << c.target;
}

TEST(WriteReplace, FailuresNameTheStepAndKeepTheOldFile) {
  TempDir dir;
  // A folder in the target's place makes the rename fail.
  auto target = dir.path() / "busy";
  // The child lets the test see afterwards that the folder was left whole.
  fs::create_directories(target / "child");
  auto temp = dir.path() / "busy.tmp";
  ASSERT_TRUE(write_temp_file(temp, "x").ok());
  auto r = replace_file(temp, target);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to rename " + temp.string() + " to " + target.string() + ": ")) << r.error();
  EXPECT_TRUE(fs::is_directory(target / "child"));
  EXPECT_FALSE(fs::exists(temp));

  auto missing = write_temp_file(dir.path() / "no-such-folder" / "a.tmp", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to create temp file: No such file or directory (os error 2)");
}

// The file that takes another's place takes its bits and owner; a new one
// gets the asked bits under the umask, and a private file its own bits
// whatever it replaces.
TEST(Replacement, KeepsTheModeAndOwnerOfTheFileItReplaces) {
  struct Case {
    const char* what;
    std::optional<mode_t> existing;  // none: no file there
    ReplaceOptions options;
    mode_t expected;
  };
  ReplaceOptions secret;
  // `new_mode` counts only when no file is there yet: over the 0755 file below the result stays
  // 0755.
  secret.new_mode = 0600;
  ReplaceOptions forced;
  // `mode` wins over the bits of the file replaced, turning 0644 into 0600.
  forced.mode = 0600;
  const Case cases[] = {
      {"private file replaced", 0600, {}, 0600},
      {"group-readable file replaced", 0640, {}, 0640},
      {"executable replaced", 0755, secret, 0755},
      {"new file", std::nullopt, {}, 0644},
      {"new secrets file", std::nullopt, secret, 0600},
      {"private store file over a wide one", 0644, forced, 0600},
  };
  // A known mask, so that the bits of a new file do not depend on who runs the tests.
  const mode_t old_mask = ::umask(022);
  for (const auto& c : cases) {
    TempDir dir;
    auto target = dir.path() / "settings.json";
    if (c.existing) {
      dir.write("settings.json", "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
      // Another owner, where this process may give one (as root).
      (void)::chown(target.c_str(), 4321, 4321);
    }
    // Read after the chown, so the owner compared below is the real one whether or not the chown
    // was allowed.
    struct stat before {};
    const bool had = ::stat(target.c_str(), &before) == 0;
    auto r = Replacement::begin(target, "settings.json.tmp", c.options);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    ASSERT_TRUE(r->write("new").ok());
    ASSERT_TRUE(r->commit().ok()) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << c.what;
    // A new file has no earlier owner to keep, and with a forced mode the owner is left unchecked.
    if (had && !c.options.mode) {
      EXPECT_EQ(st.st_uid, before.st_uid) << c.what;
      EXPECT_EQ(st.st_gid, before.st_gid) << c.what;
    }
    EXPECT_EQ(TempDir::read(target), "new");
    EXPECT_EQ(TempDir::names(dir.path()), std::vector<std::string>{"settings.json"}) << c.what;
  }
  ::umask(old_mask);
}

// Dropped before `commit`, or refused at it, the replacement leaves the
// target as it was and no temporary file; every step goes through the
// folder opened at the start.
TEST(Replacement, LeavesTheTargetUntilItCommits) {
  TempDir dir;
  auto target = dir.write("log.jsonl", "old");
  {
    // Goes out of scope without `commit`, so the destructor has to remove the temporary file.
    auto r = Replacement::begin(target, "log.jsonl.1.tmp");
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->write("new").ok());
  }
  EXPECT_EQ(TempDir::read(target), "old");
  EXPECT_EQ(TempDir::names(dir.path()), std::vector<std::string>{"log.jsonl"});

  // The folder moved away after the start: the file lands in it, not in a
  // link put in its place.
  fs::create_directories(dir.path() / "a");
  auto inner = dir.write("a/f.json", "old");
  auto r = Replacement::begin(inner, "f.json.tmp");
  ASSERT_TRUE(r.ok());
  // From here on the path `a` leads elsewhere; a step that looked it up again would write into
  // `elsewhere` instead of `b`.
  fs::rename(dir.path() / "a", dir.path() / "b");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "a");
  ASSERT_TRUE(r->write("new").ok());
  ASSERT_TRUE(r->commit().ok());
  EXPECT_EQ(TempDir::read(dir.path() / "b" / "f.json"), "new");
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));

  auto link_target = dir.path() / "link.json";
  fs::create_symlink(target, link_target);
  // A link as target gets through `begin` and `write`; the refusal comes at `commit`.
  auto refused = Replacement::begin(link_target, "link.json.tmp");
  ASSERT_TRUE(refused.ok());
  ASSERT_TRUE(refused->write("x").ok());
  auto c = refused->commit();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "Failed to rename " + (dir.path() / "link.json.tmp").string() + " to " + link_target.string() +
                           ": target is a symbolic link");
  // `refused` is still alive, so it was the failed `commit` that removed the file, not the
  // destructor.
  EXPECT_FALSE(fs::exists(dir.path() / "link.json.tmp"));
  EXPECT_EQ(TempDir::read(target), "old");
}

// A writer killed at any moment must leave the target whole: the old content
// or the new, never a missing or partial file.
TEST(WriteReplace, KilledWriterLeavesOldOrNewFileNeverNone) {
  TempDir dir;
  auto target = dir.path() / "data.json";
  // Two lengths and two letters, so a file cut short or mixed from both equals neither.
  const std::string a(256 * 1024, 'a');
  const std::string b(192 * 1024, 'b');
  // Gives the first round an old file; without it a writer killed early would rightly leave none.
  ASSERT_TRUE(write_and_replace(dir.path() / "data.json.tmp", target, a).ok());

  // The fixed seed repeats the same delays of 0 to 4 ms, though the point at which a kill hits the
  // writer still varies.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  for (int round = 0; round < 40; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child loops until it is killed, writing b, a, b and so on. It can leave a temporary
      // file behind, and the next round starts again at data.json.0.tmp, so a leftover of that
      // name must not make a write fail.
      for (int i = 0;; ++i) {
        auto temp = dir.path() / ("data.json." + std::to_string(i) + ".tmp");
        // `_exit` leaves at once, so the child neither runs exit handlers nor returns into its
        // copy of the test runner.
        if (!write_and_replace(temp, target, i % 2 ? a : b).ok()) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An end by signal shows that the writer was still at work; exit code 3 would mean a failed
    // write.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own in round " << round;
    ASSERT_TRUE(fs::exists(target)) << "round " << round;
    std::string got = TempDir::read(target);
    ASSERT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
  }
}

}  // namespace
}  // namespace lorevane::utils
