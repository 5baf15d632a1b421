/*
 * Checks reading one session out of an archive and measuring the disk space of the archive store.
 * Each test builds a store in a temporary folder, with real files, folders and symbolic links, and
 * then calls the reader or the measurer on it. The reading tests compare exact error texts, so
 * they also pin which check answers first. The measuring tests save a root manifest beforehand,
 * because it decides which folders are measured.
 */
#include "commands/archive/browse.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "providers/quorel/session_caches.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::archive {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kLine =
    "{\"type\":\"user\",\"uuid\":\"u1\",\"timestamp\":\"2025-01-01T00:00:00Z\",\"message\":{\"role\":\"user\",\"content\":\"hi\"}}\n";

class ArchiveBrowseTest : public ::testing::Test {
 protected:
  fs::path session(const std::string& id, const std::string& name, std::string_view text = kLine) {
    return t_.write(archives_ / id / "sessions" / name, text);
  }
  // Folds success and failure into one string, so a table of cases can hold the accepted name
  // beside the refused ones.
  std::string error_of(std::string_view id, std::string_view name) {
    auto r = load_archive_session_messages(caches_, archives_, id, name);
    return r.ok() ? "ok" : r.error();
  }
  TempDir t_;
  // Built from t_, so t_ has to be declared before it: members are initialised in order of
  // declaration.
  fs::path archives_ = t_.path() / "archives";
  providers::quorel::SessionCaches caches_;
};

