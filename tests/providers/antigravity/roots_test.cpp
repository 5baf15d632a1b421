/*
 * Exercises the choice of the folder that holds Antigravity conversations: the editors' extension
 * folders, the root under the home folder, and the root that owns a given path. An existing home
 * root wins, then the first editor folder, and with neither the home root is still named although
 * it is missing. Each test builds its own MonitorHome, so renaming folders or setting variables in
 * one does not reach the next.
 */
#include "providers/antigravity/roots.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;
using testing::MonitorHome;

TEST(AntigravityRoots, EditorMonitorFoldersSkipLinksAndDanglingStates) {
  MonitorHome h;
  const fs::path roaming = h.at(".config");
  // EditorLinked (a link to EditorA), EditorC (a linked globalStorage),
  // linked-ext and dangling contribute nothing; a state that is a folder or
  // a link to a file marks its extension folder.
  EXPECT_EQ(find_editor_monitor_dirs(h.ctx()), (std::vector<fs::path>{
                                                   roaming / "EditorA/User/globalStorage/ext.one",
                                                   roaming / "EditorB/User/globalStorage/ext.two",
                                                   roaming / "EditorD/User/globalStorage/file-link",
                                                   roaming / "EditorD/User/globalStorage/folder-state",
                                               }));

  // $XDG_CONFIG_HOME decides where the editors are; without any there are none.
  h.home.set_env("XDG_CONFIG_HOME", h.at("roots").string());
  EXPECT_TRUE(find_editor_monitor_dirs(h.ctx()).empty());
  // A context with no home folder gives an empty list or no root, not an error.
  auto no_home = fixture_context(std::nullopt);
  EXPECT_TRUE(find_editor_monitor_dirs(no_home).empty());
  EXPECT_FALSE(home_root_dir(no_home));
  EXPECT_FALSE(get_root_dir(no_home));
}

TEST(AntigravityRoots, TheHomeRootComesFirstThenTheFirstEditor) {
  MonitorHome h;
  const fs::path home_root = h.root();
  EXPECT_EQ(home_root_dir(h.ctx()), home_root);
  EXPECT_EQ(get_root_dir(h.ctx()), home_root) << "the editors do not matter while the home root exists";

  // Moving the folder away leaves the editors untouched, so the first entry of the editor list
  // becomes the root.
  fs::rename(home_root, h.at(".gemini/elsewhere"));
  EXPECT_EQ(home_root_dir(h.ctx()), home_root) << "named whether or not it exists";
  EXPECT_EQ(get_root_dir(h.ctx()), h.at(".config/EditorA/User/globalStorage/ext.one"));

  h.home.set_env("XDG_CONFIG_HOME", h.at("roots").string());
  EXPECT_EQ(get_root_dir(h.ctx()), home_root) << "with neither, the missing home root";
}

TEST(AntigravityRoots, RootForAPath) {
  MonitorHome h;
  const fs::path home_root = h.root();
  const fs::path project = h.at("roots/project");
  // An empty root means that nothing claims the path. The match goes by whole path components, so
  // antigravity2 is not inside the home root, and the path itself need not exist.
  struct Case {
    const char* name;
    fs::path path;
    std::optional<fs::path> root;
  };
  for (const auto& c : std::vector<Case>{
           {"the home root itself", home_root, home_root},
           {"a deep file in it that does not exist", home_root / "brain/x/y/z/missing.md", home_root},
           {"a sibling whose name only begins alike", h.at(".gemini/antigravity2/brain/x"), std::nullopt},
           {"a file below a folder with a cache", project / "sub/file.txt", project},
           {"a missing file below it", project / "sub/gone/file.txt", project},
           {"the folder with the cache", project, project},
           {"a folder above any cache", h.at("roots"), std::nullopt},
           {"a bare name", "file.txt", std::nullopt},
       }) {
    EXPECT_EQ(find_root_for_path(h.ctx(), c.path), c.root) << c.name;
  }
  // Without a home, only the cache walk is left.
  auto no_home = fixture_context(std::nullopt);
  // The same folder is found here by walking up to one that holds a cache. Missing folders on the
  // way, such as gone, do not stop the walk.
  EXPECT_EQ(find_root_for_path(no_home, home_root / "brain/conv-both/task.md"), home_root);
  EXPECT_EQ(find_root_for_path(no_home, home_root / "brain/conv-both/gone/x"), home_root);
  EXPECT_EQ(find_root_for_path(no_home, h.at("roots/other-text/x")), std::nullopt);
}

TEST(AntigravityRoots, CacheFolderOfARoot) {
  // The path is only composed; nothing has to exist under /x.
  EXPECT_EQ(token_monitor_cache_dir("/x"), fs::path("/x/.token-monitor/rpc-cache/v1"));
}

}  // namespace
}  // namespace lorevane::providers::antigravity
