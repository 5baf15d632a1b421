/*
 * Checks the listing of archives and the id migration that can come with it. An entry whose id is
 * a bare UUID gets a new id made of its name and the first eight characters of the UUID, and its
 * folder, its own manifest and the root manifest have to change together. The fixture seeds a root
 * manifest and matching folders, and the tests then compare what is returned with what is on disk.
 * They cover entries that stay put, refusal before any move, rollback after a failed save, and
 * commands run in read-only mode.
 */
#include "commands/archive/listing.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::archive {
namespace {
namespace fs = std::filesystem;

// Its first group, 0f8fad5b, is what ends up behind the name in a migrated id.
constexpr std::string_view kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

ArchiveEntry entry(std::string id, std::string name) {
  return ArchiveEntry{std::move(id), std::move(name), std::nullopt, "2025-01-01T00:00:00+00:00", "quorel",
                      "/w/app", "app", 1, 10, true};
}

class ListArchivesTest : public ::testing::Test {
 protected:
  // Writes only the root manifest. Folders are made separately, so a test can have an entry
  // without a folder or a folder without an entry.
  void seed(std::vector<ArchiveEntry> entries, std::uint32_t version = 1) {
    ArchiveManifest m{version, std::move(entries)};
    ASSERT_TRUE(save_archive_manifest(archives_, m).ok());
  }
  fs::path folder(std::string_view id, bool with_manifest = true) {
    fs::path f = archives_ / std::string(id);
    fs::create_directories(f / "sessions");
    // Written on one line on purpose: the migration writes indented JSON, so a comparison of the
    // text shows whether the file was rewritten.
    if (with_manifest) t_.write(f / "manifest.json", "{\"archiveId\":\"" + std::string(id) + "\",\"version\":2}");
    return f;
  }
  std::string root_text() const { return TempDir::read(archives_ / "archive-manifest.json"); }

  TempDir t_;
  fs::path archives_ = t_.path() / "archives";
};

TEST_F(ListArchivesTest, AnEmptyStoreListsNothingAndCreatesNothing) {
  auto m = list_archives(archives_, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(to_json(*m).dump(), R"({"version":1,"archives":[]})");
  // Even with migration asked for, a missing store is not created, not even to hold a lock file.
  EXPECT_FALSE(fs::exists(archives_));
}

TEST_F(ListArchivesTest, BareUuidIdsMoveToTheirNames) {
  const std::string other = "a1b2c3d4-0000-4000-8000-000000000000";
  // One entry to move, one whose id is already in the new form, and one whose name has no
  // characters usable in an id. The version 3 must come through the rewrite unchanged.
  seed({entry(std::string(kUuid), "My Project!"), entry("keep_12345678", "Keep"), entry(other, "\xE6\x97\xA5")}, 3);
  folder(kUuid);
  folder(other);
  auto m = list_archives(archives_, true);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, 3u);
  ASSERT_EQ(m->archives.size(), 3u);
  EXPECT_EQ(m->archives[0].id, "My-Project_0f8fad5b");
  EXPECT_EQ(m->archives[0].name, "My Project!");
  EXPECT_EQ(m->archives[1].id, "keep_12345678");
  EXPECT_EQ(m->archives[2].id, other);  // no slug: stays
  EXPECT_FALSE(fs::exists(archives_ / std::string(kUuid)));
  EXPECT_EQ(TempDir::read(archives_ / "My-Project_0f8fad5b" / "manifest.json"),
            "{\n  \"archiveId\": \"My-Project_0f8fad5b\",\n  \"version\": 2\n}");
  // What the caller gets and what was saved have to agree, or the next listing would look for
  // folders under other ids.
  EXPECT_EQ(*load_archive_manifest(archives_), *m);

  // Listing again moves nothing and writes nothing.
  const std::string saved = root_text();
  auto again = list_archives(archives_, true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *m);
  EXPECT_EQ(root_text(), saved);
}

TEST_F(ListArchivesTest, EntriesThatCannotMoveStayAsTheyAre) {
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  const std::string missing = "11111111-2222-4333-8444-555555555555";
  const std::string taken = "99999999-2222-4333-8444-555555555555";
  // Each entry has a different obstacle: the first id is in upper case and is not treated as a
  // bare UUID, the second has no folder, and the third would move to a name that is already in
  // use.
  seed({entry(upper, "Upper"), entry(missing, "Missing"), entry(taken, "Taken")});
  folder(upper);
  folder(taken);
  folder("Taken_99999999");
  const std::string before = root_text();
  // The second pass shows that a skipped entry leaves nothing half done: the outcome and the
  // manifest's bytes are the same again.
  for (int call = 0; call < 2; ++call) {
    auto m = list_archives(archives_, true);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->archives[0].id, upper);
    EXPECT_EQ(m->archives[1].id, missing);
    EXPECT_EQ(m->archives[2].id, taken);
    EXPECT_EQ(root_text(), before);
    EXPECT_TRUE(fs::exists(archives_ / taken / "manifest.json"));
    EXPECT_EQ(TempDir::read(archives_ / "Taken_99999999" / "manifest.json"),
              "{\"archiveId\":\"Taken_99999999\",\"version\":2}");
  }
}

