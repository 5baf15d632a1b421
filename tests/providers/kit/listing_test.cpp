/*
 * Checks the listing of a folder's direct entries by kind: folders, files with a given ending,
 * bare names from an open descriptor, and every entry with its kind. The tests share one store
 * whose names are chosen to mislead, so that kind and name must both be looked at. Calls without
 * failure texts give an empty list for a folder that cannot be listed, while calls with them give
 * a result carrying the worded error.
 */
#include "providers/kit/listing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kit {
namespace {
namespace fs = std::filesystem;

// Names in byte order: the listing's own order is the file system's.
std::vector<std::string> names(std::vector<fs::path> paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A store folder with what a listing must and must not give.
void fill_store(const fixtures::FixtureHome& home) {
  home.dir("store/a");
  home.dir("store/b.jsonl");  // a folder, whatever its name
  home.write("store/one.jsonl", "{}");
  home.write("store/two.jsonl", "{}");
  home.write("store/three.json", "{}");
  // The ending must close the name, and case counts, so neither this file nor "five.JSONL" is
  // listed for ".jsonl".
  home.write("store/four.jsonl.bak", "{}");
  home.write("store/five.JSONL", "{}");
  home.dir("elsewhere/c");
  home.write("elsewhere/six.jsonl", "{}");
  // Links are never listed, whatever they lead to.
  home.link("store/linked-folder", home.at("elsewhere/c"));
  // The target is a regular file with the right ending, so a listing that followed links would
  // wrongly give this name.
  home.link("store/linked.jsonl", home.at("elsewhere/six.jsonl"));
  home.fifo("store/pipe.jsonl");
}

TEST(Listing, FoldersAndFilesByTheirOwnKind) {
  fixtures::FixtureHome home;
  fill_store(home);
  const fs::path dir = home.at("store");
  EXPECT_EQ(names(list_folders(dir)), (std::vector<std::string>{"a", "b.jsonl"}));
  EXPECT_EQ(names(list_files(dir, ".jsonl")), (std::vector<std::string>{"one.jsonl", "two.jsonl"}));
  // "one.jsonl" contains ".json" but does not end with it, so one file remains.
  EXPECT_EQ(names(list_files(dir, ".json")), std::vector<std::string>{"three.json"});
  auto worded = list_folders(dir, {.list_failed = "Failed to list: ", .entry_failed = "Failed entry: "});
  ASSERT_TRUE(worded) << worded.error();
  EXPECT_EQ(names(*worded), (std::vector<std::string>{"a", "b.jsonl"}));

  // The names from an open folder, in the listing's own order, which leaves
  // the descriptor open.
  const utils::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  std::vector<std::string> by_path;
  for (const auto& p : list_folders(dir)) by_path.push_back(p.filename().string());
  EXPECT_EQ(list_folder_names(fd.get()), by_path);
  // Reading a folder moves the position of its open descriptor. The second call gives the full
  // list again only if the first does not leave that position at the end.
  EXPECT_EQ(list_folder_names(fd.get()), by_path);
  EXPECT_TRUE(list_folder_names(-1).empty());
}

TEST(Listing, AFolderThatCannotBeListed) {
  fixtures::FixtureHome home;
  fill_store(home);
  for (const char* dir : {"missing", "store/one.jsonl"}) {
    EXPECT_TRUE(list_folders(home.at(dir)).empty()) << dir;
    EXPECT_TRUE(list_files(home.at(dir), ".jsonl").empty()) << dir;
  }
  auto missing = list_folders(home.at("missing"), {.list_failed = "Failed to list: ", .entry_failed = "Failed entry: "});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to list: No such file or directory (os error 2)");
  // An existing file fails differently from a missing path: error 20 instead of 2, after the same
  // prefix.
  auto file = list_folders(home.at("store/one.jsonl"), {.list_failed = "Failed to list: ", .entry_failed = ""});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Failed to list: Not a directory (os error 20)");
}

TEST(Listing, EveryEntryWithItsOwnKind) {
  fixtures::FixtureHome home;
  fill_store(home);
  std::vector<std::string> skipped;
  // The callback hears of entries that could not be examined. None is expected here, so the list
  // must stay empty.
  auto entries = list_entries(home.at("store"), [&](const fs::path& p, const std::string& e) {
    skipped.push_back(p.string() + e);
  });
  ASSERT_TRUE(entries) << entries.message();
  std::vector<std::string> got;
  for (const auto& e : *entries) {
    // The kind is that of the entry itself, so a link to a folder shows as a link; the FIFO falls
    // to "other".
    const char* kind = e.kind == fs::file_type::directory ? "dir"
                       : e.kind == fs::file_type::regular ? "file"
                       : e.kind == fs::file_type::symlink ? "link"
                                                          : "other";
    got.push_back(e.path.filename().string() + " " + kind);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a dir", "b.jsonl dir", "five.JSONL file", "four.jsonl.bak file",
                                           "linked-folder link", "linked.jsonl link", "one.jsonl file",
                                           "pipe.jsonl other", "three.json file", "two.jsonl file"}));
  EXPECT_TRUE(skipped.empty());
  for (const char* dir : {"missing", "store/one.jsonl"}) EXPECT_FALSE(list_entries(home.at(dir))) << dir;
  EXPECT_EQ(list_entries(home.at("missing")).message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lorevane::providers::kit
