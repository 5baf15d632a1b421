/*
 * Checks renaming a session, resetting its title, and the path rules applied before a log is
 * touched. The Home fixture points the environment at a temporary home, and route and rename_log
 * send a path and title through rename_native_title, which picks the store that answers. A title
 * with text appends two entries to the log, while a blank one takes rename entries out or strips a
 * leading tag. The later tests cover what surrounds that change: routing to other stores, the
 * search cache, and lines appended by another writer at the same time.
 */
#include "commands/session/rename_commands.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../test_env.hpp"
#include "../../test_tmpdir.hpp"
#include "providers/quorel/session_caches.hpp"
#include "fake_session_store.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;

// Serves both as the session id inside the lines and as the default log name, so the two agree.
constexpr const char* kId = "0f1e2d3c-aaaa-bbbb-cccc-1234567890ab";

// The content is spliced in as raw JSON, so a plain prompt must bring its own quotes, as in
// R"("hi")", and an array goes in as it is. The extra text lands at the top level after the
// message and must start with a comma. No line feed is added, which lets a test choose LF, CRLF or
// none.
std::string user_line(const std::string& content, const std::string& uuid = "u1", const std::string& extra = "") {
  return std::string(R"({"type":"user","sessionId":")") + kId + R"(","uuid":")" + uuid +
         R"(","cwd":"/home/u/repo","message":{"role":"user","content":)" + content + "}" + extra + "}";
}
// The uuid matters: the last one in the log becomes the parentUuid of an appended rename notice.
std::string assistant_line(const std::string& uuid = "a1") {
  return std::string(R"({"type":"assistant","sessionId":")") + kId + R"(","uuid":")" + uuid +
         R"(","message":{"role":"assistant","content":[{"type":"text","text":"ok"}]}})";
}
// The title is not escaped, so it must hold no quotes or backslashes. Blanks around it are kept
// for the trimming cases.
std::string rename_notice(const std::string& title) {
  return R"({"type":"system","subtype":"local_command","content":"<local-command-stdout>Session renamed to: )" + title +
         R"(</local-command-stdout>"})";
}
std::string custom_title_line(const std::string& title) {
  return R"({"type":"custom-title","customTitle":")" + title + R"(","sessionId":"x"})";
}

