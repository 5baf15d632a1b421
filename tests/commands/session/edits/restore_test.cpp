/*
 * Checks previewing a recorded file and restoring it from the edits in a project's session logs.
 * The tests write log lines into a temporary Project, change the files under its repo folder, then
 * go through the fixture's read and restore helpers, which pass the same project, session and
 * roots. A restore is accepted only when the path passes the checks and the content equals a
 * recorded whole-file version.
 */
#include "commands/session/edits/restore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../../test_tmpdir.hpp"

namespace lorevane::commands::session::edits {
namespace {
namespace fs = std::filesystem;

// Gives the string as a JSON literal with its own quotes, so callers splice it in without adding
// any.
std::string json_text(const std::string& s) { return Json(s).dump(); }

std::string create_line(const std::string& cwd, const std::string& path, const std::string& content,
                        const std::string& session = "s1") {
  // The session id goes in raw between quotes, so it must need no escaping. The closing line feed
  // lets calls be joined with + into one log.
  return R"({"type":"user","sessionId":")" + session + R"(","cwd":)" + json_text(cwd) +
         R"(,"toolUseResult":{"type":"create","filePath":)" + json_text(path) + R"(,"content":)" +
         json_text(content) + "}}\n";
}
// An edit whose oldString "zz" does not occur in originalFile "a", so it yields no whole-file
// version to restore.
std::string fragment_line(const std::string& cwd, const std::string& path) {
  return R"({"type":"user","sessionId":"s1","cwd":)" + json_text(cwd) +
         R"(,"toolUseResult":{"filePath":)" + json_text(path) +
         R"(,"originalFile":"a","oldString":"zz","newString":"b"}})" "\n";
}

// A project whose logs name a real working folder `repo`.
struct Project {
  // Must stay the first member: the paths below are initialised from it in declaration order.
  TempDir dir;
  fs::path projects = dir.path() / "projects";
  fs::path project = projects / "-repo";
  fs::path repo = dir.path() / "repo";
  std::vector<fs::path> roots{projects};
  Project() {
    fs::create_directories(project);
    fs::create_directories(repo);
  }
  fs::path log(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(project / name, std::ios::binary) << text;
    return project / name;
  }
  std::string in_repo(const std::string& rel) const { return (repo / rel).string(); }
  // The outer Result carries a refusal; an empty optional inside a success means that the file
  // does not exist now.
  Result<std::optional<std::string>> read(const std::string& file, std::optional<std::string> session = {}) const {
    return read_restore_target(file, project.string(), session, EditSources{roots});
  }
  Result<void> restore(const std::string& file, const std::string& content,
                       std::optional<std::string> session = {}) const {
    return restore_file(file, content, project.string(), session, EditSources{roots});
  }
};

TEST(RestoreTarget, RefusalsInOrder) {
  Project p;
  TempDir elsewhere;
  fs::create_directories(p.repo / "real");
  fs::create_symlink(p.repo / "real", p.repo / "linkdir");
  // This link leaves the working folder while linkdir stays inside it, and the two get different
  // errors below.
  fs::create_symlink(elsewhere.path(), p.repo / "out");
  std::ofstream(p.repo / "real" / "t.txt") << "x";
  fs::create_symlink(p.repo / "real" / "t.txt", p.repo / "link.txt");
  // These paths are recorded so that the missing-edit refusal cannot hide the later symlink and
  // folder checks.
  p.log("s1.jsonl", create_line(p.repo.string(), p.in_repo("a.txt"), "A") +
                        create_line(p.repo.string(), p.in_repo("link.txt"), "L") +
                        create_line(p.repo.string(), p.in_repo("linkdir/t.txt"), "T") +
                        create_line(p.repo.string(), p.in_repo("out/deep/o.txt"), "O") +
                        create_line(p.repo.string(), elsewhere.path().string() + "/e.txt", "E"));
  struct Case {
    std::string file, error;
  };
  // The explicit length 4 keeps the null byte in the first path; without it the string would end
  // at "/x". The sub/../a.txt case would resolve to the recorded a.txt and is refused all the
  // same.
  const std::vector<Case> cases = {
      {std::string("/x\0y", 4), "Invalid file path: contains null bytes"},
      {"repo/a.txt", "Invalid file path: must be an absolute path"},
      {p.in_repo("sub/../a.txt"), "Invalid file path: path traversal not allowed"},
      {p.in_repo("b.txt"), "Refusing to restore a file this project has no recorded edit for"},
      // Another spelling is another file on this system.
      {p.in_repo("A.TXT"), "Refusing to restore a file this project has no recorded edit for"},
      {p.in_repo("link.txt"), "Invalid file path: symlinks are not allowed"},
      {p.in_repo("linkdir/t.txt"), "Invalid file path: symlinks are not allowed"},
      {p.in_repo("out/deep/o.txt"), "Refusing to restore outside the project's working directory"},
      {elsewhere.path().string() + "/e.txt", "Refusing to restore outside the project's working directory"},
  };
  // Preview and restore must refuse with the same text, so neither can skip a check the other
  // makes.
  for (const auto& c : cases) {
    auto r = p.read(c.file);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error(), c.error) << c.file;
    auto w = p.restore(c.file, "A");
    ASSERT_FALSE(w) << c.file;
    EXPECT_EQ(w.error(), c.error) << c.file;
  }
  EXPECT_FALSE(fs::exists(elsewhere.path() / "e.txt"));
  EXPECT_FALSE(fs::exists(elsewhere.path() / "deep"));

