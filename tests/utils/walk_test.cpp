/*
 * Builds small folder trees in a temporary directory and checks which session files and folders
 * are found in them, what becomes of links, and how errors are told. `walk_project_files` gives
 * files, links and errors apart, while `list_project_session_files` gives just the real files.
 * Paths are compared relative to the tree, and order counts only where a test asks for it.
 */
#include "utils/walk.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "as_user.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::utils {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Works on the path text alone, so a link stays unresolved and shows under the name it was found
// by.
std::vector<std::string> rel(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).string());
  return out;
}

TEST(WalkProjectFiles, SortsEntriesIntoFilesLinksAndSessionFiles) {
  TempDir t;
  t.write("p/a.jsonl", "{}");
  t.write("p/x/y/z/deep.jsonl", "{}");
  t.write("p/UPPER.JSONL", "{}");
  t.write("p/.jsonl", "{}");
  t.write("p/notes.txt", "");
  fs::create_directories(t.path() / "p/dir.jsonl");
  t.write("p/dir.jsonl/in.jsonl", "{}");
  t.write("elsewhere/e.jsonl", "{}");
  fs::create_symlink(t.path() / "p/a.jsonl", t.path() / "p/link.jsonl");
  fs::create_directory_symlink(t.path() / "elsewhere", t.path() / "p/linked_dir");

  auto walk = walk_project_files(t.path() / "p");
  // The name decides, so even the folder `dir.jsonl` is among the files. `UPPER.JSONL` fails on
  // case, `.jsonl` is a bare name without an extension, and `linked_dir` is neither entered nor
  // reported.
  EXPECT_THAT(rel(walk.files, t.path() / "p"),
              UnorderedElementsAre("a.jsonl", "x/y/z/deep.jsonl", "dir.jsonl", "dir.jsonl/in.jsonl"));
  EXPECT_THAT(rel(walk.symlinked_files, t.path() / "p"), ElementsAre("link.jsonl"));
  EXPECT_TRUE(walk.errors.empty());
  EXPECT_THAT(rel(list_project_session_files(t.path() / "p"), t.path() / "p"),
              UnorderedElementsAre("a.jsonl", "x/y/z/deep.jsonl", "dir.jsonl/in.jsonl"));

  // Each folder comes before what it holds.
  auto pos = [&](std::string_view name) {
    // The index in the walk's order; a name not found would give files.size().
    return std::find(walk.files.begin(), walk.files.end(), t.path() / "p" / name) - walk.files.begin();
  };
  EXPECT_LT(pos("dir.jsonl"), pos("dir.jsonl/in.jsonl"));
}

TEST(WalkProjectFiles, FollowsARootLinkAndReportsAMissingRoot) {
  TempDir t;
  t.write("real/s.jsonl", "{}");
  fs::create_directory_symlink(t.path() / "real", t.path() / "root");
  EXPECT_THAT(rel(list_project_session_files(t.path() / "root"), t.path() / "root"), ElementsAre("s.jsonl"));

  // A missing root is one entry in `errors`; the plain list has no place for it and is just empty.
  auto missing = walk_project_files(t.path() / "none");
  EXPECT_EQ(missing.errors.size(), 1u);
  EXPECT_TRUE(missing.files.empty() && missing.symlinked_files.empty());
  EXPECT_TRUE(list_project_session_files(t.path() / "none").empty());
}

TEST(WalkProjectFilesAsUser, AnUnreadableFolderIsAnErrorAndTheWalkGoesOn) {
  // Mode bits do not hold back root, and a folder that can be read would give no error to look
  // for.
  LOREVANE_SKIP_UNLESS_PERMISSIONS_BIND(permissions_bind());
  TempDir t;
  t.write("p/a/locked/hidden.jsonl", "{}");
  t.write("p/b/seen.jsonl", "{}");
  ::chmod((t.path() / "p/a/locked").c_str(), 0);
  // The bits go back right after the walk, ahead of the checks, since a failed ASSERT leaves the
  // test at once.
  auto walk = walk_project_files(t.path() / "p");
  ::chmod((t.path() / "p/a/locked").c_str(), 0755);
  EXPECT_THAT(rel(walk.files, t.path() / "p"), ElementsAre("b/seen.jsonl"));
  ASSERT_EQ(walk.errors.size(), 1u);
  EXPECT_NE(walk.errors[0].find("locked"), std::string::npos) << walk.errors[0];
}

TEST(ListChildFolders, SortsFoldersAndLinksToFolders) {
  TempDir t;
  fs::create_directories(t.path() / "f/b");
  fs::create_directories(t.path() / "f/a");
  t.write("f/c", "");
  fs::create_directories(t.path() / "target");
  fs::create_directory_symlink(t.path() / "target", t.path() / "f/d");
  fs::create_symlink(t.path() / "f/c", t.path() / "f/e");
  auto list = list_child_folders(t.path() / "f");
  ASSERT_TRUE(list.ok());
  // The folders were made as b, then a, so the order shows the sorting. The file `c` and the link
  // `e` to it are left out.
  EXPECT_THAT(rel(list->folders, t.path() / "f"), ElementsAre("a", "b"));
  EXPECT_THAT(rel(list->symlinked_folders, t.path() / "f"), ElementsAre("d"));
  EXPECT_TRUE(list->errors.empty());

  // Unlike the walk, which notes a missing root in its errors, this call fails as a whole.
  auto missing = list_child_folders(t.path() / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("(os error 2)"), std::string::npos) << missing.message();
}

TEST(LastPathComponent, Cases) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // Outer spaces, a trailing slash and a trailing `/.` are dropped before the name is taken. The
  // root and a path ending in `..` have no name to give, and \xff is refused as it is not valid
  // UTF-8.
  const Case cases[] = {{"  /home/x/repo  ", "repo"}, {"/home/x/repo/.", "repo"}, {"/home/x/repo/", "repo"},
                        {"repo", "repo"},             {"   ", std::nullopt},      {"/", std::nullopt},
                        {"/a/b/..", std::nullopt},    {".", std::nullopt},        {"/a/\xff", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(last_path_component(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace lorevane::utils