// Splits at line feeds without an empty piece after the last one: "a\nb\n" gives two lines. A
// carriage return stays in its line, so comparisons notice it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A home folder with one project and the environment pointed at it.
struct Home {
  // Must stay the first member, since HOME and the project paths below are built from it.
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  // Given no value here so that a setting in the caller's environment does not add a root; tests
  // that need one set it in a narrower scope.
  ScopedEnv config{"QUOREL_CONFIG_DIR", std::nullopt};
  ScopedEnv forge{"FORGE_CONFIG", std::nullopt};
  fs::path projects = dir.path() / ".quorel" / "projects";
  fs::path project = projects / "-home-u-repo";
  Home() { fs::create_directories(project); }
  // Writing the same name again replaces the whole text, which lets loops start each round from a
  // fresh log.
  fs::path log(const std::string& text, const std::string& name = std::string(kId) + ".jsonl") const {
    auto p = project / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

// Takes the path as a plain string because scheme addresses and unusual spellings must arrive
// unchanged.
Result<SessionRenameResult> route(const std::string& path, const std::string& title) {
  return rename_native_title(path, title, providers::ReaderContext::process());
}
Result<SessionRenameResult> rename_log(const fs::path& p, const std::string& title) { return route(p.string(), title); }
// The same with caches that outlive the call, as the app state's do.
Result<SessionRenameResult> rename_log(const fs::path& p, const std::string& title, providers::ProcessCaches& caches) {
  // The cache test needs this overload: it has to look into the same caches after the call
  // returns.
  return rename_native_title(p.string(), title, providers::ReaderContext::process(caches));
}

TEST(RenameError, DisplayTexts) {
  // These prefixes start the messages compared in the tests below. The three kinds called without
  // a detail have a fixed text.
  EXPECT_EQ(rename_error_text(RenameError::SessionNotFound, "/x"), "Session file not found: /x");
  EXPECT_EQ(rename_error_text(RenameError::PermissionDenied, "r"), "Permission denied: r");
  EXPECT_EQ(rename_error_text(RenameError::InvalidSessionPath, "p"), "Invalid session path: p");
  EXPECT_EQ(rename_error_text(RenameError::InvalidJson, "j"), "Invalid JSON format: j");
  EXPECT_EQ(rename_error_text(RenameError::Io, "e"), "I/O error: e");
  EXPECT_EQ(rename_error_text(RenameError::EmptyFile), "Session file is empty");
  EXPECT_EQ(rename_error_text(RenameError::NoUserMessage), "No user message found in session");
  EXPECT_EQ(rename_error_text(RenameError::UnsupportedContent), "Message content format not supported (array content)");
  EXPECT_EQ(rename_error_text(RenameError::InvalidTitle, "t"), "Invalid title: t");
  EXPECT_EQ(to_json(SessionRenameResult{true, "a", "b", "/p"}).dump(),
            R"({"success":true,"previous_title":"a","new_title":"b","file_path":"/p"})");
}

// ---------------------------------------------------------------------------
// The path check
// ---------------------------------------------------------------------------

TEST(ValidateQuorelSessionPath, RulesInOrder) {
  // The cases need one entry of each kind on disk: a folder named like a log, links inside and
  // outside the projects folder, a link to nothing, and a plain file where a project should be.
  Home h;
  const std::string log = user_line(R"("hi")") + "\n";
  h.log(log);
  TempDir outside;
  outside.write("proj/x.jsonl", log);
  fs::create_directories(h.project / "sub.jsonl");
  // Differs from the project folder in the case of one letter. It is a folder of its own, and its
  // log has to pass.
  fs::create_directories(h.projects / "-home-U-repo");
  std::ofstream(h.projects / "-home-U-repo" / "up.jsonl") << log;
  fs::create_directories(h.project / kId / "subagents");
  std::ofstream(h.project / kId / "subagents" / "agent-1.jsonl") << log;
  // The target is a valid log in the same folder, so the refusal is for the link itself and not
  // for where it leads.
  fs::create_symlink(h.project / (std::string(kId) + ".jsonl"), h.project / "link.jsonl");
  // A project folder may itself be a link as long as it resolves inside projects/; the next two
  // links break that rule in different ways.
  fs::create_symlink(h.project, h.projects / "inside-link");
  fs::create_symlink(outside.path() / "proj", h.projects / "outside-link");
  fs::create_symlink(h.dir.path() / "gone", h.projects / "dangling");
  std::ofstream(h.projects / "plain-file") << "x";

  const std::string P = h.projects.string();
  struct Case {
    std::string path, error;  // empty: passes
  };
  // The order of the rules shows in paths that break several. The folder p does not exist, yet its
  // cases fail on the file name, because names are judged before the disk is looked at. The stem
  // of a.b.jsonl is a.b, whose dot is not allowed. A ".." is refused although it leads back to the
  // real log, while "//" and "/./" are accepted.
  const std::vector<Case> cases = {
      {"rel/abc.jsonl", "Permission denied: File path must be absolute"},
      {P + "/p/", "Permission denied: Invalid filename"},
      {P + "/p/a.b.jsonl", "Permission denied: Filename must contain only alphanumeric characters, underscores, and hyphens"},
      {P + "/p/.jsonl", "Permission denied: Filename must contain only alphanumeric characters, underscores, and hyphens"},
      {P + "/p/a b.jsonl", "Permission denied: Filename must contain only alphanumeric characters, underscores, and hyphens"},
      {P + "/p/abc.JSONL", "Permission denied: Session file must have a .jsonl extension"},
      {P + "/p/abc", "Permission denied: Session file must have a .jsonl extension"},
      {(outside.path() / "proj/x.jsonl").string(),
       "Permission denied: File path must be within the projects/ folder of ~/.quorel or a registered custom Quorel directory"},
      // Another spelling of the root is another folder here.
      {(h.dir.path() / ".QUOREL/projects/-home-u-repo/x.jsonl").string(),
       "Permission denied: File path must be within the projects/ folder of ~/.quorel or a registered custom Quorel directory"},
      {P + "/abc.jsonl", "Permission denied: Invalid session path under projects/"},
      {P + "/-home-u-repo/../-home-u-repo/" + kId + ".jsonl", "Permission denied: Invalid session path under projects/"},
      {P + "/missing/abc.jsonl", "I/O error: No such file or directory (os error 2)"},
      {P + "/-home-u-repo/nope.jsonl", "I/O error: No such file or directory (os error 2)"},
      {P + "/dangling/abc.jsonl", "Permission denied: Project directory symlink does not resolve to a directory"},
      {P + "/plain-file/abc.jsonl", "Permission denied: Project path is not a directory"},
      {P + "/-home-u-repo/link.jsonl", "Permission denied: Symlinks are not allowed below the project directory"},
      {P + "/-home-u-repo/sub.jsonl", "Permission denied: Session path is not a regular file"},
      {P + "/outside-link/x.jsonl", "Permission denied: Project directory symlink leads outside projects/"},
      {P + "/-home-u-repo/" + kId + ".jsonl", ""},
      {P + "//-home-u-repo/./" + kId + ".jsonl", ""},
      {P + "/-home-U-repo/up.jsonl", ""},
      {P + "/-home-u-repo/" + kId + "/subagents/agent-1.jsonl", ""},
      {P + "/inside-link/" + kId + ".jsonl", ""},
  };
  // Read after Home has set the environment, so the root under test is the .quorel folder of the
  // temporary home.
  const auto roots = native_rename_roots();
  for (const auto& c : cases) {
    auto r = validate_quorel_session_path(c.path, roots);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.path << ": " << (r ? "" : r.error());
    } else {
      // The assertion must stop here on a success, since the next line reads the error.
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
    }
  }
}

TEST(ValidateQuorelSessionPath, LinkedProjectsFolderIsRefused) {
  Home h;
  TempDir real;
  real.write("projects/p/abc.jsonl", user_line(R"("hi")") + "\n");
  // The root is passed in directly, so this check does not depend on how roots are found.
  std::vector<fs::path> roots = {real.path() / "root"};
  fs::create_directories(roots[0]);
  fs::create_symlink(real.path() / "projects", roots[0] / "projects");
  // The log behind the link exists and has a valid name, which leaves the linked projects folder
  // as the reason for the refusal.
  auto r = validate_quorel_session_path((roots[0] / "projects/p/abc.jsonl").string(), roots);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Permission denied: projects/ must not be a symlink");
}

TEST(NativeRenameRoots, HomeThenCustomFoldersThenConfigDir) {
  Home h;
  const fs::path custom = h.dir.path() / "custom";
  const fs::path unscreened = h.dir.path() / "no-projects";
  const fs::path alt = h.dir.path() / "alt";
  fs::create_directories(custom / "projects");
  // Has no projects folder inside, so it must be left out of the roots although the settings list
  // it.
  fs::create_directories(unscreened);
  fs::create_directories(alt / "projects");
  // The custom folder is listed twice and must come out once.
  h.dir.write(".lorevane/user-data.json",
              R"({"version":1,"sessions":{},"projects":{},"settings":{"customQuorelPaths":[)"
              R"({"path":")" + custom.string() + R"(","label":"c"},{"path":")" + unscreened.string() +
                  R"("},{"path":")" + custom.string() + R"("}]}})");
  {
    // The value is trimmed and its ~ expanded: "  ~/alt  " becomes the alt folder of this home,
    // placed after the custom ones.
    ScopedEnv env("QUOREL_CONFIG_DIR", "  ~/alt  ");
    auto roots = native_rename_roots();
    EXPECT_EQ(roots, (std::vector<fs::path>{h.dir.path() / ".quorel", custom, alt}));
  }
  {
    // A value of blanks counts as no value, so no root is added for it.
    ScopedEnv env("QUOREL_CONFIG_DIR", "   ");
    EXPECT_EQ(native_rename_roots(), (std::vector<fs::path>{h.dir.path() / ".quorel", custom}));
  }
  // An unreadable user-data file only takes the extra folders away.
  h.dir.write(".lorevane/user-data.json", "{not json");
  // The home root must survive the parse failure, so renames in the standard folder keep working.
  EXPECT_EQ(native_rename_roots(), (std::vector<fs::path>{h.dir.path() / ".quorel"}));

  // A linked ~/.quorel is no root.
  fs::rename(h.dir.path() / ".quorel", h.dir.path() / "real-quorel");
  fs::create_symlink(h.dir.path() / "real-quorel", h.dir.path() / ".quorel");
  // With the settings unreadable and no config folder set, the linked home folder was the last
  // candidate, so the list is empty and not merely shorter.
  EXPECT_TRUE(native_rename_roots().empty());
}

