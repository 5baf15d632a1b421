#include "utils/tree_walk.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "test_tmpdir.hpp"

namespace lorevane::utils {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The steps of a walk that enters every folder it may: "+path" for an entry
// ("/" after a folder, "@" after a link), "-path" for the end of a folder's
// listing ("-" alone for the root's), paths relative to the root.
std::vector<std::string> trace(const fs::path& root) {
  std::vector<std::string> out;
  std::vector<std::string> open{""};
  TreeWalk walk(UniqueDir::open(root));
  while (const TreeWalk::Step* step = walk.next()) {
    if (step->end) {
      EXPECT_EQ(step->error, 0);
      out.push_back("-" + open.back());
      EXPECT_EQ(fs::path(open.back()).filename().string(), step->name);
      open.pop_back();
      continue;
    }
    const std::string path = (open.back().empty() ? "" : open.back() + "/") + std::string(step->name);
    EXPECT_EQ(step->error, 0) << path;
    const bool folder = S_ISDIR(step->st.st_mode), link = S_ISLNK(step->st.st_mode);
    out.push_back("+" + path + (folder ? "/" : link ? "@" : ""));
    if (folder && walk.enter() == 0) open.push_back(path);
  }
  EXPECT_TRUE(open.empty());
  return out;
}

std::ptrdiff_t at(const std::vector<std::string>& steps, const std::string& step) {
  return std::find(steps.begin(), steps.end(), step) - steps.begin();
}

TEST(TreeWalk, EachFolderBeforeItsEntriesAndItsEndAfterThem) {
  TempDir t;
  t.write("root/a/b/f1", "x");
  t.write("root/a/f2", "x");
  t.write("root/g", "x");
  fs::create_directory_symlink(t.path() / "root/a", t.path() / "root/c");
  fs::create_symlink(t.path() / "root/g", t.path() / "root/h");
  const auto steps = trace(t.path() / "root");

  std::vector<std::string> entries;
  std::copy_if(steps.begin(), steps.end(), std::back_inserter(entries), [](const auto& s) { return s[0] == '+'; });
  // Links are told as links and never entered: nothing below "c".
  EXPECT_THAT(entries, UnorderedElementsAre("+a/", "+a/b/", "+a/b/f1", "+a/f2", "+c@", "+g", "+h@"));
  EXPECT_EQ(steps.size(), entries.size() + 3);
  EXPECT_EQ(steps.back(), "-");
  EXPECT_LT(at(steps, "+a/"), at(steps, "+a/b/"));
  EXPECT_LT(at(steps, "+a/b/"), at(steps, "+a/b/f1"));
  EXPECT_LT(at(steps, "+a/b/f1"), at(steps, "-a/b"));
  EXPECT_LT(at(steps, "-a/b"), at(steps, "-a"));
  EXPECT_LT(at(steps, "+a/f2"), at(steps, "-a"));
  EXPECT_EQ(at(steps, "-a") - at(steps, "+a/"), 5);  // a's whole subtree between them

  // An empty root: its end alone.
  fs::create_directory(t.path() / "empty");
  EXPECT_THAT(trace(t.path() / "empty"), ElementsAre("-"));
}

// Between the listing and the entering, a folder swapped for a link (or
// gone) is not entered, and the walk goes on beside it.
TEST(TreeWalk, AFolderSwappedForALinkIsNotEntered) {
  struct Case {
    const char* name;
    bool link;  // else: removed
    int error;
  };
  for (const auto& c : {Case{"link", true, ENOTDIR}, Case{"removed", false, ENOENT}}) {
    TempDir t;
    t.write("root/d/inner", "x");
    t.write("outside/secret", "x");
    TreeWalk walk(UniqueDir::open(t.path() / "root"));
    const TreeWalk::Step* step = walk.next();
    ASSERT_TRUE(step && !step->end && step->name == "d" && S_ISDIR(step->st.st_mode)) << c.name;
    fs::rename(t.path() / "root/d", t.path() / "moved");
    if (c.link) fs::create_directory_symlink(t.path() / "outside", t.path() / "root/d");
    EXPECT_EQ(walk.enter(), c.error) << c.name;
    step = walk.next();
    ASSERT_TRUE(step) << c.name;
    EXPECT_TRUE(step->end && step->name.empty() && step->parent == -1) << c.name << ": " << step->name;
    EXPECT_EQ(walk.next(), nullptr) << c.name;
  }
}

// The end of a folder's listing names it in its parent's terms, which is
// all a removal needs once the folder is empty.
TEST(TreeWalk, AnEndNamesTheFolderInItsParent) {
  TempDir t;
  fs::create_directories(t.path() / "root/x/y");
  TreeWalk walk(UniqueDir::open(t.path() / "root"));
  std::vector<std::string> removed;
  while (const TreeWalk::Step* step = walk.next()) {
    if (!step->end) {
      ASSERT_EQ(walk.enter(), 0);
    } else if (step->parent >= 0) {
      EXPECT_EQ(::unlinkat(step->parent, step->name.data(), AT_REMOVEDIR), 0) << step->name;
      removed.emplace_back(step->name);
    }
  }
  EXPECT_THAT(removed, ElementsAre("y", "x"));
  EXPECT_TRUE(fs::is_empty(t.path() / "root"));
}

TEST(UniqueDir, OpensFoldersOnlyAndTellsWhy) {
  TempDir t;
  t.write("f", "x");
  fs::create_directory(t.path() / "d");
  fs::create_directory_symlink(t.path() / "d", t.path() / "l");
  struct Case {
    const char* name;
    int flags;
    int error;  // 0: opens
  };
  for (const auto& c : std::vector<Case>{{"d", 0, 0},
                                         {"l", 0, 0},
                                         {"l", O_NOFOLLOW, ENOTDIR},
                                         {"f", 0, ENOTDIR},
                                         {"none", 0, ENOENT}}) {
    errno = 0;
    UniqueDir dir = UniqueDir::open(t.path() / c.name, c.flags);
    EXPECT_EQ(static_cast<bool>(dir), c.error == 0) << c.name;
    if (c.error != 0) EXPECT_EQ(errno, c.error) << c.name;
  }
  // The listing leaves out "." and "..", and tells its end by errno 0.
  UniqueDir dir = UniqueDir::open(t.path());
  std::vector<std::string> names;
  while (const dirent* e = dir.next()) names.emplace_back(e->d_name);
  EXPECT_EQ(errno, 0);
  EXPECT_THAT(names, UnorderedElementsAre("d", "f", "l"));
}

}  // namespace
}  // namespace lorevane::utils
