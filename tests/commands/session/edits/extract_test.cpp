/*
 * Checks how file edits are read out of session logs, from the smallest step to the largest. It
 * starts with line counting and text replacement, goes on to single JSON lines and whole log
 * files, then to tool inputs given as a name and arguments, and ends with the path rules used to
 * compare and resolve edited files. Most tests are tables of input and expected result, and
 * line_with supplies the common envelope whose cwd, uuid and session id the expectations rely on.
 */
#include "commands/session/edits/extract.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../test_tmpdir.hpp"

namespace lorevane::commands::session::edits {
namespace {
namespace fs = std::filesystem;
using Kind = FileContentKind;

// A trailing newline ends the last line and does not open another, so "a\nb" and "a\nb\n" both
// count 2, while empty text counts 0.
TEST(EditText, LineCountsAndReplacements) {
  const std::vector<std::pair<std::string, std::uint64_t>> counts = {
      {"", 0}, {"a", 1}, {"\n", 1}, {"a\nb", 2}, {"a\nb\n", 2}, {"a\r\nb\r\n", 2}, {"\n\n", 2}};
  for (const auto& [text, n] : counts) EXPECT_EQ(count_lines(text), n) << text;

  struct Case {
    std::string text, old, replacement;
    bool all;
    std::string out;
  };
  // Matches are taken from the left without overlap: in "aaa" the first "aa" becomes "x" and one
  // "a" is left. An empty old text matches before the first character and, with all set, also
  // after each one, so "ab" gives "-a-b-". The steps are whole UTF-8 characters, which keeps the
  // two bytes of \xc3\xa9 together. Old text that is not found leaves the input unchanged.
  const std::vector<Case> cases = {
      {"a-a-a", "a", "b", false, "b-a-a"},
      {"a-a-a", "a", "b", true, "b-b-b"},
      {"aaa", "aa", "x", true, "xa"},
      {"abc", "z", "y", true, "abc"},
      {"ab", "", "-", false, "-ab"},
      {"ab", "", "-", true, "-a-b-"},
      {"\xc3\xa9x", "", "|", true, "|\xc3\xa9|x|"},
      {"", "", "n", true, "n"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_text_edit(c.text, c.old, c.replacement, c.all), c.out) << c.text;
}

// The fields are pasted in as raw JSON members after a trailing comma, so they must not be empty
// and must not end in a comma.
std::string line_with(const std::string& fields) {
  return R"({"type":"user","uuid":"u1","sessionId":"s1","timestamp":"2025-01-01T00:00:00Z","cwd":"/w/repo",)" +
         fields + "}";
}

// A primary line can carry an edit in toolUseResult, in toolUse, or in both, in which case the
// result's edit comes first.
TEST(ExtractLineEdits, FormsOfAPrimaryLine) {
  struct Case {
    std::string name, line;
    std::vector<std::tuple<std::string, std::string, std::string, Kind>> want;  // path, op, content, kind
  };
  // The edits of a list apply one after another to originalFile: "one two" becomes "1 two", "zzz"
  // is not found, and "1 two" becomes "done". The one miss marks the outcome Unavailable, though
  // the later step still applies. Elements of the list are read with snake_case keys and skipped
  // otherwise, leaving "ab" as it was; a single edit is the reverse and needs oldString and
  // newString, so its snake_case form yields no edit.
  const std::vector<Case> cases = {
      {"create", line_with(R"("toolUseResult":{"type":"create","filePath":"/w/repo/a","content":"x\ny"})"),
       {{"/w/repo/a", "write", "x\ny", Kind::Full}}},
      {"create without content", line_with(R"("toolUseResult":{"type":"create","filePath":"/w/repo/a"})"), {}},
      {"multi edit, one old text missing",
       line_with(R"("toolUseResult":{"filePath":"/w/repo/m","originalFile":"one two","edits":[)"
                 R"({"old_string":"one","new_string":"1"},{"old_string":"zzz","new_string":"Z"},)"
                 R"({"old_string":"1 two","new_string":"done","replace_all":true}]})"),
       {{"/w/repo/m", "edit", "done", Kind::Unavailable}}},
      {"multi edit skips camelCase elements",
       line_with(R"("toolUseResult":{"filePath":"/w/repo/m","originalFile":"ab","edits":[{"oldString":"a","newString":"x"}]})"),
       {{"/w/repo/m", "edit", "ab", Kind::Full}}},
      {"multi edit whose edits are no list",
       line_with(R"("toolUseResult":{"filePath":"/w/repo/m","originalFile":"ab","edits":5})"),
       {{"/w/repo/m", "edit", "ab", Kind::Full}}},
      {"single edit",
       line_with(R"("toolUseResult":{"type":"update","filePath":"/w/repo/s","originalFile":"a a","oldString":"a","newString":"b","replaceAll":true})"),
       {{"/w/repo/s", "edit", "b b", Kind::Full}}},
      {"single edit, old text missing",
       line_with(R"("toolUseResult":{"filePath":"/w/repo/s","originalFile":"abc","oldString":"q","newString":"r"})"),
       {{"/w/repo/s", "edit", "abc", Kind::Unavailable}}},
      {"single edit with snake_case keys",
       line_with(R"("toolUseResult":{"filePath":"/w/repo/s","originalFile":"abc","old_string":"a","new_string":"r"})"), {}},
      {"Write tool use", line_with(R"("toolUse":{"name":"Write","input":{"file_path":"/w/repo/w","content":"c"}})"),
       {{"/w/repo/w", "write", "c", Kind::Full}}},
      {"write in lower case", line_with(R"("toolUse":{"name":"write","input":{"file_path":"/w/repo/w","content":"c"}})"),
       {}},
      {"result and tool use on one line",
       line_with(R"("toolUseResult":{"type":"create","filePath":"/w/repo/a","content":"x"},)"
                 R"("toolUse":{"name":"Write","input":{"file_path":"/w/repo/b","content":"y"}})"),
       {{"/w/repo/a", "write", "x", Kind::Full}, {"/w/repo/b", "write", "y", Kind::Full}}},
      {"tool result of another kind", line_with(R"("toolUseResult":"Error: failed")"), {}},
  };
  for (const auto& c : cases) {
    auto line = extract_line_edits(c.line);
    // A readable line returns a value even when it holds no edits; the cwd check below depends on
    // that.
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line->cwd, "/w/repo");
    // Stops the test on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(line->edits.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const auto& [path, op, content, kind] = c.want[i];
      EXPECT_EQ(line->edits[i].file_path, path) << c.name;
      EXPECT_EQ(line->edits[i].operation_type, op) << c.name;
      EXPECT_EQ(line->edits[i].content_after_change, content) << c.name;
      EXPECT_EQ(line->edits[i].content_kind, kind) << c.name;
    }
  }
}

TEST(ExtractLineEdits, CountsAndLineFacts) {
  auto multi = extract_line_edits(line_with(
      R"("toolUseResult":{"filePath":"/w/m","originalFile":"a\nb\n","edits":[{"old_string":"a\nb","new_string":"1\n2\n3"}]})"));
  ASSERT_TRUE(multi);
  const auto& m = multi->edits.at(0);
  EXPECT_EQ(m.original_content, "a\nb\n");
  // Counted from the replaced texts: "a\nb" is two lines removed and "1\n2\n3" is three added.
  EXPECT_EQ(m.lines_removed, 2u);
  EXPECT_EQ(m.lines_added, 3u);
  EXPECT_EQ(m.timestamp, "2025-01-01T00:00:00Z");
  EXPECT_EQ(m.session_id, "s1");
  EXPECT_EQ(m.message_uuid, "u1");

  // Without the envelope, the time falls back to an empty string and the session to "unknown",
  // while uuid and cwd stay unset.
  auto bare = extract_line_edits(
      R"({"type":"assistant","toolUse":{"name":"Write","input":{"file_path":"/w/n","content":"x\n"}}})");
  ASSERT_TRUE(bare);
  const auto& n = bare->edits.at(0);
  EXPECT_EQ(n.timestamp, "");
  EXPECT_EQ(n.session_id, "unknown");
  EXPECT_EQ(n.message_uuid, std::nullopt);
  EXPECT_EQ(n.cwd, std::nullopt);
  // Compared as text, so key order counts. An unset original_content or cwd is written as null,
  // but an unset message_uuid or exists_on_disk is left out.
  EXPECT_EQ(to_json(n).dump(),
            R"({"file_path":"/w/n","timestamp":"","session_id":"unknown","operation_type":"write",)"
            R"("content_after_change":"x\n","original_content":null,"lines_added":1,"lines_removed":0,"cwd":null,)"
            R"("content_kind":"full"})");
  // A copy, since n refers to a const edit; once set, the two optional keys appear between cwd and
  // content_kind.
  auto shown = n;
  shown.message_uuid = "u";
  shown.exists_on_disk = false;
  EXPECT_TRUE(to_json(shown).dump().ends_with(R"("cwd":null,"message_uuid":"u","exists_on_disk":false,"content_kind":"full"})"));

  // Lines the fast parser cannot hold are read all the same.
  const std::string write = R"("toolUse":{"name":"Write","input":{"file_path":"/w/big","content":"x"}})";
  // The first oddity is a 30-digit integer, beyond 64 bits, and the second is 3000 nested arrays.
  // Both are valid JSON and stand before the tool use, so reading has to get past them to find the
  // edit.
  for (const std::string& odd : {line_with(R"("durationMs":123456789012345678901234567890,)" + write),
                                 line_with(R"("data":)" + std::string(3000, '[') + std::string(3000, ']') + "," + write)}) {
    auto read = extract_line_edits(odd);
    ASSERT_TRUE(read) << odd.substr(0, 120);
    ASSERT_EQ(read->edits.size(), 1u);
    EXPECT_EQ(read->edits[0].file_path, "/w/big");
    EXPECT_EQ(read->edits[0].message_uuid, "u1");
    EXPECT_EQ(read->cwd, "/w/repo");
  }

  // Lines that do not read as log entries give nothing, not even a cwd.
  EXPECT_FALSE(extract_line_edits("not json"));
  // The type must be present and a string, a uuid must be a string or null, a repeated key is
  // refused, and the top level must be an object.
  EXPECT_FALSE(extract_line_edits(R"({"cwd":"/w"})"));
  EXPECT_FALSE(extract_line_edits(R"({"type":"user","uuid":7,"cwd":"/w"})"));
  EXPECT_FALSE(extract_line_edits(R"({"type":"user","cwd":"/w","cwd":"/x"})"));
  EXPECT_FALSE(extract_line_edits(R"({"type":null,"cwd":"/w"})"));
  EXPECT_FALSE(extract_line_edits(R"(["type","user"])"));
  // Null for cwd or uuid counts as unset, and a cwd inside a nested object is not taken for the
  // line's own.
  EXPECT_EQ(extract_line_edits(R"({"type":"user","cwd":null,"uuid":null,"other":{"cwd":1}})")->cwd, std::nullopt);
}

TEST(ExtractSessionEdits, FileScanAndCwdTally) {
  TempDir dir;
  // Mixes a line with an edit, one with only a cwd, a blank one, a broken one, and a last line
  // without a newline, which must still be read.
  auto log = dir.write("s.jsonl", line_with(R"("toolUse":{"name":"Write","input":{"file_path":"/w/repo/a","content":"1"}})") +
                                      "\n" + R"({"type":"user","cwd":"/w/other"})" + "\n\nbroken\n" +
                                      line_with(R"("toolUse":{"name":"Write","input":{"file_path":"/w/repo/b","content":"2"}})"));
  auto scan = extract_session_edits(log);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->edits.size(), 2u);
  EXPECT_EQ(scan->edits[0].file_path, "/w/repo/a");
  EXPECT_EQ(scan->edits[1].file_path, "/w/repo/b");
  // The tally is per readable line, not per edit: "/w/other" counts although its line edits
  // nothing.
  EXPECT_EQ(scan->cwd_counts, (std::unordered_map<std::string, std::uint64_t>{{"/w/repo", 2}, {"/w/other", 1}}));