// ---------------------------------------------------------------------------
// Line helpers
// ---------------------------------------------------------------------------

TEST(RenameLineHelpers, TitlesTextsAndPrefixes) {
  // SortedJson writes keys in byte order, which is why the dumps expected below list text before
  // type.
  auto j = [](const std::string& s) { return SortedJson::parse(s); };
  struct TitleCase {
    std::string line;
    std::optional<std::string> title;
  };
  // A notice needs the right subtype, the opening marker and the closing tag, and a title that is
  // not blank once trimmed. The opening marker has 42 bytes and the closing tag 23, so the content
  // of 65 bytes leaves nothing between them. A custom title must be a string under the exact type
  // "custom-title".
  const std::vector<TitleCase> titles = {
      {rename_notice("  Mine  "), "Mine"},
      {rename_notice("   "), std::nullopt},
      {R"({"type":"system","subtype":"other","content":"<local-command-stdout>Session renamed to: X</local-command-stdout>"})",
       std::nullopt},
      {R"({"type":"system","subtype":"local_command","content":"Session renamed to: X</local-command-stdout>"})",
       std::nullopt},
      {R"({"type":"system","subtype":"local_command","content":"<local-command-stdout>Session renamed to: X"})",
       std::nullopt},
      // Exactly the two markers: 65 bytes, no title between them.
      {R"({"type":"system","subtype":"local_command","content":"<local-command-stdout>Session renamed to: </local-command-stdout>"})",
       std::nullopt},
      {custom_title_line(" Custom "), "Custom"},
      {R"({"type":"customTitle","customTitle":"X"})", std::nullopt},
      {R"({"type":"custom-title","customTitle":5})", std::nullopt},
  };
  for (const auto& c : titles) EXPECT_EQ(find_previous_title(j(c.line)), c.title) << c.line;

  struct TextCase {
    std::string line;
    std::optional<std::string> text;
  };
  // A message that is itself a string is its own text and is not trimmed. In an array the first
  // text item with a string value wins, so the image and the item holding 5 are passed over to
  // reach "t".
  const std::vector<TextCase> texts = {
      {R"({"message":" whole "})", " whole "},
      {R"({"message":{"content":"c"}})", "c"},
      {R"({"message":{"content":[{"type":"image"},{"type":"text","text":5},{"type":"text","text":"t"}]}})", "t"},
      {R"({"message":{"content":[{"type":"image"}]}})", std::nullopt},
      {R"({"message":{"content":7}})", std::nullopt},
      {R"({"type":"user"})", std::nullopt},
  };
  for (const auto& c : texts) EXPECT_EQ(message_text(j(c.line)), c.text) << c.line;

  // Only the boolean true marks a line as meta; the string "true" leaves it an ordinary user line.
  EXPECT_TRUE(is_user_line(j(R"({"type":"user","isMeta":"true"})")));
  EXPECT_TRUE(is_user_line(j(R"({"type":"user","isMeta":false})")));
  EXPECT_FALSE(is_user_line(j(R"({"type":"user","isMeta":true})")));
  EXPECT_FALSE(is_user_line(j(R"({"type":"assistant"})")));

  // The tag ends at the first closing bracket, so "[a]b]c" keeps "b]c". Blanks after the tag go,
  // the wide space U+3000 included, but trailing ones stay. A tag that is not at the start, or has
  // no closing bracket, is left alone, and "[x]" leaves an empty string.
  const std::vector<std::pair<std::string, std::string>> prefixes = {
      {"[WIP] fix the parser", "fix the parser"}, {"[a]b]c", "b]c"},     {"[x]  \u3000 t ", "t "},
      {"fix [x] here", "fix [x] here"},           {"[open only", "[open only"}, {"[x]", ""},
  };
  for (const auto& [in, out] : prefixes) EXPECT_EQ(strip_title_prefix(in), out) << in;

  auto line = j(R"({"message":{"content":[{"type":"image"},{"type":"text","text":"a"},{"type":"text","text":"b"}]}})");
  // Changes the first text item alone: "a" becomes "new" while the image and "b" stay.
  ASSERT_TRUE(replace_first_user_text(line, "new"));
  EXPECT_EQ(line.dump(), R"({"message":{"content":[{"type":"image"},{"text":"new","type":"text"},{"text":"b","type":"text"}]}})");
  auto bare = j(R"({"message":{"content":[{"type":"image"}]}})");
  // Without a text item there is nothing to replace, and the caller learns it from the false
  // result.
  EXPECT_FALSE(replace_first_user_text(bare, "new"));
}