TEST_F(ListArchivesTest, ABrokenPerArchiveManifestDoesNotStopTheMove) {
  seed({entry(std::string(kUuid), "Broken")});
  fs::path f = folder(kUuid, false);
  // Valid JSON but not an object, so there is no id to replace in it. The folder moves all the
  // same and the text is carried along untouched.
  t_.write(f / "manifest.json", "[1]");
  auto m = list_archives(archives_, true);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->archives[0].id, "Broken_0f8fad5b");
  EXPECT_EQ(TempDir::read(archives_ / "Broken_0f8fad5b" / "manifest.json"), "[1]");
}

// A manifest that is a link would keep the old id after the move (nothing
// is written through a link): the migration is refused before anything
// moves, with an error, and nothing the link names is touched.
TEST_F(ListArchivesTest, ALinkedPerArchiveManifestRefusesTheMigration) {
  const std::string other = "a1b2c3d4-0000-4000-8000-000000000000";
  // The entry that could be moved comes first. That it stays as well shows that all entries are
  // checked before the first folder is renamed.
  seed({entry(other, "Fine"), entry(std::string(kUuid), "Linked")});
  folder(other);
  fs::path f = folder(kUuid, false);
  auto real = t_.write("elsewhere.json", "{\"archiveId\":\"" + std::string(kUuid) + "\"}");
  fs::create_symlink(real, f / "manifest.json");
  const std::string before = root_text();
  auto m = list_archives(archives_, true);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "Failed to migrate archive " + std::string(kUuid) + ": its manifest.json is a symbolic link");
  EXPECT_EQ(root_text(), before);
  EXPECT_TRUE(fs::exists(archives_ / other));
  EXPECT_TRUE(fs::is_symlink(archives_ / std::string(kUuid) / "manifest.json"));
  EXPECT_EQ(TempDir::read(real), "{\"archiveId\":\"" + std::string(kUuid) + "\"}");
  // Without the link the same listing moves both.
  fs::remove(f / "manifest.json");
  auto moved = list_archives(archives_, true);
  ASSERT_TRUE(moved.ok()) << moved.error();
  // The folder now has no manifest of its own at all, and that does not stop the move either.
  EXPECT_EQ(moved->archives[1].id, "Linked_0f8fad5b");
}

TEST_F(ListArchivesTest, WithoutMigrationNothingChanges) {
  seed({entry(std::string(kUuid), "My Project!")});
  folder(kUuid);
  const std::string before = root_text();
  auto m = list_archives(archives_, false);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->archives[0].id, kUuid);
  EXPECT_EQ(root_text(), before);
  EXPECT_TRUE(fs::exists(archives_ / std::string(kUuid)));
  // A plain listing only reads, so it takes no lock and leaves no lock file behind.
  EXPECT_FALSE(fs::exists(archives_ / ".lock"));
}

