#include "commands/quorel_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "test_env.hpp"
#include "test_tmpdir.hpp"
#include "utils/json_write.hpp"

namespace lorevane::commands::quorel_settings {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte-order mark. Its treatment differs by function: the plain reader returns it,
// reading for an update drops one, and the MCP listing, the home config reader and the content
// checks of the saves do not accept it.
constexpr std::string_view kMark = "\xEF\xBB\xBF";

// Gives each test its own home directory, so that nothing reads or changes the real one.
class SettingsTest : public ::testing::Test {
 protected:
  // Creates the home but not `.quorel` inside it, which lets tests check that reading adds no
  // folder and that a save makes the folder itself.
  void SetUp() override { fs::create_directories(home()); }
  fs::path home() const { return tmp_.path() / "home"; }
  fs::path user_file() const { return home() / ".quorel" / "settings.json"; }
  fs::path home_json() const { return home() / ".quorel.json"; }
  // Takes a path relative to the home. Files of a project go through `tmp_.write` with a path such
  // as "repo/.mcp.json", because projects lie beside the home, not in it.
  fs::path write(const fs::path& rel, std::string_view content) const { return tmp_.write(fs::path("home") / rel, content); }
  // Only builds the absolute path; a test that needs the folder to exist has to create it.
  std::string project(std::string_view name = "repo") const { return (tmp_.path() / name).string(); }

  // Every project folder counts as known unless a test says otherwise.
  KnownProject any = [](const Path&) { return true; };
  // Passing this to a save that succeeds shows that the source or scope does not depend on the
  // project being known.
  KnownProject none = [](const Path&) { return false; };

  // Must be declared before `home_env_`, whose initializer calls `tmp_.path()`; members are
  // initialized in the order of their declaration.
  TempDir tmp_;
  ScopedEnv home_env_{"HOME", (tmp_.path() / "home").string()};
};

// Covers the whole mapping from scope and project to a path, with no settings file present: the
// path is worked out even where nothing exists.
TEST_F(SettingsTest, ScopesNameTheirFilesOrTheirRule) {
  fs::create_directories(project());
  fs::create_directory_symlink(project(), tmp_.path() / "link");
  struct Case {
    std::string scope;
    std::optional<std::string> project;
    std::string want;  // a path, or the error text
  };
  // The user scope ignores its project, even a relative one. An existing link is resolved to its
  // target, while a path that does not exist keeps its "/./" as given. Scope names must match
  // exactly, including case and spaces. The NUL row passes the length 8 because a string built
  // from the bare literal would stop at the NUL and become "/tmp/x". The managed row expects a
  // platform other than macOS.
  const Case cases[] = {
      {"user", std::nullopt, user_file().string()},
      {"user", "relative/ignored", user_file().string()},
      {"project", project(), project() + "/.quorel/settings.json"},
      {"local", project(), project() + "/.quorel/settings.local.json"},
      {"project", (tmp_.path() / "link").string(), project() + "/.quorel/settings.json"},
      {"local", project("missing") + "/./x", project("missing") + "/./x/.quorel/settings.local.json"},
      {"project", std::nullopt, "project_path required for 'project' scope"},
      {"local", std::nullopt, "project_path required for 'local' scope"},
      {"project", "repo", "Project path must be absolute"},
      {"local", project() + "/../repo", "Project path cannot contain '..' components"},
      {"project", std::string("/tmp/x\0y", 8), "Project path cannot contain NUL characters"},
      {"managed", std::nullopt, "Managed settings are only available on macOS"},
      {"User", std::nullopt, "Invalid scope: User"},
      {" user", std::nullopt, "Invalid scope:  user"},
  };
  for (const auto& c : cases) {
    // Folding path and error into one string lets a single column state either outcome, and a
    // success where an error was due shows up as a mismatch.
    auto r = settings_path_for_scope(c.scope, c.project);
    EXPECT_EQ(r ? r->string() : r.error(), c.want) << c.scope << " " << c.project.value_or("-");
  }
  // Takes HOME away for the rest of this test, so it has to come after the table, whose user rows
  // need it.
  ScopedEnv no_home{"HOME", std::nullopt};
  EXPECT_EQ(user_settings_path().error(), "Could not find home directory");
  EXPECT_EQ(get_settings_by_scope("user", std::nullopt).error(), "Could not find home directory");
}

TEST_F(SettingsTest, ReadersGiveTheTextAsStored) {
  // A file that is absent reads as an empty object, not as an error.
  EXPECT_EQ(get_settings_by_scope("user", std::nullopt).value(), "{}");
  EXPECT_FALSE(fs::exists(home() / ".quorel")) << "reading creates nothing";

  // The mark, the CRLF, the uneven spacing and the key order b, a would not all survive parsing
  // and writing out again, so an equal result means the text was passed through untouched.
  const std::string stored = std::string(kMark) + "{\r\n  \"b\": 1,\n\"a\":2 }";
  write(".quorel/settings.json", stored);
  EXPECT_EQ(get_settings_by_scope("user", std::nullopt).value(), stored);

  fs::create_directories(project() + "/.quorel/settings.json");  // a folder in the file's place
  // The byte 0xFF never occurs in valid UTF-8, so this file exists and can be opened but must
  // still fail to read.
  tmp_.write("repo/.quorel/settings.local.json", "{\"x\":\"\xff\"}");
  auto folder = get_settings_by_scope("project", project());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("Failed to read settings file: ")) << folder.error();
  EXPECT_EQ(get_settings_by_scope("local", project()).error(),
            "Failed to read settings file: stream did not contain valid UTF-8");

