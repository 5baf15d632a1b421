// A new title in an OpenCode storage session file: the path it takes, the
// checks before anything is read, the rewrite's form, and a file that
// changes while it is rewritten.
#include "providers/opencode/rename.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::opencode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// The scheme is matched letter for letter and the first two components become project and session.
// A third component or a closing slash is dropped, so all three spellings give the same pair.
TEST(OpenCodeRenamePath, TwoPlainComponentsAfterTheExactScheme) {
  const std::pair<const char*, OpenCodeSessionRef> good[] = {
      {"opencode://proj_1/ses_1", {"proj_1", "ses_1"}},
      {"opencode://proj_1/ses_1/extra", {"proj_1", "ses_1"}},
      {"opencode://proj_1/ses_1/", {"proj_1", "ses_1"}},
  };
  for (const auto& [path, want] : good) {
    auto got = parse_opencode_session_path(path);
    ASSERT_TRUE(got) << path << ": " << got.error();
    EXPECT_EQ(*got, want) << path;
  }
  // Each path breaks a rule: a component is missing, empty or a dot name, holds a backslash even
  // at its end, or is a drive such as C:, or the scheme is another one, cut short or absent.
  // Components become folder and file names, so a dot name let through could lead to another
  // place.
  for (const char* path : {"opencode://proj_1", "opencode:///ses_1", "opencode://proj_1/..", "opencode://proj_1/.",
                           "opencode://proj_1/a\\b", "opencode://proj_1/a\\", "opencode://C:/x",
                           "opencode://proj_1/", "Opencode://proj_1/ses_1", "kilo://proj_1/ses_1", "opencode:/",
                           "/w/proj_1/ses_1"}) {
    auto got = parse_opencode_session_path(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), std::string("Invalid session path: ") + path);
  }
}

// Keys are sorted and spaces dropped in nested values too, while array items keep their order.
// Fractions and exponents are written anew, 1.50 as 1.5 and 1E2 as 100.0, and -0 becomes 0. An
// escaped letter comes back as the letter, but a line feed stays escaped.
TEST(OpenCodeRenameJson, CompactSortedAtEveryDepthWithIntegersAsRead) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({ "b" : 1 , "a" : { "z" : [ 3 , { "y" : true , "x" : null } ] , "c" : "é\n\"" } })",
       R"({"a":{"c":"é\n\"","z":[3,{"x":null,"y":true}]},"b":1})"},
      // Byte order: capitals before small letters, a prefix first.
      {R"({"ab":1,"a":2,"B":3,"é":4})", R"({"B":3,"a":2,"ab":1,"é":4})"},
      // Integers past 64 bits keep every digit; others as the writer writes them.
      {R"([123456789012345678901234567890,-9223372036854775808,18446744073709551615,1.50,1E2,-0])",
       R"([123456789012345678901234567890,-9223372036854775808,18446744073709551615,1.5,100.0,0])"},
      // Of two equal keys the last counts.
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {R"("\u0041\u00e9")", R"("Aé")"},
  };
  for (const auto& [in, want] : cases) {
    auto got = canonical_json(in);
    ASSERT_TRUE(got) << in << ": " << got.error();
    EXPECT_EQ(*got, want) << in;
  }
  // A text must hold exactly one complete value: the empty text fails, and so does {} with more
  // after it.
  for (const char* bad : {"{", "{\"a\":}", "[1,]", "", "{} x"}) EXPECT_FALSE(canonical_json(bad)) << bad;
}

class OpenCodeRename : public testing::Test {
 protected:
  void SetUp() override { h_.set_env("OPENCODE_HOME", base().string()); }
  fs::path base() const { return h_.at("oc"); }
  fs::path file(const char* project = "proj_1", const char* session = "ses_1") const {
    return base() / "storage" / "session" / project / (std::string(session) + ".json");
  }
  // The fixture writes relative to the home, so the full path is made relative again. fs::relative
  // resolves links, so calling this after file() has become a link would write to the link's
  // target.
  fs::path put(std::string_view text) const { return h_.write(fs::relative(file(), h_.home()), text); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  Result<records::SessionRenameResult> rename(std::string_view path, std::string_view title) const {
    return rename_session_title(h_.context(), path, title);
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file().parent_path())) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no set order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  FixtureHome h_;
};

TEST_F(OpenCodeRename, SetsTheTrimmedTitleAndRewritesTheFileCompactAndSorted) {
  put("{\n  \"title\": \"Old\",\n  \"id\": \"ses_1\",\n  \"time\": {\"updated\": 1714558830123, \"created\": 1}\n}\n");
  ::chmod(file().c_str(), 0640);
  auto got = rename("opencode://proj_1/ses_1", "  New  name ");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (records::SessionRenameResult{true, "Old", "New  name", "opencode://proj_1/ses_1"}));
  EXPECT_EQ(read(file()), R"({"id":"ses_1","time":{"created":1,"updated":1714558830123},"title":"New  name"})");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"ses_1.json"});  // no temporary file left
  // The mode was set to 0640 before the rename, and a newly created replacement would not have it
  // by itself. The mask 0777 drops the file type bits from st_mode.
  struct ::stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // The path as sent names the file, extra components and all.
  auto again = rename("opencode://proj_1/ses_1/extra", "Third");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->previous_title, "New  name");
  EXPECT_EQ(again->file_path, "opencode://proj_1/ses_1/extra");
}

