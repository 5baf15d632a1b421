/*
 * Runs saving, reading, listing and deleting of MCP presets against real files, one JSON file per
 * preset, in a temporary HOME. A save checks the servers text, then the id, then reads any stored
 * preset for its creation time before it writes. The tests compare returned records with the bytes
 * on disk and check what is left in the folder after failures.
 */
#include "commands/mcp_presets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::mcp_presets {
namespace {

namespace fs = std::filesystem;

// tmp_ must stay declared before home_: home_ is initialized from its path, and reverse
// destruction ends the HOME override before the folder object goes.
class McpPresetsTest : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_.path() / ".lorevane/mcp-presets"; }
  // A failed save is recorded and answered with an empty preset, so the calling test goes on
  // without reading a value that is not there.
  MCPPresetData save(MCPPresetInput in, std::string_view now = "2025-03-01T12:00:00+00:00") {
    auto r = save_mcp_preset(in, now);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : MCPPresetData{};
  }
  TempDir tmp_;
  ScopedEnv home_{"HOME", tmp_.path().string()};
};

TEST_F(McpPresetsTest, ServersAreCheckedFirstAndStoredByteForByte) {
  for (std::string servers : {"", "[]", "null", R"({"a":{"command":"x"}} x)", R"({"a":{"args":[]}})",
                              R"({"a":{"command":"x","env":{"K":1}}})"}) {
    // The id is invalid too, yet the error names the servers, which shows that they are checked
    // first.
    auto r = save_mcp_preset({"bad.id", "n", std::nullopt, servers}, "t");
    ASSERT_FALSE(r) << servers;
    EXPECT_TRUE(r.error().starts_with("Invalid MCP servers JSON: ")) << r.error();
  }
  EXPECT_FALSE(fs::exists(tmp_.path() / ".lorevane"));
  EXPECT_EQ(save_mcp_preset({"bad.id", "n", std::nullopt, "{}"}, "t").error(),
            "Invalid preset ID 'bad.id': only ASCII letters, digits, '-' and '_' are allowed");
  EXPECT_EQ(save_mcp_preset({"", "n", std::nullopt, "{}"}, "t").error(), "Preset ID must not be empty");

  // The repeated "z", the unknown "extra" and the uneven spacing would not all survive parsing and
  // writing again, so equality below means the text itself was stored.
  const std::string servers = "{ \"z\": {\"command\": \"run\", \"extra\": true},\n  \"a\": {\"command\": \"b\"}, "
                              "\"z\": {\"command\": \"again\"} }";
  MCPPresetData saved = save({std::nullopt, "Tools", "mine", servers});
  EXPECT_EQ(saved.servers, servers);
  EXPECT_EQ(saved.created_at, saved.updated_at);
  fs::path file = dir() / (saved.id + ".json");
  EXPECT_EQ(TempDir::read(file), "{\n  \"id\": \"" + saved.id + "\",\n  \"name\": \"Tools\",\n  \"description\": \"mine\","
                                 "\n  \"servers\": " + Json(servers).dump() +
                                 ",\n  \"createdAt\": \"2025-03-01T12:00:00+00:00\",\n  \"updatedAt\": "
                                 "\"2025-03-01T12:00:00+00:00\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(get_mcp_preset(saved.id).value(), saved);
  EXPECT_EQ(TempDir::names(dir()), std::vector<std::string>{saved.id + ".json"}) << "no temporary file is left";
}

TEST_F(McpPresetsTest, LaterSavesKeepTheStoredCreationTime) {
  // The creation time is no timestamp on purpose: it is carried over as text, while the
  // description, not given in the new save, is dropped.
  tmp_.write(".lorevane/mcp-presets/p.json",
             R"({"id":"p","name":"old","description":"gone","servers":"{}","createdAt":"whenever","unknown":1})");
  MCPPresetData again = save({"p", "new", std::nullopt, "{}"}, "2025-05-05T05:05:05.123+00:00");
  EXPECT_EQ(again.created_at, "whenever");
  EXPECT_EQ(to_json(again).dump(),
            R"({"id":"p","name":"new","servers":"{}","createdAt":"whenever","updatedAt":"2025-05-05T05:05:05.123+00:00"})");
  EXPECT_EQ(utils::json_read::parse_text(TempDir::read(dir() / "p.json")), to_json(again)) << "unknown keys are gone";

  // The second name key ends at column 58. Saving has to read the old creation time, so it fails
  // rather than overwrite the file.
  tmp_.write(".lorevane/mcp-presets/q.json", R"({"id":"q","name":"q","servers":"{}","createdAt":"c","name":"r"})");
  EXPECT_EQ(save_mcp_preset({"q", "n", std::nullopt, "{}"}, "t").error(),
            "Failed to parse existing MCP preset: duplicate field `name` at line 1 column 58");
  // Deleting does not parse the preset, so a file that cannot be read as one can still be removed.
  EXPECT_TRUE(delete_mcp_preset("q"));
  EXPECT_EQ(delete_mcp_preset("q").error(), "MCP preset not found: q");
}

TEST_F(McpPresetsTest, ListingSortsByNameAndWarnsOfWhatDoesNotRead) {
  EXPECT_TRUE(load_mcp_presets()->empty());
  EXPECT_EQ(get_mcp_preset("a").value(), std::nullopt);
  EXPECT_EQ(delete_mcp_preset("a").error(), "MCP preset not found: a");
  EXPECT_FALSE(fs::exists(dir()));

  for (std::string name : {"b", "B", "a"}) save({std::nullopt, name, std::nullopt, "{}"});
  // Written by hand, without `updatedAt`: still a preset.
  tmp_.write(".lorevane/mcp-presets/bare.json", R"({"id":"elsewhere","name":"C","servers":"{}","createdAt":"c"})");
  // Passed over without a warning, since the extension is matched with case; the folder x.json
  // below matches and causes the single warning.
  tmp_.write(".lorevane/mcp-presets/upper.JSON", "{}");
  fs::create_directories(dir() / "x.json");

  ::testing::internal::CaptureStderr();
  auto list = load_mcp_presets();
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(p.name);
  // Names sort by byte value, so capitals come before small letters: B, C, a, b.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "a", "b"}));
  // The id comes from the file's content, not from its name, bare.json.
  EXPECT_EQ((*list)[1].id, "elsewhere");
  EXPECT_FALSE(to_json((*list)[1]).contains("updatedAt"));
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_THAT(warnings, ::testing::StartsWith("Warning: Failed to read MCP preset at " + (dir() / "x.json").string() + ": "));
}

TEST_F(McpPresetsTest, APresetsPathThatIsAFile) {
  tmp_.write(".lorevane/mcp-presets", "not a folder");
  EXPECT_EQ(save_mcp_preset({"p", "n", std::nullopt, "{}"}, "t").error(),
            "MCP presets path exists but is not a directory: " + dir().string());
  EXPECT_EQ(load_mcp_presets().error(), "Failed to read MCP presets folder: Not a directory (os error 20)");
  // Reading and deleting take the blocked path as "no such preset", while saving and listing
  // report it.
  EXPECT_EQ(get_mcp_preset("p").value(), std::nullopt);
  EXPECT_EQ(delete_mcp_preset("p").error(), "MCP preset not found: p");
}

}  // namespace
}  // namespace lorevane::commands::mcp_presets
