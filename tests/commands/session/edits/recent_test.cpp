/*
 * Checks how the edits of a project are gathered from its logs and turned into a page. Store
 * writes real logs into a temporary primary folder and asks for pages through
 * build_recent_edits_page, which covers filtering, sorting, grouping, limits and path refusals.
 * The last test uses a copy of the provider table in which three readers answer from the static
 * lists of FakeProvider, so those lists must be filled before edits are collected.
 */
#include "commands/session/edits/recent.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../../providers/reader_fixture.hpp"
#include "../../../test_tmpdir.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::session::edits {
namespace {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

// An empty ts or uuid leaves the member out instead of writing an empty string. The line ends in a
// newline, so several calls can be added together into one log.
std::string write_line(const std::string& cwd, const std::string& path, const std::string& ts, const std::string& uuid,
                       const std::string& content = "x") {
  // Values are pasted in without escaping, so they must hold no quotes or backslashes.
  std::string line = R"({"type":"assistant","sessionId":"s","cwd":")" + cwd + R"(")";
  if (!ts.empty()) line += R"(,"timestamp":")" + ts + R"(")";
  if (!uuid.empty()) line += R"(,"uuid":")" + uuid + R"(")";
  return line + R"(,"toolUse":{"name":"Write","input":{"file_path":")" + path + R"(","content":")" + content +
         R"("}}})" "\n";
}

// A primary-provider folder with its projects folder as the one known root.
struct Store {
  // Declared first because the members below are initialised from it, in order of declaration.
  TempDir dir;
  fs::path projects = dir.path() / "projects";
  fs::path project = projects / "-w-repo";
  std::vector<fs::path> roots{projects};
  Store() { fs::create_directories(project); }
  fs::path log(const std::string& name, const std::string& text) const {
    auto p = project / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  Result<RecentEditsPage> page(std::optional<std::uint64_t> offset = {}, std::optional<std::uint64_t> limit = {},
                               std::optional<std::string> grouping = {},
                               std::optional<std::string> session = {}) const {
    // Session comes before grouping here, the reverse of page's own parameters; both are optional
    // strings, so a swap would still compile.
    return build_recent_edits_page(project.string(), offset, limit, session, grouping, EditSources{roots});
  }
};

// Joins path and time into one string, so that one comparison covers rows, times and order.
std::vector<std::string> paths(const std::vector<RecentFileEdit>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.file_path + "@" + r.timestamp);
  return out;
}

TEST(RecentEditsPage, FilteredToTheWorkingFolderAndSorted) {
  Store s;
  // Two of these five edits survive: "/w/other/o.txt" lies elsewhere, "/w/repo" is the folder
  // itself and not inside it, and "rel.txt" has no folder to be matched by.
  s.log("a.jsonl", write_line("/w/repo", "/w/repo/m.txt", "2025-01-01T00:00:05Z", "u1") +
                       write_line("/w/repo", "/w/repo/n.txt", "", "") +
                       write_line("/w/repo", "/w/other/o.txt", "2025-01-01T00:00:09Z", "u3") +
                       write_line("/w/repo", "/w/repo", "2025-01-01T00:00:09Z", "u4") +
                       write_line("/w/repo", "rel.txt", "2025-01-01T00:00:09Z", "u5"));
  // Three edits of one moment, to test the tie-breaks. The upper-case path sorts first, though
  // both spellings count as the same file.
  s.log("b.jsonl", write_line("/w/repo", "/w/repo/M.TXT", "2025-01-02T00:00:00Z", "u6") +
                       write_line("/w/repo", "/w/repo/m.txt", "2025-01-02T00:00:00Z", "u0") +
                       write_line("/w/repo", "/w/repo/m.txt", "2025-01-02T00:00:00Z", ""));
  auto per_edit = s.page({}, {}, std::string("edit"));
  ASSERT_TRUE(per_edit) << per_edit.error();
  // Newest first; the edit without a time comes last.
  EXPECT_EQ(paths(per_edit->files),
            (std::vector<std::string>{"/w/repo/M.TXT@2025-01-02T00:00:00Z", "/w/repo/m.txt@2025-01-02T00:00:00Z",
                                      "/w/repo/m.txt@2025-01-02T00:00:00Z", "/w/repo/m.txt@2025-01-01T00:00:05Z",
                                      "/w/repo/n.txt@"}));
  // Equal time and path: the edit without uuid first.
  EXPECT_EQ(per_edit->files[1].message_uuid, std::nullopt);
  EXPECT_EQ(per_edit->files[2].message_uuid, "u0");
  // Five edits but two files, because M.TXT and m.txt share one key.
  EXPECT_EQ(per_edit->total_edits_count, 5u);
  EXPECT_EQ(per_edit->unique_files_count, 2u);
  EXPECT_EQ(per_edit->project_cwd, "/w/repo");
  EXPECT_EQ(per_edit->limit, 20u);
  EXPECT_FALSE(per_edit->has_more);

  // Leaving the grouping out, or writing "Edit" with a capital, gives the same per-file rows as
  // "file".
  for (const std::optional<std::string>& grouping : {std::optional<std::string>(), std::optional<std::string>("Edit"),
                                                     std::optional<std::string>("file")}) {
    auto per_file = s.page({}, {}, grouping);
    ASSERT_TRUE(per_file);
    // Each file keeps its first row in the sorted order, so the four edits of m.txt shrink to the
    // newest one, spelled M.TXT. The total still counts edits and not rows.
    EXPECT_EQ(paths(per_file->files),
              (std::vector<std::string>{"/w/repo/M.TXT@2025-01-02T00:00:00Z", "/w/repo/n.txt@"}));
    EXPECT_EQ(per_file->total_edits_count, 5u);
  }

  // Offset 1 with limit 2 shows the second and third of five rows, so more remain. An offset past
  // the end gives an empty page with the right total, not an error.
  auto second = s.page(1, 2, std::string("edit"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->files.size(), 2u);
  EXPECT_TRUE(second->has_more);
  auto beyond = s.page(9, {}, std::string("edit"));
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->files.empty());
  EXPECT_FALSE(beyond->has_more);
  EXPECT_EQ(beyond->total_edits_count, 5u);
  // A limit that is too large is cut to 200, but zero is refused.
  EXPECT_EQ(s.page({}, 500)->limit, 200u);
  EXPECT_EQ(s.page({}, 0).error(), "Invalid limit: must be greater than zero");
}

