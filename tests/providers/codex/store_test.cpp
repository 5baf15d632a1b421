/*
 * Lays out Codex homes on disk with FixtureHome and checks how the store is found, walked, read
 * and guarded. The path followed is that of a scan: a base folder is chosen, its session folders
 * are listed, rollouts are picked by name and file type, and the working folder read from a
 * rollout decides its project. Path resolution is checked apart, since it decides which files a
 * caller may name. Tests share no home, but the steps within a test often change the one they
 * have, so their order matters.
 */
#include "providers/codex/store.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::codex {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// Rollouts made with meta() carry this same id, so the scan's count of three sessions for one
// folder shows that files are counted and not distinct ids.
constexpr const char* kUuid = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

Json meta(std::string_view cwd) {
  return Json{{"type", "session_meta"}, {"payload", {{"id", kUuid}, {"cwd", cwd}}}};
}
// Gives a folder but no id. It stands for the fallback source, used when no session_meta line
// names a folder.
Json turn(std::string_view cwd) { return Json{{"type", "turn_context"}, {"payload", {{"cwd", cwd}}}}; }

// The steps build on one home: .codex stays in place as the fallback until the last step takes it
// away.
TEST(CodexStore, BaseFolderPrefersAnExistingValidCodexHome) {
  FixtureHome h;
  h.dir(".codex");
  fs::path custom = h.dir("custom");
  h.set_env("CODEX_HOME", custom.string());
  EXPECT_EQ(get_base_path(h.context()), custom);
  h.set_env("CODEX_HOME", (h.root() / "missing").string());
  EXPECT_EQ(get_base_path(h.context()), h.at(".codex"));
  // These two bytes are not valid UTF-8. Such a value is passed over like a missing folder, not
  // reported as an error.
  h.set_env("CODEX_HOME", std::string("\xff\xfe"));
  EXPECT_EQ(get_base_path(h.context()), h.at(".codex"));
  // fs::remove deletes a folder only when it is empty, as .codex is here. The unusable CODEX_HOME
  // is still set, so neither choice is left and detection gives nothing.
  fs::remove(h.at(".codex"));
  EXPECT_FALSE(get_base_path(h.context()));
  EXPECT_FALSE(detect(h.context()));
}

TEST(CodexStore, DetectCountsLinkedSessionFoldersButTheScanDoesNotWalkThem) {
  FixtureHome h;
  h.dir(".codex");
  auto info = detect(h.context());
  ASSERT_TRUE(info);
  // A base folder without session folders is enough to be detected, but not to be available.
  EXPECT_EQ(to_json(*info).dump(), Json({{"id", "codex"},
                                         {"display_name", "Codex CLI"},
                                         {"base_path", h.at(".codex").string()},
                                         {"is_available", false}})
                                       .dump());
  EXPECT_TRUE(scan_projects(h.context())->empty());

  h.write_jsonl("elsewhere/2026/rollout-a.jsonl", {meta("/work/app")});
  // The link is the session folder itself, so detection and the walk can differ: the folder
  // exists, yet the rollout behind it is not listed.
  h.link(".codex/sessions", h.at("elsewhere"));
  EXPECT_TRUE(detect(h.context())->is_available);
  EXPECT_TRUE(scan_projects(h.context())->empty());
  auto dirs = session_dirs(h.context());
  ASSERT_TRUE(dirs);
  // The link's own path comes back, not its target, and the absent archived_sessions is left out.
  EXPECT_EQ(*dirs, std::vector<fs::path>{h.at(".codex/sessions")});
}

