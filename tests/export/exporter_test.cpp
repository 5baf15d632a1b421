/*
 * Runs the command-line export in process and checks its exit code and both output streams, then
 * the helpers beneath it: finding a session by id, picking a title, naming the temporary file and
 * returning a session as a JSON value. Tests that need files write them into their own TempDir and
 * pass the paths to run() or straight to a function. Failure texts are mostly compared whole, so a
 * change of wording in the exporter shows up here. The last test renders the same lines as one
 * document and expects the streamed output to match it byte for byte.
 */
#include "export/exporter.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "../test_tmpdir.hpp"
#include "export/html_report.hpp"

namespace lorevane::exporter {
namespace {
namespace fs = std::filesystem;

struct Run {
  int code;
  std::string out, err;
};

// The arguments are taken by value so that the program name can be put in front; callers list only
// what follows it. Both streams are collected in strings, so a test can also check that one of
// them stayed empty.
Run run(std::vector<std::string> args) {
  args.insert(args.begin(), "lorevane");
  std::ostringstream out, err;
  int code = run_cli_export(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(CliExport, GrammarAndExitCodes) {
  TempDir dir;
  auto file = dir.write("s.jsonl", "{\"type\":\"user\",\"b\":1,\"a\":2}\n").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err_start;
  };
  // Exit code 2 stands for a wrong command line, 1 for a session that cannot be resolved and 0 for
  // success. The row with '..' gets its own message instead of "not found", so the form of the
  // path is judged before the file is looked for.
  const Case cases[] = {
      {{"--export"}, 2, "Usage: --export <session-id|/abs/path.jsonl>"},
      {{"--export="}, 2, "Usage:"},
      {{"--export", "--format", "json"}, 2, "Usage:"},
      {{"--export", file, "--format", "HTML"}, 2, "Unsupported --format 'HTML' (expected 'html' or 'json')\n"},
      {{"--format=xml", "--export"}, 2, "Usage:"},  // the missing value is reported first
      {{"--export", "sessions/x.jsonl"}, 1,
       "'sessions/x.jsonl' is not an absolute .jsonl path or a valid session id (allowed: letters, digits, '_', '-')\n"},
      {{"--export", "/a/../s.jsonl"}, 1, "Session path cannot contain '..' components\n"},
      {{"--export", "/a/s.JSONL"}, 1, "Session path must point to a .jsonl file\n"},
      {{"--export", "/no/such.jsonl"}, 1, "Session file not found: /no/such.jsonl\n"},
      {{"--export", file, "--format"}, 0, ""},  // a trailing --format means html
      {{"--export=" + file, "--export", "/x.jsonl", "--format", "json"}, 0, ""},  // the first occurrence decides
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    // An empty err_start matches any text, so the two successful rows check the exit code alone.
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
  }
  // The table compares only how the usage text begins; this pins its last sentences and the
  // closing line feed.
  auto usage = run({"--export"}).err;
  EXPECT_TRUE(usage.ends_with("(an id prefix is accepted when unambiguous). Without --output, the result is\n"
                              "written to stdout.\n"));
}

TEST(CliExport, JsonIsPrettySortedAndEndsWithOneLineFeed) {
  TempDir dir;
  // Six kinds of line in one file: one ending in CR LF, an empty one, one of spaces, one that is
  // not JSON, one with two values, and a last one without a line feed that repeats a key. Only the
  // first and the last are messages.
  auto file = dir.write("s.jsonl", "{\"type\":\"summary\",\"z\":1,\"a\":{\"y\":2,\"b\":3}}\r\n\n   \nnot json\n[1] [2]\n"
                                   "{\"type\":\"user\",\"k\":1,\"k\":2}")
                  .string();
  auto r = run({"--export", file, "--format=json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Keys are sorted at each depth, so "b" comes before "y" inside "a". Of the repeated key "k" the
  // later value 2 stays.
  EXPECT_EQ(r.out,
            "[\n  {\n    \"a\": {\n      \"b\": 3,\n      \"y\": 2\n    },\n    \"type\": \"summary\",\n    \"z\": 1\n  },\n"
            "  {\n    \"k\": 2,\n    \"type\": \"user\"\n  }\n]\n");
  // Skipped lines are passed over silently, with no warning on the error stream.
  EXPECT_EQ(r.err, "");
}

TEST(CliExport, ReadFailures) {
  TempDir dir;
  // No line here parses, so the export has nothing to show and must fail alike in both formats
  // instead of writing an empty page or array.
  auto blank = dir.write("blank.jsonl", "\n  \nnope\n").string();
  // The first line is a good message, yet the invalid UTF-8 after it fails the whole export. That
  // differs from text that is merely not JSON, which is skipped.
  auto bad = dir.write("bad.jsonl", "{\"a\":1}\n\xff\xfe\n").string();
  for (const char* format : {"html", "json"}) {
    auto r = run({"--export", blank, "--format", format});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "No messages found in " + blank + "\n");
  }
  auto r = run({"--export", bad});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Failed to read line: stream did not contain valid UTF-8\n");
  // A folder with a .jsonl name passes the checks on the name and on existence, so it takes the
  // regular-file check to stop it.
  fs::create_directory(dir.path() / "folder.jsonl");
  r = run({"--export", (dir.path() / "folder.jsonl").string()});
  EXPECT_EQ(r.err, "Session path is not a regular file: " + (dir.path() / "folder.jsonl").string() + "\n");
  // The target would give "No messages found" if it were read; the symlink message shows that the
  // link is refused before its content counts.
  fs::create_symlink(blank, dir.path() / "link.jsonl");
  r = run({"--export", (dir.path() / "link.jsonl").string()});
  EXPECT_EQ(r.err, "Session path cannot be a symlink\n");
}

TEST(CliExport, ResolvesIdsUnderTheProjectsFolder) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path projects = home / ".quorel" / "projects";
  // The names are chosen to collide: abc is a full id and also a prefix of abcdef, zz exists in
  // two projects, agent-1 lies deeper than the others, and abx exists only as a .txt file.
  dir.write("home/.quorel/projects/-p/abc.jsonl", "{}\n");
  dir.write("home/.quorel/projects/-p/abcdef.jsonl", "{}\n");
  dir.write("home/.quorel/projects/-p/abc/subagents/agent-1.jsonl", "{}\n");
  dir.write("home/.quorel/projects/-p/zz.jsonl", "{}\n");
  dir.write("home/.quorel/projects/-q/zz.jsonl", "{}\n");
  dir.write("home/.quorel/projects/-q/abx.txt", "{}\n");

  auto found = resolve_export_session("abc", home);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, projects / "-p" / "abc.jsonl");  // the exact match wins over prefixes
  // Only agent-1.jsonl starts with this prefix, and it sits in abc/subagents, so the search has to
  // go below the project folder itself.
  found = resolve_export_session("agent", home);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->filename(), "agent-1.jsonl");