  // The user entry is the file's text as one JSON string, not a parsed object. The folder and the
  // invalid bytes, which were errors for the single-scope reader, turn into null here, so one bad
  // scope does not hide the others.
  Json all = get_all_settings(project());
  EXPECT_EQ(all, Json::parse(R"({"user":)" + Json(stored).dump() + R"(,"project":null,"local":null,"managed":null})"));
  // Shows that the result keeps its insertion order; sorted keys would put "local" first.
  EXPECT_EQ(all.begin().key(), "user");
  // A relative project path is no error for this function either: both project scopes become null
  // and the user scope is still returned.
  EXPECT_EQ(get_all_settings("repo"), Json::parse(R"({"user":)" + Json(stored).dump() +
                                                  R"(,"project":null,"local":null,"managed":null})"));
  // A project without files reads as "{}" in both scopes.
  EXPECT_EQ(get_all_settings(project("other"))["local"], Json("{}"));
}

// Covers the reader that saves use before changing a file. It must refuse broken text, since the
// rewrite that follows would destroy what the user had there.
TEST_F(SettingsTest, ReadForUpdateDropsOneMarkAndRefusesWhatIsNoJson) {
  struct Case {
    std::string stored;
    std::optional<std::string> value;  // compact JSON, or none: refused
  };
  // Blank text, with or without a mark, counts as an empty object. Of duplicate keys the last
  // wins, so b is 3. Arrays and null pass because only the syntax is checked here; the demand for
  // an object comes later, in the save. 9007199254740993 is 2^53 + 1, which a double would round
  // to 9007199254740992.
  const Case cases[] = {
      {"", "{}"},
      {" \n\t\u3000", "{}"},  // Unicode white space
      {std::string(kMark), "{}"},
      {std::string(kMark) + "{\"b\":1,\"a\":2,\"b\":3}", R"({"a":2,"b":3})"},
      {"[1, 2]", "[1,2]"},
      {"null", "null"},
      {R"({"n":9007199254740993,"m":-9007199254740993})", R"({"m":-9007199254740993,"n":9007199254740993})"},
      {std::string(kMark) + std::string(kMark) + "{}", std::nullopt},  // only the first mark goes
      {"{\"a\":1", std::nullopt},
      {"{} {}", std::nullopt},
  };
  for (const auto& c : cases) {
    write(".quorel.json", c.stored);
    auto r = read_json_for_update(home_json());
    if (c.value) {
      ASSERT_TRUE(r) << r.error();
      // Numbers are kept as written, so the file's own writer tells them.
      EXPECT_EQ(pretty_json_text(*r), SortedJson::parse(*c.value).dump(2));
    } else {
      ASSERT_FALSE(r) << c.stored;
      // The parser's own message stands between the parentheses and is left unchecked; the fixed
      // text on both sides, with the file's path, is what callers can rely on.
      EXPECT_TRUE(r.error().starts_with("Refusing to overwrite " + home_json().string() + ": it is not valid JSON ("))
          << r.error();
      EXPECT_TRUE(r.error().ends_with("). Fix or remove the file and try again.")) << r.error();
    }
  }
  // A missing file has to give an empty object, or a first save could never create it.
  fs::remove(home_json());
  EXPECT_EQ(pretty_json_text(*read_json_for_update(home_json())), "{}");
}