// Compares the overload that takes many folders and a thread count with plain walks made one after
// the other. Vector equality covers order too, so threads may not change the sequence of the
// files.
TEST(CodexStore, WalkOnThreadsListsWhatOneWalkLists) {
  FixtureHome h;
  const Json line = meta("/work/app");
  // Rollouts at every depth around the dated folders' and entries the walk drops.
  for (const char* rel : {"rollout-top.jsonl", "2026/rollout-year.jsonl", "2026/01/rollout-month.jsonl",
                          "2026/01/01/rollout-a.jsonl", "2026/01/01/rollout-b.jsonl.zst",
                          "2026/01/01/deeper/rollout-c.jsonl", "2026/01/01/deeper/more/rollout-d.jsonl",
                          "2026/01/02/rollout-e.jsonl", "2026/01/02/rollout-e.jsonl.zst", "2026/01/02/notes.jsonl",
                          "2026/02/03/rollout-f.jsonl", "2025/12/31/rollout-g.jsonl"})
    h.write_jsonl(fs::path(".codex/sessions") / rel, {line});
  // A folder with a fitting name: the name alone does not make a rollout.
  h.dir(".codex/sessions/2026/01/01/rollout-folder.jsonl");
  // Opening a FIFO for reading can block until a writer comes, so it has to be dropped by its type
  // before its content is wanted.
  h.fifo(".codex/sessions/2026/01/rollout-fifo.jsonl");
  h.write_jsonl("elsewhere/01/rollout-linked.jsonl", {line});
  // From here on, links stand at month, file and year level. None is followed, though real
  // rollouts lie behind them.
  h.link(".codex/sessions/2026/03", h.at("elsewhere"));
  h.link(".codex/sessions/2026/01/01/rollout-link.jsonl", h.at("elsewhere/01/rollout-linked.jsonl"));
  h.write_jsonl(".codex/archived_sessions/rollout-old.jsonl", {line});
  h.write_jsonl("other/2026/01/01/rollout-z.jsonl", {line});
  h.link(".codex/archived_sessions/2026", h.at("other/2026"));
  // The last folder does not exist and must add nothing rather than fail the walk. The order given
  // here is the order of the joined result.
  const std::vector<fs::path> folders = {h.at(".codex/sessions"), h.at(".codex/archived_sessions"),
                                         h.at(".codex/none")};
  std::vector<fs::path> one_walk;
  for (const auto& folder : folders)
    for (auto& file : walk_rollouts(folder)) one_walk.push_back(std::move(file));
  // Ten come from sessions (top, year, month and a to g, with e counted once) and one,
  // rollout-old, from archived_sessions.
  ASSERT_EQ(one_walk.size(), 11u);  // the plain rollout wins over its compressed twin; notes are no rollout
  // Four threads are more than the three folders, so the run also covers having threads to spare.
  for (std::size_t threads : {1, 4}) EXPECT_EQ(walk_rollouts(folders, threads), one_walk) << threads;
}

// Sets the test by name against the test on disk. They part on rollout-a.jsonl.zst: its name fits,
// but the plain file beside it makes it a twin, while rollout-b.jsonl.zst has no plain form and
// counts.
TEST(CodexStore, RolloutNames) {
  FixtureHome h;
  h.write("s/rollout-a.jsonl", "");
  h.write("s/rollout-a.jsonl.zst", "");
  h.write("s/rollout-b.jsonl.zst", "");
  struct Case {
    const char* name;
    bool by_name;
    bool rollout;
  } cases[] = {
      {"rollout-a.jsonl", true, true},   {"rollout-a.jsonl.zst", true, false}, {"rollout-b.jsonl.zst", true, true},
      {"Rollout-a.jsonl", false, false}, {"rollout-a.JSONL", false, false},   {"rollout-a.json", false, false},
      {"rollout-", false, false},        {"x-rollout-a.jsonl", false, false},
  };
  for (const auto& c : cases) {
    fs::path p = h.at("s") / c.name;
    EXPECT_EQ(is_rollout_file_name(p), c.by_name) << c.name;
    EXPECT_EQ(is_rollout_file(p), c.rollout) << c.name;
  }
}