  struct Case {
    const char* id;
    std::string error;
  };
  // The prefix "ab" counts abc and abcdef but not abx.txt, hence 2. A full id can be ambiguous
  // too, as zz is across -p and -q. "ABC" finds nothing because case matters.
  const Case cases[] = {
      {"ab", "'ab' is ambiguous \u2014 2 sessions match; use the full id or an absolute path"},
      {"zz", "'zz' is ambiguous \u2014 2 sessions match; use the full id or an absolute path"},
      {"abx", "No session found matching 'abx' under " + projects.string()},
      {"ABC", "No session found matching 'ABC' under " + projects.string()},
  };
  for (const auto& c : cases) {
    auto r = resolve_export_session(c.id, home);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error(), c.error);
  }
  // No home folder at all and a home without the projects folder are separate errors; the second
  // names the path that was tried.
  EXPECT_EQ(resolve_export_session("abc", std::nullopt).error(), "Could not determine home directory");
  EXPECT_EQ(resolve_export_session("abc", dir.path() / "nohome").error(),
            "Quorel projects directory not found: " + (dir.path() / "nohome" / ".quorel" / "projects").string());
}

TEST(CliExport, TitleAndTemporaryName) {
  auto p = [](const char* t) { return SortedJson::parse(t); };
  std::vector<SortedJson> lines = {p(R"({"type":"summary","summary":"  first  "})"),
                                   p(R"({"type":"ai-title","aiTitle":"old"})"),
                                   p(R"({"type":"ai-title","aiTitle":"new"})"),
                                   p(R"({"type":"ai-title","aiTitle":"   "})")};
  // The last ai-title with visible text wins: the blank one after it is ignored, and "new" beats
  // both "old" and the summary.
  EXPECT_EQ(export_title(lines, "/x/s.jsonl"), "new");
  // Leaves the summary alone, which now serves as the title with its outer spaces trimmed.
  lines.erase(lines.begin() + 1, lines.end());
  EXPECT_EQ(export_title(lines, "/x/s.jsonl"), "first");
  // With no title in the lines the file name without its extension is used, and "session" when the
  // path has no file name.
  EXPECT_EQ(export_title({}, "/x/s.jsonl"), "s");
  EXPECT_EQ(export_title({}, "/"), "session");

  // Only the last extension gives way to ".tmp.U", so a.tar.gz becomes a.tar.tmp.U. A leading dot
  // does not begin an extension, so .hidden keeps its whole name. The folder stays that of the
  // output file.
  EXPECT_EQ(export_temp_path("/d/report.html", "U"), fs::path("/d/report.tmp.U"));
  EXPECT_EQ(export_temp_path("out", "U"), fs::path("out.tmp.U"));
  EXPECT_EQ(export_temp_path("a.tar.gz", "U"), fs::path("a.tar.tmp.U"));
  EXPECT_EQ(export_temp_path("/d/.hidden", "U"), fs::path("/d/.hidden.tmp.U"));
}

