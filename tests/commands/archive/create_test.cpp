/*
 * Checks the making of archives from session files on disk. The fixture lays out a project folder
 * below a permitted root and an archive store beside it, and the tests pass requests to the
 * creator and then read back the folders and both manifests: the one inside the new archive and
 * the one at the store's root. Failed requests must leave the store's contents as they were. The
 * last test runs creations and an id migration at the same time, since both change the same root
 * manifest.
 */
#include "commands/archive/create.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <thread>

#include "commands/archive/listing.hpp"
#include "test_tmpdir.hpp"
#include "utils/json_read.hpp"

namespace lorevane::commands::archive {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The second record is a sidechain one. It is left out of the message count, yet its time is still
// the last message time, so the expected values are 2 messages and an end at 00:00:05. The summary
// comes from the title record.
constexpr std::string_view kSession =
    "{\"type\":\"user\",\"timestamp\":\"2025-01-01T00:00:00Z\",\"message\":{\"role\":\"user\",\"content\":\"hi\"}}\n"
    "{\"type\":\"assistant\",\"isSidechain\":true,\"timestamp\":\"2025-01-01T00:00:05Z\"}\n"
    "{\"type\":\"ai-title\",\"aiTitle\":\"Fix the login form\"}\n";

// The order of a directory_iterator is unspecified, so the names are sorted before they are
// compared. A missing folder gives an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class CreateArchiveTest : public ::testing::Test {
 protected:
  fs::path project() const { return root_ / "projects" / "-w-app"; }
  fs::path session(const std::string& rel, std::string_view text = kSession) const {
    return t_.write(project() / rel, text);
  }
  // Leaves include_subagents and the description at their defaults; tests that depend on other
  // values set them on the returned request.
  CreateArchiveRequest request(std::vector<std::string> paths, std::string name = "Backup") const {
    CreateArchiveRequest r;
    r.name = std::move(name);
    r.session_file_paths = std::move(paths);
    r.source_provider = "quorel";
    r.source_project_path = "/w/app";
    r.source_project_name = "app";
    return r;
  }
  Result<ArchiveEntry> create(const CreateArchiveRequest& r) const { return create_archive(archives_, r, roots_); }

  TempDir t_;
  // The temporary folder may itself be reached through a link. Taking its canonical path first
  // keeps the permitted root and the session paths in the same resolved form. The members below
  // are built from this one, so the order of declaration matters.
  fs::path root_ = fs::canonical(t_.path());
  fs::path archives_ = root_ / "home" / ".lorevane" / "archives";
  std::vector<fs::path> roots_{root_ / "projects"};
};

TEST_F(CreateArchiveTest, CopiesSessionsTwiceWithTheirSubagentsAndWritesBothManifests) {
  // The same file is asked for twice in one request. It is archived twice, and the second copy and
  // its sub-agent folder get the suffix _1.
  auto path = session("abc.jsonl").string();
  session("abc/subagents/agent-1.jsonl", "{\"type\":\"user\"}\n");
  // The literal is split because b and e are hex digits: written in one piece, the escape would
  // run on into the word. In the id, each run of spaces, punctuation and non-ASCII bytes becomes
  // one hyphen and the ends are trimmed, while the entry keeps the name as given, outer spaces
  // included.
  auto r = request({path, path}, "  My Project: \xC3\x9c" "berblick / 2024  ");
  r.include_subagents = true;
  auto entry = create(r);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_TRUE(RE2::FullMatch(entry->id, "My-Project-berblick-2024_[0-9a-f]{8}")) << entry->id;
  EXPECT_EQ(entry->name, r.name);
  EXPECT_EQ(entry->session_count, 2u);
  EXPECT_EQ(entry->description, std::nullopt);
  // The sub-agent record is 15 characters and a newline, 16 bytes, and it is counted once for each
  // of the two copies.
  EXPECT_EQ(entry->total_size_bytes, 2 * (kSession.size() + 16));
  EXPECT_TRUE(entry->created_at.ends_with("+00:00"));

  const fs::path folder = archives_ / entry->id;
  EXPECT_THAT(names_in(folder), ElementsAre("manifest.json", "sessions", "subagents"));
  EXPECT_THAT(names_in(folder / "sessions"), ElementsAre("abc.jsonl", "abc_1.jsonl"));
  EXPECT_THAT(names_in(folder / "subagents"), ElementsAre("abc", "abc_1"));
  EXPECT_THAT(names_in(folder / "subagents" / "abc_1"), ElementsAre("agent-1.jsonl"));
  EXPECT_EQ(TempDir::read(folder / "sessions" / "abc_1.jsonl"), kSession);

  const std::string text = TempDir::read(folder / "manifest.json");
  EXPECT_FALSE(text.ends_with("\n"));
  auto manifest = utils::json_read::parse_text(text);
  EXPECT_EQ(manifest.dump(2), sort_keys(manifest).dump(2));  // keys already sorted
  EXPECT_EQ(manifest["version"], 2);
  EXPECT_EQ(manifest["archiveId"], entry->id);
  EXPECT_TRUE(manifest["description"].is_null());
  ASSERT_EQ(manifest["sessions"].size(), 2u);
  // The second copy shows what is taken from where: the file name and session id follow the name
  // inside the archive, while the original path still points at the source.
  const Json& second = manifest["sessions"][1];
  EXPECT_EQ(second["fileName"], "abc_1.jsonl");
  EXPECT_EQ(second["sessionId"], "abc_1");
  EXPECT_EQ(second["originalFilePath"], path);
  EXPECT_EQ(second["messageCount"], 2);  // the sidechain line is not counted
  EXPECT_EQ(second["firstMessageTime"], "2025-01-01T00:00:00Z");
  EXPECT_EQ(second["lastMessageTime"], "2025-01-01T00:00:05Z");
  EXPECT_EQ(second["summary"], "Fix the login form");
  EXPECT_EQ(second["subagentCount"], 1);
  EXPECT_EQ(second["subagentSizeBytes"], 16);
  EXPECT_EQ(second["sizeBytes"], kSession.size());

  auto root = load_archive_manifest(archives_);
  ASSERT_TRUE(root.ok());
  // The root manifest has a version of its own, 1, beside the 2 in the archive's manifest.
  EXPECT_EQ(root->version, 1u);
  EXPECT_THAT(root->archives, ElementsAre(*entry));
}

