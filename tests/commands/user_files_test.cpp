/*
 * Tests reading and writing files at paths the user picked. A path must pass a check of its form
 * and then hold a grant in `DialogGrants` for the same use, reading or writing, before content is
 * read or stored. Most fixture tests grant paths directly, to look at storage, error texts and
 * image decoding by themselves. The last test gets its grants through the shell's dialog calls and
 * runs the app's commands, with both sides sharing one `DialogGrants`.
 */
#include "commands/user_files.hpp"

#include <gtest/gtest.h>

#include "lib.hpp"
#include "platform/shell_services.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::user_files {
namespace {

namespace fs = std::filesystem;
using platform::DialogGrants;
using Use = DialogGrants::Use;

TEST(UserFilePath, FormAndParentFolder) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "real/inner");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  const std::string t = tmp.path().string();
  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  };
  // The NUL case passes its length of 8 because a plain literal would end at the NUL and become
  // the acceptable path `/tmp/a`.
  const Case cases[] = {
      {t + "/real/out.md", ""},
      {t + "/link/inner/out.md", ""},  // a link two levels up is allowed
      {t + "/link", ""},               // so is a target that is a link
      {"/", ""},
      {"out.md", "Path must be absolute"},
      {"", "Path must be absolute"},
      {t + "/real/../real/out.md", "Path cannot contain '..' components"},
      {t + "/missing/out.md", "Parent directory does not exist: " + t + "/missing"},
      {t + "/link/out.md", "Symlink parent directories are not allowed"},
      {std::string("/tmp/a\0b", 8), "Path cannot contain NUL characters"},
  };
  for (const auto& c : cases) {
    auto r = validate_user_file_path(c.path);
    // Success is mapped to the empty string, so a single comparison covers accepted and refused
    // paths.
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.path;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "missing")) << "no folder is created";
}

class UserFilesTest : public ::testing::Test {
 protected:
  std::string at(std::string_view name) const { return (tmp_.path() / name).string(); }
  // Stands in for a save dialog: grants writing, not reading, and returns the full path. Tests
  // that read the file back must add a read grant themselves.
  std::string chosen_for_writing(std::string_view name) {
    grants_.grant(Use::write, at(name));
    return at(name);
  }
  TempDir tmp_;
  DialogGrants grants_;
};

TEST_F(UserFilesTest, OnlyPathsADialogAnsweredForThatUse) {
  const std::string path = at("export.md");
  // Nothing has been granted yet, so both writers must refuse; the base64 text is valid, which
  // leaves the missing grant as the reason.
  EXPECT_EQ(write_text_file(path, "x", grants_).error(), "Path was not chosen in a file dialog: " + path);
  EXPECT_EQ(save_screenshot(path, "YQ==", grants_).error(), "Path was not chosen in a file dialog: " + path);
  grants_.grant(Use::write, path);
  // Known content in the target shows at the end that none of the refused calls changed it.
  tmp_.write("export.md", "old");
  EXPECT_EQ(read_text_file(path, grants_).error(), "Path was not chosen in a file dialog: " + path)
      << "a save answer does not open the file for reading";
  // The form of the path is judged first.
  EXPECT_EQ(write_text_file("export.md", "x", grants_).error(), "Path must be absolute");
  EXPECT_EQ(TempDir::read(path), "old");
  EXPECT_EQ(TempDir::names(tmp_.path()), std::vector<std::string>{"export.md"});
}

TEST_F(UserFilesTest, TextsAreStoredAndReadBackByteForByte) {
  // Mixes a byte order mark, both kinds of line ending, a two-byte character and a missing final
  // newline, so that normalising any of them would break the comparison.
  const std::string text = "\xEF\xBB\xBF# Title\r\nline\n\n  é";
  for (std::string name : {"notes", "export.md", "report.tar.gz", "capture.tmp"}) {
    const std::string path = chosen_for_writing(name);
    // The old text is there so that the write has to replace a file; leftovers of it would show up
    // in the read.
    tmp_.write(name, "an older and longer text");
    ASSERT_TRUE(write_text_file(path, text, grants_)) << name;
    grants_.grant(Use::read, path);
    EXPECT_EQ(read_text_file(path, grants_).value(), text) << name;
  }
  EXPECT_EQ(TempDir::names(tmp_.path()), (std::vector<std::string>{"capture.tmp", "export.md", "notes", "report.tar.gz"}))
      << "no temporary file is left";

  const std::string empty = chosen_for_writing("empty.txt");
  // A file with the target's stem and the ending `.tmp` already exists; the write must succeed
  // regardless, and that file must be gone afterwards.
  tmp_.write("empty.tmp", "stale");
  ASSERT_TRUE(write_text_file(empty, "", grants_));
  EXPECT_EQ(TempDir::read(empty), "");
  EXPECT_FALSE(fs::exists(at("empty.tmp")));
}