TEST_F(ListArchivesTest, AFailedSaveMovesTheFoldersBack) {
  const std::string second = "22222222-2222-4333-8444-555555555555";
  // The root manifest reached through a link reads, but is never written through.
  fs::create_directories(archives_);
  t_.write("real-manifest.json", to_json(ArchiveManifest{1, {entry(std::string(kUuid), "One"), entry(second, "Two")}}).dump());
  // The link lets the load succeed and makes the save fail, so the failure comes after the folders
  // have been moved, the one point where a rollback is needed.
  fs::create_symlink(t_.path() / "real-manifest.json", archives_ / "archive-manifest.json");
  folder(kUuid);
  folder(second);
  auto m = list_archives(archives_, true);
  ASSERT_FALSE(m.ok());
  EXPECT_TRUE(m.error().starts_with("Failed to save migrated archive manifest (rollback attempted): ")) << m.error();
  for (const std::string& id : {std::string(kUuid), second}) {
    EXPECT_TRUE(fs::is_directory(archives_ / id)) << id;
    // The old id is back, but in indented form and not as the one-line text that folder() wrote:
    // the manifests are rewritten on the way back and not restored byte for byte.
    EXPECT_EQ(TempDir::read(archives_ / id / "manifest.json"), "{\n  \"archiveId\": \"" + id + "\",\n  \"version\": 2\n}");
  }
  EXPECT_FALSE(fs::exists(archives_ / "One_0f8fad5b"));
  EXPECT_FALSE(fs::exists(archives_ / "Two_22222222"));
}

}  // namespace
}  // namespace lorevane::commands::archive

namespace lorevane::commands::archive {
namespace {

// The commands as a read-only front door runs them: what they may write on
// their way (the id migration, the title cache) is left undone.
TEST(ArchiveCommands, ReadOnlyListingsWriteNothing) {
  TempDir t;
  // The commands take no path, so they find the store through HOME. It has to point at the
  // temporary folder before they are invoked.
  ScopedEnv home("HOME", t.path().string());
  const fs::path archives = t.path() / ".lorevane" / "archives";
  ArchiveManifest m{1, {entry(std::string(kUuid), "My Project!")}};
  ASSERT_TRUE(save_archive_manifest(archives, m).ok());
  t.write(archives / std::string(kUuid) / "sessions" / "s.jsonl", "{\"type\":\"ai-title\",\"aiTitle\":\"T\"}\n");
  t.write(archives / std::string(kUuid) / "manifest.json", "{\"version\":1}");
  const std::string root = TempDir::read(archives / "archive-manifest.json");

  App app;
  app.set_read_only(true);
  auto listed = invoke_and_wait(app, "list_archives", Json::object());
  // The first check is for having a result at all, the second for the command having succeeded;
  // the value may only be read after both.
  ASSERT_TRUE(listed && listed->ok());
  EXPECT_EQ((*listed)->at("archives")[0]["id"], kUuid);
  auto sessions = invoke_and_wait(app, "get_archive_sessions", Json{{"archiveId", kUuid}});
  ASSERT_TRUE(sessions && sessions->ok()) << (sessions ? sessions->error() : "");
  // The summary is still worked out from the title record in read-only mode; only storing it is
  // left out.
  EXPECT_EQ((*sessions)->at(0)["summary"], "T");
  EXPECT_EQ(TempDir::read(archives / "archive-manifest.json"), root);
  EXPECT_EQ(TempDir::read(archives / std::string(kUuid) / "manifest.json"), "{\"version\":1}");
  EXPECT_FALSE(fs::exists(archives / ".lock"));

  // The same call on the same store now migrates, so it was the mode and not the data that held
  // the move back before.
  app.set_read_only(false);
  listed = invoke_and_wait(app, "list_archives", Json::object());
  ASSERT_TRUE(listed && listed->ok());
  EXPECT_EQ((*listed)->at("archives")[0]["id"], "My-Project_0f8fad5b");
}

}  // namespace
}  // namespace lorevane::commands::archive
