/*
 * Runs the file helpers against real files, directories, links and a FIFO, each test in a
 * temporary directory of its own. The helpers report in two ways: opening, mapping and appending
 * give a result to ask with ok(), while renaming and removing give 0 or an errno value. Beyond the
 * return value, the tests look at what is left on disk, since a refused rename, a removed link or
 * a failed append must leave the other data as it was.
 */
#include "utils/fs.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::utils {
namespace {

TEST(OpenRegularFile, AcceptsFilesAndLinksToThemRefusesEverythingElse) {
  TempDir dir;
  auto file = dir.write("a.jsonl", "hello\n");
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_symlink(file, dir.path() / "to-file");
  std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "to-dir");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  // An ordinary read-only open of a FIFO waits for a writer, and none ever comes here, so the
  // refusal must arrive without blocking or the test hangs.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

  // With refuse, a link in the last place fails as a link, whatever it leads to: "dangling" gives
  // this error there, but error 2 with follow.
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  struct Case {
    std::string name;
    FinalLink link;
    std::string error;  // empty: opens
  };
  const Case cases[] = {
      {"a.jsonl", FinalLink::follow, ""},
      {"to-file", FinalLink::follow, ""},
      {"sub", FinalLink::follow, "not a regular file"},
      {"to-dir", FinalLink::follow, "not a regular file"},
      {"fifo", FinalLink::follow, "not a regular file"},
      {"missing", FinalLink::follow, "No such file or directory (os error 2)"},
      {"dangling", FinalLink::follow, "No such file or directory (os error 2)"},
      {"a.jsonl", FinalLink::refuse, ""},
      {"to-file", FinalLink::refuse, loop},
      {"dangling", FinalLink::refuse, loop},
      {"fifo", FinalLink::refuse, "not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = open_regular_file(dir.path() / c.name, c.link);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
      char buf[8] = {};
      // Reading through the descriptor shows that "to-file" leads to the target's contents, not
      // just that something opened.
      EXPECT_EQ(::read(r->get(), buf, 5), 5) << c.name;
      EXPECT_EQ(std::string(buf, 5), "hello");
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.message(), c.error) << c.name;
      // The flag sets a path of the wrong kind apart from errors of the system, such as a missing
      // file or a refused link.
      EXPECT_EQ(r.error().invalid_input, c.error == "not a regular file") << c.name;
    }
  }
}

TEST(RenameNoReplace, NeverReplacesATakenName) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "a" / "inner");
  fs::create_directories(dir.path() / "empty");
  dir.write("file", "x");
  // A plain rename may put a directory over an empty one, so this case shows that even an empty
  // directory counts as taken.
  EXPECT_EQ(rename_no_replace(dir.path() / "a", dir.path() / "empty"), EEXIST);
  EXPECT_EQ(rename_no_replace(dir.path() / "a", dir.path() / "file"), EEXIST);
  EXPECT_TRUE(fs::exists(dir.path() / "a" / "inner"));
  EXPECT_EQ(rename_no_replace(dir.path() / "a", dir.path() / "b"), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "b" / "inner"));
  // The rename to "b" used up the source, so ENOENT here is about "a" and not about the free name
  // "c".
  EXPECT_EQ(rename_no_replace(dir.path() / "a", dir.path() / "c"), ENOENT);
}

TEST(RemoveTree, RemovesLinksNeverWhatTheyLeadTo) {
  TempDir dir;
  namespace fs = std::filesystem;
  auto kept = dir.write("outside/kept", "x");
  dir.write("tree/a/b/c", "y");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "tree" / "a" / "to-dir");
  fs::create_symlink(kept, dir.path() / "tree" / "to-file");
  fs::create_symlink(dir.path() / "outside", dir.path() / "top-link");
  EXPECT_EQ(remove_tree(dir.path() / "tree"), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "tree")));
  EXPECT_EQ(remove_tree(dir.path() / "top-link"), 0);
  // symlink_status looks at the link itself; a plain exists() would follow it and miss a link left
  // dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "top-link")));
  EXPECT_EQ(TempDir::read(kept), "x");
  EXPECT_EQ(remove_tree(dir.path() / "missing"), 0);
}

TEST(MappedFile, MapsWholeFileAndEmptyFile) {
  TempDir dir;
  auto m = MappedFile::open(dir.write("x", "line1\nline2"));
  ASSERT_TRUE(m.ok()) << m.message();
  EXPECT_EQ(m->bytes(), "line1\nline2");
  // A moved-from mapping is empty and the moved-to one still reads.
  MappedFile other = std::move(m.value());
  EXPECT_EQ(other.bytes(), "line1\nline2");

  // mmap refuses a length of zero, so an empty file needs its own path to open with size 0.
  auto empty = MappedFile::open(dir.write("e", ""));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_FALSE(MappedFile::open(dir.path()).ok());
}

// A block appended to a log lands whole or not at all: with no room for it
// (a full disk, the file-size limit standing in) the log keeps exactly its
// bytes, whether the room is refused before the write or the write comes
// out short, and the next line still starts a line of its own.
TEST(AppendWholeBlock, AFailedAppendLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string before = "{\"a\":1}\n{\"b\":2}\n";
  const std::string block(8192, 'x');
  // The log holds 16 bytes and the block 8193, so the limits are 16, 116 and 5016: in the first
  // round not one byte fits, in the others only part of the block does.
  for (rlim_t room : {rlim_t{0}, rlim_t{100}, rlim_t{5000}}) {
    auto path = dir.write("log.jsonl", before);
    // O_APPEND puts each write at the file's current end, so once the log is back at its old
    // length the next line follows directly.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(fd);
    {
      // Lives in its own scope: the append after it uses the same descriptor and would fail if the
      // limit still held.
      ScopedLimit limit(RLIMIT_FSIZE, before.size() + room);
      auto r = append_whole_block(fd.get(), block + "\n");
      EXPECT_FALSE(r.ok()) << room;
    }
    EXPECT_EQ(TempDir::read(path), before) << room;
    ASSERT_TRUE(append_whole_block(fd.get(), "{\"c\":3}\n").ok());
    EXPECT_EQ(TempDir::read(path), before + "{\"c\":3}\n") << room;
  }
}

}  // namespace
}  // namespace lorevane::utils
