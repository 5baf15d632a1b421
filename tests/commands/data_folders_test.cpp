#include "web/data_folders.hpp"

#include <gtest/gtest.h>

#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::web {
namespace {

TEST(DataFolders, OnlyTheServersOwnAndStoredFoldersMayBeNamed) {
  const KnownDataFolders known{{"/home/me/.quorel"}, {"/data/work/.quorel/"}};
  struct Case {
    const char* command;
    const char* args;
    bool refused;
  };
  const Case cases[] = {
      // Probing any folder tells the page what exists on the server.
      {"validate_quorel_folder", R"({"path":"/home/me/.quorel"})", true},
      {"validate_custom_quorel_dir", R"({"path":"/data/work/.quorel"})", true},
      {"scan_projects", R"({"quorelPath":"/home/me/.quorel"})", false},
      {"scan_projects", R"({"quorelPath":"/home/me/.quorel/"})", false},
      {"scan_projects", R"({"quorelPath":""})", false},
      {"scan_projects", R"({"quorelPath":"/etc"})", true},
      {"search_messages", R"({"quorelPath":"/tmp/other","query":"x"})", true},
      {"start_file_watcher", R"({"quorelFolderPath":"/srv","customQuorelPaths":[]})", true},
      {"scan_all_projects", R"({"customQuorelPaths":[{"path":"/data/work/.quorel"}]})", false},
      {"scan_all_projects", R"({"customQuorelPaths":[["/data/work/.quorel\\", null]]})", false},
      {"scan_all_projects", R"({"customQuorelPaths":[{"path":"/data/work/.quorel"},{"path":"/mnt/x"}]})", true},
      {"update_user_settings", R"({"settings":{"customQuorelPaths":[{"path":"/data/work/.quorel","label":"Work"}]}})", false},
      // The server's own folder may join the list (the page does so for a configured folder).
      {"update_user_settings", R"({"settings":{"customQuorelPaths":[{"path":"/home/me/.quorel"}]}})", false},
      {"update_user_settings", R"({"settings":{"customQuorelPaths":[{"path":"/mnt/usb/.quorel"}]}})", true},
      // Removing entries or changing other settings names no new folder.
      {"update_user_settings", R"({"settings":{"customQuorelPaths":[],"hiddenPatterns":["a*"]}})", false},
      {"update_user_settings", R"({"settings":{"hiddenPatterns":["a*"]}})", false},
      {"load_project_sessions", R"({"projectPath":"/anything","excludeSidechain":true})", false},
  };
  for (const auto& c : cases) {
    Json args = Json::parse(c.args);
    auto why = data_folder_refusal(c.command, args, known);
    EXPECT_EQ(why.has_value(), c.refused) << c.command << " " << c.args;
    if (why) EXPECT_EQ(*why, kDataFolderRefusal);
    // Whatever is refused is also recognised as naming a folder, so the server asks.
    if (c.refused) EXPECT_TRUE(names_data_folders(c.command, args)) << c.command << " " << c.args;
  }
  EXPECT_FALSE(names_data_folders("load_project_sessions", Json::parse(R"({"projectPath":"/p"})")));
}

TEST(DataFolders, StoredFoldersComeFromTheUserData) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv quorel("QUOREL_CONFIG_DIR", std::nullopt);
  std::filesystem::create_directories(home.path() / ".quorel" / "projects");
  EXPECT_TRUE(current_data_folders().stored.empty());
  home.write(".lorevane/user-data.json",
             R"({"version":1,"sessions":{},"projects":{},"settings":{"customQuorelPaths":[{"path":"/data/a"}]}})");
  auto known = current_data_folders();
  EXPECT_EQ(known.stored, std::vector<std::string>{"/data/a"});
  EXPECT_TRUE(known.contains((home.path() / ".quorel").string()));
  EXPECT_FALSE(known.contains("/data/b"));
  // A file that does not read leaves only the server's own folder.
  home.write(".lorevane/user-data.json", "{broken");
  EXPECT_TRUE(current_data_folders().stored.empty());
}

}  // namespace
}  // namespace lorevane::web
