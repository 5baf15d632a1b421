/*
 * Checks the groundwork of the archive commands: ids and slugs, reading and writing the manifests,
 * tests of paths, and the summary of a session file. The id, slug and parse tests work on text
 * alone, the others on files in a temporary folder. Much rests on exact error texts, which callers
 * pass on, and on the state of the disk after a failure: the old content stays and no temporary
 * file is left. Summaries work the other way and give what could be read instead of an error.
 */
#include "commands/archive/store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_tmpdir.hpp"

namespace lorevane::commands::archive {
namespace {
namespace fs = std::filesystem;

// An id can break several rules at once, and the first check to fail gives the message. The order
// is empty, length, outer whitespace, forbidden characters, outer dots, then the permitted set. So
// ".." is reported for forbidden characters, not for its dots.
TEST(ArchiveIds, ValidationRunsItsChecksInOrder) {
  struct Case {
    std::string id;
    std::string error;  // empty: valid
  };
  // 120 is the longest length accepted; one more letter gives the length error.
  const std::string letters120(120, 'a');
  // The bytes E2 80 83 are the em space U+2003, so trimming has to know Unicode whitespace. The id
  // with a NUL is built with an explicit length of 3, since the literal alone would end at the
  // NUL.
  const Case cases[] = {
      {"", "Archive ID must not be empty"},
      {letters120, ""},
      {letters120 + "a", "Invalid archive ID '" + letters120 + "a': exceeds maximum length of 120 characters"},
      // Length counts characters, not bytes: 120 characters in 121 bytes pass it.
      {std::string(119, 'a') + "\xC3\xA9", "Invalid archive ID '" + std::string(119, 'a') +
                                              "\xC3\xA9': only letters, numbers, underscores, and hyphens are allowed"},
      {" a", "Invalid archive ID ' a': must not have leading or trailing whitespace"},
      {"a\xE2\x80\x83", "Invalid archive ID 'a\xE2\x80\x83': must not have leading or trailing whitespace"},
      {"a/b", "Invalid archive ID 'a/b': contains forbidden characters"},
      {"a\\b", "Invalid archive ID 'a\\b': contains forbidden characters"},
      {"a..b", "Invalid archive ID 'a..b': contains forbidden characters"},
      {"..", "Invalid archive ID '..': contains forbidden characters"},
      {std::string("a\0b", 3), "Invalid archive ID '" + std::string("a\0b", 3) + "': contains forbidden characters"},
      {"a.", "Invalid archive ID 'a.': must not start or end with a dot"},
      {".a", "Invalid archive ID '.a': must not start or end with a dot"},
      {"a b", "Invalid archive ID 'a b': only letters, numbers, underscores, and hyphens are allowed"},
      {"\xC3\xA9", "Invalid archive ID '\xC3\xA9': only letters, numbers, underscores, and hyphens are allowed"},
      {"a.b", "Invalid archive ID 'a.b': only letters, numbers, underscores, and hyphens are allowed"},
      {"My-Project_0f8fad5b", ""},
  };
  for (const auto& c : cases) {
    auto r = validate_archive_id(c.id);
    // The error text is read only when the call failed; an unexpected success is compared as "ok"
    // and so shows up as a plain mismatch.
    if (c.error.empty())
      EXPECT_TRUE(r.ok()) << c.id << ": " << r.error();
    else
      EXPECT_EQ(r.ok() ? std::string("ok") : r.error(), c.error);
  }
}

TEST(ArchiveIds, BareUuidsAreLowerCaseOnly) {
  EXPECT_TRUE(is_uuid_id("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_FALSE(is_uuid_id("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  // The whole text has to match: a pattern whose end also matches before a final line feed would
  // let this through.
  EXPECT_FALSE(is_uuid_id("0f8fad5b-d9cb-469f-a165-70867728950e\n"));
  EXPECT_FALSE(is_uuid_id("My-Project_0f8fad5b"));
}

TEST(ArchiveIds, Slugs) {
  // Whitespace, including tab and no-break space, becomes a hyphen, runs of hyphens shrink to one,
  // and hyphens at the ends go. The limit is 50 characters: 49 x and " y" make 51, the cut leaves
  // a hyphen at the end, and that is trimmed to 49. Some literals are split because a hex escape
  // would otherwise take in the b or c that follows.
  const std::pair<std::string, std::string> cases[] = {
      {"  My Project: \xC3\x9c" "berblick / 2024  ", "My-Project-berblick-2024"},
      {"...hidden...", "hidden"},
      {"a_b", "a_b"},
      {std::string(60, 'x'), std::string(50, 'x')},
      {std::string(49, 'x') + " y", std::string(49, 'x')},  // the cut leaves a "-" that goes
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", ""},
      {"a\tb\xC2\xA0" "c--d", "a-b-c-d"},
      {"!!!", ""},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(slugify_archive_name(name), slug) << name;
}

// Left without its closing brace so that a test can add a further key before closing it. It has no
// description, which is the one field that may be absent.
constexpr std::string_view kEntryText =
    R"({"id":"a_11111111","name":"A","createdAt":"t","sourceProvider":"quorel","sourceProjectPath":"/p",)"
    R"("sourceProjectName":"p","sessionCount":3,"totalSizeBytes":10,"includeSubagents":true)";

TEST(ArchiveManifestFile, ParseFailuresNameTheFault) {
  const std::string entry(kEntryText);
  struct Case {
    std::string text;
    std::string error_start;
  };
  // 4294967296 is one more than a u32 can hold. The range cases cut kEntryText just before
  // sessionCount and write the remaining fields anew. An empty error_start matches any message, so
  // those cases ask only for a failure with a position. A byte order mark is not skipped but fails
  // at the first column.
  const Case cases[] = {
      {R"({"archives":[]})", "missing field `version`"},
      {R"({"version":1})", "missing field `archives`"},
      {"[" + entry + "}]", "invalid type: sequence, expected struct ArchiveManifest"},
      {R"({"version":1,"archives":[)" + entry + R"(,"sessionCount":1}]})", "duplicate field `sessionCount`"},
      {R"({"version":1,"archives":[{"id":"a","name":"A","createdAt":"t","sourceProvider":"q","sourceProjectPath":"/p","sourceProjectName":"p","sessionCount":1,"totalSizeBytes":1}]})",
       "missing field `includeSubagents`"},
      {R"({"version":1,"archives":[)" + std::string(kEntryText.substr(0, kEntryText.find("\"sessionCount\""))) +
           R"("sessionCount":4294967296,"totalSizeBytes":1,"includeSubagents":true}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":1,"archives":[)" + std::string(kEntryText.substr(0, kEntryText.find("\"sessionCount\""))) +
           R"("sessionCount":-1,"totalSizeBytes":1,"includeSubagents":true}]})",
       "invalid value: integer `-1`, expected u32"},
      {"", ""},
      {"\xEF\xBB\xBF{\"version\":1,\"archives\":[]}", "expected value at line 1 column 1"},
      {R"({"version":1,"archives":[]} x)", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_archive_manifest(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    // Each message ends with the place of the fault, which is what helps someone repair the file
    // by hand.
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

TEST(ArchiveManifestFile, RoundTripWritesNullDescriptionsAndDropsUnknownKeys) {
  TempDir t;
  const fs::path archives = t.path() / "store";
  // Version 7 is not rejected or reset. The unknown keys sit at both levels, "extra" on top and
  // "more" in the entry, and both are gone after the save.
  t.write("store/archive-manifest.json",
          R"({"version":7,"extra":true,"archives":[)" + std::string(kEntryText) + R"(,"more":{"x":1}}]})");
  auto m = load_archive_manifest(archives);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, 7u);
  ASSERT_EQ(m->archives.size(), 1u);
  EXPECT_EQ(m->archives[0].description, std::nullopt);
  EXPECT_EQ(m->archives[0].session_count, 3u);
  ASSERT_TRUE(save_archive_manifest(archives, *m).ok());
  // The keys keep a fixed order here, not a sorted one as in the per-archive manifest, and the
  // text ends without a line feed.
  EXPECT_EQ(TempDir::read(archives / "archive-manifest.json"),
            "{\n  \"version\": 7,\n  \"archives\": [\n    {\n      \"id\": \"a_11111111\",\n      \"name\": \"A\",\n"
            "      \"description\": null,\n      \"createdAt\": \"t\",\n      \"sourceProvider\": \"quorel\",\n"
            "      \"sourceProjectPath\": \"/p\",\n      \"sourceProjectName\": \"p\",\n      \"sessionCount\": 3,\n"
            "      \"totalSizeBytes\": 10,\n      \"includeSubagents\": true\n    }\n  ]\n}");
  // Only the manifest itself remains: the temporary file went.
  EXPECT_EQ(std::distance(fs::directory_iterator(archives), fs::directory_iterator{}), 1);
}

TEST(ArchiveManifestFile, MissingReadsEmptyAndSavingCreatesTheFolder) {
  TempDir t;
  const fs::path archives = t.path() / "home" / ".lorevane" / "archives";
  auto m = load_archive_manifest(archives);
  ASSERT_TRUE(m.ok());
  // A missing file is a normal first start and gives the default manifest, which has version 1 and
  // no archives.
  EXPECT_EQ(*m, ArchiveManifest{});
  // Loading must not create anything; the folders, with all their parents, come only with the
  // first save.
  EXPECT_FALSE(fs::exists(t.path() / "home"));
  ASSERT_TRUE(save_archive_manifest(archives, *m).ok());
  EXPECT_EQ(TempDir::read(archives / "archive-manifest.json"), "{\n  \"version\": 1,\n  \"archives\": []\n}");
}

TEST(ArchiveManifestFile, UnreadableManifestAndBadFolder) {
  TempDir t;
  // A folder under the manifest's name exists but cannot be read as a file. That must be an error:
  // taken for a missing manifest, it would give an empty list.
  fs::create_directories(t.path() / "a" / "archive-manifest.json");
  auto r = load_archive_manifest(t.path() / "a");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to read archive manifest: ")) << r.error();

  // The JSON is complete before the stray byte, yet the error speaks of reading, so UTF-8 is
  // checked before any parsing.
  t.write("b/archive-manifest.json", "{\"version\":1,\"archives\":[]}\xff");
  r = load_archive_manifest(t.path() / "b");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to read archive manifest: stream did not contain valid UTF-8");

  t.write("c/archive-manifest.json", "{}");
  r = load_archive_manifest(t.path() / "c");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to parse archive manifest: missing field `version` at line 1")) << r.error();

  auto file = t.write("file", "x");
  // The archives path is itself a file here, so no folder can be created there.
  auto saved = save_archive_manifest(file, ArchiveManifest{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Archives path exists but is not a directory: " + file.string());
}

TEST(ArchiveManifestFile, RewriteSetsIdAndNameWithSortedKeys) {
  TempDir t;
  const fs::path missing = t.path() / "none" / "manifest.json";
  // A missing file counts as success and is not created, which lets an archive without a manifest
  // be renamed.
  EXPECT_TRUE(rewrite_archive_manifest_file(missing, "x", std::nullopt).ok());
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  // The repeated name collapses to one key that takes the new value, and the sorting reaches
  // nested objects too.
  auto path = t.write("a/manifest.json", R"({"zeta":{"b":1,"a":2},"archiveId":"old","name":"Old","name":"Older"})");
  ASSERT_TRUE(rewrite_archive_manifest_file(path, "new_1", std::string("New")).ok());
  EXPECT_EQ(TempDir::read(path),
            "{\n  \"archiveId\": \"new_1\",\n  \"name\": \"New\",\n  \"zeta\": {\n    \"a\": 2,\n    \"b\": 1\n  }\n}");

  // A top-level null is treated as an empty object. With nullopt for the name only archiveId is
  // set, and no name key appears.
  auto null_top = t.write("b/manifest.json", "null");
  ASSERT_TRUE(rewrite_archive_manifest_file(null_top, "id_2", std::nullopt).ok());
  EXPECT_EQ(TempDir::read(null_top), "{\n  \"archiveId\": \"id_2\"\n}");

  // The first two parse but are not objects, the third does not parse. All leave the text as it
  // was, and the count of 1 proves that no temporary file stayed beside it.
  for (std::string_view text : {"[1,2]", "\"text\"", "{broken"}) {
    auto bad = t.write("c/manifest.json", text);
    auto r = rewrite_archive_manifest_file(bad, "id", std::nullopt);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.error().starts_with("Failed to ")) << r.error();
    EXPECT_NE(r.error().find("per-archive manifest '" + bad.string() + "'"), std::string::npos) << r.error();
    EXPECT_EQ(TempDir::read(bad), text);
    EXPECT_EQ(std::distance(fs::directory_iterator(bad.parent_path()), fs::directory_iterator{}), 1);
  }
}

TEST(ArchiveManifestFile, WriteFailuresNameTheTemporaryFile) {
  TempDir t;
  // Unlike saving the root manifest, this writer does not create the parent folder, so opening the
  // temporary file fails first.
  auto r = write_bytes_atomically(t.path() / "gone" / "manifest.json", "{}");
  ASSERT_FALSE(r.ok());
  // The temporary file takes the target's name plus a changing part and .tmp, in the same folder.
  // The rename onto the target thus stays within one file system.
  const std::string prefix = "Failed to create temp file '" + (t.path() / "gone" / "manifest.json.").string();
  EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
  EXPECT_TRUE(r.error().ends_with(".tmp': No such file or directory (os error 2)")) << r.error();

  auto saved = save_archive_manifest(t.path() / "a", ArchiveManifest{});
  ASSERT_TRUE(saved.ok());
  fs::remove(t.path() / "a" / "archive-manifest.json");
  // A file cannot be renamed over a folder, so here the temporary file is written and only the
  // last step fails.
  fs::create_directories(t.path() / "a" / "archive-manifest.json" / "x");
  saved = save_archive_manifest(t.path() / "a", ArchiveManifest{});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Failed to rename ")) << saved.error();
}

TEST(ArchiveChecks, FilesAndFolders) {
  TempDir t;
  auto file = t.write("f.jsonl", "{}");
  fs::create_directories(t.path() / "d");
  fs::create_symlink(file, t.path() / "link");
  fs::create_directory_symlink(t.path() / "d", t.path() / "dlink");
  const std::string root = t.path().string();

  EXPECT_TRUE(check_existing_file(file, "Archive session file").ok());
  EXPECT_EQ(check_existing_file(t.path() / "no", "Archive session file").error(),
            "Archive session file not found: " + root + "/no");
  // The link leads to a good file and is still refused: the path itself is inspected, not its
  // target.
  EXPECT_EQ(check_existing_file(t.path() / "link", "Archive session file").error(),
            "Archive session file must not be a symlink: " + root + "/link");
  EXPECT_EQ(check_existing_file(t.path() / "d", "Archive session file").error(),
            "Archive session file is not a file: " + root + "/d");
  // A path below a plain file fails with "Not a directory", which is reported as a failed
  // inspection and not as "not found".
  EXPECT_TRUE(check_existing_file(file / "x", "L").error().starts_with("Failed to inspect L: Not a directory"));

  EXPECT_EQ(*check_existing_dir(t.path() / "d", "Archive directory"), true);
  // For folders a missing path is an answer, false, and not an error; only a wrong kind of entry
  // or a link fails.
  EXPECT_EQ(*check_existing_dir(t.path() / "no", "Archive directory"), false);
  EXPECT_EQ(check_existing_dir(file, "Archive directory").error(), "Archive directory is not a directory: " + file.string());
  EXPECT_EQ(check_existing_dir(t.path() / "dlink", "Archive directory").error(),
            "Archive directory must not be a symlink: " + root + "/dlink");
}

TEST(ArchiveSummary, CountsTimesAndTitles) {
  TempDir t;
  // The expected values are in order: message count, first timestamp, last timestamp, title. An
  // empty title and no title are different results.
  struct Case {
    std::string text;
    SessionFileSummary expected;
  };
  const Case cases[] = {
      // Sidechain lines are not counted but their times are.
      {"{\"isSidechain\":true,\"timestamp\":\"t1\"}\n{\"isSidechain\":true,\"timestamp\":\"t2\"}\n", {0, "t1", "t2", {}}},
      // The last AI title wins over any summary; a blank AI title is none.
      {"{\"type\":\"ai-title\",\"aiTitle\":\"  First  \"}\n{\"type\":\"ai-title\",\"aiTitle\":\" Second \"}\n"
       "{\"type\":\"ai-title\",\"aiTitle\":\"   \"}\n{\"type\":\"summary\",\"summary\":\"S\"}\n",
       {4, "", "", "Second"}},
      // A summary is kept as written, even empty; the later one counts.
      {"{\"type\":\"summary\",\"summary\":\"a\"}\r\n{\"type\":\"summary\",\"summary\":\"\"}\r\n", {2, "", "", ""}},
      // Any value counts, broken and blank lines do not; a repeated key's later value counts.
      {"42\n\n   \n{broken\n[1]\n{\"isSidechain\":true,\"isSidechain\":false,\"timestamp\":7}\n", {3, "", "", {}}},
      // A line that is not UTF-8 ends the reading.
      {"{\"timestamp\":\"a\"}\n{\"x\":\"\xff\"}\n{\"timestamp\":\"b\"}\n", {1, "a", "a", {}}},
      // A last line without a line feed still counts.
      {"{\"timestamp\":\"a\"}\n{\"timestamp\":\"b\"}", {2, "a", "b", {}}},
  };
  for (const auto& c : cases) {
    auto path = t.write("s.jsonl", c.text);
    EXPECT_EQ(summarize_archived_session(path), c.expected) << c.text;
    // The separate counter has to agree with the summary on every text, the one cut short by bad
    // UTF-8 included.
    EXPECT_EQ(count_session_messages(path), c.expected.message_count) << c.text;
  }
  // A missing file and a folder both give the empty summary, so callers cannot tell them from a
  // session with no lines.
  EXPECT_EQ(summarize_archived_session(t.path() / "missing.jsonl"), SessionFileSummary{});
  EXPECT_EQ(summarize_archived_session(t.path()), SessionFileSummary{});
}

TEST(ArchiveSummary, LinesLongerThanTheBuffer) {
  TempDir t;
  // 40960 characters make a line that has to be pieced together from several reads. The title must
  // come back whole, and the next line must still start in the right place.
  std::string big(40 * 1024, 'x');
  auto path = t.write("s.jsonl", "{\"type\":\"summary\",\"summary\":\"" + big + "\"}\n{\"timestamp\":\"z\"}\n");
  auto s = summarize_archived_session(path);
  EXPECT_EQ(s.message_count, 2u);
  EXPECT_EQ(s.title, big);
  EXPECT_EQ(s.last_timestamp, "z");
}

}  // namespace
}  // namespace lorevane::commands::archive
