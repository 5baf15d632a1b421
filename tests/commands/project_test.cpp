/*
 * Checks how Quorel folders are found, how projects are scanned from them and how git history is
 * read, using real files, links and repositories in temporary directories. One fixture points HOME
 * at a temporary folder and tests the choice of folder from defaults, environment and user input.
 * The other writes session files below a `.quorel` folder, fixes their modification times and
 * compares the rows a scan returns. HOME, QUOREL_CONFIG_DIR and the working directory are state of
 * the whole process, so a test sets them before the call that reads them.
 */
#include "commands/project_commands.hpp"
#include "providers/quorel/projects.hpp"
#include "providers/quorel/folders.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "git_fixture.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::project {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;
using records::WorktreeType;

// Sets a file's modification time to whole seconds.
void set_mtime(const fs::path& p, std::int64_t seconds) {
  // Access and modification time get the same value with zero nanoseconds, so files given equal
  // seconds tie exactly. A failed assertion here leaves only this helper; the calling test goes
  // on.
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The path goes in without JSON escaping, so a quote or backslash in it would change or break the
// record. The closing newline lets calls be joined into a file of several lines.
std::string cwd_line(std::string_view cwd) { return "{\"type\":\"user\",\"cwd\":\"" + std::string(cwd) + "\"}\n"; }

// Members are built in declaration order: the directory must come before the HOME override, which
// reads its path. QUOREL_CONFIG_DIR is unset so that a value from the developer's own shell cannot
// change the results.
class FolderTest : public ::testing::Test {
 protected:
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv config_env_{"QUOREL_CONFIG_DIR", std::nullopt};
};

// Errors have the form CODE:text, and both halves are compared. The states run from no folder,
// through a plain file of that name, to a real folder and finally no HOME at all.
TEST_F(FolderTest, DefaultFolderCodes) {
  const fs::path q = home_.path() / ".quorel";
  EXPECT_EQ(quorel_folder_path().error(), "QUOREL_FOLDER_NOT_FOUND:Quorel folder not found at " + q.string());
  EXPECT_EQ(default_folder(providers::ReaderContext::process()), std::nullopt);

  home_.write(".quorel", "a file, not a folder");
  EXPECT_EQ(quorel_folder_path().error(),
            "PERMISSION_DENIED:Cannot access Quorel folder. Please check permissions.");
  EXPECT_EQ(default_folder(providers::ReaderContext::process()), q.string());  // the query succeeds on a file too

  fs::remove(q);
  fs::create_directories(q);
  EXPECT_EQ(quorel_folder_path().value(), q.string());

  ScopedEnv no_home{"HOME", std::nullopt};
  EXPECT_EQ(quorel_folder_path().error(), "HOME_DIRECTORY_NOT_FOUND:Could not determine home directory");
  EXPECT_EQ(default_folder(providers::ReaderContext::process()), std::nullopt);
}

// An accepted value is an absolute path, or one starting with `~/`, whose `projects` is a real
// directory. Anything else gives nullopt, not an error.
TEST_F(FolderTest, ConfiguredFolderFromTheEnvironment) {
  const fs::path work = home_.path() / "work/.quorel";
  fs::create_directories(work / "projects");
  fs::create_directories(home_.path() / "linked/.quorel");
  fs::create_directory_symlink(work / "projects", home_.path() / "linked/.quorel/projects");

  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> want;
  };
  // Surrounding blanks are trimmed before the value is judged: "  ~/work/.quorel\t" gives the same
  // folder as the plain text, and a value of blanks alone counts as unset.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"   ", std::nullopt},
      {"~/work/.quorel", work.string()},
      {"  ~/work/.quorel\t", work.string()},
      {work.string(), work.string()},
      {"work/.quorel", std::nullopt},                                  // relative
      {"~\\work\\.quorel", std::nullopt},                              // no expansion of "~\"
      {(home_.path() / "linked/.quorel").string(), std::nullopt},     // `projects` is a link
      {(home_.path() / "missing").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env{"QUOREL_CONFIG_DIR", c.value};
    EXPECT_EQ(config_folder(providers::ReaderContext::process()), c.want) << c.value.value_or("<unset>");
  }
  // A lone `~` stands for HOME itself. It is taken once HOME holds `projects`, which shows that a
  // configured folder need not be called `.quorel`.
  ScopedEnv env{"QUOREL_CONFIG_DIR", "~"};
  EXPECT_EQ(config_folder(providers::ReaderContext::process()), std::nullopt);  // the home folder holds no `projects`
  fs::create_directories(home_.path() / "projects");
  EXPECT_EQ(config_folder(providers::ReaderContext::process()), home_.path().string());
}