TEST_F(ArchiveBrowseTest, NamesAreCheckedBeforeAnythingIsOpened) {
  session("a_11111111", "a.JSONL");
  struct Case {
    std::string id, name, error;
  };
  const std::string sep = "': must not contain path separators or '..'";
  const std::string ext = "': must end with .jsonl";
  const Case cases[] = {
      {"a_11111111", "a.JSONL", "ok"},
      {"a_11111111", "a.json", "Invalid session file name 'a.json" + ext},
      {"a_11111111", "a", "Invalid session file name 'a" + ext},
      {"a_11111111", ".jsonl", "Invalid session file name '.jsonl" + ext},
      {"a_11111111", "", "Invalid session file name '" + ext},
      {"a_11111111", "../a.jsonl", "Invalid session file name '../a.jsonl" + sep},
      {"a_11111111", "x/a.jsonl", "Invalid session file name 'x/a.jsonl" + sep},
      {"a_11111111", "x\\a.jsonl", "Invalid session file name 'x\\a.jsonl" + sep},
      {"a_11111111", "a..b.jsonl", "Invalid session file name 'a..b.jsonl" + sep},
      {"a/b", "../x", "Invalid archive ID: Invalid archive ID 'a/b': contains forbidden characters"},
      {"", "x.jsonl", "Invalid archive ID: Archive ID must not be empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.id, c.name), c.error) << c.id << " " << c.name;
}

TEST_F(ArchiveBrowseTest, FoldersAndFileMustBeThereAndNoLinks) {
  auto real = session("real_11111111", "s.jsonl");
  fs::create_directories(archives_ / "bare_11111111");
  fs::create_directories(archives_ / "links_11111111" / "sessions");
  // The link leads to a session that loads when named directly, so being a link is the only ground
  // for refusing it.
  fs::create_symlink(real, archives_ / "links_11111111" / "sessions" / "s.jsonl");
  fs::create_directory_symlink(archives_ / "real_11111111", archives_ / "linked_11111111");
  // A folder whose name passes the name check, so the refusal has to come from looking at what is
  // on disk.
  fs::create_directories(archives_ / "real_11111111" / "sessions" / "d.jsonl");
  const std::string a = archives_.string();
  EXPECT_EQ(error_of("none_11111111", "s.jsonl"), "Archive not found: none_11111111");
  EXPECT_EQ(error_of("bare_11111111", "s.jsonl"),
            "Archive sessions directory not found: " + a + "/bare_11111111/sessions");
  EXPECT_EQ(error_of("links_11111111", "s.jsonl"),
            "Archive session file must not be a symlink: " + a + "/links_11111111/sessions/s.jsonl");
  EXPECT_EQ(error_of("linked_11111111", "s.jsonl"), "Archive directory must not be a symlink: " + a + "/linked_11111111");
  EXPECT_EQ(error_of("real_11111111", "d.jsonl"),
            "Archive session file is not a file: " + a + "/real_11111111/sessions/d.jsonl");
  EXPECT_EQ(error_of("real_11111111", "x.jsonl"),
            "Archive session file not found: " + a + "/real_11111111/sessions/x.jsonl");

  auto messages = load_archive_session_messages(caches_, archives_, "real_11111111", "s.jsonl");
  ASSERT_TRUE(messages.ok()) << messages.error();
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ((*messages)[0].uuid, "u1");
}

TEST_F(ArchiveBrowseTest, DiskUsageMeasuresTheFoldersOfTheManifest) {
  // A store that does not exist yet counts as empty, not as an error, and measuring it must not
  // create the folder.
  auto none = get_archive_disk_usage(archives_);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(to_json(*none).dump(), R"({"totalBytes":0,"archiveCount":0,"sessionCount":0,"perArchive":[]})");
  EXPECT_FALSE(fs::exists(archives_));

  session("one_11111111", "a.jsonl", std::string(1000, 'x'));
  session("two_22222222", "b.jsonl", std::string(2000, 'x'));
  // Files below sub-agent folders count too: 2000 + 500 = 2500 for this archive, and 1000 + 2500 =
  // 3500 for the store.
  t_.write(archives_ / "two_22222222" / "subagents" / "b" / "agent.jsonl", std::string(500, 'x'));
  auto big = t_.write("big", std::string(100000, 'x'));
  fs::create_symlink(big, archives_ / "two_22222222" / "big");
  // This link leads back to a parent of the store. Followed, it would bring in the large file and
  // the archives themselves once more, so the expected 2500 holds only if links are passed over.
  fs::create_directory_symlink(t_.path(), archives_ / "two_22222222" / "up");
  t_.write(archives_ / "stray_33333333" / "x", "not in the manifest");
  auto entry = [](std::string id, std::string name, std::uint32_t sessions) {
    return ArchiveEntry{std::move(id), std::move(name), std::nullopt, "t", "quorel", "/w", "w", sessions, 1, false};
  };
  // The session counts are deliberately higher than the one session file in each of the first two
  // folders: the result reports the manifest's numbers, 3 + 4 + 2 = 9. The third entry has no
  // folder, and is still listed with size 0.
  ArchiveManifest m{1, {entry("one_11111111", "One", 3), entry("two_22222222", "Two", 4), entry("gone_44444444", "Gone", 2)}};
  ASSERT_TRUE(save_archive_manifest(archives_, m).ok());

  auto stats = get_archive_disk_usage(archives_);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(to_json(*stats).dump(),
            R"({"totalBytes":3500,"archiveCount":3,"sessionCount":9,"perArchive":[)"
            R"({"archiveId":"one_11111111","archiveName":"One","sizeBytes":1000,"sessionCount":3},)"
            R"({"archiveId":"two_22222222","archiveName":"Two","sizeBytes":2500,"sessionCount":4},)"
            R"({"archiveId":"gone_44444444","archiveName":"Gone","sizeBytes":0,"sessionCount":2}]})");

  // A manifest that is there but cannot be parsed is an error, unlike a missing one, which gives
  // zeros.
  t_.write(archives_ / "archive-manifest.json", "{");
  auto broken = get_archive_disk_usage(archives_);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().starts_with("Failed to parse archive manifest: ")) << broken.error();
}

TEST_F(ArchiveBrowseTest, AnIdThatLeadsOutOfTheStoreMeasuresNothing) {
  t_.write("outside/f", std::string(700, 'x'));
  fs::create_directories(archives_);
  fs::create_directory_symlink(t_.path() / "outside", archives_ / "linked_11111111");
  // Joined to the store's path, this id would name the temporary folder around it, which holds the
  // 700 bytes written above.
  ArchiveEntry up{"..", "Up", std::nullopt, "t", "quorel", "/w", "w", 1, 1, false};
  ArchiveEntry linked{"linked_11111111", "Linked", std::nullopt, "t", "quorel", "/w", "w", 1, 1, false};
  ASSERT_TRUE(save_archive_manifest(archives_, ArchiveManifest{1, {up, linked}}).ok());
  auto stats = get_archive_disk_usage(archives_);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->total_bytes, 0u);
  // Both entries stay in the list with nothing measured; they are not dropped and do not make the
  // call fail.
  EXPECT_EQ(stats->per_archive.size(), 2u);
  // Measured directly, the folder does hold 700 bytes, so the zero above comes from how the ids
  // are treated and not from an empty folder.
  EXPECT_EQ(directory_size(t_.path() / "outside"), 700u);
  EXPECT_EQ(directory_size(t_.path() / "outside" / "f"), 0u);  // not a folder
}

}  // namespace
}  // namespace lorevane::commands::archive