  // An empty log is a success with nothing in it; a folder or a missing file is an error.
  auto empty = extract_session_edits(dir.write("e.jsonl", ""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->edits.empty() && empty->cwd_counts.empty());
  fs::create_directories(dir.path() / "d.jsonl");
  EXPECT_FALSE(extract_session_edits(dir.path() / "d.jsonl"));
  EXPECT_FALSE(extract_session_edits(dir.path() / "missing.jsonl"));
}

// A log of several MiB is read in slices; lines on and across the slice
// edges, one longer than a slice, still come out once each, in order.
TEST(ExtractSessionEdits, LongLogsKeepEveryLineInOrder) {
  TempDir dir;
  std::string text, expected_last;
  std::vector<std::string> want;
  // Runs until the text reaches 5 MiB, so the number of lines follows from the padding.
  for (int i = 0; text.size() < (std::size_t{5} << 20); ++i) {
    const std::string pad((i * 7919) % 40000 + (i == 60 ? (std::size_t{3} << 20) : 0), 'p');
    const std::string path = "/w/repo/f" + std::to_string(i);
    // Each third line ends in "\r\n", so that a slice edge may also meet a two-byte line ending.
    text += line_with(R"("pad":")" + pad + R"(","toolUse":{"name":"Write","input":{"file_path":")" + path +
                      R"(","content":"c"}})") + (i % 3 ? "\n" : "\r\n");
    want.push_back(path);
  }
  auto log = dir.write("long.jsonl", text);
  auto scan = extract_session_edits(log);
  ASSERT_TRUE(scan);
  std::vector<std::string> got;
  for (const auto& e : scan->edits) got.push_back(e.file_path);
  // Comparing the whole list catches a line that was lost, read twice or put out of order.
  EXPECT_EQ(got, want);
  EXPECT_EQ(scan->cwd_counts.at("/w/repo"), want.size());
}