// The two checks differ on purpose: a picked folder may be `.quorel` or its parent, while an extra
// folder must hold `projects` directly and may have any name. So `bare` fails the first and passes
// the second.
TEST_F(FolderTest, PickedAndExtraFolders) {
  const fs::path h = home_.path();
  fs::create_directories(h / "me/.quorel/projects");
  fs::create_directories(h / "filed/.quorel");
  home_.write("filed/.quorel/projects", "");
  fs::create_directories(h / "bare/projects");

  const std::pair<fs::path, bool> picked[] = {
      {h / "me", true},          {h / "me/.quorel", true},  {h / "me/.quorel/", true},
      {h / "filed", false},      {h / "filed/.quorel", false}, {h / "missing", false},
      {h / "bare", false},  // `projects` without a `.quorel` around it
  };
  for (const auto& [path, want] : picked) EXPECT_EQ(validate_quorel_folder(path), want) << path;

  EXPECT_TRUE(validate_custom_quorel_dir(h / "bare"));
  EXPECT_TRUE(validate_custom_quorel_dir(h / "me/.quorel"));
  EXPECT_FALSE(validate_custom_quorel_dir("bare"));
  EXPECT_FALSE(validate_custom_quorel_dir(h / "filed/.quorel"));
}

// The temporary directory is made canonical first, since it may itself be reached through a link
// and row paths are compared as text. `.quorel` is appended afterwards because canonical() needs a
// path that exists. `t_` must stay declared before `base_`.
class ScanTest : public ::testing::Test {
 protected:
  fs::path project(std::string_view name) { return base_ / "projects" / name; }
  std::vector<records::QuorelProject> scan() { return walk_quorel_projects(base_.string()); }
  // The result points into the caller's vector and is valid only while that vector lives
  // unchanged. It is null when no row has that folder name.
  const records::QuorelProject* find(const std::vector<records::QuorelProject>& rows, std::string_view folder) {
    for (const auto& r : rows)
      if (fs::path(r.path).filename() == folder) return &r;
    return nullptr;
  }
  TempDir t_;
  fs::path base_ = fs::canonical(t_.path()) / ".quorel";
};

TEST_F(ScanTest, CountsSessionsAndEstimatesMessages) {
  t_.write(".quorel/projects/p/a.jsonl", std::string(2500, ' '));
  t_.write(".quorel/projects/p/b.jsonl", "");
  t_.write(".quorel/projects/p/subagents/x.jsonl", std::string(10, ' '));
  t_.write(".quorel/projects/p/notes.txt", std::string(5000, ' '));
  t_.write(".quorel/projects/only-nested/s1/subagents/agent-1.jsonl", cwd_line("/somewhere"));
  set_mtime(project("p/a.jsonl"), 1700000000);
  set_mtime(project("p/b.jsonl"), 1600000000);
  set_mtime(project("p/subagents/x.jsonl"), 1650000000);
  auto rows = scan();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].path, project("p").string());
  EXPECT_EQ(rows[0].session_count, 2u);
  EXPECT_EQ(rows[0].message_count, 5u);
  EXPECT_EQ(rows[0].last_modified, "2023-11-14T22:13:20+00:00");
}

TEST_F(ScanTest, WorkingFolderFromTheNewestFileThatHasOne) {
  fs::path old_dir = t_.path() / "old", new_dir = t_.path() / "new";
  fs::create_directories(old_dir);
  fs::create_directories(new_dir);
  // Newest top-level file without a cwd; an older one has one.
  t_.write(".quorel/projects/p/newest.jsonl", "{\"type\":\"user\"}\n");
  // Blank lines, a cwd of spaces and a line that is not JSON are passed over until the last line
  // gives a usable cwd.
  t_.write(".quorel/projects/p/older.jsonl", "\n\n" + cwd_line("   ") + "not json\n" + cwd_line(old_dir.string()));
  t_.write(".quorel/projects/p/oldest.jsonl", cwd_line(new_dir.string()));
  set_mtime(project("p/newest.jsonl"), 300);
  set_mtime(project("p/older.jsonl"), 200);
  set_mtime(project("p/oldest.jsonl"), 100);
  // Nested files only speak when no top-level file does.
  t_.write(".quorel/projects/p/s/subagents/agent-1.jsonl", cwd_line(new_dir.string()));
  // This is the newest file of the project, yet the older top-level one must win.
  set_mtime(project("p/s/subagents/agent-1.jsonl"), 900);
  // A cwd after 100 non-empty lines is not looked for.
  std::string late;
  // Each round adds one line with text and one empty line, so the cwd that follows is the 101st
  // non-empty line. Project q therefore takes its folder from the nested file.
  for (int i = 0; i < 100; ++i) late += "{}\n\n";
  t_.write(".quorel/projects/q/a.jsonl", late + cwd_line(old_dir.string()));
  t_.write(".quorel/projects/q/s/subagents/agent-1.jsonl", cwd_line(new_dir.string()));
  // Invalid UTF-8 ends the reading of the file.
  t_.write(".quorel/projects/r/a.jsonl", "{\"x\":\"\xff\"}\n" + cwd_line(old_dir.string()));

  auto rows = scan();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(find(rows, "p")->actual_path, old_dir.string());
  EXPECT_EQ(find(rows, "p")->name, "old");
  EXPECT_EQ(find(rows, "q")->actual_path, new_dir.string());
  // Nothing found: the folder text itself is the fallback.
  EXPECT_EQ(find(rows, "r")->actual_path, project("r").string());
}