  // A project whose logs name no working folder restores nothing.
  Project blind;
  // The edit is recorded but the line has no cwd, so the refusal comes from the missing working
  // folder.
  blind.log("s1.jsonl", R"({"type":"user","toolUseResult":{"type":"create","filePath":)" +
                            json_text(blind.in_repo("a.txt")) + R"(,"content":"A"}})" "\n");
  EXPECT_EQ(blind.restore(blind.in_repo("a.txt"), "A").error(),
            "Refusing to restore outside the project's working directory");
}

TEST(RestoreTarget, PreviewOfTheFileAsItIsNow) {
  Project p;
  // Exactly at the limit, so edge.txt passes and big.txt, one byte longer, does not.
  const std::string limit_text(kPreviewLimitBytes, 'a');
  p.log("s1.jsonl", create_line(p.repo.string(), p.in_repo("a.txt"), "A") +
                        create_line(p.repo.string(), p.in_repo("big.txt"), "B") +
                        create_line(p.repo.string(), p.in_repo("edge.txt"), "E") +
                        create_line(p.repo.string(), p.in_repo("bin.txt"), "C") +
                        create_line(p.repo.string(), p.in_repo("dir.txt"), "D") +
                        create_line(p.repo.string(), p.in_repo("gone/x.txt"), "X"));
  // A recorded file that is absent is a success without a value, even when its folder is missing
  // too.
  EXPECT_EQ(*p.read(p.in_repo("a.txt")), std::nullopt);
  EXPECT_EQ(*p.read(p.in_repo("gone/x.txt")), std::nullopt);
  std::ofstream(p.repo / "a.txt", std::ios::binary) << "now\r\n";
  EXPECT_EQ(*p.read(p.in_repo("a.txt")), "now\r\n");
  std::ofstream(p.repo / "edge.txt", std::ios::binary) << limit_text;
  EXPECT_EQ(p.read(p.in_repo("edge.txt"))->value().size(), kPreviewLimitBytes);
  std::ofstream(p.repo / "big.txt", std::ios::binary) << limit_text << "b";
  EXPECT_EQ(p.read(p.in_repo("big.txt")).error(), "File is too large to preview");
  // The byte 0xff cannot occur in UTF-8. The literal is split because the hex escape would
  // otherwise take in the letter a.
  std::ofstream(p.repo / "bin.txt", std::ios::binary) << "\xff\xfe" "a\0b";
  EXPECT_TRUE(p.read(p.in_repo("bin.txt")).error().starts_with("Failed to read file: ")) << p.read(p.in_repo("bin.txt")).error();
  fs::create_directories(p.repo / "dir.txt");
  EXPECT_EQ(p.read(p.in_repo("dir.txt")).error(), "Not a regular file");
}

TEST(RestoreFile, OnlyARecordedWholeFileVersion) {
  Project p;
  const std::string file = p.in_repo("sub/deeper/a.txt");
  p.log("s1.jsonl", create_line(p.repo.string(), file, "hello\n") + fragment_line(p.repo.string(), p.in_repo("f.txt")));
  p.log("s2.jsonl", create_line(p.repo.string(), p.in_repo("other.txt"), "o\n", "s2"));

  // These differ from the recorded "hello\n" in line endings alone, so the match must be byte for
  // byte.
  for (const std::string& wrong : {"hello\r\n", "hello", "hello\n\n"}) {
    auto r = p.restore(file, wrong);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Refusing to restore: the content is not a recorded whole-file version of this file");
  }
  EXPECT_FALSE(fs::exists(p.repo / "sub"));  // a refused restore creates no folder
  EXPECT_EQ(p.restore(p.in_repo("f.txt"), "a").error(),
            "Refusing to restore: the content is not a recorded whole-file version of this file");

  // The folders sub and deeper do not exist yet, so the accepted restore has to create them.
  ASSERT_TRUE(p.restore(file, "hello\n"));
  EXPECT_EQ(TempDir::read(file), "hello\n");

  // Only the given session's edits count.
  EXPECT_EQ(p.restore(p.in_repo("other.txt"), "o\n", (p.project / "s1.jsonl").string()).error(),
            "Refusing to restore a file this project has no recorded edit for");
  // The same call succeeds once the session names the log that holds the edit.
  ASSERT_TRUE(p.restore(p.in_repo("other.txt"), "o\n", (p.project / "s2.jsonl").string()));
}

TEST(RestoreFile, ReplacesInPlaceKeepingTheMode) {
  Project p;
  const std::string file = p.in_repo("a.sh");
  p.log("s1.jsonl", create_line(p.repo.string(), file, "#!/bin/sh\n"));
  // The file exists with other content and its own mode, so the restore has to replace it rather
  // than create it.
  std::ofstream(file) << "changed";
  ::chmod(file.c_str(), 0750);
  ASSERT_TRUE(p.restore(file, "#!/bin/sh\n"));
  EXPECT_EQ(TempDir::read(file), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  for (const auto& e : fs::directory_iterator(p.repo))
    EXPECT_FALSE(e.path().native().ends_with(".tmp.restore")) << e.path();
}

}  // namespace
}  // namespace lorevane::commands::session::edits