TEST_F(UserFilesTest, ReadFailuresNameTheFile) {
  // The bytes 0xFF and 0xFE cannot occur in valid UTF-8, so the file opens normally and fails at
  // the decoding step.
  tmp_.write("bad.txt", "\xff\xfe");
  fs::create_directories(at("folder"));
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {"missing.txt", "No such file or directory (os error 2)"},
      {"folder", "not a regular file"},
      {"bad.txt", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    // Without the grant the call would stop at the dialog check and not reach the reason under
    // test.
    grants_.grant(Use::read, at(c.name));
    EXPECT_EQ(read_text_file(at(c.name), grants_).error(), "Failed to read file " + at(c.name) + ": " + c.reason);
  }
}

TEST_F(UserFilesTest, ScreenshotsDecodeStrictBase64) {
  const std::string path = chosen_for_writing("capture.png");
  // Twelve base64 characters with one `=` decode to 8 bytes, the PNG signature compared on the
  // next line.
  ASSERT_TRUE(save_screenshot(path, "iVBORw0KGgo=", grants_));
  EXPECT_EQ(TempDir::read(path), std::string("\x89PNG\r\n\x1a\n", 8));
  // In order: missing padding, a space, a line break, a character from the URL-safe alphabet, and
  // a data URL prefix. A lenient decoder would let some of these through.
  for (std::string bad : {"iVBORw0KGgo", "iVBO Rw0KGgo=", "iVBORw0K\nGgo=", "iVBORw0KGgo-", "data:image/png;base64,YQ=="}) {
    auto r = save_screenshot(path, bad, grants_);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Base64 decode error: ")) << r.error();
  }
  // The image saved first is still intact, so a failed decode leaves the target as it was.
  EXPECT_EQ(TempDir::read(path), std::string("\x89PNG\r\n\x1a\n", 8));
  // Empty input counts as valid base64 for zero bytes: it succeeds and empties the file.
  ASSERT_TRUE(save_screenshot(path, "", grants_));
  EXPECT_EQ(TempDir::read(path), "");
  EXPECT_EQ(TempDir::names(tmp_.path()), std::vector<std::string>{"capture.png"});
}

TEST_F(UserFilesTest, ALinkedTargetIsReplacedNotWrittenThrough) {
  auto elsewhere = tmp_.write("sub/elsewhere.md", "keep");
  fs::create_symlink(elsewhere, at("linked.md"));
  ASSERT_TRUE(write_text_file(chosen_for_writing("linked.md"), "new", grants_));
  // The link itself gives way to a regular file. Writing through it would have changed
  // `elsewhere`, a file the user did not pick by that name.
  EXPECT_FALSE(fs::is_symlink(at("linked.md")));
  EXPECT_EQ(TempDir::read(at("linked.md")), "new");
  EXPECT_EQ(TempDir::read(elsewhere), "keep");
}

// The whole road: the page asks the shell for a save dialog, then writes to
// the path it answered, then opens it and reads it back.
class FakeDialogs : public platform::WindowOps {
 public:
  void start_dragging() override {}
  void toggle_maximize() override {}
  // Answers at once, on the caller's stack, with the text set beforehand; the `dialog` helper in
  // the test below depends on that.
  void file_dialog(const platform::FileDialogRequest&, Responder respond) override { respond(Json(answer)); }
  std::string answer;
};

TEST_F(UserFilesTest, CommandsTakeWhatTheShellsDialogsAnswered) {
  App app;
  auto permissions = config::default_permissions();
  platform::KvStores stores((tmp_.path() / "store").string());
  platform::EventRegistry events;
  FakeDialogs window;
  // The services record grants in the app's own `DialogGrants`, the object the file commands
  // consult. With a separate one, the commands would go on refusing paths the dialog had answered.
  platform::ShellServices services(permissions, stores, events, &window, {}, &app.managed<DialogGrants>());
  auto dialog = [&](std::string_view which, const std::string& answer) {
    window.answer = answer;
    // Stays in place if no answer comes. The callback writes to this local by reference, so the
    // answer has to arrive before `call` returns.
    Result<Json> out = Error{"no answer"};
    services.call(which, Json::object(), config::CallOrigin{"main", "main", true}, [&](Result<Json> r) { out = r; });
    return out;
  };
  const std::string path = at("session.json");
  const std::string text = "{\n  \"a\": \"é\"\r\n}";
  // The outer `value()` unwraps the completed invocation; what is returned is the command's own
  // result, which the checks below inspect for a value or an error.
  auto run = [&](std::string_view name, Json args) { return invoke_and_wait(app, name, std::move(args)).value(); };

  EXPECT_EQ(run("write_text_file", {{"path", path}, {"content", text}}).error(),
            "Path was not chosen in a file dialog: " + path);
  ASSERT_EQ(dialog("plugin:dialog|save", path).value(), Json(path));
  ASSERT_EQ(run("write_text_file", {{"path", path}, {"content", text}}).value(), Json(nullptr));
  EXPECT_EQ(run("read_text_file", {{"path", path}}).error(), "Path was not chosen in a file dialog: " + path);
  // The same path now also gets a read grant; the save answer alone left reading refused just
  // above.
  ASSERT_TRUE(dialog("plugin:dialog|open", path));
  EXPECT_EQ(run("read_text_file", {{"path", path}}).value(), Json(text));
}

}  // namespace
}  // namespace lorevane::commands::user_files
