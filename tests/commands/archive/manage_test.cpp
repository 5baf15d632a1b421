/*
 * Checks renaming, deleting and listing of archives against real files in a temporary folder. The
 * fixture builds a small store, a root manifest beside one folder per archive, and each test
 * damages or extends it before calling the code under test. Results are judged from what is on
 * disk afterwards, often byte for byte, so a refused or read-only call has to leave its manifests
 * exactly as they were. The root manifest, the archive's own manifest and the folder name all
 * carry the id, and the rename tests hold them together.
 */
#include "commands/archive/manage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "test_tmpdir.hpp"
#include "utils/json_read.hpp"

namespace lorevane::commands::archive {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;

// manifest_ is the test's own copy of the root manifest, and add() saves the whole copy. After a
// call that changes the file, reload it with root() before the next add(), or the old ids are
// written back.
class ArchiveManageTest : public ::testing::Test {
 protected:
  // An archive with a folder, a `sessions` folder and a per-archive manifest.
  void add(const std::string& id, const std::string& name, bool with_manifest = true) {
    // The entry is filled by position, so the order of the fields in ArchiveEntry matters here;
    // the nullopt is the description.
    manifest_.archives.push_back(ArchiveEntry{id, name, std::nullopt, "t", "quorel", "/w", "w", 1, 1, false});
    // A failed ASSERT in a helper returns from the helper alone, so the calling test would run on
    // without the folder.
    ASSERT_TRUE(save_archive_manifest(archives_, manifest_).ok());
    fs::create_directories(archives_ / id / "sessions");
    if (with_manifest)
      t_.write(archives_ / id / "manifest.json", R"({"archiveId":")" + id + R"(","name":")" + name + R"(","version":2})");
  }
  ArchiveManifest root() const { return load_archive_manifest(archives_).value(); }
  std::string file(const fs::path& rel) const { return TempDir::read(archives_ / rel); }