TEST_F(SettingsTest, UserSaveStoresTheContentByteForByte) {
  // The content is invalid too, so this error shows that the managed scope is refused before the
  // content is looked at.
  EXPECT_EQ(save_settings("managed", "not json", std::nullopt, none).error(), "Cannot modify managed settings (read-only)");
  EXPECT_EQ(save_settings("User", "{}", std::nullopt, any).error(), "Invalid scope: User");

  // Any valid JSON value is accepted, not just objects. The last content has CRLF and odd spacing:
  // the save parses the text only as a check and stores the original bytes.
  for (std::string content : {"[1, 2]", "7", "null", "{\r\n    \"z\": 1,\n \"a\": [ ]\n}"}) {
    ASSERT_TRUE(save_settings("user", content, std::nullopt, none)) << content;
    EXPECT_EQ(TempDir::read(user_file()), content);
  }
  // A listing with exactly one name also proves that no temporary file was left beside the
  // settings.
  EXPECT_EQ(TempDir::names(user_file().parent_path()), std::vector<std::string>{"settings.json"});

  // Empty content is refused here, although an empty file on disk reads as "{}" for an update. The
  // mark is refused as well, so a save of this kind does not put one into the file.
  for (std::string bad : {std::string(), std::string("{"), std::string("{} x"), std::string(kMark) + "{}"}) {
    auto r = save_settings("user", bad, std::nullopt, any);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Invalid JSON content: ")) << r.error();
  }
  // This is the last content the first loop saved, so none of the four refused saves touched the
  // file.
  EXPECT_EQ(TempDir::read(user_file()), "{\r\n    \"z\": 1,\n \"a\": [ ]\n}");

  // A stale temporary file is replaced; none is left after the save.
  write(".quorel/settings.json.tmp", "stale");
  ASSERT_TRUE(save_settings("user", "{}", std::nullopt, any));
  EXPECT_EQ(TempDir::names(user_file().parent_path()), std::vector<std::string>{"settings.json"});
}

// Settings and MCP files hold keys and tokens: every save keeps the mode a
// file had, and a file that is new is the user's alone.
TEST_F(SettingsTest, SavesKeepTheModeAndMakeNewFilesPrivate) {
  fs::create_directories(project());
  const std::string servers = R"({"s":{"command":"run"}})";
  struct Case {
    const char* what;
    fs::path file;
    // The save is stored as a callable so that it runs only after the loop has put the file into
    // the state under test.
    std::function<Result<void>()> save;
  };
  const Case cases[] = {
      {"user settings", user_file(), [&] { return save_settings("user", R"({"model":"m"})", std::nullopt, any); }},
      {"project settings", fs::path(project()) / ".quorel" / "settings.json",
       [&] { return save_settings("project", "{}", project(), any); }},
      {"local settings", fs::path(project()) / ".quorel" / "settings.local.json",
       [&] { return save_settings("local", "{}", project(), any); }},
      {"user MCP file", home() / ".quorel" / ".mcp.json", [&] { return save_mcp_servers("user_mcp", servers, std::nullopt, any); }},
      {"project MCP file", fs::path(project()) / ".mcp.json", [&] { return save_mcp_servers("project_mcp", servers, project(), any); }},
      {"MCP servers in settings", user_file(), [&] { return save_mcp_servers("user_settings", servers, std::nullopt, any); }},
      {"home config", home_json(), [&] { return save_mcp_servers("user_quorel_json", servers, std::nullopt, any); }},
      {"home config, project entry", home_json(),
       [&] { return save_mcp_servers("local_quorel_json", servers, project(), any); }},
  };
  // With mask 022 a plainly created file would usually get mode 0644, so a result of 0600 must
  // come from the save itself. The mask belongs to the whole process, which is why the old one is
  // put back after the loop.
  const mode_t old_mask = ::umask(022);
  for (const auto& c : cases) {
    // Three starting states: a private file, one the group may read, and none. The first two must
    // keep their mode; the third must end as 0600.
    for (std::optional<mode_t> existing : {std::optional<mode_t>(0600), std::optional<mode_t>(0640), std::optional<mode_t>()}) {
      fs::remove(c.file);
      if (existing) {
        // `tmp_.write` wants a path relative to the temporary root. The content is "{}" because
        // the sources that read before they write would refuse a file that is not JSON.
        tmp_.write(c.file.lexically_relative(tmp_.path()), "{}");
        // An explicit chmod sets the exact mode, whatever the mask or the helper gave the file at
        // its creation.
        ASSERT_EQ(::chmod(c.file.c_str(), *existing), 0);
      }
      auto r = c.save();
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      struct stat st {};
      ASSERT_EQ(::stat(c.file.c_str(), &st), 0) << c.what;
      // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type, which
      // `st_mode` holds too.
      EXPECT_EQ(st.st_mode & 07777, existing.value_or(0600)) << c.what;
    }
  }
  ::umask(old_mask);
}

