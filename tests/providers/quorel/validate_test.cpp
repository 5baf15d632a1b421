/*
 * Checks how a project path and a session file path are validated together: a refusal with its
 * exact text, a session row, or success without a row. Every test builds its own tree through
 * Fixture, which holds good files and ones that fail for a single reason. The last test puts a
 * cache file into the project to show when it is believed and that validation leaves it alone.
 */
#include "providers/quorel/validate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "providers/quorel/classify.hpp"
#include "../../test_tmpdir.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;

const std::string kLine =
    R"({"type":"user","sessionId":"s1","timestamp":"2025-01-01T00:00:00Z","message":{"content":"hi there"}})" "\n";
const std::string kSideLine =
    R"({"type":"user","sessionId":"s2","timestamp":"2025-01-01T00:00:00Z","isSidechain":true})" "\n";

// dir has to be declared before project, whose initializer reads it. The file outside holds the
// same good line as s.jsonl, so its place alone can refuse it; folder.jsonl and link.jsonl have
// acceptable names and fail by their kind.
struct Fixture {
  TempDir dir;
  fs::path project = dir.path() / "proj";
  Fixture() {
    dir.write("proj/s.jsonl", kLine);
    dir.write("proj/side.jsonl", kSideLine);
    dir.write("outside/o.jsonl", kLine);
    fs::create_directories(project / "folder.jsonl");
    fs::create_symlink(project / "s.jsonl", project / "link.jsonl");
  }
  std::string p(const std::string& rel) const { return (dir.path() / rel).string(); }
};

TEST(ValidateSessionFilePath, RefusesBadPaths) {
  Fixture f;
  struct Case {
    std::string project, file, error;
  };
  const std::string proj = f.project.string();
  // The name is judged before the disk is asked: proj/.jsonl was never created, yet its error is
  // about the path. The path with "/../" begins with the project's text but leaves it, so a
  // comparison of prefixes would not do.
  const std::vector<Case> cases = {
      {"  ", f.p("proj/s.jsonl"), "project_path is required"},
      {"proj", f.p("proj/s.jsonl"), "project_path must be an absolute path"},
      {proj, "proj/s.jsonl", "file_path must be an absolute .jsonl path"},
      {proj, " " + f.p("proj/s.jsonl"), "file_path must be an absolute .jsonl path"},
      {proj, f.p("proj/s.jsonl") + " ", "file_path must be an absolute .jsonl path"},
      {proj, f.p("proj/s.JSONL"), "file_path must be an absolute .jsonl path"},
      {proj, f.p("proj/.jsonl"), "file_path must be an absolute .jsonl path"},
      {f.p("nope"), f.p("proj/s.jsonl"), "Failed to resolve project_path: No such file or directory (os error 2)"},
      {proj, f.p("outside/o.jsonl"), "file_path is outside the project"},
      {proj, f.p("proj/../outside/o.jsonl"), "file_path is outside the project"},
      {proj, "/s.jsonl", "file_path is outside the project"},
      {proj, f.p("proj/link.jsonl"), "Session file cannot be a symlink"},
      {proj, f.p("proj/folder.jsonl"), "Session file is not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = validate_session_file_path(c.project, c.file, false);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error(), c.error) << c.project << " " << c.file;
  }
}

TEST(ValidateSessionFilePath, GivesTheRowOrAbsence) {
  Fixture f;
  // Spaces around the project path are trimmed, while the same around the file path are refused
  // above.
  auto row = validate_session_file_path("  " + f.project.string() + " ", f.p("proj/s.jsonl"), false);
  ASSERT_TRUE(row);
  // The outer value tells whether the paths were accepted, the inner one whether there is a
  // session to show.
  ASSERT_TRUE(*row);
  EXPECT_EQ((*row)->actual_session_id, "s1");
  EXPECT_EQ((*row)->summary, "hi there");

  // A missing file and an excluded side chain are no errors; both are accepted and give no row.
  for (auto [file, exclude] : std::vector<std::pair<std::string, bool>>{
           {"proj/missing.jsonl", false}, {"proj/side.jsonl", true}}) {
    auto r = validate_session_file_path(f.project.string(), f.p(file), exclude);
    ASSERT_TRUE(r) << file;
    EXPECT_FALSE(*r) << file;
  }
  auto side = validate_session_file_path(f.project.string(), f.p("proj/side.jsonl"), false);
  ASSERT_TRUE(side && *side);
  EXPECT_EQ((*side)->message_count, 1u);
}

TEST(ValidateSessionFilePath, UsesAFreshCacheEntryAndNeverWritesTheCache) {
  Fixture f;
  const fs::path file = f.project / "s.jsonl";
  auto stamp = session_file_stamp(file);
  ASSERT_TRUE(stamp);
  records::SessionMetadataCache cache;
  // Entries are keyed by the full path of the file. The reference stays valid for the later
  // change, since nothing is added to the map in between.
  auto& entry = cache.entries[file.string()];
  entry.modified_time = stamp->first;
  entry.file_size = stamp->second;  // fresh, and without a row
  f.dir.write("proj/.session_cache.json", records::session_metadata_cache_text(cache));

  // The file itself would give a row, as the test above shows, so the empty answer comes from the
  // entry.
  auto r = validate_session_file_path(f.project.string(), file.string(), false);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);

  // A stale entry makes the file be read again; the cache stays as it was.
  entry.file_size += 1;
  // A size wrong by one byte is enough to make the entry stale.
  const std::string stale = records::session_metadata_cache_text(cache);
  f.dir.write("proj/.session_cache.json", stale);
  auto again = validate_session_file_path(f.project.string(), file.string(), false);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->actual_session_id, "s1");
  // Compared as text, so even rewriting the cache with a corrected entry would fail.
  EXPECT_EQ(TempDir::read(f.project / ".session_cache.json"), stale);
}

}  // namespace
}  // namespace lorevane::commands::session