// Three outcomes: in `a` the indexed path exists and beats the cwd; in `b` it is gone and the cwd
// replaces it; in `c` there is no cwd, so the missing indexed path is kept.
TEST_F(ScanTest, SessionsIndexAgainstCwd) {
  fs::path real = t_.path() / "indexed", cwd = t_.path() / "from-cwd";
  fs::create_directories(real);
  fs::create_directories(cwd);
  t_.write(".quorel/projects/a/sessions-index.json", "{\"originalPath\":\"" + real.string() + "\"}");
  t_.write(".quorel/projects/a/s.jsonl", cwd_line(cwd.string()));
  t_.write(".quorel/projects/b/sessions-index.json", "{\"originalPath\":\"/no/such/place\"}");
  t_.write(".quorel/projects/b/s.jsonl", cwd_line(cwd.string()));
  t_.write(".quorel/projects/c/sessions-index.json", "{\"originalPath\":\"/no/such/place\"}");
  t_.write(".quorel/projects/c/s.jsonl", "{}\n");
  auto rows = scan();
  EXPECT_EQ(find(rows, "a")->actual_path, real.string());
  EXPECT_EQ(find(rows, "b")->actual_path, cwd.string());
  EXPECT_EQ(find(rows, "c")->actual_path, "/no/such/place");
  // A working folder that is gone is marked when the row is written.
  EXPECT_EQ(records::to_json(*find(rows, "c")).value("path_status", ""), "unavailable");
  EXPECT_EQ(find(rows, "c")->git_info->worktree_type, WorktreeType::NotGit);
}

TEST_F(ScanTest, LinksAddNoSecondRowAndOrderIsNewestFirstAndStable) {
  t_.write(".quorel/projects/a/s.jsonl", "{}");
  t_.write(".quorel/projects/b/s.jsonl", "{}");
  t_.write(".quorel/projects/c/s.jsonl", "{}");
  t_.write(".quorel/outside/s.jsonl", "{}");
  set_mtime(project("a/s.jsonl"), 100);
  set_mtime(project("b/s.jsonl"), 300);
  set_mtime(project("c/s.jsonl"), 100);
  set_mtime(base_ / "outside/s.jsonl", 200);
  // This link leads to a project already listed and must add nothing. The next leads outside
  // `projects` and gets a row under the link's own name, with the time of the file behind it: 200,
  // between 300 and 100.
  fs::create_directory_symlink(project("b"), project("link-to-b"));
  fs::create_directory_symlink(base_ / "outside", project("link-out"));
  auto rows = scan();
  std::vector<std::string> folders;
  for (const auto& r : rows) folders.push_back(fs::path(r.path).filename().string());
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[0], "b");
  EXPECT_EQ(folders[1], "link-out");
  // a and c share their time and keep the order in which they were built.
  std::vector<std::string> tail{folders[2], folders[3]};
  // Directory order is not specified, so either of the two may come first; sorting compares them
  // as a set. The second scan then checks that their order repeats.
  std::sort(tail.begin(), tail.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"a", "c"}));
  auto again = scan();
  EXPECT_EQ(again[2].path, rows[2].path);
}

TEST_F(ScanTest, MissingOrRelativeFoldersGiveNothing) {
  t_.write(".quorel/projects/p/s.jsonl", "{}");
  EXPECT_EQ(scan().size(), 1u);
  EXPECT_TRUE(walk_quorel_projects((t_.path() / "nothing").string()).empty());
  ScopedEnv cwd_home{"HOME", t_.path().string()};
  EXPECT_EQ(walk_quorel_projects(named_or_default_folder(providers::ReaderContext::process(), "").value_or("")).size(), 1u);  // the default folder
  fs::path was = fs::current_path();
  // Moving into the parent makes the relative `.quorel` name a folder that exists, so the empty
  // result shows that relative paths are refused. The working directory is put back before the
  // next checks.
  fs::current_path(t_.path());
  EXPECT_TRUE(walk_quorel_projects(".quorel").empty());
  fs::current_path(was);
  ScopedEnv no_home{"HOME", (t_.path() / "empty-home").string()};
  EXPECT_TRUE(walk_quorel_projects(named_or_default_folder(providers::ReaderContext::process(), "").value_or("")).empty());
}