// The save puts a regular file in place of the link, so the file the link pointed to keeps its
// content.
TEST_F(SettingsTest, ALinkedSettingsFileIsReplacedNotWrittenThrough) {
  auto elsewhere = tmp_.write("elsewhere.json", "{\"keep\":true}");
  fs::create_directories(user_file().parent_path());
  fs::create_symlink(elsewhere, user_file());
  EXPECT_EQ(get_settings_by_scope("user", std::nullopt).value(), "{\"keep\":true}") << "reading follows the link";
  ASSERT_TRUE(save_settings("user", "{\"new\":1}", std::nullopt, any));
  EXPECT_FALSE(fs::is_symlink(user_file()));
  EXPECT_EQ(TempDir::read(user_file()), "{\"new\":1}");
  EXPECT_EQ(TempDir::read(elsewhere), "{\"keep\":true}");
}

TEST_F(SettingsTest, ProjectSavesNeedAKnownProjectAndNoLinkedFolder) {
  const std::string repo = project();
  std::vector<Path> asked;
  // Records each root it is asked about, so the test can see which form of the path the save hands
  // to the check.
  KnownProject only_repo = [&](const Path& root) {
    asked.push_back(root);
    return root == fs::path(repo);
  };

  // A project that does not exist yet is created with its settings folder.
  ASSERT_TRUE(save_settings("project", "{\"a\":1}", repo, only_repo));
  EXPECT_EQ(TempDir::read(repo + "/.quorel/settings.json"), "{\"a\":1}");

  auto other = project("other");
  // The refusal comes before any folder is created, which the next line confirms.
  EXPECT_EQ(save_settings("local", "{}", other, only_repo).error(), "Project path is not a known project: " + other);
  EXPECT_FALSE(fs::exists(other));

  // A linked project folder is resolved before the check, so its target is what must be known.
  fs::create_directory_symlink(repo, tmp_.path() / "alias");
  ASSERT_TRUE(save_settings("local", "{\"b\":2}", (tmp_.path() / "alias").string(), only_repo));
  // The check was given the resolved path, not the alias; otherwise a link could have a name that
  // is known and a target that is not.
  EXPECT_EQ(asked.back(), fs::path(repo));
  EXPECT_EQ(TempDir::read(repo + "/.quorel/settings.local.json"), "{\"b\":2}");

  // A settings folder that is a link is refused; reading through it is not.
  fs::remove_all(repo + "/.quorel");
  auto target = tmp_.write("target/settings.json", "{\"t\":1}");
  fs::create_directory_symlink(target.parent_path(), repo + "/.quorel");
  // The project itself is known here, so the linked folder alone causes the refusal, and the
  // message names that folder rather than the file in it.
  EXPECT_EQ(save_settings("project", "{}", repo, only_repo).error(),
            "Refusing to write through a symlink: " + repo + "/.quorel");
  EXPECT_EQ(TempDir::read(target), "{\"t\":1}");
  EXPECT_EQ(get_settings_by_scope("project", repo).value(), "{\"t\":1}");
}

TEST_F(SettingsTest, ProjectFileMustLieInsideTheRoot) {
  fs::path root = project();
  EXPECT_EQ(write_project_settings_file(root, tmp_.path() / "outside.json", "{}").error(),
            "Settings file is not inside the project directory");
  // "repo2" begins with the text of "repo". Comparing the paths as plain strings would take this
  // file to be inside the root; they have to be compared by component.
  EXPECT_EQ(write_project_settings_file(root, root.parent_path() / "repo2/.quorel/x.json", "{}").error(),
            "Settings file is not inside the project directory");
  // Neither the root nor a/b exists at this point, so the write also has to create the missing
  // folders.
  ASSERT_TRUE(write_project_settings_file(root, root / "a/b/c.json", "{}"));
  EXPECT_EQ(TempDir::read(root / "a/b/c.json"), "{}");
}

// ---- MCP sources -----------------------------------------------------------

