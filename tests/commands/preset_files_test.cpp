#include "commands/preset_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "commands/mcp_presets.hpp"
#include "commands/settings.hpp"
#include "commands/unified_presets.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::preset_files {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Kind {
  const char* folder;
  const char* refusal;
  std::function<Result<void>()> save;
};

std::vector<Kind> kinds() {
  return {
      {"presets", "Presets folder cannot be a symlink: ",
       [] {
         auto r = settings::save_preset({std::string("p1"), "n", std::nullopt, "{}"}, "2025-03-01T12:00:00+00:00");
         return r ? ok() : Result<void>(Error(r.error()));
       }},
      {"mcp-presets", "MCP presets folder cannot be a symlink: ",
       [] {
         auto r = mcp_presets::save_mcp_preset({std::string("p1"), "n", std::nullopt, "{}"}, "2025-03-01T12:00:00+00:00");
         return r ? ok() : Result<void>(Error(r.error()));
       }},
      {"unified-presets", "Unified presets folder cannot be a symlink: ",
       [] {
         auto r = unified_presets::save_unified_preset({std::nullopt, "n", std::nullopt, "{}", "{}"},
                                                       "2025-03-01T12:00:00+00:00");
         return r ? ok() : Result<void>(Error(r.error()));
       }},
  };
}

// A preset folder that is a link would have its mode set on whatever it
// names and the presets, which hold tokens, written there: it is refused.
TEST(PresetStore, ALinkedFolderIsRefusedAndWhatItNamesLeftAlone) {
  for (const auto& kind : kinds()) {
    TempDir t;
    ScopedEnv home("HOME", t.path().string());
    const fs::path elsewhere = t.path() / "shared";
    fs::create_directories(elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    fs::create_directories(t.path() / ".lorevane");
    const fs::path folder = t.path() / ".lorevane" / kind.folder;
    fs::create_directory_symlink(elsewhere, folder);
    auto r = kind.save();
    ASSERT_FALSE(r.ok()) << kind.folder;
    EXPECT_EQ(r.error(), std::string(kind.refusal) + folder.string());
    EXPECT_EQ(mode_of(elsewhere), 0755u) << kind.folder;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << kind.folder;
  }
}

// Every kind keeps its presets in a private folder, each file the user's
// alone, whatever modes they were given since.
TEST(PresetStore, FoldersAndFilesArePrivate) {
  for (const auto& kind : kinds()) {
    TempDir t;
    ScopedEnv home("HOME", t.path().string());
    const fs::path folder = t.path() / ".lorevane" / kind.folder;
    for (int save = 0; save < 2; ++save) {
      ASSERT_TRUE(kind.save().ok()) << kind.folder;
      EXPECT_EQ(mode_of(folder), 0700u) << kind.folder;
      for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_EQ(e.path().extension(), ".json");
        EXPECT_EQ(mode_of(e.path()), 0600u) << e.path();
      }
      // Widened by hand: the next save under the same id tightens both.
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
      if (fs::exists(folder / "p1.json")) ASSERT_EQ(::chmod((folder / "p1.json").c_str(), 0644), 0);
    }
  }
}

}  // namespace
}  // namespace lorevane::commands::preset_files
