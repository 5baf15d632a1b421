/*
 * Checks the rule on which data folders a request may name: the server's own and those already in
 * the stored settings. The first two tests pass the known folders in directly, for command
 * arguments and for a change of settings; the last one lets them be read from the environment and
 * the user data file.
 */
#include "commands/data_folders.hpp"

#include <gtest/gtest.h>

#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::data_folders {
namespace {

TEST(DataFolders, ArgumentsMayNameOnlyTheServersOwnAndStoredFolders) {
  // The first list is the server's own folders, the second the stored ones. The stored path ends
  // in a slash and still has to match without it.
  const KnownDataFolders known{{"/home/me/.quorel"}, {"/data/work/.quorel/"}};
  struct Case {
    const char* args;
    bool refused;
  };
  // A closing slash or backslash makes no difference, and an empty path names no folder. Custom
  // paths may be objects or [path, label] arrays, and one unknown entry refuses the whole call.
  // projectPath is not checked.
  const Case cases[] = {
      {R"({"quorelPath":"/home/me/.quorel"})", false},
      {R"({"quorelPath":"/home/me/.quorel/"})", false},
      {R"({"quorelPath":""})", false},
      {R"({"quorelPath":"/etc"})", true},
      {R"({"quorelPath":"/tmp/other","query":"x"})", true},
      {R"({"quorelFolderPath":"/srv","customQuorelPaths":[]})", true},
      {R"({"customQuorelPaths":[{"path":"/data/work/.quorel"}]})", false},
      {R"({"customQuorelPaths":[["/data/work/.quorel\\", null]]})", false},
      {R"({"customQuorelPaths":[{"path":"/data/work/.quorel"},{"path":"/mnt/x"}]})", true},
      {R"({"projectPath":"/anything","excludeSidechain":true})", false},
  };
  for (const auto& c : cases) {
    auto why = named_folder_refusal(Json::parse(c.args), known);
    EXPECT_EQ(why.has_value(), c.refused) << c.args;
    if (why) EXPECT_EQ(*why, kDataFolderRefusal);
  }
}

TEST(DataFolders, SettingsMayNarrowTheFoldersButNeverWidenThem) {
  const std::vector<std::string> own{"/home/me/.quorel"};
  auto settings = [](const char* text) {
    auto read = records::parse_user_settings(text);
    EXPECT_TRUE(read.ok()) << text;
    return read ? *read : records::UserSettings{};
  };
  const auto stored = settings(
      R"({"customQuorelPaths":[{"path":"/data/work/.quorel/"}],"wsl":{"enabled":true,"excludedDistros":["Debian"]}})");
  struct Case {
    const char* after;
    bool refused;
  };
  // With WSL on, the excluded list works in reverse: adding Ubuntu reads fewer folders and passes,
  // while dropping Debian would bring its folders in and is refused.
  const Case cases[] = {
      {R"({"customQuorelPaths":[{"path":"/data/work/.quorel","label":"Work"}],"wsl":{"enabled":true,"excludedDistros":["Debian"]}})", false},
      // The server's own folder may join the list (the page does so for a configured folder).
      {R"({"customQuorelPaths":[{"path":"/home/me/.quorel"}]})", false},
      {R"({"customQuorelPaths":[{"path":"/mnt/usb/.quorel"}]})", true},
      {R"({"customQuorelPaths":[{"path":"/data/work/.quorel"},{"path":"/etc"}]})", true},
      // Removing entries, turning WSL off or changing other settings names no new folder.
      {R"({"customQuorelPaths":[],"hiddenPatterns":["a*"]})", false},
      {R"({"hiddenPatterns":["a*"],"wsl":{"enabled":false}})", false},
      {R"({"wsl":{"enabled":true,"excludedDistros":["Debian","Ubuntu"]}})", false},
      {R"({"wsl":{"enabled":true,"excludedDistros":[]}})", true},
  };
  for (const auto& c : cases) {
    auto why = settings_change_refusal(stored, settings(c.after), own);
    EXPECT_EQ(why.has_value(), c.refused) << c.after;
    if (why) EXPECT_EQ(*why, kDataFolderRefusal);
  }
  // Turning WSL on where it was not stored as enabled opens new folders too.
  EXPECT_TRUE(settings_change_refusal(settings("{}"), settings(R"({"wsl":{"enabled":true}})"), own));
}

TEST(DataFolders, StoredFoldersComeFromTheUserData) {
  TempDir home;
  // Points the lookup at the temporary home, so that the server's own folder is the .quorel inside
  // it, as checked below.
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv quorel("QUOREL_CONFIG_DIR", std::nullopt);
  std::filesystem::create_directories(home.path() / ".quorel" / "projects");
  EXPECT_TRUE(current_data_folders().stored.empty());
  home.write(".lorevane/user-data.json",
             R"({"version":1,"sessions":{},"projects":{},"settings":{"customQuorelPaths":[{"path":"/data/a"}]}})");
  // The folders are read anew at each call, so the file written after the first call already
  // counts.
  auto known = current_data_folders();
  EXPECT_EQ(known.stored, std::vector<std::string>{"/data/a"});
  EXPECT_TRUE(known.contains((home.path() / ".quorel").string()));
  EXPECT_FALSE(known.contains("/data/b"));
  // A file that does not read leaves only the server's own folder.
  home.write(".lorevane/user-data.json", "{broken");
  EXPECT_TRUE(current_data_folders().stored.empty());
}

}  // namespace
}  // namespace lorevane::commands::data_folders