TEST_F(SettingsTest, ServerListsMergeUserFilesAndNameEachSource) {
  // With no files at all the merge yields an empty object, while the listing below gives null for
  // each source, so a caller can tell an absent source from an empty one.
  EXPECT_EQ(get_mcp_servers(), Json::parse(R"({"servers":{}})"));
  EXPECT_EQ(get_all_mcp_servers(std::nullopt),
            Json::parse(R"({"userSettings":null,"userMcpFile":null,"projectMcpFile":null,"userQuorelJson":null,
                            "localQuorelJson":null})"));
  EXPECT_FALSE(fs::exists(home() / ".quorel"));

  // The name `both` appears in the two user files with different commands. In the merge the entry
  // from `.mcp.json` wins, giving "m", and `z`, found only in the settings, stays.
  write(".quorel/settings.json", R"({"mcpServers":{"both":{"command":"s"},"z":{"command":"z"}},"other":1})");
  // This file has no `mcpServers` member, so its whole top-level object is taken as the server
  // map.
  write(".quorel/.mcp.json", R"({"both":{"command":"m"},"a":{"command":"a"}})");
  EXPECT_EQ(get_mcp_servers(),
            Json::parse(R"({"servers":{"a":{"command":"a"},"both":{"command":"m"},"z":{"command":"z"}}})"));
  Json all = get_all_mcp_servers(std::nullopt);
  EXPECT_EQ(all["userMcpFile"], Json::parse(R"({"a":{"command":"a"},"both":{"command":"m"}})"));
  EXPECT_EQ(all["userMcpFile"].begin().key(), "a") << "keys come sorted";

  // An array where servers belong: ignored by the merge, returned by the listing.
  write(".quorel/settings.json", R"({"mcpServers":[1]})");
  // Once `mcpServers` is present, its value is the source whatever its type. The sibling `a`
  // therefore no longer counts as a server, and the merge below comes out empty.
  write(".quorel/.mcp.json", R"({"mcpServers":"text","a":{"command":"a"}})");
  EXPECT_EQ(get_mcp_servers(), Json::parse(R"({"servers":{}})"));
  all = get_all_mcp_servers(std::nullopt);
  EXPECT_EQ(all["userSettings"], Json::parse("[1]"));
  EXPECT_EQ(all["userMcpFile"], Json("text"));

  // A byte-order mark or broken JSON makes a source give nothing, never an error.
  write(".quorel/.mcp.json", std::string(kMark) + R"({"mcpServers":{"a":{"command":"x"}}})");
  write(".quorel/settings.json", "{oops");
  EXPECT_EQ(get_mcp_servers(), Json::parse(R"({"servers":{}})"));
  all = get_all_mcp_servers(std::nullopt);
  EXPECT_TRUE(all["userMcpFile"].is_null());
  EXPECT_TRUE(all["userSettings"].is_null());
}

TEST_F(SettingsTest, ProjectSourcesOfTheListing) {
  const std::string repo = project();
  tmp_.write("repo/.mcp.json", R"({"mcpServers":{"p":{"command":"p"}}})");
  // One file feeds two sources: the top-level `mcpServers` becomes `userQuorelJson`, and the entry
  // keyed by the project's path becomes `localQuorelJson`. Only the servers of that entry are
  // listed, so its `x` is absent below.
  write(".quorel.json", R"({"mcpServers":{"u":{}},"projects":{")" + repo + R"(":{"mcpServers":{"l":{}},"x":1}}})");
  Json all = get_all_mcp_servers(repo);
  EXPECT_EQ(all["projectMcpFile"], Json::parse(R"({"p":{"command":"p"}})"));
  EXPECT_EQ(all["userQuorelJson"], Json::parse(R"({"u":{}})"));
  EXPECT_EQ(all["localQuorelJson"], Json::parse(R"({"l":{}})"));
  std::vector<std::string> keys;
  // Walks the object to check the order of its keys, which callers see.
  for (auto it = all.begin(); it != all.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"userSettings", "userMcpFile", "projectMcpFile", "userQuorelJson",
                                            "localQuorelJson"}));

  // An unusable project path blanks only the two sources that depend on it; the user's sources are
  // still reported.
  for (std::string bad : {std::string("repo"), repo + "/../repo"}) {
    all = get_all_mcp_servers(bad);
    EXPECT_TRUE(all["projectMcpFile"].is_null()) << bad;
    EXPECT_TRUE(all["localQuorelJson"].is_null()) << bad;
    EXPECT_EQ(all["userQuorelJson"], Json::parse(R"({"u":{}})")) << bad;
  }
}