TEST(RecentEditsPage, ExistenceOfThePageRowsOnly) {
  Store s;
  TempDir work;
  auto present = work.write("present.txt", "x");
  auto plain = work.write("plain", "x");
  const std::string cwd = work.path().string();
  // The times 3, 2 and 1 fix the row order checked below. The last path goes through a regular
  // file as if it were a folder, so looking it up fails for another reason than a missing entry.
  s.log("a.jsonl", write_line(cwd, present.string(), "3", "a") + write_line(cwd, cwd + "/gone.txt", "2", "b") +
                       write_line(cwd, plain.string() + "/under-a-file", "1", "c"));
  auto page = s.page({}, {}, std::string("edit"));
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->files.size(), 3u);
  EXPECT_EQ(page->files[0].exists_on_disk, true);
  EXPECT_EQ(page->files[1].exists_on_disk, false);
  EXPECT_EQ(page->files[2].exists_on_disk, std::nullopt);  // not "not found": unknown
  // An unknown state is left out of the JSON: content_kind follows message_uuid directly.
  EXPECT_TRUE(to_json(*page).dump().find(R"("message_uuid":"c","content_kind")") != std::string::npos);
}

TEST(RecentEdits, ProjectAndSessionPaths) {
  Store s;
  auto log = s.log("s1.jsonl", write_line("/w/repo", "/w/repo/a", "1", "u"));
  s.log("s2.jsonl", write_line("/w/repo", "/w/repo/b", "1", "u"));
  fs::create_directories(s.project / "dir.jsonl");
  fs::create_symlink(log, s.project / "link.jsonl");
  TempDir outside;
  auto stray = outside.write("o.jsonl", write_line("/w/repo", "/w/repo/x", "1", "u"));

  // The project also holds s2.jsonl, whose edit must not appear once a session is named.
  auto one = s.page({}, {}, {}, log.string());
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(paths(one->files), (std::vector<std::string>{"/w/repo/a@1"}));

  const std::string P = s.project.string();
  struct Case {
    std::string session, error;
  };
  // The ".." path leads back to a real log in this very project and is still refused, for its
  // spelling. The explicit length 12 in the last row keeps the bytes after the NUL, where a plain
  // literal would end at "/w/x".
  const std::vector<Case> cases = {
      {P + "/../-w-repo/s1.jsonl", "Invalid session file path: path traversal not allowed"},
      {P + "/s1.JSONL", "Invalid session file path: expected a .jsonl file"},
      {P + "/dir.jsonl", "Invalid session file path: not a regular file"},
      {P + "/link.jsonl", "Invalid session file path: symlinks are not allowed"},
      {stray.string(), "Invalid session file path: outside the project directory"},
      {P + "/missing.jsonl", "Failed to resolve session file path: No such file or directory (os error 2)"},
      {std::string("/w/x\0y.jsonl", 12), "Invalid session file path: contains null bytes"},
  };
  for (const auto& c : cases) {
    auto r = s.page({}, {}, {}, c.session);
    ASSERT_FALSE(r) << c.session;
    EXPECT_EQ(r.error(), c.error) << c.session;
  }

  // The project folder must be one of the known session folders; a missing
  // one there has no edits.
  EXPECT_EQ(build_recent_edits_page(outside.path().string(), {}, {}, {}, {}, EditSources{s.roots}).error(),
            "Project path is outside the known session folders");
  // Resolves to the known project, but a ".." in the project path is enough for a refusal.
  EXPECT_EQ(build_recent_edits_page((s.project / ".." / "-w-repo").string(), {}, {}, {}, {}, EditSources{s.roots}).error(),
            "Project path is outside the known session folders");
  // A folder directly under a known root that does not exist is an empty success, with no cwd to
  // report.
  auto missing = build_recent_edits_page((s.projects / "-gone").string(), {}, {}, {}, {}, EditSources{s.roots});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(missing->files.empty());
  EXPECT_EQ(missing->project_cwd, std::nullopt);
}

