/*
 * Checks how scan_chat_titles turns a chats folder on disk into a map from chat folder name to
 * title. Each test builds its own FixtureHome and passes the scan the kChats path inside it.
 * Between them they fix the depth and the title values that count, what links do, which of two
 * equal folder names stays, and the answer for an absent folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "providers/cursor_agent/cursor_agent.hpp"
#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::cursor_agent {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using testing::Pair;
using testing::UnorderedElementsAre;

constexpr const char* kChats = ".cursor/chats";

TEST(ChatTitles, OnlyMetaFilesThreeLevelsDownWithUsableTitles) {
  FixtureHome home;
  auto meta = [&](const std::string& rel, const std::string& text) {
    home.write(std::string(kChats) + "/" + rel, text);
  };
  // JSON turns the \n into a real line feed; trimming takes it and the outer spaces, which leaves
  // "Fix the build".
  meta("a1/trimmed/meta.json", R"({"title": "  Fix the build \n"})");
  meta("a1/plain/meta.json", R"({"title": "Plain", "other": 1})");
  meta("a1/spaces/meta.json", R"({"title": "   "})");
  meta("a1/empty/meta.json", R"({"title": ""})");
  meta("a1/number/meta.json", R"({"title": 7})");
  meta("a1/untitled/meta.json", R"({"name": "x"})");
  meta("a1/broken/meta.json", R"({"title": )");
  meta("a1/latin1/meta.json", "{\"title\": \"caf\xe9\"}");
  meta("a1/other/notes.json", R"({"title": "Not meta"})");
  meta("shallow/meta.json", R"({"title": "Two levels"})");
  meta("a1/deep/er/meta.json", R"({"title": "Four levels"})");
  // A directory of the right name at the right depth still gives no title.
  home.dir(std::string(kChats) + "/a1/folder/meta.json");
  meta("elsewhere/meta.json", R"({"title": "Linked file"})");
  home.link(std::string(kChats) + "/a1/linked/meta.json", home.at(std::string(kChats) + "/elsewhere/meta.json"));
  // A linked folder on the way is not walked into.
  home.write("other-chats/chat/meta.json", R"({"title": "Through a linked folder"})");
  home.link(std::string(kChats) + "/a2", home.at("other-chats"));
  home.link(std::string(kChats) + "/a3/via-link", home.at(std::string(kChats) + "/a1/plain"));

  EXPECT_THAT(scan_chat_titles(home.at(kChats)),
              UnorderedElementsAre(Pair("trimmed", "Fix the build"), Pair("plain", "Plain")));
}

TEST(ChatTitles, ALaterChatFolderOfTheSameNameWins) {
  FixtureHome home;
  home.write(std::string(kChats) + "/one/same/meta.json", R"({"title": "First"})");
  home.write(std::string(kChats) + "/two/same/meta.json", R"({"title": "Second"})");
  // Which first-level folder is visited later is the listing's choice.
  std::string later;
  // Keeps the last name listed, on the premise that the scan walks the unchanged folder in the
  // same order: with "two" last, "Second" has replaced "First".
  for (const auto& entry : fs::directory_iterator(home.at(kChats))) later = entry.path().filename().string();
  auto titles = scan_chat_titles(home.at(kChats));
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles.at("same"), later == "one" ? "First" : "Second");
}

TEST(ChatTitles, AMissingFolderGivesNothing) {
  FixtureHome home;
  EXPECT_TRUE(scan_chat_titles(home.at(kChats)).empty());
}

}  // namespace
}  // namespace lorevane::providers::cursor_agent