// Fixes the order of the checks: the servers' JSON, then the source name, then the project path,
// and last the file already on disk. The first row is wrong in both source and servers, and the
// servers' error is the one reported.
TEST_F(SettingsTest, SaveChecksTheServersBeforeTheSource) {
  // Broken on purpose, so that the last row passes the earlier checks and fails at the existing
  // file.
  write(".quorel.json", "not json");
  struct Case {
    std::string source;
    std::string servers;
    std::optional<std::string> project;
    std::string error;  // prefix
  };
  const Case cases[] = {
      {"nonsense", "{", std::nullopt, "Invalid MCP servers JSON: "},
      {"user_mcp", std::string(kMark) + "{}", std::nullopt, "Invalid MCP servers JSON: "},
      {"User_mcp", "{}", std::nullopt, "Invalid source: User_mcp"},
      {"project_mcp", "{}", std::nullopt, "project_path required for project_mcp source"},
      {"local_quorel_json", "{}", std::nullopt, "project_path required for local_quorel_json source"},
      {"project_mcp", "{}", "repo", "Project path must be absolute"},
      {"local_quorel_json", "{}", "/a/../b", "Project path cannot contain '..' components"},
      {"user_quorel_json", "{}", std::nullopt, "Refusing to overwrite " + (tmp_.path() / "home/.quorel.json").string()},
  };
  for (const auto& c : cases) {
    auto r = save_mcp_servers(c.source, c.servers, c.project, any);
    ASSERT_FALSE(r) << c.source;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.source << ": " << r.error();
  }
  EXPECT_EQ(TempDir::read(home_json()), "not json");
  // No `.quorel` folder and no temporary file appeared, so the refused saves left nothing behind.
  EXPECT_EQ(TempDir::names(home()), std::vector<std::string>{".quorel.json"});
}

