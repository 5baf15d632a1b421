#include "platform/trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::platform {
namespace {

namespace fs = std::filesystem;

// An entry the Trash took without its record (a full volume leaves the
// record empty) goes back where it was; one with its record stays.
TEST(TrashInfo, AnEntryWithoutItsRecordIsPutBack) {
  struct Case {
    const char* what;
    std::optional<std::string> info;  // none: no record at all
    bool kept_in_trash;
  };
  const Case cases[] = {
      {"empty record", "", false},
      {"no record", std::nullopt, false},
      {"record without the path", "[Trash Info]\nDeletionDate=2025-01-01T00:00:00\n", false},
      {"whole record", "[Trash Info]\nPath=/w/s.jsonl\nDeletionDate=2025-01-01T00:00:00\n", true},
  };
  for (const auto& c : cases) {
    TempDir t;
    ScopedEnv data("XDG_DATA_HOME", (t.path() / "data").string());
    const fs::path original = t.write("project/s.jsonl", "{\"type\":\"user\"}\n");
    struct ::stat before {};
    ASSERT_EQ(::lstat(original.c_str(), &before), 0);
    const fs::path trash = t.path() / "data" / "Trash";
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    // An earlier entry of the same name: the moved one took another.
    t.write("data/Trash/files/s.jsonl", "older");
    t.write("data/Trash/info/s.jsonl.trashinfo", "[Trash Info]\nPath=/w/s.jsonl\n");
    fs::rename(original, trash / "files" / "s.jsonl.2");
    if (c.info) t.write("data/Trash/info/s.jsonl.2.trashinfo", *c.info);

    auto r = confirm_trash_info(original, before);
    EXPECT_EQ(r.ok(), c.kept_in_trash) << c.what;
    EXPECT_EQ(fs::exists(original), !c.kept_in_trash) << c.what;
    EXPECT_EQ(fs::exists(trash / "files" / "s.jsonl.2"), c.kept_in_trash) << c.what;
    EXPECT_EQ(fs::exists(trash / "info" / "s.jsonl.2.trashinfo"), c.kept_in_trash) << c.what;
    if (!c.kept_in_trash) {
      EXPECT_EQ(r.error(), "the Trash information of " + original.string() + " could not be written; it was left where it was");
      EXPECT_EQ(TempDir::read(original), "{\"type\":\"user\"}\n");
    }
    EXPECT_EQ(TempDir::read(trash / "files" / "s.jsonl"), "older") << c.what;
  }
}

}  // namespace
}  // namespace lorevane::platform