TEST_F(CreateArchiveTest, NamesAndOptions) {
  auto a = session("one/same.jsonl").string();
  auto b = session("two/same.jsonl").string();
  auto c = session("three/same.jsonl").string();
  // Gives the first session a sub-agent file, so the zero counts below come from the option and
  // not from there being nothing to copy.
  session("one/same/subagents/agent-x.jsonl", "{}\n");

  auto r = request({a, b, c}, "!!!");
  r.include_subagents = false;
  r.description = "kept as written ";
  auto entry = create(r);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_TRUE(is_uuid_id(entry->id)) << entry->id;  // no slug: the whole UUID
  const fs::path folder = archives_ / entry->id;
  EXPECT_THAT(names_in(folder / "sessions"), ElementsAre("same.jsonl", "same_1.jsonl", "same_2.jsonl"));
  EXPECT_FALSE(fs::exists(folder / "subagents"));
  auto manifest = utils::json_read::parse_text(TempDir::read(folder / "manifest.json"));
  EXPECT_EQ(manifest["description"], "kept as written ");
  for (const auto& s : manifest["sessions"]) {
    EXPECT_EQ(s["subagentCount"], 0);
    EXPECT_EQ(s["subagentSizeBytes"], 0);
  }

  // A request without sessions is valid. It still makes a folder with a manifest and adds an entry
  // to the root manifest, which then holds two.
  auto empty = create(request({}, "Nothing"));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->session_count, 0u);
  EXPECT_EQ(empty->total_size_bytes, 0u);
  EXPECT_EQ(utils::json_read::parse_text(TempDir::read(archives_ / empty->id / "manifest.json"))["sessions"], Json::array());
  EXPECT_EQ(load_archive_manifest(archives_)->archives.size(), 2u);
}

TEST_F(CreateArchiveTest, SubagentsThatAreNoFilesAreSkippedAndNamesTwiceAreBothKept) {
  auto path = session("s.jsonl").string();
  session("s/subagents/agent-a.jsonl", "{}\n");
  fs::create_directories(project() / "s" / "subagents" / "agent-dir.jsonl");
  // Sub-agent files are gathered from two places, s/subagents and subagents/s. Both hold an
  // agent-a.jsonl, so one copy is renamed, and the sizes add up to 3 + 6 = 9 bytes. The folder
  // named like a log is not counted.
  session("subagents/s/agent-a.jsonl", "{}\n{}\n");
  // The option is not set here, so this also shows that sub-agents are copied by default.
  auto r = request({path});
  auto entry = create(r);
  ASSERT_TRUE(entry.ok()) << entry.error();
  const fs::path agents = archives_ / entry->id / "subagents" / "s";
  EXPECT_THAT(names_in(agents), ElementsAre("agent-a.jsonl", "agent-a_1.jsonl"));
  auto manifest = utils::json_read::parse_text(TempDir::read(archives_ / entry->id / "manifest.json"));
  EXPECT_EQ(manifest["sessions"][0]["subagentCount"], 2);
  EXPECT_EQ(manifest["sessions"][0]["subagentSizeBytes"], 9);

  // Only entries that are no files: no sub-agent folder at all.
  auto lone = session("lone.jsonl").string();
  fs::create_directories(project() / "lone" / "subagents" / "agent-dir.jsonl");
  auto second = create(request({lone}));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(fs::exists(archives_ / second->id / "subagents"));
}