TEST(RecentEdits, ManyLogsKeepFileOrder) {
  Store s;
  std::vector<std::string> want;
  for (int i = 0; i < 40; ++i) {
    // Names run from "fa0" for 0 to "fd9" for 39.
    const std::string name = "f" + std::string(1, static_cast<char>('a' + i / 10)) + std::to_string(i % 10);
    s.log(name + ".jsonl", write_line("/w/repo", "/w/repo/" + name, "t", name));
  }
  auto collected = collect_recent_edits(s.project.string(), std::nullopt, EditSources{s.roots});
  ASSERT_TRUE(collected) << collected.error();
  std::vector<std::string> got, expected;
  for (const auto& e : collected->edits) got.push_back(e.file_path);
  // The expected order comes from the same listing helper, so the test holds whatever order that
  // gives. All edits share the time "t", and what is checked is that collecting 40 logs does not
  // shuffle them.
  for (const auto& f : utils::list_project_session_files(s.project))
    expected.push_back("/w/repo/" + f.stem().string());
  EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------------------
// Other providers, through stand-in reader rows
// ---------------------------------------------------------------------------

struct FakeProvider {
  // Static because the reader table takes plain functions. The three replaced providers share
  // these lists, so a test must refill what an earlier step changed.
  static inline std::vector<QuorelProject> projects;
  static inline std::vector<QuorelSession> sessions;
  static inline std::vector<QuorelMessage> messages;
  // The paths of requested sessions in order, which shows what was opened and not only what was
  // returned.
  static inline std::vector<std::string> loaded;
};
Result<std::vector<QuorelProject>> fake_projects(const providers::ReaderContext&) { return FakeProvider::projects; }
Result<std::vector<QuorelSession>> fake_sessions(const providers::ReaderContext&, std::string_view project, bool) {
  // A project path with this ending plays a failing store; others get the same session list,
  // whichever provider asks.
  if (project.ends_with("broken")) return Error("Kilo database not found");
  return FakeProvider::sessions;
}
Result<std::vector<QuorelMessage>> fake_messages(const providers::ReaderContext&, std::string_view path) {
  // Recorded before the failure check, so a session that fails to load is listed too.
  FakeProvider::loaded.emplace_back(path);
  if (path == "bad") return Error("OpenCode message not found");
  return FakeProvider::messages;
}
void fake_reader(providers::ProviderParts& p) {
  // Static since only its address is stored in the parts, and it must outlive this call.
  static const providers::ReaderOps ops{
      .scan_projects = fake_projects, .load_sessions = fake_sessions, .load_messages = fake_messages};
  p.reader = &ops;
}
// At namespace scope because their addresses serve as template arguments below, which requires
// static storage.
constexpr std::string_view kOpenCode = "opencode", kCodex = "codex", kKilo = "kilo";
// The real table with the stand-in reading the rows of OpenCode, Codex and
// Kilo, which keep their own project schemes and edit rules.
const std::vector<providers::ProviderRow> kRows = [] {
  // A copy, so the real table stays as it is and rows with other ids keep their own readers.
  std::vector<providers::ProviderRow> rows(providers::provider_rows().begin(), providers::provider_rows().end());
  for (auto& r : rows) {
    if (r.id == kOpenCode) r.parts = providers::edited_parts<&kOpenCode, fake_reader>;
    if (r.id == kCodex) r.parts = providers::edited_parts<&kCodex, fake_reader>;
    if (r.id == kKilo) r.parts = providers::edited_parts<&kKilo, fake_reader>;
  }
  return rows;
}();
// Must follow kRows, since objects in one file are initialised in order of declaration.
const EditSources kReaders{{}, {}, kRows};

// The content holds a list of blocks, while tool_use is a separate call beside it; edits are
// gathered from both.
QuorelMessage tool_message(const std::string& uuid, const std::string& ts, Json content, std::optional<Json> tool_use = {}) {
  QuorelMessage m;
  m.uuid = uuid;
  m.session_id = "ses";
  m.timestamp = ts;
  m.content = std::move(content);
  m.tool_use = std::move(tool_use);
  return m;
}

TEST(RecentEdits, OtherProvidersThroughTheirReaders) {
  QuorelProject row;
  row.path = "opencode://p1";
  row.actual_path = "/w/oc";
  FakeProvider::projects = {row};
  QuorelSession a, b;
  a.file_path = "opencode://session/A";
  b.file_path = "opencode://session/B";
  FakeProvider::sessions = {a, b};
  // Of the four blocks only "edit" counts: text is no tool, "read" changes nothing, and "write"
  // has no input. With the separate Write call that makes two edits, and both sessions return this
  // same message, hence four in all.
  FakeProvider::messages = {
      tool_message("m1", "", Json::parse(R"([{"type":"text","text":"hi"},
          {"type":"tool_use","name":"edit","input":{"filePath":"src/a.ts","newString":"n"}},
          {"type":"tool_use","name":"read","input":{"filePath":"src/b.ts"}},
          {"type":"tool_use","name":"write"}])"),
                   Json::parse(R"({"name":"Write","input":{"path":"/w/oc/c.ts","content":"c"}})")),
  };
  FakeProvider::loaded.clear();
  auto got = collect_recent_edits("opencode://p1", std::nullopt, kReaders);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->project_cwd, "/w/oc");
  EXPECT_EQ(FakeProvider::loaded, (std::vector<std::string>{"opencode://session/A", "opencode://session/B"}));
  ASSERT_EQ(got->edits.size(), 4u);  // two per session
  EXPECT_EQ(got->edits[0].file_path, "/w/oc/src/a.ts");
  // An empty time becomes "unknown" on this route, whereas a primary line keeps it empty.
  EXPECT_EQ(got->edits[0].timestamp, "unknown");
  EXPECT_EQ(got->edits[0].session_id, "ses");
  EXPECT_EQ(got->edits[0].message_uuid, "m1");
  EXPECT_EQ(got->edits[1].file_path, "/w/oc/c.ts");

  // One session by its path, compared in the grouping form.
  FakeProvider::loaded.clear();
  // The letter case differs in both scheme and id, yet session B is found and loaded under its
  // stored spelling. A session that matches none gives an empty page, not an error.
  auto one = collect_recent_edits("opencode://p1", std::string("OPENCODE://session/b"), kReaders);
  ASSERT_TRUE(one);
  EXPECT_EQ(FakeProvider::loaded, (std::vector<std::string>{"opencode://session/B"}));
  auto none = build_recent_edits_page("opencode://p1", {}, {}, std::string("opencode://session/Z"), {}, kReaders);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->files.empty());

  // Codex takes its folder from the project path itself.
  auto codex = collect_recent_edits("codex://unknown", std::nullopt, kReaders);
  ASSERT_TRUE(codex);
  EXPECT_EQ(codex->project_cwd, std::nullopt);
  EXPECT_EQ(collect_recent_edits("codex:///w/cx", std::nullopt, kReaders)->project_cwd, "/w/cx");
  EXPECT_EQ(collect_recent_edits("kilo://nope", std::nullopt, kReaders)->project_cwd, std::nullopt);

  EXPECT_EQ(collect_recent_edits("kilo://broken", std::nullopt, kReaders).error(), "Kilo database not found");
  b.file_path = "bad";
  // The list holds copies, so it has to be set again after b changes. Session A still loads, but
  // one failing session fails the whole collection.
  FakeProvider::sessions = {a, b};
  EXPECT_EQ(collect_recent_edits("opencode://p1", std::nullopt, kReaders).error(), "OpenCode message not found");
  // ForgeCode's own session list answers; these sources name no home.
  EXPECT_EQ(collect_recent_edits("forgecode://workspace/w", std::nullopt, kReaders).error(), "ForgeCode not found");
}

}  // namespace
}  // namespace lorevane::commands::session::edits