TEST_F(OpenCodeRename, ABlankTitleRemovesTheKeyAndOtherTitlesReadAsEmpty) {
  struct Case {
    const char* before;
    const char* title;
    const char* previous;
    const char* after;
  };
  const Case cases[] = {
      {R"({"title":"Old","id":"s"})", " \t\u3000", "Old", R"({"id":"s"})"},
      {R"({"id":"s"})", "", "", R"({"id":"s"})"},
      {R"({"title":7})", "Named", "", R"({"title":"Named"})"},
      {R"({"title":null,"title":"Last"})", "x", "Last", R"({"title":"x"})"},
  };
  for (const auto& c : cases) {
    put(c.before);
    auto got = rename("opencode://proj_1/ses_1", c.title);
    ASSERT_TRUE(got) << c.before << ": " << got.error();
    EXPECT_EQ(got->previous_title, c.previous) << c.before;
    EXPECT_EQ(read(file()), c.after) << c.before;
  }
}

TEST_F(OpenCodeRename, RefusalsLeaveTheFileAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* path;
    std::string want;  // the error, or its beginning when it ends in "..."
  };
  const std::string outside = (h_.root() / "elsewhere").string();
  const Case cases[] = {
      {"no base folder", [&] { fs::remove_all(base()); }, "opencode://proj_1/ses_1",
       "Session file not found: OpenCode base path not found"},
      {"no session file", [&] { put("{}"); }, "opencode://proj_1/ses_2",
       "Session file not found: " + file("proj_1", "ses_2").string()},
      {"a link to a session file", [&] {
         // The target lies in the same project folder, so only the link itself can be the reason
         // for the refusal.
         h_.write("oc/storage/session/proj_1/real.json", "{}");
         fs::create_symlink("real.json", file());
       }, "opencode://proj_1/ses_1", "Permission denied: Session file cannot be a symlink"},
      {"a linked project folder outside the storage", [&] {
         h_.write("../elsewhere/ses_1.json", R"({"title":"Away"})");
         fs::create_directories(file().parent_path().parent_path());
         fs::create_directory_symlink(outside, file().parent_path());
       }, "opencode://proj_1/ses_1", "Permission denied: Session file path is outside OpenCode storage"},
      {"an array", [&] { put(R"([{"title":"x"}])"); }, "opencode://proj_1/ses_1",
       "Invalid JSON format: Session JSON must be an object"},
      {"no JSON", [&] { put(R"({"title":)"); }, "opencode://proj_1/ses_1", "Invalid JSON format: ..."},
      {"no UTF-8", [&] { put("{\"title\":\"\xC3\x28\"}"); }, "opencode://proj_1/ses_1", "I/O error: ..."},
      {"a folder", [&] { fs::create_directories(file()); }, "opencode://proj_1/ses_1", "I/O error: ..."},
      {"no path", [&] { put("{}"); }, "opencode://proj_1", "Invalid session path: opencode://proj_1"},
  };
  for (const auto& c : cases) {
    // remove_all deletes a link without following it, so clearing the base would leave the outside
    // folder of an earlier case in place. It is removed on its own, and each arrange() starts from
    // an empty session folder.
    fs::remove_all(h_.root() / "elsewhere");
    fs::remove_all(base());
    fs::create_directories(base() / "storage" / "session");
    c.arrange();
    // is_regular_file follows links, so in the linked cases the target's bytes are compared
    // through the link.
    const std::string before = fs::is_regular_file(file()) ? read(file()) : "";
    auto got = rename(c.path, "New");
    ASSERT_FALSE(got) << c.what;
    // Three dots fix only the beginning: they are cut off, and the error must start with the rest,
    // such as "I/O error: ".
    if (c.want.ends_with("...")) {
      EXPECT_TRUE(got.error().starts_with(c.want.substr(0, c.want.size() - 3))) << c.what << ": " << got.error();
    } else {
      EXPECT_EQ(got.error(), c.want) << c.what;
    }
    if (fs::is_regular_file(file())) EXPECT_EQ(read(file()), before) << c.what;
    // Listing a missing folder would throw, and a linked project folder is not the storage's own,
    // so both are passed over in the search for leftovers.
    if (fs::is_directory(file().parent_path()) && !fs::is_symlink(file().parent_path()))
      for (const auto& name : folder_names()) EXPECT_FALSE(name.ends_with(".tmp")) << c.what << ": " << name;
  }
}

TEST_F(OpenCodeRename, AFileChangedSinceItWasReadIsNotReplaced) {
  const fs::path p = put(R"({"title":"Old"})");
  // This snapshot stands for the one taken when the file was read. The later write grows the file
  // from 15 bytes to 28, so the sizes differ even when both writes fall within one clock tick.
  struct ::stat read_at {};
  ASSERT_EQ(::stat(p.c_str(), &read_at), 0);
  // OpenCode writes the file after the read.
  h_.write(fs::relative(p, h_.home()), R"({"title":"Old","id":"ses_1"})");
  auto got = replace_if_unchanged(p, read_at, R"({"title":"New"})");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "I/O error: Session file changed while renaming");
  EXPECT_EQ(read(p), R"({"title":"Old","id":"ses_1"})");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"ses_1.json"});

  // With a fresh snapshot the same replacement goes through, so the refusal above came from the
  // stale one.
  ASSERT_EQ(::stat(p.c_str(), &read_at), 0);
  ASSERT_TRUE(replace_if_unchanged(p, read_at, R"({"title":"New"})"));
  EXPECT_EQ(read(p), R"({"title":"New"})");
}

}  // namespace
}  // namespace lorevane::providers::opencode