// Works from the tool's arguments alone, so the file's earlier text is unknown and
// original_content stays unset.
TEST(ParseToolEditInput, ToolsTargetsAndContents) {
  auto j = [](const char* s) { return Json::parse(s); };
  const std::optional<std::string> cwd = "/w/repo";
  struct Case {
    std::string tool;
    Json input;
    // The last two numbers are lines added and lines removed.
    std::vector<std::tuple<std::string, std::string, std::string, Kind, std::uint64_t, std::uint64_t>> want;
  };
  // Only "+add" and "+more" count as added and "-gone" as removed; the "+++" and "---" header
  // lines do not. That gives 2 and 1 for the whole patch, and each of its three targets gets the
  // same text and the same counts.
  const std::string patch = "*** Begin Patch\n*** Update File: src/x.rs\n+add\n-gone\n--- a/src/x.rs\n+++ b/src/x.rs\n"
                            "*** Delete File: old.rs\n--- /dev/null\n*** Add File: /abs/new.rs\n+more\n";
  // Tool names match without regard to case, and the path may come under several keys; an empty or
  // non-string one is passed over, so "replace" falls through to TargetFile. There new_string wins
  // over newString. A write without content carries its dumped input as Unavailable, and a patch
  // that names no file gives no edit.
  const std::vector<Case> cases = {
      {"WRITE_TO_FILE", j(R"({"path":"src/a.rs","content":"x\ny"})"),
       {{"/w/repo/src/a.rs", "write", "x\ny", Kind::Full, 2, 0}}},
      {"Edit", j(R"({"file_path":"/abs/e.rs","content":"frag","old_string":"a\nb"})"),
       {{"/abs/e.rs", "edit", "frag", Kind::Fragment, 1, 2}}},
      {"MultiEdit", j(R"({"filePath":"e.rs","newString":"n","oldString":"o"})"),
       {{"/w/repo/e.rs", "edit", "n", Kind::Fragment, 1, 1}}},
      {"replace", j(R"({"file_path":"","TargetFile":"C:/x/t.rs","new_string":"n","newString":"ignored","old_string":""})"),
       {{"C:/x/t.rs", "edit", "n", Kind::Fragment, 1, 0}}},
      {"replace_file_content", j(R"({"target_file":"p.rs","patch":"@@"})"),
       {{"/w/repo/p.rs", "edit", "@@", Kind::Patch, 1, 0}}},
      {"create_file", j(R"({"file_path":"u.rs","mode":1})"),
       {{"/w/repo/u.rs", "write", R"({"file_path":"u.rs","mode":1})", Kind::Unavailable, 1, 0}}},
      {"apply_patch", Json{{"patch", patch}},
       {{"/w/repo/src/x.rs", "edit", patch, Kind::Patch, 2, 1},
        {"/w/repo/old.rs", "edit", patch, Kind::Patch, 2, 1},
        {"/abs/new.rs", "edit", patch, Kind::Patch, 2, 1}}},
      {"apply_patch", j(R"({"patch":""})"), {}},
      {"apply_patch", j(R"({"patch":"+only text\n"})"), {}},
      {"Read", j(R"({"file_path":"a.rs"})"), {}},
      {"write", j(R"({"file_path":"","path":5,"content":"x"})"), {}},
  };
  for (const auto& c : cases) {
    auto out = parse_tool_edit_input(c.tool, c.input, "2025-01-01T00:00:00Z", "s", "m", cwd);
    ASSERT_EQ(out.size(), c.want.size()) << c.tool << " " << c.input.dump();
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto& [path, op, content, kind, added, removed] = c.want[i];
      EXPECT_EQ(out[i].file_path, path) << c.tool;
      EXPECT_EQ(out[i].operation_type, op) << c.tool;
      EXPECT_EQ(out[i].content_after_change, content) << c.tool;
      EXPECT_EQ(out[i].content_kind, kind) << c.tool;
      EXPECT_EQ(out[i].lines_added, added) << c.tool;
      EXPECT_EQ(out[i].lines_removed, removed) << c.tool;
      EXPECT_EQ(out[i].cwd, cwd);
      EXPECT_EQ(out[i].message_uuid, "m");
      EXPECT_EQ(out[i].original_content, std::nullopt);
    }
  }
}