TEST_F(CreateArchiveTest, RefusedPathsLeaveNoFolderAndTheRootManifestAsItWas) {
  auto good = session("good.jsonl").string();
  ASSERT_TRUE(create(request({good}, "Earlier")).ok());
  // Taken after one successful creation, so each refusal is compared with a manifest that has
  // content to lose.
  const std::string before = TempDir::read(archives_ / "archive-manifest.json");

  fs::create_directories(project() / "dir.jsonl");
  fs::create_symlink(good, project() / "link.jsonl");
  auto outside = t_.write("elsewhere/o.jsonl", kSession).string();
  session("notes.txt", "x");
  // A linked folder inside the roots that leads out of them.
  fs::create_directory_symlink(root_ / "elsewhere", project() / "linked");

  const std::string p = project().string();
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {p + "/../-w-app/good.jsonl", "Session path contains '..' components: " + p + "/../-w-app/good.jsonl"},
      {p + "/missing.jsonl", "Session file not found: " + p + "/missing.jsonl"},
      {p + "/link.jsonl", "Session path is a symlink (rejected for security): " + p + "/link.jsonl"},
      {p + "/dir.jsonl", "Session path is not a regular file: " + p + "/dir.jsonl"},
      {outside, "Session path is outside the known session folders: " + outside},
      {p + "/linked/o.jsonl", "Session path is outside the known session folders: " + p + "/linked/o.jsonl"},
      {p + "/notes.txt", "Session path is not a .jsonl file: " + p + "/notes.txt"},
  };
  for (const auto& c : cases) {
    // The refused path comes after one that is copied: that copy goes too.
    auto r = create(request({good, c.path}, "Later"));
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(names_in(archives_).size(), 3u) << c.path;  // the earlier archive, the manifest, the lock
    EXPECT_EQ(TempDir::read(archives_ / "archive-manifest.json"), before);
  }

  // White space beyond ASCII counts as blank too, so nothing is left of this name.
  auto blank = create(request({good}, " \t\xE2\x80\x83 "));
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), "Archive name is required");
}

TEST_F(CreateArchiveTest, AnUnreadableRootManifestRemovesTheNewFolder) {
  auto good = session("good.jsonl").string();
  // The sessions can be copied, but the entry cannot be added to a root manifest that does not
  // parse. The new folder has to go again, or it would stay behind without an entry.
  t_.write(archives_ / "archive-manifest.json", "{broken");
  auto r = create(request({good}));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Failed to parse archive manifest: ")) << r.error();
  EXPECT_THAT(names_in(archives_), ElementsAre(".lock", "archive-manifest.json"));
}

TEST_F(CreateArchiveTest, ConcurrentCreationsAndAMigrationLoseNoEntry) {
  auto path = session("s.jsonl").string();
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  ArchiveManifest seed;
  seed.archives.push_back(ArchiveEntry{uuid, "Old One", std::nullopt, "t", "quorel", "/w", "w", 0, 0, false});
  ASSERT_TRUE(save_archive_manifest(archives_, seed).ok());
  // The migration moves an entry only if its folder exists, so without this one the old id would
  // stay.
  fs::create_directories(archives_ / uuid);

  std::vector<std::thread> threads;
  // Sized up front so that each thread writes only its own element and the vector never
  // reallocates. The starting errors make a slot that was never filled fail the check below.
  std::vector<Result<ArchiveEntry>> results(8, Error(""));
  Result<ArchiveManifest> listed = Error("");
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = create(request({path}, "Run " + std::to_string(i))); });
  threads.emplace_back([&] { listed = list_archives(archives_, true); });
  // All threads are joined before the first ASSERT, which may return from the test: destroying a
  // thread that is still joinable ends the program.
  for (auto& th : threads) th.join();

  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> expected{"Old-One_0f8fad5b"};
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error();
    expected.push_back(r->id);
  }
  auto root = load_archive_manifest(archives_);
  ASSERT_TRUE(root.ok());
  std::vector<std::string> ids;
  for (const auto& e : root->archives) ids.push_back(e.id);
  // The order of the entries depends on which thread got to the manifest first, so only the set of
  // ids is compared: eight new ones and the migrated one.
  std::sort(ids.begin(), ids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(fs::is_directory(archives_ / "Old-One_0f8fad5b"));
}

}  // namespace
}  // namespace lorevane::commands::archive
