#include "utils/fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

  struct Case {
    std::string name;
    std::string error;  // empty: opens
  };
  const Case cases[] = {
      {"a.jsonl", ""},
      {"to-file", ""},
      {"sub", "not a regular file"},
      {"to-dir", "not a regular file"},
      {"fifo", "not a regular file"},
      {"missing", "No such file or directory (os error 2)"},
      {"dangling", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = open_regular_file(dir.path() / c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
      char buf[8] = {};
      EXPECT_EQ(::read(r->get(), buf, 5), 5) << c.name;
      EXPECT_EQ(std::string(buf, 5), "hello");
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.message(), c.error) << c.name;
      EXPECT_EQ(r.error().invalid_input, c.error == "not a regular file") << c.name;
    }
  }
}

TEST(MappedFile, MapsWholeFileAndEmptyFile) {
  TempDir dir;
  auto m = MappedFile::open(dir.write("x", "line1\nline2"));
  ASSERT_TRUE(m.ok()) << m.message();
  EXPECT_EQ(m->bytes(), "line1\nline2");
  // A moved-from mapping is empty and the moved-to one still reads.
  MappedFile other = std::move(m.value());
  EXPECT_EQ(other.bytes(), "line1\nline2");

  auto empty = MappedFile::open(dir.write("e", ""));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_FALSE(MappedFile::open(dir.path()).ok());
}

}  // namespace
}  // namespace lorevane::utils