TEST(RenameLineHelpers, RenameEntryShape) {
  // With every field filled, the entry carries them over as they are and escapes the quotes in the
  // title. The time and uuid are arguments, so the expected line is fixed.
  SessionLogContext full;
  full.cwd = "/w";
  full.entrypoint = "sdk";
  full.git_branch = "main";
  full.last_uuid = "u9";
  full.session_id = "s";
  full.user_type = "internal";
  full.version = "1.2";
  EXPECT_EQ(build_rename_entry(full, "T \"q\"", "2025-01-01T00:00:00.000Z", "11111111-2222-4333-8444-555555555555"),
            R"({"content":"<local-command-stdout>Session renamed to: T \"q\"</local-command-stdout>","cwd":"/w",)"
            R"("entrypoint":"sdk","gitBranch":"main","isMeta":false,"isSidechain":false,"level":"info",)"
            R"("parentUuid":"u9","sessionId":"s","subtype":"local_command","timestamp":"2025-01-01T00:00:00.000Z",)"
            R"("type":"system","userType":"internal","uuid":"11111111-2222-4333-8444-555555555555","version":"1.2"})");
  // With an empty context the cwd, branch, session id and version are left out, parentUuid is
  // null, and entrypoint and userType fall back to "cli" and "external".
  EXPECT_EQ(build_rename_entry(SessionLogContext{}, "T", "t", "u"),
            R"({"content":"<local-command-stdout>Session renamed to: T</local-command-stdout>","entrypoint":"cli",)"
            R"("isMeta":false,"isSidechain":false,"level":"info","parentUuid":null,"subtype":"local_command",)"
            R"("timestamp":"t","type":"system","userType":"external","uuid":"u"})");
  EXPECT_EQ(build_custom_title_entry("s", "T"), R"({"customTitle":"T","sessionId":"s","type":"custom-title"})");
}