TEST_F(SettingsTest, ReadModifyWriteSourcesKeepEverythingElse) {
  // Every number goes back as it was written, whatever its size or form.
  write(".quorel.json", std::string(kMark) +
                            R"({"n":9007199254740993,"b":1,"a":{"y":1,"x":2},"big":12345678901234567890123,)"
                            R"("f":[1.10,-2E+3,-0,1e-400,1e400]})");
  // The project is relative and `none` knows no project, yet the save succeeds: sources at user
  // level look at neither.
  ASSERT_TRUE(save_mcp_servers("user_quorel_json", R"({"s":{"command":"c"}})", "ignored/path", none));
  // The rewrite drops the mark, sorts keys at every level and indents by two spaces. Numbers stay
  // as text: as doubles, 1.10 would lose its zero, 1e-400 would become 0 and 1e400 would overflow.
  EXPECT_EQ(TempDir::read(home_json()),
            "{\n  \"a\": {\n    \"x\": 2,\n    \"y\": 1\n  },\n  \"b\": 1,\n  \"big\": 12345678901234567890123,\n"
            "  \"f\": [\n    1.10,\n    -2E+3,\n    -0,\n    1e-400,\n    1e400\n  ],\n  \"mcpServers\": {\n"
            "    \"s\": {\n      \"command\": \"c\"\n    }\n  },\n  \"n\": 9007199254740993\n}");

  write(".quorel/settings.json", R"({"model":"quorel-summit-4-8","mcpServers":{"old":{}}})");
  // The new value replaces the old `mcpServers` instead of merging with it, so `old` is gone while
  // `model` stays.
  ASSERT_TRUE(save_mcp_servers("user_settings", "{}", std::nullopt, none));
  EXPECT_EQ(TempDir::read(user_file()), "{\n  \"mcpServers\": {},\n  \"model\": \"quorel-summit-4-8\"\n}");
  // The servers need only be valid JSON. null is stored as null and does not remove the member.
  ASSERT_TRUE(save_mcp_servers("user_settings", "null", std::nullopt, none));
  EXPECT_EQ(TempDir::read(user_file()), "{\n  \"mcpServers\": null,\n  \"model\": \"quorel-summit-4-8\"\n}");

  // There is no place for a member in an array, a string or a number, so these are refused and the
  // file keeps its text.
  for (std::string top : {"[1]", "\"text\"", "3"}) {
    write(".quorel/settings.json", top);
    auto r = save_mcp_servers("user_settings", "{}", std::nullopt, none);
    ASSERT_FALSE(r) << top;
    EXPECT_EQ(r.error(), "Refusing to overwrite " + user_file().string() + ": its top-level value is not a JSON object");
    EXPECT_EQ(TempDir::read(user_file()), top);
  }
  // null is the one top-level value besides an object that is accepted; it is treated as an empty
  // object.
  write(".quorel/settings.json", "null");
  ASSERT_TRUE(save_mcp_servers("user_settings", "[]", std::nullopt, none));
  EXPECT_EQ(TempDir::read(user_file()), "{\n  \"mcpServers\": []\n}");
  EXPECT_EQ(TempDir::names(user_file().parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsTest, McpFileSourcesAreReplacedWhole) {
  // Broken content does not stop this save, unlike one to the home config, because nothing of the
  // old file is carried over.
  write(".quorel/.mcp.json", "{broken");
  // The servers are stored under `mcpServers`, although the readers also accept a bare map at the
  // top level.
  ASSERT_TRUE(save_mcp_servers("user_mcp", R"({"b":{"command":"b"},"a":{"command":"a"}})", std::nullopt, none));
  EXPECT_EQ(TempDir::read(home() / ".quorel/.mcp.json"),
            "{\n  \"mcpServers\": {\n    \"a\": {\n      \"command\": \"a\"\n    },\n    \"b\": {\n"
            "      \"command\": \"b\"\n    }\n  }\n}");

  const std::string repo = project();
  tmp_.write("repo/.mcp.json", R"({"other":1})");
  EXPECT_EQ(save_mcp_servers("project_mcp", "{}", repo, none).error(), "Project path is not a known project: " + repo);
  EXPECT_EQ(TempDir::read(repo + "/.mcp.json"), R"({"other":1})");
  // The member `other` is lost here: a project's MCP file is written anew, not updated.
  ASSERT_TRUE(save_mcp_servers("project_mcp", "{}", repo, any));
  EXPECT_EQ(TempDir::read(repo + "/.mcp.json"), "{\n  \"mcpServers\": {}\n}");
}

TEST_F(SettingsTest, LocalSourceWritesTheProjectEntryOnly) {
  const std::string repo = project();
  fs::create_directories(repo);
  // The check of the project comes before any write, so the home config is not even created.
  EXPECT_EQ(save_mcp_servers("local_quorel_json", "{}", repo, none).error(),
            "Project path is not a known project: " + repo);
  EXPECT_FALSE(fs::exists(home_json()));

  // Starting from no file, the save builds `projects`, the entry keyed by the project's path and
  // the servers inside it.
  ASSERT_TRUE(save_mcp_servers("local_quorel_json", R"({"l":{"command":"x"}})", repo, any));
  EXPECT_EQ(utils::json_read::parse_text(TempDir::read(home_json())),
            Json::parse(R"({"projects":{")" + repo + R"(":{"mcpServers":{"l":{"command":"x"}}}}})"));

  // The old `mcpServers` is the number 1 and is simply replaced. Other projects and the entry's
  // `allowedTools` must come through unchanged.
  write(".quorel.json", R"({"projects":{"/other":{"k":1},")" + repo + R"(":{"allowedTools":["Read"],"mcpServers":1}}})");
  ASSERT_TRUE(save_mcp_servers("local_quorel_json", "{}", repo, any));
  EXPECT_EQ(utils::json_read::parse_text(TempDir::read(home_json())),
            Json::parse(R"({"projects":{"/other":{"k":1},")" + repo + R"(":{"allowedTools":["Read"],"mcpServers":{}}}})"));

  // A value of the wrong type on the way to the entry is refused rather than overwritten, since
  // replacing it would lose what the user has there. The message tells which level is wrong.
  write(".quorel.json", R"({"projects":[]})");
  EXPECT_EQ(save_mcp_servers("local_quorel_json", "{}", repo, any).error(),
            "Refusing to overwrite " + home_json().string() + ": its `projects` member is not a JSON object");
  write(".quorel.json", R"({"projects":{")" + repo + R"(":"x"}})");
  EXPECT_EQ(save_mcp_servers("local_quorel_json", "{}", repo, any).error(),
            "Refusing to overwrite " + home_json().string() + ": the entry of " + repo +
                " under `projects` is not a JSON object");
}

TEST_F(SettingsTest, AChangeOnDiskDuringASaveIsReadAndAppliedAgain) {
  write(".quorel.json", R"({"numStartups":1})");
  int calls = 0;
  // Runs after the file has been read, so its write lands between that read and the save. Attempt
  // one holds `numStartups` 1 and is dropped; attempt two reads 2 along with `tipsHistory`, adds
  // `mcpServers` and is stored. A change passed in must therefore bear being run more than once.
  auto change = [&](SortedJson& value) -> Result<void> {
    // The assistant rewrites the file while the first attempt is under way.
    if (++calls == 1) write(".quorel.json", R"({"numStartups":2,"tipsHistory":{}})");
    value["mcpServers"] = SortedJson::object();
    return ok();
  };
  ASSERT_TRUE(update_json_file(home_json(), change, "x: "));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(utils::json_read::parse_text(TempDir::read(home_json())),
            Json::parse(R"({"mcpServers":{},"numStartups":2,"tipsHistory":{}})"));

  int n = 0;
  // Changes the file in every attempt. The number and the count of spaces both grow with `n`, so
  // each write differs from the one before in text and length.
  auto always = [&](SortedJson& value) -> Result<void> {
    ++n;
    write(".quorel.json", "{\"n\":" + std::to_string(n) + std::string(n, ' ') + "}");
    value["lost"] = true;
    return ok();
  };
  EXPECT_EQ(update_json_file(home_json(), always, "x: ").error(),
            home_json().string() + " changed while saving; try again");
  // The update gives up after three attempts and reports it, instead of retrying without end or
  // overwriting the other writer.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(TempDir::read(home_json()), "{\"n\":3   }") << "the assistant's last write stands";
  EXPECT_EQ(TempDir::names(home()), std::vector<std::string>{".quorel.json"});
}

TEST_F(SettingsTest, HomeLevelConfigWithTheProjectEntry) {
  const std::string repo = project();
  // A missing file is a success with an empty `raw`; the path is still returned, so a caller can
  // show where the file would be.
  auto r = get_quorel_json_config(repo);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::parse(R"({"raw":{},"mcpServers":null,"projectSettings":null,"filePath":)" +
                            Json(home_json().string()).dump() + "}"));

  write(".quorel.json", R"({"projects":{")" + repo + R"(":{"mcpServers":{},"x":1}},"mcpServers":{"u":{}}})");
  r = get_quorel_json_config(repo);
  ASSERT_TRUE(r) << r.error();
  // The whole entry of the project is returned here, `x` included, whereas the listing of MCP
  // sources takes only its servers.
  EXPECT_EQ((*r)["projectSettings"], Json::parse(R"({"mcpServers":{},"x":1})"));
  EXPECT_EQ((*r)["mcpServers"], Json::parse(R"({"u":{}})"));
  // The file has `projects` first, so finding `mcpServers` in front shows that the keys come back
  // sorted.
  EXPECT_EQ((*r)["raw"].begin().key(), "mcpServers");
  EXPECT_TRUE(get_quorel_json_config("relative").value()["projectSettings"].is_null());

  // This reader reports text it cannot parse as an error, where the MCP listing would give null
  // for the same file.
  write(".quorel.json", std::string(kMark) + "{}");
  EXPECT_TRUE(get_quorel_json_config(std::nullopt).error().starts_with("Failed to parse quorel.json: "));
}

TEST(McpServerMap, ReadsServersStrictly) {
  // null for an optional field counts as absent, and unknown members are skipped whatever they
  // contain. The second `a` replaces the first entirely, so nothing of "run" remains, and of the
  // two values for `K` the last one, "2", is kept.
  auto servers = parse_mcp_server_map(
      R"( {"a":{"command":"run","args":null,"env":null,"other":[1,{"command":3}]},
           "b":{"command":"x","args":["-v"],"env":{"K":"1","K":"2"},"type":"stdio","url":null},
           "a":{"command":"later"}} )");
  ASSERT_TRUE(servers) << servers.error();
  ASSERT_EQ(servers->size(), 2u);
  EXPECT_EQ(servers->at("a"), MCPServerConfig{"later"});
  MCPServerConfig b{"x", std::vector<std::string>{"-v"}, std::map<std::string, std::string>{{"K", "2"}}, "stdio"};
  EXPECT_EQ(servers->at("b"), b);
  EXPECT_TRUE(parse_mcp_server_map("{}")->empty());

  struct Case {
    std::string text;
    std::string error;
  };
  // A repeated server name is allowed, but a repeated field within one server is an error. Columns
  // count from 1 and mark where the problem is noticed: the missing `command` is known only at the
  // entry's closing brace, column 16, and the duplicate at the end of the second key, column 29.
  const Case cases[] = {
      {R"({"a":{"args":[]}})", "missing field `command` at line 1 column 16"},
      {R"({"a":{"command":"x","command":"y"}})", "duplicate field `command` at line 1 column 29"},
      {R"({"a":"x"})", "invalid type: string \"x\", expected struct MCPServerConfig at line 1 column 8"},
      {R"({"a":[]})", "invalid type: sequence, expected struct MCPServerConfig at line 1 column 6"},
      {R"({"a":{"command":"x","env":{"K":1}}})", "invalid type: integer `1`, expected a string at line 1 column 33"},
      {R"({"a":{"command":"x","args":"-v"}})", "invalid type: string \"-v\", expected a sequence at line 1 column 31"},
      {R"({"a":{"command":null}})", "invalid type: null, expected a string at line 1 column 20"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 1"},
      {R"({"a":{"command":"x"}} x)", ""},
      {std::string(kMark) + "{}", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_mcp_server_map(c.text);
    ASSERT_FALSE(r) << c.text;
    // Rows with an empty error ask only for a refusal and leave its wording open.
    if (!c.error.empty()) EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace lorevane::commands::quorel_settings