// The test works on raw text. Blanks around the colon and a nested "type" with another value must
// not hide a match, while the closing quote must count, or session_metadata would pass. The
// unquoted last row is not valid JSON and simply gives false.
TEST(CodexStore, LineTypePreTest) {
  struct Case {
    const char* line;
    bool passes;
  } cases[] = {
      {R"({"type":"session_meta"})", true},
      {R"({"type" :	"session_meta" })", true},
      {R"({"payload":{"type":"x"},"type":"session_meta"})", true},
      {R"({"type":"session_metadata"})", false},
      {R"({"type":"turn_context"})", false},
      {R"({"kind":"session_meta"})", false},
      {R"({"type":session_meta})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(line_has_type(c.line, "session_meta"), c.passes) << c.line;
}

// A session_meta line that has a folder wins wherever it stands; failing that, the last
// turn_context does. In "meta wins" the folders come as /t, /m, /t2 and the answer is /m; in "last
// turn" the line that is no object is skipped and /t2 beats /t1.
TEST(CodexStore, WorkingFolder) {
  FixtureHome h;
  struct Case {
    const char* name;
    std::vector<Json> lines;
    // No value means the file was read but named no folder, which is not a failed read.
    std::optional<std::string> cwd;
  } cases[] = {
      {"meta wins", {turn("/t"), meta("/m"), turn("/t2")}, "/m"},
      {"later meta with cwd", {Json{{"type", "session_meta"}, {"payload", {{"id", kUuid}}}}, meta("/late")}, "/late"},
      {"last turn", {turn("/t1"), Json("not an object"), turn("/t2")}, "/t2"},
      {"none", {Json{{"type", "response_item"}, {"payload", {{"cwd", "/x"}}}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = h.write_jsonl(std::string("r/rollout-") + c.name + ".jsonl", c.lines);
    auto cwd = read_session_meta(p);
    ASSERT_TRUE(cwd) << cwd.error();
    EXPECT_EQ(*cwd, c.cwd) << c.name;
  }
  // Carriage returns end lines too, and the compressed form reads the same.
  auto crlf = h.write("r/rollout-crlf.jsonl", meta("/crlf").dump() + "\r\n");
  EXPECT_EQ(*read_session_meta(crlf), "/crlf");
  auto zst = h.zstd("r/rollout-z.jsonl.zst", turn("/z").dump() + "\n");
  EXPECT_EQ(*read_session_meta(zst), "/z");
}

TEST(CodexStore, ReadRolloutErrors) {
  FixtureHome h;
  auto missing = read_rollout(h.at("rollout-none.jsonl"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // The .zst ending selects decompression, so plain text under that name fails. Only the fixed
  // start of the message is compared.
  auto bad = h.write("rollout-bad.jsonl.zst", "not zstd");
  auto broken = read_rollout(bad);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to decompress rollout: ")) << broken.error();

  // 4096 equal bytes compress to far less than 1024, so the refusal below can come only from a
  // limit on the decompressed size.
  auto big = h.zstd("rollout-big.jsonl.zst", std::string(4096, 'a'));
  auto capped = read_rollout(big, 2 * 1024 * 1024);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->bytes().size(), 4096u);
  // Going over the limit is an error; no shortened content is handed back that could pass for a
  // whole rollout.
  auto over = read_rollout(big, 1024);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Failed to decompress rollout: decompressed size exceeds 1024 bytes");
}

TEST(CodexStore, ScanGroupsRolloutsByFolder) {
  FixtureHome h;
  h.write_jsonl(".codex/sessions/2026/01/rollout-1.jsonl", {meta("/work/app")});
  // One record padded to about 1,600 bytes. It counts as two messages below, since the count is
  // estimated from file size and not from records.
  h.write(".codex/sessions/2026/01/rollout-2.jsonl", meta("/work/app").dump() + "\n" + std::string(1500, ' '));
  // Names another folder on purpose: if the twin were read, /work/twin would show up as a third
  // project.
  h.zstd(".codex/sessions/2026/01/rollout-2.jsonl.zst", meta("/work/twin").dump());
  // With no line to name a folder, this rollout goes to the "unknown" project.
  h.write(".codex/archived_sessions/rollout-3.jsonl", "");
  h.write(".codex/archived_sessions/rollout-4.jsonl.zst", "not zstd");  // skipped
  h.zstd(".codex/archived_sessions/2025/rollout-5.jsonl.zst", meta("/work/app").dump());
  h.write(".codex/sessions/notes.jsonl", meta("/work/other").dump());
  // The newest of the three /work/app files. Its half second must survive as .500 in the project's
  // last_modified.
  h.set_mtime(".codex/sessions/2026/01/rollout-1.jsonl", 1767225600, 500000000);
  h.set_mtime(".codex/sessions/2026/01/rollout-2.jsonl", 1767225000);
  h.set_mtime(".codex/archived_sessions/rollout-3.jsonl", 1767000000);
  h.set_mtime(".codex/archived_sessions/2025/rollout-5.jsonl.zst", 1767100000);

  auto rows = scan_projects(h.context());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  const auto& app = (*rows)[0];
  EXPECT_EQ(app.name, "app");
  EXPECT_EQ(app.path, "codex:///work/app");
  EXPECT_EQ(app.actual_path, "/work/app");
  EXPECT_EQ(app.session_count, 3u);
  EXPECT_EQ(app.message_count, 1u + 2u + 1u);  // the compressed one by its compressed size
  EXPECT_EQ(app.last_modified, "2026-01-01T00:00:00.500+00:00");
  EXPECT_EQ(app.provider, "codex");
  const auto& unknown = (*rows)[1];
  EXPECT_EQ(unknown.name, "unknown");
  EXPECT_EQ(unknown.path, "codex://unknown");
  EXPECT_EQ(unknown.session_count, 1u);
  EXPECT_EQ(unknown.message_count, 1u);  // an empty file still counts one

  for (const char* base : {"", "  ", "relative/base"}) {
    auto bad = scan_rollouts(base);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Codex base path must be a non-empty absolute path");
  }
}

TEST(CodexStore, ResolveSessionPath) {
  FixtureHome h;
  auto inside = h.write_jsonl(".codex/sessions/2026/rollout-1.jsonl", {meta("/a")});
  // Has no lines at all: resolving looks at where the file is and not at what it holds.
  auto archived = h.write_jsonl(".codex/archived_sessions/rollout-2.jsonl.zst", {});
  // "sessions2" begins with the text "sessions", so a plain string prefix test would wrongly let
  // this one in.
  auto sibling = h.write_jsonl(".codex/sessions2/rollout-3.jsonl", {meta("/a")});
  auto outside = h.write_jsonl("elsewhere/rollout-4.jsonl", {meta("/a")});
  h.link(".codex/sessions/linked", h.at("elsewhere"));
  // Its target is a valid session, yet the link is refused for being a link.
  h.link(".codex/sessions/rollout-link.jsonl", inside);
  auto ctx = h.context();

  EXPECT_EQ(*resolve_session_path(ctx, inside, inside.string()), fs::canonical(inside));
  EXPECT_EQ(*resolve_session_path(ctx, archived, archived.string()), fs::canonical(archived));
  EXPECT_TRUE(owns_session_path(ctx, archived.string()));

  struct Case {
    fs::path path;
    std::string error;
  } refused[] = {
      {sibling, "Session path is outside Codex session directories: " + sibling.string()},
      {outside, "Session path is outside Codex session directories: " + outside.string()},
      {h.at(".codex/sessions/linked/rollout-4.jsonl"),
       "Session path is outside Codex session directories: " + h.at(".codex/sessions/linked/rollout-4.jsonl").string()},
      {h.at(".codex/sessions/rollout-link.jsonl"), "Session file cannot be a symlink"},
      {h.at(".codex/sessions/rollout-none.jsonl"),
       "Failed to resolve session path: No such file or directory (os error 2)"},
  };
  for (const auto& c : refused) {
    auto r = resolve_session_path(ctx, c.path, c.path.string());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error);
    // The yes-or-no form must agree with resolving, also for a file that does not exist.
    EXPECT_FALSE(owns_session_path(ctx, c.path.string()));
  }

  // A session folder that is a link still holds its rollouts.
  FixtureHome g;
  g.write_jsonl("real/rollout-6.jsonl", {meta("/a")});
  // Here the session folder is the link. It is accepted because the folder is resolved as well, so
  // the real paths still lie one within the other.
  g.link(".codex/archived_sessions", g.at("real"));
  auto linked = g.at(".codex/archived_sessions/rollout-6.jsonl");
  EXPECT_EQ(*resolve_session_path(g.context(), linked, linked.string()), fs::canonical(linked));

  // A base folder without session folders and no base folder at all give different errors, and
  // both come before any complaint about the path.
  FixtureHome empty;
  empty.dir(".codex");
  auto none = resolve_session_path(empty.context(), empty.at(".codex"), "x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No Codex session directories found");
  FixtureHome absent;
  auto not_found = resolve_session_path(absent.context(), absent.home(), "x");
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), "Codex not found");
}

}  // namespace
}  // namespace lorevane::providers::codex