TEST(RenameLineHelpers, SplitKeepsEmptyLinesAndDropsCr) {
  // A final line feed ends the last line and does not start another, so "\n" is one empty line,
  // while a text of no bytes is an error.
  EXPECT_EQ(*split_session_lines("a\r\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(*split_session_lines("\n"), (std::vector<std::string>{""}));
  EXPECT_EQ(split_session_lines("").error(), "Session file is empty");
  // One bad byte fails the whole text, even though the line before it is fine.
  EXPECT_EQ(split_session_lines("ok\n\xff\n").error(), "I/O error: session file is not valid UTF-8");
}

// ---------------------------------------------------------------------------
// Rename and reset of a log
// ---------------------------------------------------------------------------

TEST(RewriteSessionTitle, RenameAppendsBothEntriesAndKeepsEarlierBytes) {
  Home h;
  // CRLF and no final line feed: both stay as they were.
  const std::string before = user_line(R"("first prompt")") + "\r\n" + "not json\n" + assistant_line();
  auto p = h.log(before);
  auto r = rename_log(p, "  New title  ");
  ASSERT_TRUE(r) << r.error();
  // The log has no rename yet, so the previous title is the first prompt. The new title is
  // trimmed.
  EXPECT_EQ(*r, (SessionRenameResult{true, "first prompt", "New title", p.string()}));
  std::string after = TempDir::read(p);
  // The missing final line feed is supplied first; without it the notice would be fused onto the
  // assistant's line.
  ASSERT_TRUE(after.starts_with(before + "\n")) << after;
  auto added = lines_of(after.substr(before.size() + 1));
  ASSERT_EQ(added.size(), 2u);
  auto notice = SortedJson::parse(added[0]);
  EXPECT_EQ(notice["content"], "<local-command-stdout>Session renamed to: New title</local-command-stdout>");
  // The parent is the last uuid in the log, here the assistant's a1 and not the user's u1.
  EXPECT_EQ(notice["parentUuid"], "a1");
  EXPECT_EQ(notice["sessionId"], kId);
  EXPECT_EQ(notice["cwd"], "/home/u/repo");
  EXPECT_EQ(notice.dump(), added[0]);  // compact, keys in byte order
  EXPECT_EQ(notice["uuid"].get<std::string>().size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group, which holds the UUID
  // version.
  EXPECT_EQ(notice["uuid"].get<std::string>()[14], '4');
  EXPECT_EQ(added[1], std::string(R"({"customTitle":"New title","sessionId":")") + kId + R"(","type":"custom-title"})");

  // A second rename reports the first one's title.
  auto again = rename_log(p, "Second");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->previous_title, "New title");
  // Three original lines and two entries for each of the two renames make seven.
  EXPECT_EQ(lines_of(TempDir::read(p)).size(), 7u);
}

// A full disk (the file-size limit stands in for it): the rename fails and
// the log keeps exactly its bytes, so the assistant's next line is a line
// of its own and not fused onto a fragment of the entries.
TEST(RewriteSessionTitle, RenameWithoutRoomLeavesTheLogAsItWas) {
  Home h;
  const std::string before = user_line(R"("first prompt")") + "\n" + assistant_line() + "\n";
  // None of these sizes holds both entries: 0 lets no byte through, and 40 and 300 would leave a
  // fragment behind if the partial write were not undone.
  for (rlim_t room : {rlim_t{0}, rlim_t{40}, rlim_t{300}}) {
    auto p = h.log(before);
    {
      // The cap is the log's present size plus the room, so the existing bytes fit and only the
      // append runs into it.
      ScopedLimit limit(RLIMIT_FSIZE, before.size() + room);
      auto r = rename_log(p, "New title");
      ASSERT_FALSE(r) << room;
      EXPECT_TRUE(r.error().starts_with("I/O error: ")) << r.error();
    }
    // Compares the whole text, so even a stray line feed in front of the entries would show.
    EXPECT_EQ(TempDir::read(p), before) << room;
  }
}

TEST(RewriteSessionTitle, ResetTakesRenameEntriesOut) {
  Home h;
  // Mixes rename entries with a line that is not JSON, and gives the custom-title lines three
  // different titles to show which of them a reset removes.
  auto p = h.log(user_line(R"("[WIP] the prompt")") + "\n" + "garbage line\n" + rename_notice("Old") + "\n" +
                 custom_title_line("Old") + "\n" + custom_title_line("Other") + "\n" + rename_notice("Last") + "\n" +
                 custom_title_line("Last") + "\n");
  // A title of blanks is a reset, the same as an empty one.
  auto r = rename_log(p, " \t ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->previous_title, "Last");
  // Dropping the entries gives the prompt back unchanged, tag included.
  EXPECT_EQ(r->new_title, "[WIP] the prompt");
  // Both notices are gone, but of the custom-title lines only the one with the current title
  // "Last" is. The line that is not JSON stays where it was.
  EXPECT_EQ(lines_of(TempDir::read(p)), (std::vector<std::string>{user_line(R"("[WIP] the prompt")"), "garbage line",
                                                                   custom_title_line("Old"),
                                                                   custom_title_line("Other")}));
}

// With no rename entries to remove, the reset edits the prompt itself and has to rewrite the log
// around it.
TEST(RewriteSessionTitle, ResetOfANeverRenamedLogStripsTheTag) {
  Home h;
  // The first user line is meta and the second has no text, so the prompt is found in the third,
  // after its image.
  auto p = h.log(user_line(R"("prompt")", "m0", R"(,"isMeta":true)") + "\n" +
                 user_line(R"([{"type":"image"}])", "m1") + "\n" +
                 user_line(R"([{"type":"image"},{"type":"text","text":"[WIP] fix the parser"}])", "u2") + "\r\n" +
                 assistant_line());
  ::chmod(p.c_str(), 0640);
  auto r = route(p.string(), "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (SessionRenameResult{true, "[WIP] fix the parser", "fix the parser", p.string()}));
  auto lines = lines_of(TempDir::read(p));
  ASSERT_EQ(lines.size(), 4u);
  // The edited line is written anew, so its keys are in byte order and its carriage return is
  // gone.
  EXPECT_EQ(lines[2], std::string(R"({"cwd":"/home/u/repo","message":{"content":[{"type":"image"},)"
                                   R"({"text":"fix the parser","type":"text"}],"role":"user"},"sessionId":")") +
                          kId + R"(","type":"user","uuid":"u2"})");
  // Lines that are not edited keep their bytes and key order.
  EXPECT_EQ(lines[3], assistant_line());
  // The log had no final line feed; the rewrite adds one, so a line appended later starts on its
  // own.
  EXPECT_EQ(TempDir::read(p).back(), '\n');
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mode set above must survive the rewrite, and no temporary file may remain beside the log.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  for (const auto& e : fs::directory_iterator(h.project)) EXPECT_FALSE(e.path().native().ends_with(".tmp"));
}

TEST(RewriteSessionTitle, ResetWithNothingToChangeLeavesTheLog) {
  Home h;
  // The bracketed part is not at the start, so there is no tag to strip. The CRLF would be lost if
  // the log were rewritten anyway.
  const std::string text = user_line(R"("fix [x] here")") + "\r\n";
  auto p = h.log(text);
  auto before = fs::last_write_time(p);
  auto r = rename_log(p, "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->new_title, "fix [x] here");
  EXPECT_EQ(TempDir::read(p), text);
  // The unchanged time shows that the log was not rewritten, which equal bytes alone would not
  // prove.
  EXPECT_EQ(fs::last_write_time(p), before);
}

TEST(RewriteSessionTitle, Failures) {
  Home h;
  struct Case {
    std::string text, title, error;
  };
  // An empty log and a log of one empty line are different errors. A tool result or a meta line
  // does not count as a prompt, for a rename or a reset. In the bad UTF-8 case 0xc3 needs a
  // continuation byte and 0x28 is none. The last two use an empty log, so getting the title error
  // proves which check comes first.
  const std::vector<Case> cases = {
      {"", "T", "Session file is empty"},
      {"", "", "Session file is empty"},
      {"\n", "T", "No user message found in session"},
      {user_line(R"([{"type":"tool_result","content":"x"}])") + "\n" + user_line(R"("m")", "u", R"(,"isMeta":true)"),
       "T", "No user message found in session"},
      {user_line(R"([{"type":"tool_result","content":"x"}])") + "\n", "", "No user message found in session"},
      {user_line("\"\xc3\x28\"") + "\n", "T", "I/O error: session file is not valid UTF-8"},
      // The title is refused before the log is read.
      {"", "two\nlines", "Invalid title: Title cannot contain newline characters"},
      {"", " a\rb ", "Invalid title: Title cannot contain newline characters"},
  };
  for (const auto& c : cases) {
    auto p = h.log(c.text);
    auto r = rename_log(p, c.title);
    ASSERT_FALSE(r) << c.title;
    EXPECT_EQ(r.error(), c.error) << c.text;
    // A failed call must leave the log byte for byte as it was.
    EXPECT_EQ(TempDir::read(p), c.text);
  }
}

TEST(RenameNativeTitle, Routes) {
  Home h;
  // ForgeCode's paths go to its row before any file test; this home has no ForgeCode.
  auto forge = route("forgecode://workspace/w1/conversation/c1", "T");
  ASSERT_FALSE(forge);
  EXPECT_EQ(forge.error(), "ForgeCode not found");
  // Both schemes lead to the same store. The next case differs in capitals, so it is no scheme and
  // is taken for a file path.
  EXPECT_EQ(route("forgecode-db://workspace/w1/conversation/c1", "T").error(), "ForgeCode not found");
  EXPECT_EQ(route("ForgeCode://workspace/w1/conversation/c1", "T").error(),
            "Session file not found: ForgeCode://workspace/w1/conversation/c1");
  // Missing comes before every path rule.
  EXPECT_EQ(route("rel/a.b.JSONL", "T").error(), "Session file not found: rel/a.b.JSONL");
  TempDir outside;
  // A well-formed log that exists, so the place outside the roots is the reason left for refusing
  // it.
  auto stray = outside.write("p/abc.jsonl", user_line(R"("x")") + "\n");
  EXPECT_EQ(rename_log(stray, "T").error(),
            "Permission denied: File path must be within the projects/ folder of ~/.quorel or a registered custom Quorel directory");
  EXPECT_EQ(TempDir::read(stray), user_line(R"("x")") + "\n");

  // The result names the path exactly as sent.
  h.log(user_line(R"("x")") + "\n");
  // The doubled slash and "/./" must come back in the result, so a caller can match it to the path
  // it sent.
  const std::string sent = h.projects.string() + "//-home-u-repo/./" + kId + ".jsonl";
  auto r = route(sent, "T");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->file_path, sent);
}

TEST(RenameNativeTitle, OtherStoresAnswerThroughTheirRows) {
  Home h;
  // Building the rows also clears the recorded calls, so the list compared at the end starts
  // empty.
  auto rows = FakeSessionStore::rows();
  const auto ctx = providers::ReaderContext::process();
  auto forge = rename_native_title("forgecode://workspace/w1/conversation/c1", "T", ctx, rows);
  ASSERT_TRUE(forge) << forge.error();
  EXPECT_EQ(forge->previous_title, "stored title");

  // A file the store owns goes to it, however the primary rules would judge
  // it; a missing one is refused first.
  TempDir outside;
  // The text is not JSON and the file lies outside the roots, so success shows that the primary
  // provider's rules were not applied.
  auto rollout = outside.write("sessions/rollout-1.jsonl", "not json\n");
  EXPECT_EQ(rename_native_title((outside.path() / "rollout-2.jsonl").string(), "T", ctx, rows).error(),
            "Session file not found: " + (outside.path() / "rollout-2.jsonl").string());
  // The store receives the title untrimmed; trimming belongs to the primary provider's own rename.
  auto r = rename_native_title(rollout.string(), "  T ", ctx, rows);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (SessionRenameResult{true, "stored title", "  T ", rollout.string()}));
  EXPECT_EQ(TempDir::read(rollout), "not json\n");

  // The primary provider's logs still reach its own row.
  auto log = h.log(user_line(R"("first")") + "\n");
  // The file name does not begin with "rollout-", so the fake store does not claim it.
  auto primary = rename_native_title(log.string(), "New", ctx, rows);
  ASSERT_TRUE(primary) << primary.error();
  EXPECT_EQ(primary->previous_title, "first");
  // Two calls and no more: neither the missing rollout-2 nor the primary log reached the store.
  // The first has no file present because its address is not a path on disk.
  EXPECT_EQ(FakeSessionStore::calls,
            (std::vector<FakeSessionStore::Call>{{"rename", "forgecode://workspace/w1/conversation/c1", "T", false},
                                                 {"rename", rollout.string(), "  T ", true}}));
}

TEST(RewriteSessionTitle, SearchCacheForgetsTheLogOnlyAfterAChange) {
  Home h;
  auto p = h.log(user_line(R"("[WIP] x")") + "\n");
  auto bad = h.log("\n", "bad.jsonl");
  providers::ProcessCaches caches;
  SearchCache& search = caches.get<SessionCaches>().search;
  // One key holds both logs, so the test can tell dropping one file from dropping the whole entry.
  const std::uint64_t key = search_cache_key("rename-test", "q");
  auto cached = [&](const fs::path& f) {
    auto hits = search.lookup(key);
    return hits && hits->contains(f.string());
  };
  // The hit lists are empty because the test asks only whether a file is present in the cached
  // result.
  auto fill = [&] {
    const auto none = std::make_shared<const FileHitPositions>();
    search.store(key, std::make_shared<const FolderHits>(FolderHits::owning(
                          {{p.string(), CachedFileHits{0, std::nullopt, none}},
                           {bad.string(), CachedFileHits{0, std::nullopt, none}}})));
  };
  fill();
  // This log has one empty line and no prompt, so the rename fails, and its cached hits must stay
  // valid.
  ASSERT_FALSE(rename_log(bad, "T", caches));
  EXPECT_TRUE(cached(bad));
  ASSERT_TRUE(rename_log(p, "T", caches));
  EXPECT_FALSE(cached(p));
  // The rename removed the log from the cache, so it is put back before the reset is tried.
  fill();
  ASSERT_TRUE(rename_log(p, "", caches));
  EXPECT_FALSE(cached(p));
  // The other log is still cached after both changes, so just the changed file is forgotten.
  EXPECT_TRUE(cached(bad));
}

// The assistant keeps appending while the user renames and resets: every
// line it wrote must still be in the log afterwards.
TEST(RewriteSessionTitle, LinesAppendedMeanwhileAreKept) {
  Home h;
  auto p = h.log(user_line(R"("[WIP] busy session")") + "\n");
  constexpr int kLines = 400;
  // Atomic because the writer clears it while the main thread polls it.
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = assistant_line("w" + std::to_string(i)) + "\n";
      // Opened anew by path for each line, so the line goes to the file that has the name at that
      // moment, and O_APPEND puts it at the end.
      int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      // One write for the whole line, so another append cannot land in the middle of it.
      ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    writing = false;
  });
  int done = 0;
  for (int i = 0; writing; ++i) {
    // Even rounds rename and odd ones reset, so the log keeps growing and being rewritten while
    // the writer runs.
    auto r = rename_log(p, i % 2 ? "" : "Title " + std::to_string(i));
    // A reset that met a change on every try says so and writes nothing.
    if (!r) {
      EXPECT_EQ(r.error(), "I/O error: session file changed during rewrite");
      continue;
    }
    ++done;
  }
  // Joined before the log is read back, so the last appended line is in it.
  writer.join();
  // Guards against a run in which every attempt was refused, which would prove nothing about kept
  // lines.
  EXPECT_GT(done, 0);
  std::set<std::string> seen;
  for (const auto& l : lines_of(TempDir::read(p))) {
    // Parsing without exceptions turns a cut or fused line into a discarded value, which the next
    // check reports with its text.
    auto v = SortedJson::parse(l, nullptr, false);
    ASSERT_FALSE(v.is_discarded()) << l;
    if (v.value("type", "") == "assistant") seen.insert(v["uuid"].get<std::string>());
  }
  // The uuids run from w0 to w399, so a lost line makes the set smaller than 400.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kLines));
}

}  // namespace
}  // namespace lorevane::commands::session