  TempDir t_;
  // Built from t_, so t_ has to stay declared above it: members are initialised in the order of
  // declaration.
  fs::path archives_ = t_.path() / "archives";
  ArchiveManifest manifest_;
};

TEST_F(ArchiveManageTest, RenameKeepsTheIdsTail) {
  struct Case {
    std::string id, new_name, new_id;
  };
  // The new id is the slug of the name, "_", and a tail of the old id. Eight hex digits after the
  // last underscore are the tail, with their case kept. Otherwise the first eight characters
  // serve: the UUID gives 0f8fad5b, "a_b_1234567g" ends in a non-hex g and gives a_b_1234, and
  // "short" is used whole. "!!!" has an empty slug, so the id stays while the name still changes.
  const Case cases[] = {
      {"Old_0F8FAD5B", "New Name", "New-Name_0F8FAD5B"},
      {"old_0f8fad5b", "New", "New_0f8fad5b"},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", "From Uuid", "From-Uuid_0f8fad5b"},
      {"a_b_1234567g", "Not Hex", "Not-Hex_a_b_1234"},
      {"short", "Tiny", "Tiny_short"},
      {"Same_12345678", "Same", "Same_12345678"},
      {"Keep_abcdef01", "!!!", "Keep_abcdef01"},
  };
  for (const auto& c : cases) {
    add(c.id, "Before");
    auto r = rename_archive(archives_, c.id, c.new_name);
    ASSERT_TRUE(r.ok()) << c.id << ": " << r.error();
    EXPECT_EQ(*r, c.new_id);
    EXPECT_TRUE(fs::is_directory(archives_ / c.new_id / "sessions")) << c.new_id;
    // Two cases keep their id, and there the old folder is also the new one, so it must still
    // exist.
    if (c.new_id != c.id) EXPECT_FALSE(fs::exists(archives_ / c.id));
    auto per_archive = utils::json_read::parse_text(file(fs::path(c.new_id) / "manifest.json"));
    EXPECT_EQ(per_archive["archiveId"], c.new_id);
    EXPECT_EQ(per_archive["name"], c.new_name);
    // The next round's add() saves manifest_ again, so it has to hold the renamed entry first.
    manifest_ = root();
    // add() appended the entry last, and a rename changes it in place rather than moving it.
    EXPECT_EQ(manifest_.archives.back().id, c.new_id);
    EXPECT_EQ(manifest_.archives.back().name, c.new_name);
  }
}

TEST_F(ArchiveManageTest, RenameRefusals) {
  add("Old_0F8FAD5B", "Old");
  add("Taken_0F8FAD5B", "Taken");
  // Listed in the root manifest but without a folder. The rename then gives the same "not found"
  // error as for an id that is not listed at all.
  manifest_.archives.push_back(ArchiveEntry{"nofolder_11111111", "N", std::nullopt, "t", "q", "/w", "w", 0, 0, false});
  ASSERT_TRUE(save_archive_manifest(archives_, manifest_).ok());
  const std::string before = file("archive-manifest.json");
  struct Case {
    std::string id, name, error;
  };
  // "Taken" collides because both archives share a tail: the slug Taken with 0F8FAD5B gives the
  // second archive's folder. The blank name is refused outright, unlike "!!!", which is not blank
  // and merely has no slug.
  const Case cases[] = {
      {"Old_0F8FAD5B", " \t ", "Archive name must not be empty"},
      {"Old_0F8FAD5B", "Taken", "Target directory already exists: " + (archives_ / "Taken_0F8FAD5B").string()},
      {"Missing_11111111", "X", "Archive not found: Missing_11111111"},
      {"nofolder_11111111", "X", "Archive not found: nofolder_11111111"},
      {"a/b", "X", "Invalid archive ID 'a/b': contains forbidden characters"},
  };
  for (const auto& c : cases) {
    auto r = rename_archive(archives_, c.id, c.name);
    ASSERT_FALSE(r.ok()) << c.id;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(file("archive-manifest.json"), before);
  }
  // The refusals must also leave the archive's own manifest alone, down to its compact form.
  EXPECT_EQ(file("Old_0F8FAD5B/manifest.json"), R"({"archiveId":"Old_0F8FAD5B","name":"Old","version":2})");
}

TEST_F(ArchiveManageTest, RenameWithoutPerArchiveManifestLeavesItMissing) {
  add("Bare_12345678", "Bare", false);
  auto r = rename_archive(archives_, "Bare_12345678", "Plain");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Plain_12345678");
  // A rename updates a per-archive manifest that is there but does not create one.
  EXPECT_FALSE(fs::exists(archives_ / "Plain_12345678" / "manifest.json"));
}

TEST_F(ArchiveManageTest, AFailedSaveUndoesTheRename) {
  add("Old_0F8FAD5B", "Old");
  const std::string per_archive = file("Old_0F8FAD5B/manifest.json");
  // A root manifest reached through a link reads, but is never written through.
  fs::rename(archives_ / "archive-manifest.json", t_.path() / "real.json");
  // The link makes only the last step fail: loading through it works, so the rename gets as far as
  // saving the root manifest.
  fs::create_symlink(t_.path() / "real.json", archives_ / "archive-manifest.json");
  auto r = rename_archive(archives_, "Old_0F8FAD5B", "New");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to save archive manifest after rename: ")) << r.error();
  EXPECT_FALSE(fs::exists(archives_ / "New_0F8FAD5B"));
  // The fixture wrote compact text, while a rewrite gives indented text. Equal bytes therefore
  // mean the former content came back, not just the former id and name.
  EXPECT_EQ(file("Old_0F8FAD5B/manifest.json"), per_archive);

  // A per-archive manifest that takes no id stops the rename before the root.
  fs::remove(archives_ / "archive-manifest.json");
  fs::rename(t_.path() / "real.json", archives_ / "archive-manifest.json");
  // Valid JSON, but an array has no place for an archiveId key, so the rewrite fails although the
  // file can be read and parsed.
  t_.write(archives_ / "Old_0F8FAD5B" / "manifest.json", "[1]");
  r = rename_archive(archives_, "Old_0F8FAD5B", "New");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to update per-archive manifest")) << r.error();
  EXPECT_TRUE(fs::is_directory(archives_ / "Old_0F8FAD5B"));
  // The root manifest must not name a folder that does not exist, so it keeps the old id when the
  // earlier step fails.
  EXPECT_EQ(root().archives[0].id, "Old_0F8FAD5B");
}

TEST_F(ArchiveManageTest, DeleteRemovesTheEntryThenTheFolderWithoutFollowingLinks) {
  add("Keep_11111111", "Keep");
  add("Drop_22222222", "Drop");
  add("Gone_33333333", "Gone");
  auto outside = t_.write("outside/precious.jsonl", "{}");
  // Both links lead out of the archive. A removal that followed them would delete precious.jsonl,
  // which is read again below.
  fs::create_directory_symlink(outside.parent_path(), archives_ / "Drop_22222222" / "sessions" / "link");
  fs::create_symlink(outside, archives_ / "Drop_22222222" / "file-link");
  t_.write(archives_ / "Drop_22222222" / "subagents" / "s" / "agent.jsonl", "{}");
  // Gone keeps its entry but loses its folder; Stray has a folder but no entry. The first can be
  // deleted, which clears the entry; the second is refused and its folder stays.
  fs::remove_all(archives_ / "Gone_33333333");
  fs::create_directories(archives_ / "Stray_44444444");

  ASSERT_TRUE(delete_archive(archives_, "Drop_22222222").ok());
  // symlink_status looks at the name itself; plain exists() would also report false for a dangling
  // link left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(archives_ / "Drop_22222222")));
  EXPECT_EQ(TempDir::read(outside), "{}");
  ASSERT_TRUE(delete_archive(archives_, "Gone_33333333").ok());
  std::vector<std::string> ids;
  for (const auto& e : root().archives) ids.push_back(e.id);
  EXPECT_THAT(ids, ElementsAre("Keep_11111111"));

  auto r = delete_archive(archives_, "Stray_44444444");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Archive not found in manifest: Stray_44444444");
  EXPECT_TRUE(fs::exists(archives_ / "Stray_44444444"));
  // Joined to the archives path, ".." would name its parent, so the id check has to stop it before
  // anything is removed.
  EXPECT_EQ(delete_archive(archives_, "..").error(), "Invalid archive ID '..': contains forbidden characters");

  // A folder that is itself a link goes as a link.
  add("Linked_55555555", "Linked");
  fs::remove_all(archives_ / "Linked_55555555");
  fs::create_directory_symlink(outside.parent_path(), archives_ / "Linked_55555555");
  ASSERT_TRUE(delete_archive(archives_, "Linked_55555555").ok());
  EXPECT_EQ(TempDir::read(outside), "{}");
}

// Two lines, so two messages: one gives the only timestamp, the other the title.
constexpr std::string_view kTitled =
    "{\"type\":\"user\",\"timestamp\":\"2025-01-02T00:00:00Z\"}\n{\"type\":\"ai-title\",\"aiTitle\":\"Fresh title\"}\n";

TEST_F(ArchiveManageTest, SessionsFromTheManifestAndTheDisk) {
  add("A_11111111", "A");
  const fs::path a = archives_ / "A_11111111";
  t_.write(a / "sessions" / "one.jsonl", kTitled);
  t_.write(a / "sessions" / "two.jsonl", "{\"timestamp\":\"2025-01-02T00:00:00Z\"}\n");
  t_.write(a / "sessions" / "three.jsonl", "{}\n{}\n{}\n");
  // None of the next three gives a row: the extension is matched by case, a folder is not a
  // session, and a link is passed over even though its target is a good session.
  t_.write(a / "sessions" / "UP.JSONL", "{}\n");
  fs::create_directories(a / "sessions" / "dir.jsonl");
  fs::create_symlink(a / "sessions" / "one.jsonl", a / "sessions" / "link.jsonl");
  // Subagent files lie in a folder named after the session file without its extension. Written b
  // before a, they must come back sorted by name; c.JSONL and the folder d.jsonl do not count.
  t_.write(a / "subagents" / "one" / "b.jsonl", "{}\n{}\n");
  t_.write(a / "subagents" / "one" / "a.jsonl", "{}\n");
  t_.write(a / "subagents" / "one" / "c.JSONL", "{}\n");
  fs::create_directories(a / "subagents" / "one" / "d.jsonl");
  // two.jsonl has two rows, neither with a usable count (1.5 and -1). The last row names no file
  // and is ignored.
  t_.write(a / "manifest.json",
           R"({"version":2,"sessions":[{"fileName":"one.jsonl","messageCount":40,"summary":"Old","originalFilePath":"/p/one.jsonl","firstMessageTime":"2025-01-01T00:00:00Z"},)"
           R"({"fileName":"two.jsonl","messageCount":1.5,"summary":7},{"fileName":"two.jsonl","messageCount":-1,"firstMessageTime":"2025-01-01T00:00:00Z"},{"nofile":true}]})");
  const std::string before = file("A_11111111/manifest.json");

  auto rows = get_archive_sessions(archives_, "A_11111111", true);
  ASSERT_TRUE(rows.ok()) << rows.error();
  // Both manifest rows put the first time at 2025-01-01, so "two" precedes "one" by name; "three"
  // has no time and comes last.
  ASSERT_EQ(rows->size(), 3u);
  // Newest first time first; equal times by file name, greater first.
  EXPECT_EQ((*rows)[0].file_name, "two.jsonl");
  EXPECT_EQ((*rows)[1].file_name, "one.jsonl");
  EXPECT_EQ((*rows)[2].file_name, "three.jsonl");

  const ArchivedSession& two = (*rows)[0];  // the later row counts; a bad count is read from the file
  EXPECT_EQ(two.message_count, 1u);
  // The later row replaces the earlier one whole and has no summary, and the file has no title to
  // fill the gap.
  EXPECT_EQ(two.summary, std::nullopt);
  EXPECT_EQ(two.original_file_path, "");
  const ArchivedSession& one = (*rows)[1];  // version 2: the manifest's values stand
  EXPECT_EQ(one.message_count, 40u);
  EXPECT_EQ(one.summary, "Old");
  EXPECT_EQ(one.original_file_path, "/p/one.jsonl");
  // The file does hold a timestamp, but in a version 2 manifest a time missing from the row stays
  // empty.
  EXPECT_EQ(one.last_message_time, "");
  EXPECT_EQ(one.size_bytes, kTitled.size());
  EXPECT_EQ(one.subagent_count, 2u);
  // Each "{}" line is 3 bytes: 3 for a.jsonl plus 6 for b.jsonl.
  EXPECT_EQ(one.subagent_size_bytes, 9u);
  ASSERT_EQ(one.subagents.size(), 2u);
  EXPECT_EQ(one.subagents[0], (ArchivedSubagent{"a.jsonl", 3, 1}));
  EXPECT_EQ(one.subagents[1], (ArchivedSubagent{"b.jsonl", 6, 2}));
  const ArchivedSession& three = (*rows)[2];  // no row: all from the file
  EXPECT_EQ(three.session_id, "three");
  EXPECT_EQ(three.message_count, 3u);
  EXPECT_EQ(three.first_message_time, "");
  EXPECT_TRUE(three.subagents.empty());
  // The keys come in a fixed order, a missing summary is written as null, and the empty subagent
  // list is still present.
  EXPECT_EQ(to_json(three).dump(),
            R"({"sessionId":"three","fileName":"three.jsonl","originalFilePath":"","messageCount":3,"firstMessageTime":"",)"
            R"("lastMessageTime":"","summary":null,"sizeBytes":9,"subagentCount":0,"subagentSizeBytes":0,"subagents":[]})");
  EXPECT_EQ(file("A_11111111/manifest.json"), before);
}

TEST_F(ArchiveManageTest, OldManifestsGetTheirTitlesCachedOnce) {
  add("A_11111111", "A");
  const fs::path a = archives_ / "A_11111111";
  t_.write(a / "sessions" / "one.jsonl", kTitled);
  t_.write(a / "sessions" / "two.jsonl", "{}\n");
  // Version 1 marks summaries that have not yet been refreshed from the session files. "zeta" is a
  // key the code does not use and has to survive the rewrite.
  t_.write(a / "manifest.json",
           R"({"version":1,"zeta":1,"sessions":[{"fileName":"one.jsonl","summary":"Old"},{"fileName":"two.jsonl","summary":"Kept"}]})");

  // A read-only listing shows the fresh titles but writes nothing.
  // Both rows lack a first time: "two" comes before "one".
  auto shown = get_archive_sessions(archives_, "A_11111111", false);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ((*shown)[1].summary, "Fresh title");
  EXPECT_EQ(utils::json_read::parse_text(file("A_11111111/manifest.json"))["version"], 1);

  auto rows = get_archive_sessions(archives_, "A_11111111", true);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ((*rows)[1].summary, "Fresh title");
  EXPECT_EQ((*rows)[0].summary, "Kept");  // the file has no title: the row's stays
  const std::string written = file("A_11111111/manifest.json");
  // Only the one summary and the version change. The keys come out sorted, and no counts or times
  // are added to the rows.
  EXPECT_EQ(written,
            "{\n  \"sessions\": [\n    {\n      \"fileName\": \"one.jsonl\",\n      \"summary\": \"Fresh title\"\n    },\n"
            "    {\n      \"fileName\": \"two.jsonl\",\n      \"summary\": \"Kept\"\n    }\n  ],\n  \"version\": 2,\n"
            "  \"zeta\": 1\n}");
  // The title in the file changes, but version 2 is now on disk, so the cached one is shown and
  // nothing is written again.
  t_.write(a / "sessions" / "one.jsonl", "{\"type\":\"ai-title\",\"aiTitle\":\"Newer\"}\n");
  rows = get_archive_sessions(archives_, "A_11111111", true);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ((*rows)[1].summary, "Fresh title");  // from the manifest now
  EXPECT_EQ(file("A_11111111/manifest.json"), written);
}

TEST_F(ArchiveManageTest, DamagedManifestsAndMissingFolders) {
  add("A_11111111", "A");
  const fs::path a = archives_ / "A_11111111";
  t_.write(a / "sessions" / "s.jsonl", kTitled);
  // One text does not parse and the other is not an object. Both count as a manifest without rows:
  // everything is read from the session file, and the damaged text is not overwritten even though
  // writing is allowed.
  for (std::string_view text : {"not json", "[1,2]"}) {
    t_.write(a / "manifest.json", text);
    auto rows = get_archive_sessions(archives_, "A_11111111", true);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].summary, "Fresh title");
    EXPECT_EQ((*rows)[0].message_count, 2u);
    EXPECT_EQ(file("A_11111111/manifest.json"), text);
  }
  fs::remove(a / "manifest.json");
  ASSERT_TRUE(get_archive_sessions(archives_, "A_11111111", true).ok());
  EXPECT_FALSE(fs::exists(a / "manifest.json"));

  add("B_22222222", "B");
  // A missing sessions folder means no sessions, while a file in its place is an error, and so is
  // an archive that does not exist.
  fs::remove_all(archives_ / "B_22222222" / "sessions");
  auto empty = get_archive_sessions(archives_, "B_22222222", true);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  t_.write(archives_ / "B_22222222" / "sessions", "a file");
  EXPECT_EQ(get_archive_sessions(archives_, "B_22222222", true).error(),
            "Archive sessions directory is not a directory: " + (archives_ / "B_22222222" / "sessions").string());
  EXPECT_EQ(get_archive_sessions(archives_, "C_33333333", true).error(), "Archive not found: C_33333333");
}

}  // namespace
}  // namespace lorevane::commands::archive
