/*
 * Checks how a project folder whose name has dashes for separators is led back to the folder it
 * stands for, and which files and custom roots are accepted around it. A sessions index naming an
 * absolute path is taken first, then a folder found on disk, then a guess from the text, and last
 * the given folder itself. The tests build real trees in temporary folders, because most answers
 * depend on what exists there and on whether it is a link.
 */
#include "utils/project_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_tmpdir.hpp"

namespace lorevane::utils {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The encoded project name of an absolute folder: every separator a dash.
std::string encode(const fs::path& folder) {
  // Dashes already in the folder stay as they are, so the encoding loses information: my-repo and
  // my/repo give the same name, and only the disk can tell them apart.
  std::string s = folder.string();
  std::replace(s.begin(), s.end(), '/', '-');
  return s;
}

TEST(DecodeProjectDirName, FindsTheRealFolderDashByDash) {
  TempDir t;
  // The search does not descend through links, so links in the temporary folder's own path are
  // resolved before it is encoded.
  fs::path root = fs::canonical(t.path());
  fs::create_directories(root / "home/u/my-repo");
  // The encoded path my/repo does not exist here; the name must still lead to my-repo, the one
  // folder that matches it.
  EXPECT_EQ(decode_project_dir_name(encode(root / "home/u/my/repo")), (root / "home/u/my-repo").string());

  // A separate tree, since in the first one my-repo and my/repo would compete for the same name.
  TempDir t2;
  fs::path root2 = fs::canonical(t2.path());
  fs::create_directories(root2 / "home/u/my/repo");
  EXPECT_EQ(decode_project_dir_name(encode(root2 / "home/u/my/repo")), (root2 / "home/u/my/repo").string());

  // At each level the whole tail wins over its own dashes: a/b-c before a-b/c.
  fs::create_directories(root2 / "a/b-c");
  // Both folders now encode to a-b-c, so the order of the search alone decides the answer.
  fs::create_directories(root2 / "a-b/c");
  EXPECT_EQ(resolve_dashed_path("a-b-c", root2, 0), root2 / "a/b-c");
  // A trailing dash gives the folder before it.
  EXPECT_EQ(resolve_dashed_path("a-", root2, 0), root2 / "a");
  // Nothing there: no guess from the disk search.
  EXPECT_EQ(decode_project_dir_name(encode(root2 / "no/such")), std::nullopt);
  EXPECT_EQ(resolve_dashed_path("x", root2, 21), std::nullopt);
}

TEST(DecodeProjectDirName, DoesNotDescendThroughLinks) {
  TempDir t;
  fs::path root = fs::canonical(t.path());
  fs::create_directories(root / "real/inner-x");
  fs::create_directory_symlink(root / "real", root / "link");
  // The path link/inner-x does exist when the link is followed, so the empty result shows that the
  // link itself stops the search.
  EXPECT_EQ(resolve_dashed_path("link-inner-x", root, 0), std::nullopt);
  EXPECT_EQ(resolve_dashed_path("real-inner-x", root, 0), root / "real/inner-x");
}

TEST(DriveLetterNames, AreTextOnly) {
  struct Case {
    std::string name;
    std::optional<std::string> base;
  };
  // A base needs exactly one letter and then two dashes, and the letter keeps its case. "ab--x"
  // has two letters, "1--x" a digit, and "C-x" a single dash.
  const Case cases[] = {{"C--Users-me-my-repo", "C:\\"}, {"c--x", "c:\\"}, {"ab--x", std::nullopt},
                        {"C-x", std::nullopt},           {"1--x", std::nullopt}, {"C-", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(drive_letter_base(c.name), c.base) << c.name;
  // No such drive here: the name does not decode, the folder text stands.
  EXPECT_EQ(decode_project_dir_name("C--Users-me-my-repo"), std::nullopt);
  EXPECT_EQ(resolve_project_actual_path("C--Users-me-my-repo"), "C--Users-me-my-repo");
  EXPECT_EQ(project_display_name("C--Users-me-my-repo"), "C--Users-me-my-repo");
}

TEST(ProjectPaths, ProjectsMarker) {
  // Everything after the marker is kept, including what follows the project name. Either kind of
  // separator works, but the folder must be .quorel with its dot.
  EXPECT_EQ(strip_quorel_projects_prefix("/h/.quorel/projects/-a-b/x"), "-a-b/x");
  EXPECT_EQ(strip_quorel_projects_prefix("C:\\u\\.quorel\\projects\\C--a"), "C--a");
  EXPECT_EQ(strip_quorel_projects_prefix("/h/quorel/projects/-a"), std::nullopt);
}

// In the first case the dashes before zz9q, me and my become slashes and the fourth stays, giving
// /zz9q/me/my-repo. The display name is what follows the third dash; a name with fewer dashes is
// shown unchanged.
TEST(ResolveProjectActualPath, GuessesForDashNamesThatNameNothing) {
  struct Case {
    std::string folder;
    std::string actual;
    std::string display;
  };
  // Under a name that cannot exist, the guesses of the text rules show.
  const Case cases[] = {
      {"/x/.quorel/projects/-zz9q-me-my-repo", "/zz9q/me/my-repo", "my-repo"},
      {"-zz9q-me", "/zz9q/me", "-zz9q-me"},
      {"-zz9q", "/zz9q", "-zz9q"},
      {"/plain/folder", "/plain/folder", "/plain/folder"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_project_actual_path(c.folder), c.actual) << c.folder;
    // A folder without the marker is passed on whole, as its own name.
    auto name = strip_quorel_projects_prefix(c.folder).value_or(c.folder);
    EXPECT_EQ(project_display_name(name), c.display) << c.folder;
  }
}

TEST(ResolveProjectActualPath, DecodedNameGivesActualPathAndDisplayName) {
  TempDir t;
  fs::path root = fs::canonical(t.path());
  fs::create_directories(root / "w/my-repo");
  std::string name = encode(root / "w/my-repo");
  // The session file is written only so that the project folder exists; with no sessions index
  // beside it, the path has to come from decoding the name.
  fs::path project = t.write(".quorel/projects/" + name + "/s.jsonl", "{}").parent_path();
  EXPECT_EQ(resolve_project_actual_path(project.string()), (root / "w/my-repo").string());
  EXPECT_EQ(project_display_name(name), "my-repo");
}

// The two readers differ in strictness. Resolving accepts an absolute path even if it is missing
// or a link, while the verified reader trims the text first and then wants an existing folder that
// is not a link.
TEST(SessionsIndex, OriginalPathRules) {
  TempDir t;
  fs::path root = fs::canonical(t.path());
  fs::create_directories(root / "exists");
  fs::create_directory_symlink(root / "exists", root / "link");
  struct Case {
    std::string index;
    std::string actual;                   // resolve_project_actual_path: untrimmed, so "  /x" is relative
    std::optional<std::string> verified;  // read_sessions_index_original_path
  };
  const std::string folder = (root / "proj").string();
  // A relative, empty or non-string value and a file that is not JSON are no errors: resolving
  // falls back to the project folder.
  const Case cases[] = {
      {R"({"originalPath":"/missing/repo"})", "/missing/repo", std::nullopt},
      {R"({"originalPath":")" + (root / "exists").string() + R"("})", (root / "exists").string(),
       (root / "exists").string()},
      {R"({"originalPath":"  )" + (root / "exists").string() + R"( "})", folder,
       (root / "exists").string()},
      {R"({"originalPath":")" + (root / "link").string() + R"("})", (root / "link").string(), std::nullopt},
      {R"({"originalPath":"rel/x"})", folder, std::nullopt},
      {R"({"originalPath":""})", folder, std::nullopt},
      {R"({"originalPath":5})", folder, std::nullopt},
      {R"(not json)", folder, std::nullopt},
  };
  for (const auto& c : cases) {
    t.write("proj/sessions-index.json", c.index);
    EXPECT_EQ(resolve_project_actual_path(folder), c.actual) << c.index;
    EXPECT_EQ(read_sessions_index_original_path(folder), c.verified) << c.index;
  }
}

// Agents are looked for in two places, abc/subagents beside the session file and subagents/abc,
// both named after its stem. Workflow agents count only directly inside a run folder and with the
// agent- prefix, so agent-3 is too high, agent-4 too deep and other.jsonl misnamed.
TEST(ListSubagentFiles, TakesTranscriptsAndWorkflowAgents) {
  TempDir t;
  auto session = t.write("p/abc.jsonl", "{}");
  t.write("p/abc/subagents/agent-1.jsonl", "{}");
  t.write("p/abc/subagents/notes.txt", "");
  t.write("p/abc/subagents/agent-1.meta.json", "{}");
  t.write("p/abc/subagents/workflows/run1/agent-2.jsonl", "{}");
  t.write("p/abc/subagents/workflows/run1/other.jsonl", "{}");
  t.write("p/abc/subagents/workflows/run1/deeper/agent-4.jsonl", "{}");
  t.write("p/abc/subagents/workflows/agent-3.jsonl", "{}");
  t.write("p/subagents/abc/agent-0.jsonl", "{}");
  t.write("p/subagents/other/agent-9.jsonl", "{}");
  t.write("elsewhere/agent-x.jsonl", "{}");
  fs::create_symlink(t.path() / "elsewhere/agent-x.jsonl", t.path() / "p/abc/subagents/x.jsonl");
  // Name and place both fit here, so being a link is the only reason to leave it out.
  fs::create_symlink(t.path() / "elsewhere/agent-x.jsonl", t.path() / "p/abc/subagents/workflows/run1/agent-5.jsonl");

  auto files = list_subagent_files(session);
  std::vector<std::string> rel;
  for (const auto& f : files) rel.push_back(f.lexically_relative(t.path() / "p").string());
  // The order is checked too: the session's own agents, then its workflow agents, then those of
  // the second place.
  EXPECT_THAT(rel, ElementsAre("abc/subagents/agent-1.jsonl", "abc/subagents/workflows/run1/agent-2.jsonl",
                               "subagents/abc/agent-0.jsonl"));
}

TEST(ListSubagentFiles, ALinkedSubagentFolderIsNotUsed) {
  TempDir t;
  auto session = t.write("p/abc.jsonl", "{}");
  t.write("elsewhere/agent-1.jsonl", "{}");
  fs::create_directories(t.path() / "p/abc");
  fs::create_directory_symlink(t.path() / "elsewhere", t.path() / "p/abc/subagents");
  EXPECT_TRUE(list_subagent_files(session).empty());
  // A bare file name has no parent folder to search and gives an empty list, not a failure.
  EXPECT_TRUE(list_subagent_files("noparent.jsonl").empty());
}

TEST(ValidateCustomQuorelPath, ChecksInOrder) {
  TempDir t;
  fs::path root = fs::canonical(t.path());
  fs::create_directories(root / "good/projects");
  fs::create_directories(root / "noproj");
  fs::create_directories(root / "linkproj");
  fs::create_directory_symlink(root / "good/projects", root / "linkproj/projects");
  t.write("fileproj/projects", "x");
  // The target is a valid root, so this path can be refused only for being a link.
  fs::create_directory_symlink(root / "good", root / "linkbase");
  struct Case {
    fs::path path;
    std::string error_start;
  };
  // Each path passes the checks before the one it is meant to fail. Only the start of the message
  // is compared, as the metadata error goes on after its colon.
  const Case cases[] = {
      {"rel/dir", "Custom path must be absolute: rel/dir"},
      {root / "missing", "Cannot read metadata for " + (root / "missing").string() + ": "},
      {root / "linkbase", "Custom path must not be a symlink: " + (root / "linkbase").string()},
      {root / "noproj", "No projects/ directory in " + (root / "noproj").string()},
      {root / "linkproj", "projects/ must not be a symlink in " + (root / "linkproj").string()},
      {root / "fileproj", "projects/ is not a directory in " + (root / "fileproj").string()},
  };
  for (const auto& c : cases) {
    auto r = validate_custom_quorel_path(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
  }
  auto good = validate_custom_quorel_path(root / "good");
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(*good, root / "good/projects");
  // Paths compare element by element, so equality with good/projects shows that the ".." was
  // resolved in the result.
  auto dotted = validate_custom_quorel_path(root / "good/../good");
  ASSERT_TRUE(dotted.ok()) << dotted.error();
  EXPECT_EQ(*dotted, root / "good/projects");
}

}  // namespace
}  // namespace lorevane::utils
