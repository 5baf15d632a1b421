/*
 * Checks how a resume command is vetted and turned into an argument vector, mostly through tables
 * of input and expected result. The command text, the extra arguments and the working directory
 * each have a validator that returns either a value or an error message. resume_argv joins the
 * first two, and open_resume_in_terminal has to refuse whatever those checks refuse. Messages are
 * compared in full, so a change of wording fails here as surely as a change of rule.
 */
#include "commands/session/resume.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../test_tmpdir.hpp"

namespace lorevane::commands::session {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The match is exact: case, single spaces and the joined or separate form of the id all count, so
// "copilot --resume=abc" passes while "copilot --resume abc" is not recognized. A known shape with
// a bad id gets the session id message instead.
TEST(ResumeCommand, RecognisedShapesAndIds) {
  struct Case {
    std::string command, error;  // empty: passes
  };
  const std::vector<Case> cases = {
      {"quorel --resume 2f1c-9a_b", ""},
      {"codex resume abc-1", ""},
      {"copilot --resume=abc", ""},
      {"forge conversation resume c1", ""},
      {"kimi -r abc", ""},
      {"kimi -S abc", ""},
      {"vibe --resume abc", ""},
      {"quorel --resume 2f1c 9a", "Resume command has an invalid session id"},
      {"quorel --resume ", "Resume command has an invalid session id"},
      {"quorel --resume a;b", "Resume command has an invalid session id"},
      // An id never reads as an option of the tool.
      {"quorel --resume -h", "Resume command has an invalid session id"},
      {"quorel --resume _x", "Resume command has an invalid session id"},
      {"Quorel --resume abc", "Not a recognized resume command"},
      {"quorel  --resume abc", "Not a recognized resume command"},
      {"copilot --resume abc", "Not a recognized resume command"},
      {"rm -rf abc", "Not a recognized resume command"},
      {"codex resume " + std::string(499, 'a'), ""},
      {"codex resume " + std::string(500, 'a'), "Resume command is too long"},
      {std::string(513, 'x'), "Resume command is too long"},
  };
  // Guards the boundary row: "codex resume " is 13 characters, and 13 + 499 = 512 is the longest
  // command accepted. Rows inserted above it shift the index. The 513 x's show that length is
  // judged before shape.
  ASSERT_EQ(cases[16].command.size(), 512u);
  for (const auto& c : cases) {
    auto r = validate_resume_command(c.command);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.command;
  }
}

TEST(ResumeCommand, ExtraArguments) {
  struct Case {
    Args in;
    Args out;
    std::string error;
  };
  // One character over the limit of 128. Cutting it to 127 and adding ";" gives exactly 128, which
  // is still searched for metacharacters; 128 plus ";" is 129 and is reported as too long, so
  // length is tested first.
  const std::string long_arg(129, 'a');
  const std::vector<Case> cases = {
      {{" --model ", "o3", "", " \t "}, {"--model", "o3"}, ""},
      {{"--model=o3", "--flag,a:b/c", "+x_y.z"}, {"--model=o3", "--flag,a:b/c", "+x_y.z"}, ""},
      {{"--a b"}, {}, "CLI argument contains prohibited shell metacharacters: '--a b'"},
      {{"ok", "$(x)"}, {}, "CLI argument contains prohibited shell metacharacters: '$(x)'"},
      {{"a|b"}, {}, "CLI argument contains prohibited shell metacharacters: 'a|b'"},
      {{"*"}, {}, "CLI argument contains invalid characters: '*'"},
      {{"caf\xc3\xa9"}, {}, "CLI argument contains invalid characters: 'caf\xc3\xa9'"},
      {{long_arg.substr(0, 127) + ";"}, {}, "CLI argument contains prohibited shell metacharacters: '" + long_arg.substr(0, 127) + ";'"},
      {{long_arg}, {}, "CLI argument is too long (maximum 128 chars): '" + long_arg + "'"},
      {{long_arg.substr(0, 128) + ";"}, {}, "CLI argument is too long (maximum 128 chars): '" + long_arg.substr(0, 128) + ";'"},
      {Args(32, "x"), Args(32, "x"), ""},
      {Args(33, " "), {}, "Too many extra CLI arguments (maximum 32)"},
  };
  // Accepted arguments come back trimmed, with blank ones dropped. The count is taken before that:
  // 33 blanks are refused although none of them would remain.
  for (const auto& c : cases) {
    auto r = validate_extra_cli_args(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.out);
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Extra arguments go straight after the program name, ahead of any subcommand such as
// "conversation resume". The id keeps the form it was typed in, joined by "=" or as its own
// element.
TEST(ResumeCommand, ArgumentVectorPerShape) {
  struct Case {
    std::string command;
    Args extra, argv;
  };
  const std::vector<Case> cases = {
      {"quorel --resume s1", {"--verbose"}, {"quorel", "--verbose", "--resume", "s1"}},
      {"codex resume abc-1", {"--model", "o3"}, {"codex", "--model", "o3", "resume", "abc-1"}},
      {"copilot --resume=s1", {"--x"}, {"copilot", "--x", "--resume=s1"}},
      {"forge conversation resume c1", {"-v"}, {"forge", "-v", "conversation", "resume", "c1"}},
      {"kimi -S abc", {"--yolo"}, {"kimi", "--yolo", "-S", "abc"}},
      {"kimi -r abc", {}, {"kimi", "-r", "abc"}},
      {"vibe --resume abc", {}, {"vibe", "--resume", "abc"}},
  };
  for (const auto& c : cases) {
    auto r = resume_argv(c.command, c.extra);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.argv) << c.command;
  }
  // A refusal by the command check comes through resume_argv with its message unchanged.
  EXPECT_EQ(resume_argv("nope x", {}).error(), "Not a recognized resume command");
}

TEST(ResumeCommand, WorkingDirectory) {
  TempDir dir;
  auto file = dir.write("f", "x");
  fs::create_directories(dir.path() / "real");
  fs::create_symlink(dir.path() / "real", dir.path() / "link");
  const std::string bad = "Working directory must be an existing absolute path";
  for (const std::string& cwd : {file.string(), std::string("rel/dir"), std::string(""),
                                 (dir.path() / "gone").string()})
    EXPECT_EQ(validate_working_directory(cwd).error(), bad) << cwd;
  // A link to a folder is accepted and returned as given, not resolved to "real". No directory at
  // all is valid too and stays empty, unlike the empty string above.
  EXPECT_EQ(*validate_working_directory((dir.path() / "link").string()), (dir.path() / "link").string());
  EXPECT_EQ(*validate_working_directory(std::nullopt), std::nullopt);
}

// Each call carries a single bad input, so the message tells which check refused it. The order
// among the three checks is not fixed by this test.
TEST(ResumeCommand, ChecksRunBeforeAnyTerminal) {
  // Each refusal comes before the terminal is looked for.
  EXPECT_EQ(open_resume_in_terminal("quorel --resume -h", std::nullopt, std::nullopt).error(),
            "Resume command has an invalid session id");
  EXPECT_EQ(open_resume_in_terminal("codex resume a", std::string("rel"), std::nullopt).error(),
            "Working directory must be an existing absolute path");
  EXPECT_EQ(open_resume_in_terminal("codex resume a", std::nullopt, Args{"a&b"}).error(),
            "CLI argument contains prohibited shell metacharacters: 'a&b'");
}

}  // namespace
}  // namespace lorevane::commands::session