TEST(CliExport, OutputFileIsReplacedWholeAndNeverThroughALink) {
  TempDir dir;
  auto file = dir.write("s.jsonl", "{\"type\":\"summary\",\"summary\":\"S\"}\n{\"type\":\"user\"}\n").string();
  auto out = (dir.path() / "report.html").string();
  dir.write("report.html", "old content that is longer than the new one ........................................"
                           "........................................................................................"
                           "........................................................................................"
                           "........................................................................................"
                           "...................................................................................");
  // The options are given in the reverse of the usual order, which must make no difference.
  auto r = run({"--output", out, "--export", file});
  ASSERT_EQ(r.code, 0) << r.err;
  // With --output the page goes to the file only, and the notice goes to the error stream. Its
  // count takes in the summary line as well as the user line, hence 2.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Exported 2 message(s) to " + out + "\n");
  std::ifstream in(out);
  std::string html((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(html.ends_with("</html>"));  // no line feed added for a file
  EXPECT_NE(html.find("<title>Session: S</title>"), std::string::npos);

  // A link at the output path is refused; its target stays as it was.
  auto victim = dir.write("victim.txt", "keep");
  fs::create_symlink(victim, dir.path() / "link.html");
  r = run({"--export", file, "--output", (dir.path() / "link.html").string()});
  EXPECT_EQ(r.code, 1);
  // Only the start is compared, since the rest is the reason for the refusal.
  EXPECT_TRUE(r.err.starts_with("Failed to write " + (dir.path() / "link.html").string() + ": ")) << r.err;
  std::ifstream v(victim);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(v)), {}), "keep");
  // Looks through the folder after one successful and one refused export: neither may leave a
  // temporary file behind.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();

  // Only the output path and the system's text: nothing of the temporary file.
  const auto unwritable = (dir.path() / "missing" / "r.html").string();
  // The folder "missing" is never created, so the write fails with the system's error 2.
  r = run({"--export", file, "--output", unwritable});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Failed to write " + unwritable + ": No such file or directory (os error 2)\n");
}