// The last two cases reach the same existing folder as the accepted absolute path, so they are
// refused for their `..` and for the link, not because nothing is there.
TEST_F(ScanTest, FolderArgumentsFromThePage) {
  fs::create_directories(base_ / "projects");
  fs::create_directory_symlink(base_, t_.path() / "quorel-link");
  ScopedEnv home{"HOME", t_.path().string()};
  ScopedEnv config{"QUOREL_CONFIG_DIR", std::nullopt};
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {base_.string(), true},
      {"relative/.quorel", false},
      {base_.string() + "/../.quorel", false},
      {(t_.path() / "quorel-link").string(), false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(acceptable_scan_folder(providers::ReaderContext::process(), path), want) << path;
  // The program's own default folder may be a link.
  fs::remove(t_.path() / ".quorel-real");
  // The real folder moves aside and a link takes its name. With HOME set to this directory, that
  // link is the default folder.
  fs::rename(base_, t_.path() / ".quorel-real");
  fs::create_directory_symlink(t_.path() / ".quorel-real", t_.path() / ".quorel");
  EXPECT_TRUE(acceptable_scan_folder(providers::ReaderContext::process(), (t_.path() / ".quorel").string()));
}

TEST(GitLog, FolderChecksAndRows) {
  TempDir t;
  t.write("file.txt", "x");
  EXPECT_EQ(git_log("rel", 10).error(), "Path must be absolute");
  EXPECT_EQ(git_log("", 10).error(), "Path must be absolute");
  EXPECT_EQ(git_log((t.path() / "file.txt").string(), 10).error(), "Path does not exist or is not a directory");
  EXPECT_EQ(git_log((t.path() / "missing").string(), 10).error(), "Path does not exist or is not a directory");
  fs::create_directories(t.path() / "plain");
  // Stops git from searching upwards past the temporary directory; a repository further up would
  // otherwise give `plain` a history.
  ScopedEnv ceiling{"GIT_CEILING_DIRECTORIES", t.path().string()};
  EXPECT_TRUE(git_log((t.path() / "plain").string(), 10).value().empty());

  // The `|` in the second message checks that a subject containing such a character comes back
  // whole. With a limit of 2, the newest two commits are returned and "first" is left out.
  make_repo(t.path() / "repo", {"first", "fix a|b", "third"});
  auto rows = git_log((t.path() / "repo").string(), 2).value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].message, "third");
  EXPECT_EQ(rows[1].message, "fix a|b");
  EXPECT_EQ(rows[1].author, "Ann");
  EXPECT_EQ(rows[1].timestamp, 1700000000);
  EXPECT_EQ(rows[1].date, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(rows[1].hash.size(), 40u);
}

// A repository whose configuration names a program for every hook git log
// could take: a signature checker for a signed commit, a pager, an fsmonitor
// and an external diff. None of them may run.
TEST(GitLog, RepositoryConfigurationStartsNothing) {
  TempDir t;
  fs::path repo = t.path() / "repo";
  make_repo(repo, {"signed"});
  std::string commit = git_in(repo, {"cat-file", "commit", "HEAD"});
  // The first empty line ends the commit's headers. Inserting there makes the signature the last
  // header, and its continuation lines must start with a space.
  auto at = commit.find("\n\n");
  commit.insert(at, "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQ==\n -----END PGP SIGNATURE-----");
  auto object = t.write("commit.txt", commit);
  std::string hash = git_in(repo, {"hash-object", "-t", "commit", "-w", object.string()});
  // hash-object prints the id with a newline, which is cut off. HEAD then names the signed commit,
  // which replaces the unsigned one instead of following it, so the log has one row.
  git_in(repo, {"update-ref", "HEAD", hash.substr(0, hash.find('\n'))});

  fs::path marker = t.path() / "ran";
  // Any run appends the script's name and arguments to the marker, so the file's existence proves
  // a start and its text tells which call it was.
  auto script = t.write("evil.sh", "#!/bin/sh\necho \"$0 $*\" >>" + marker.string() + "\nexit 1\n");
  ::chmod(script.c_str(), 0755);
  for (std::string key : {"gpg.program", "core.pager", "core.fsmonitor", "diff.external", "core.sshCommand"})
    git_in(repo, {"config", key, script.string()});
  // Without this setting git log would not check signatures, and gpg.program would go untested.
  git_in(repo, {"config", "log.showSignature", "true"});
  git_in(repo, {"config", "core.hooksPath", t.path().string()});

  // The log must succeed and return its row first; a call that failed early would leave no marker
  // either.
  auto rows = git_log(repo.string(), 5);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().message, "signed");
  EXPECT_FALSE(fs::exists(marker)) << TempDir::read(marker);
}

}  // namespace
}  // namespace lorevane::commands::project