TEST(EditPaths, KeysContainmentAndResolution) {
  // Splits into lower-case parts and resolves "..": "src" is cancelled and leaves c:, repo,
  // main.rs.
  EXPECT_EQ(normalize_edit_path("C:/Repo/src/../Main.rs"), (std::vector<std::string>{"c:", "repo", "main.rs"}));
  for (const char* same : {"c:/repo/main.rs", "C:\\Repo\\Main.rs", "C://repo/./main.rs"})
    EXPECT_EQ(edit_path_key(same), "c:/repo/main.rs") << same;
  // Lower-casing reaches beyond ASCII, and the leading slash leaves no empty part in the key.
  EXPECT_EQ(edit_path_key("/Home/ΟΔΟΣ/Ä.txt"), "home/οδος/ä.txt");
  EXPECT_EQ(edit_path_key("\\\\?\\C:\\x"), "?/c:/x");
  // The exact form drops "." as well but keeps the letter case.
  EXPECT_EQ(exact_edit_path("/p/./X.rs"), (std::vector<std::string>{"p", "X.rs"}));
  EXPECT_TRUE(same_edit_path("/p/X.rs", "/P/x.rs"));

  const auto base = normalize_edit_path("c:/repo");
  // Containment compares whole parts without regard to case. The folder itself is not inside, and
  // "repository" does not match "repo" merely because it begins the same way. An empty base
  // accepts a path with at least one part, which "/" lacks.
  EXPECT_TRUE(is_strictly_inside("C:/Repo/A.rs", base));
  EXPECT_FALSE(is_strictly_inside("C:/Repo", base));
  EXPECT_FALSE(is_strictly_inside("C:/Repository/a.rs", base));
  EXPECT_TRUE(is_strictly_inside("x", {}));
  EXPECT_FALSE(is_strictly_inside("/", {}));

  // Without a cwd a relative path stays relative. A drive letter or a leading slash makes a path
  // absolute and returns it as written, whatever style the cwd has; otherwise the two are joined
  // with one slash, even if the cwd already ends in one.
  EXPECT_EQ(resolve_edit_path("src/a.rs", std::nullopt), "src/a.rs");
  EXPECT_EQ(resolve_edit_path("C:/x/a.rs", std::string("D:/repo")), "C:/x/a.rs");
  EXPECT_EQ(resolve_edit_path("C:\\x\\a.rs", std::string("/repo")), "C:\\x\\a.rs");
  EXPECT_EQ(resolve_edit_path("/x/a.rs", std::string("/repo")), "/x/a.rs");
  EXPECT_EQ(resolve_edit_path("src/a.rs", std::string("D:/repo")), "D:/repo/src/a.rs");
  EXPECT_EQ(resolve_edit_path("src/a.rs", std::string("/repo/")), "/repo/src/a.rs");
}

}  // namespace
}  // namespace lorevane::commands::session::edits