TEST(ExportSession, ChecksThenExportsJson) {
  TempDir dir;
  const fs::path root = dir.path() / "projects";
  auto file = dir.write("projects/-p/abc.jsonl", "{\"b\":1,\"a\":2}\n").string();
  auto blank = dir.write("projects/-p/blank.jsonl", "\nnot json\n").string();
  auto outside = dir.write("elsewhere/x.jsonl", "{}\n").string();
  // The link lies inside the allowed root and points to a good file, so being a link is the only
  // reason left to refuse it.
  fs::create_symlink(file, root / "-p" / "link.jsonl");
  const std::vector<fs::path> roots = {root};

  auto r = export_session(file, "json", roots);
  ASSERT_TRUE(r) << r.error();
  // The content is itself a JSON text held in a string, without the final line feed that the
  // command line adds. The session id is the file name without .jsonl.
  EXPECT_EQ(to_json(*r).dump(), R"({"content":"[\n  {\n    \"a\": 2,\n    \"b\": 1\n  }\n]","format":"json","sessionId":"abc"})");
  // A file without messages gives an empty array here, where the command line reports an error.
  EXPECT_EQ(export_session(blank, "json", roots)->content, "[]");

  struct Case {
    std::string path, format, error;
  };
  // Some rows fix the order of the checks: gone.jsonl is asked for as html, yet the missing file
  // is reported, so existence comes before the format. The '..' row leads back to the good
  // abc.jsonl and is still refused.
  const Case cases[] = {
      {"rel/abc.jsonl", "json", "session_file_path must be absolute"},
      {root.string() + "/../projects/-p/abc.jsonl", "json", "session_file_path cannot contain '..' components"},
      {(root / "-p" / "gone.jsonl").string(), "html", "Session file not found: " + (root / "-p" / "gone.jsonl").string()},
      {file, "html", "Unsupported export format 'html': must be 'json'"},
      {outside, "json", "session_path is outside the allowed folders"},
      {(root / "-p" / "link.jsonl").string(), "json", "Session file cannot be a symlink"},
  };
  for (const auto& c : cases) {
    auto e = export_session(c.path, c.format, roots);
    ASSERT_FALSE(e) << c.path;
    EXPECT_EQ(e.error(), c.error);
  }
}

}  // namespace
}  // namespace lorevane::exporter

namespace lorevane::exporter {
namespace {

// The streamed export must give the bytes the whole-document rendering of
// the same lines gives, on stdout and through --output alike.
TEST(CliExport, StreamedOutputEqualsWholeDocument) {
  TempDir dir;
  const std::string big(200000, 'x');  // longer than the read and write buffers
  // The deciding title stands near the end while the page shows it at the top, so a writer that
  // took the title as it went would print "first" or "old". The sidechain line and the closing
  // array with empty containers test hiding and indentation.
  auto file = dir.write("s.jsonl",
                        "{\"type\":\"summary\",\"summary\":\"first\"}\n"
                        "{\"type\":\"user\",\"timestamp\":\"2025-01-01T10:00:00Z\",\"message\":{\"content\":\"hi *there*\"}}\n"
                        "{\"type\":\"assistant\",\"isSidechain\":true,\"message\":{\"content\":\"hidden\"}}\n"
                        "{\"type\":\"assistant\",\"timestamp\":\"2025-01-02T11:00:00Z\",\"message\":{\"model\":\"m\","
                        "\"content\":[{\"type\":\"text\",\"text\":\"" + big + "\"},{\"type\":\"tool_use\",\"name\":\"Read\","
                        "\"input\":{\"path\":\"/a\"}}],\"usage\":{\"input_tokens\":1200,\"output_tokens\":3}}}\n"
                        "{\"type\":\"ai-title\",\"aiTitle\":\"old\"}\n"
                        "{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"content\":\"ok\"}]}}\n"
                        "{\"type\":\"ai-title\",\"aiTitle\":\"new <t>\"}\n"
                        "[1,{\"n\":[]},{}]\n");
  auto lines = read_export_messages(file);
  ASSERT_TRUE(lines) << lines.error();
  // The line feed is added because stdout output ends with one that the rendering itself does not
  // have.
  const std::string html = render_export_html(*lines, export_title(*lines, file)) + "\n";
  const std::string json = SortedJson(*lines).dump(2) + "\n";
  // Checks the expected page itself, since comparing two outputs would not notice a wrong title in
  // both.
  ASSERT_NE(html.find("Session: new &lt;t&gt;"), std::string::npos);
  for (const auto& [format, expected] : {std::pair<std::string, std::string>{"html", html}, {"json", json}}) {
    auto r = run({"--export", file.string(), "--format", format});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected) << format;
    const auto target = dir.path() / ("out." + format);
    auto w = run({"--export", file.string(), "--format", format, "--output", target.string()});
    EXPECT_EQ(w.code, 0) << w.err;
    std::ifstream in(target, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file lacks the final line feed that stdout has, so it is added before comparing.
    EXPECT_EQ(written + "\n", expected) << format;
  }
  // The array made straight from the file must also equal the dump of the parsed lines.
  auto array = session_file_to_json_array(file);
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array + "\n", json);
}

}  // namespace
}  // namespace lorevane::exporter
