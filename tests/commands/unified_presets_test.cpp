/*
 * Checks how presets are validated, summarised, saved, read, listed and deleted, a preset being
 * one JSON file named after its id in a folder below HOME. The fixture points HOME at a temporary
 * folder, and the tests call the commands and then look into that folder, so file text, modes and
 * leftovers are checked too. A save without an id creates a preset, and a save with one updates a
 * preset that must already be stored. Times are passed in as text, which keeps the results
 * repeatable. The last test looks up commands by name and checks the prefix their failures carry.
 */
#include "commands/unified_presets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::unified_presets {
namespace {

namespace fs = std::filesystem;

// n counts copies of the whole string, not bytes, so a multi-byte character is never cut.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(UnifiedPresetId, UnicodeLettersDigitsAndHyphensUpTo64) {
  struct Case {
    std::string id;
    std::string error;  // empty: accepted
  };
  // The id becomes the file name, as in <id>.json, so a slash in it would name a path in some
  // other folder.
  const std::string alnum = "Preset ID must contain only alphanumeric characters and hyphens";
  const Case cases[] = {
      {"team-setup-2", ""},
      {"ünï-1", ""},
      {"設定", ""},
      {"Ⅻ-①-٣", ""},  // letter number, other number, Arabic-Indic digit
      {repeat("a", 64), ""},
      {repeat("é", 40), ""},  // 80 bytes, 40 characters
      {"", "Preset ID cannot be empty"},
      {repeat("a", 65), "Preset ID too long (max 64 characters)"},
      {repeat("_", 65), "Preset ID too long (max 64 characters)"},  // length is judged first
      {"a_b", alnum},
      {"a.b", alnum},
      {"a b", alnum},
      {"a/b", alnum},
  };
  for (const auto& c : cases) {
    auto r = validate_unified_preset_id(c.id);
    // An accepted id is turned into the empty text, so one comparison covers acceptance as well as
    // the exact error.
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.id;
  }
}

TEST(UnifiedPresetSummary, CountsWhatTheSettingsAndServersHold) {
  struct Case {
    const char* settings;
    const char* servers;
    const char* summary;  // compact JSON
  };
  // A model that is not a string counts as a setting but is left out of the summary, while an
  // empty string is kept. Server names are sorted by byte, so "B" comes before "a", and a repeated
  // key is one server. A permission list counts once it has an entry, as "ask" does here, but one
  // hook key is enough even with an empty list. An env that is an array does not count, and server
  // text that is no object or no JSON gives zero servers instead of an error.
  const Case cases[] = {
      {R"({"model":"m","language":null,"other":1})", "{}",
       R"({"settingsCount":2,"model":"m","mcpServerCount":0,"mcpServerNames":[],"hasPermissions":false,"hasHooks":false,"hasEnvVars":false})"},
      {R"({"model":5,"alwaysThinkingEnabled":true,"autoUpdatesChannel":"x","attribution":{}})", R"({"b":{},"a":{},"B":{}})",
       R"({"settingsCount":4,"mcpServerCount":3,"mcpServerNames":["B","a","b"],"hasPermissions":false,"hasHooks":false,"hasEnvVars":false})"},
      {R"({"model":"","permissions":{"allow":[],"ask":["Bash"]},"hooks":{"Stop":[]},"env":{"A":"1"}})", R"({"x":1,"x":2})",
       R"({"settingsCount":4,"model":"","mcpServerCount":1,"mcpServerNames":["x"],"hasPermissions":true,"hasHooks":true,"hasEnvVars":true})"},
      {R"({"permissions":{"allow":[],"deny":{}},"hooks":{},"env":[1]})", "[]",
       R"({"settingsCount":3,"mcpServerCount":0,"mcpServerNames":[],"hasPermissions":false,"hasHooks":false,"hasEnvVars":false})"},
      {R"({"permissions":[["allow"]]})", "not json",
       R"({"settingsCount":1,"mcpServerCount":0,"mcpServerNames":[],"hasPermissions":false,"hasHooks":false,"hasEnvVars":false})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_json(summarize_unified_preset(c.settings, c.servers)).dump(), c.summary) << c.settings;
}

class UnifiedPresetsTest : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_.path() / ".lorevane/unified-presets"; }
  // Uses EXPECT_TRUE because the ASSERT macros return without a value and do not compile in a
  // function that returns one. After a failed save the caller goes on with an empty record.
  UnifiedPresetData save(UnifiedPresetInput in, std::string_view now) {
    auto r = save_unified_preset(in, now);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : UnifiedPresetData{};
  }
  TempDir tmp_;
  // Stands after tmp_ because it is built from its path. Members are destroyed in reverse order,
  // so this one goes before the folder does.
  ScopedEnv home_{"HOME", tmp_.path().string()};
};

TEST_F(UnifiedPresetsTest, TheObjectCheckFollowsTheFolderAndPrecedesTheId) {
  struct Case {
    std::string settings, servers, error;  // error: prefix
  };
  // In the second row both texts are wrong and the settings are reported, so they are checked
  // first. "null" is valid JSON but no object, which has a message of its own. Text after the
  // object and a byte-order mark before it count as syntax errors.
  const Case cases[] = {
      {"[1]", "{}", "Settings must be a JSON object"},
      {"{", "null", "Invalid settings JSON: "},
      {"{} x", "{}", "Invalid settings JSON: "},
      {"{}", "null", "MCP servers must be a JSON object"},
      {"{}", "{,}", "Invalid mcp_servers JSON: "},
      {"\xEF\xBB\xBF{}", "{}", "Invalid settings JSON: "},
  };
  for (const auto& c : cases) {
    // "bad_id" is refused for its underscore, so getting a JSON error in each row shows that the
    // id is looked at later.
    auto r = save_unified_preset({"bad_id", "n", std::nullopt, c.settings, c.servers}, "t");
    ASSERT_FALSE(r) << c.settings;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.settings << ": " << r.error();
  }
  EXPECT_TRUE(fs::is_directory(dir())) << "the save made its folder first";
  EXPECT_TRUE(TempDir::names(dir()).empty());
}

TEST_F(UnifiedPresetsTest, CreateThenUpdate) {
  const std::string settings = "{ \"model\": \"quorel-summit-4-8\" }";
  UnifiedPresetData created = save({std::nullopt, "Work", std::nullopt, settings, "{\"a\":{}}"},
                                   "2025-03-01T12:34:56.789+00:00");
  EXPECT_EQ(created.created_at, created.updated_at);
  fs::path file = dir() / (created.id + ".json");
  // Settings and servers are stored as JSON strings with their text unchanged;
  // Json(settings).dump() adds the quotes and escapes that this takes. The missing description has
  // no key at all, and the file ends without a newline.
  EXPECT_EQ(TempDir::read(file),
            "{\n  \"id\": \"" + created.id +
                "\",\n  \"name\": \"Work\",\n  \"createdAt\": \"2025-03-01T12:34:56.789+00:00\",\n  \"updatedAt\": "
                "\"2025-03-01T12:34:56.789+00:00\",\n  \"settings\": " + Json(settings).dump() +
                ",\n  \"mcpServers\": \"{\\\"a\\\":{}}\",\n  \"summary\": {\n    \"settingsCount\": 1,\n    \"model\": "
                "\"quorel-summit-4-8\",\n    \"mcpServerCount\": 1,\n    \"mcpServerNames\": [\n      \"a\"\n    ],\n"
                "    \"hasPermissions\": false,\n    \"hasHooks\": false,\n    \"hasEnvVars\": false\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may read the
  // file or enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(get_unified_preset(created.id).value(), created);

  // Passing the id makes this an update: the creation time stays and the other fields are
  // replaced. The summary of two empty objects equals a default one.
  UnifiedPresetData updated = save({created.id, "Home", "desc", "{}", "{}"}, "2025-04-01T00:00:00+00:00");
  EXPECT_EQ(updated.created_at, created.created_at);
  EXPECT_EQ(updated.updated_at, "2025-04-01T00:00:00+00:00");
  EXPECT_EQ(updated.summary, UnifiedPresetSummary{});
  EXPECT_EQ(get_unified_preset(created.id).value(), updated);
  EXPECT_EQ(TempDir::names(dir()), std::vector<std::string>{created.id + ".json"});

  // A valid id that is not stored is an error, so a save never creates a preset under an id the
  // caller picked. An empty id is not the same as none: it goes through validation and fails
  // there.
  EXPECT_EQ(save_unified_preset({"ünï-1", "n", std::nullopt, "{}", "{}"}, "t").error(), "Preset not found");
  EXPECT_EQ(save_unified_preset({"", "n", std::nullopt, "{}", "{}"}, "t").error(), "Preset ID cannot be empty");
  EXPECT_EQ(TempDir::names(dir()).size(), 1u);
}

TEST_F(UnifiedPresetsTest, AnUpdateTakesOnlyTheStoredCreationTime) {
  // A stored record under another id, with a summary that does not match its
  // texts, a description and a key the record does not name.
  const std::string stored =
      R"({"id":"other","name":"old","description":"d","createdAt":"not a time","updatedAt":"u","settings":"{}",)"
      R"("mcpServers":"{}","extra":1,"summary":{"settingsCount":7,"mcpServerCount":0,"mcpServerNames":[],)"
      R"("hasPermissions":true,"hasHooks":false,"hasEnvVars":false}})";
  fs::path file = tmp_.write(".lorevane/unified-presets/kept.json", stored);

  // Getting and listing hand back what the file holds, summary included.
  auto got = get_unified_preset("kept").value();
  // value() has taken off the result, and what is left is an optional that would be empty if the
  // preset did not exist.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "other");
  EXPECT_EQ(got->summary.settings_count, 7u);
  EXPECT_TRUE(got->summary.has_permissions);
  EXPECT_EQ(load_unified_presets().value(), std::vector<UnifiedPresetData>{*got});

  // The id comes from the call and not from the stored "other". The creation time is carried over
  // as plain text, so even one that is no time survives. The summary is worked out again from the
  // new texts.
  UnifiedPresetData updated = save({"kept", "new", std::nullopt, R"({"env":{}})", R"({"s":{}})"}, "later");
  EXPECT_EQ(updated.id, "kept");
  EXPECT_EQ(updated.created_at, "not a time");
  EXPECT_EQ(updated.updated_at, "later");
  EXPECT_EQ(updated.description, std::nullopt);
  EXPECT_EQ(updated.summary, summarize_unified_preset(R"({"env":{}})", R"({"s":{}})"));
  EXPECT_EQ(get_unified_preset("kept").value(), updated);
  // The file is written from the record's own fields, so a key the record does not know is lost
  // with the first update.
  EXPECT_EQ(TempDir::read(file).find("extra"), std::string::npos);
}

TEST_F(UnifiedPresetsTest, AStoredPresetThatDoesNotReadBlocksItsUpdatesButNotItsDeletion) {
  struct Case {
    const char* id;
    const char* content;
    const char* error;  // prefix
  };
  // The second record also lacks most fields, but the repeated key is what gets reported. Bytes
  // that are not UTF-8 fail as a read error, before any parsing.
  const Case cases[] = {
      {"no-summary", R"({"id":"a","name":"a","createdAt":"c","updatedAt":"u","settings":"{}","mcpServers":"{}"})",
       "Failed to parse preset: missing field `summary`"},
      {"twice", R"({"id":"a","id":"b"})", "Failed to parse preset: duplicate field `id`"},
      {"marked",  // a whole record behind a byte-order mark
       "\xEF\xBB\xBF" R"({"id":"a","name":"a","createdAt":"c","updatedAt":"u","settings":"{}","mcpServers":"{}",)"
       R"("summary":{"settingsCount":0,"mcpServerCount":0,"mcpServerNames":[],"hasPermissions":false,)"
       R"("hasHooks":false,"hasEnvVars":false}})",
       "Failed to parse preset: syntax error while parsing value - invalid literal; last read: '<U+FEFF>' at line 1 column 1"},
      {"not-utf8", "\xff", "Failed to read preset: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    fs::path file = tmp_.write(fs::path(".lorevane/unified-presets") / (std::string(c.id) + ".json"), c.content);
    // An update needs the stored creation time, so a record that cannot be read stops the save,
    // and the file must keep its bytes.
    auto saved = save_unified_preset({c.id, "n", std::nullopt, "{}", "{}"}, "t");
    ASSERT_FALSE(saved) << c.id;
    EXPECT_TRUE(saved.error().starts_with(c.error)) << c.id << ": " << saved.error();
    EXPECT_TRUE(get_unified_preset(c.id).error().starts_with(c.error)) << c.id;
    EXPECT_EQ(TempDir::read(file), c.content) << c.id;
    // Deleting works without a readable record, which leaves a way to get rid of a damaged preset.
    EXPECT_TRUE(delete_unified_preset(c.id)) << c.id;
    EXPECT_FALSE(fs::exists(file)) << c.id;
  }
  EXPECT_TRUE(TempDir::names(dir()).empty());
}

TEST_F(UnifiedPresetsTest, FailedWritesLeaveTheStoredPresetWhole) {
  UnifiedPresetData stored = save({std::nullopt, "n", std::nullopt, "{}", "{}"}, "t");
  const std::string before = TempDir::read(dir() / (stored.id + ".json"));
  // More than 4096 bytes against a limit of 64, so the write is sure to fail. The first save has
  // to come before the limit is set.
  const std::string big_settings = R"({"model":")" + std::string(4096, 'm') + R"("})";
  {
    // A file size limit makes the temporary file's write fail part-way.
    ScopedLimit limit(RLIMIT_FSIZE, 64);
    auto r = save_unified_preset({stored.id, "n", std::nullopt, big_settings, "{}"}, "t2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to write temp file: File too large (os error 27)");
  }
  EXPECT_EQ(TempDir::names(dir()), std::vector<std::string>{stored.id + ".json"}) << "no temporary file is left";
  // The new text goes to a temporary file first, so a write that breaks off does not touch the
  // stored one.
  EXPECT_EQ(TempDir::read(dir() / (stored.id + ".json")), before);

  // ~/.lorevane is a file: the folder cannot be made.
  TempDir other;
  // Overrides the fixture's HOME until the end of the test.
  ScopedEnv home{"HOME", other.path().string()};
  other.write(".lorevane", "");
  auto r = save_unified_preset({std::nullopt, "n", std::nullopt, "{}", "{}"}, "t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to create unified presets folder: ")) << r.error();
  // Listing treats a folder that cannot exist as no presets, while saving reports an error.
  EXPECT_TRUE(load_unified_presets()->empty());
}

TEST_F(UnifiedPresetsTest, LinksAndFoldersInAPresetsPlaceAreRefused) {
  auto real = tmp_.write("real.json", "{}");
  fs::create_directories(dir() / "dir.json");
  fs::create_symlink(real, dir() / "link.json");
  // The link's target is no complete record either, so this error shows that the kind of file is
  // checked before its content is parsed.
  for (std::string id : {"link", "dir"}) {
    std::string want = id == "link" ? "Refusing to operate on symlink" : "Path is not a regular file";
    EXPECT_EQ(get_unified_preset(id).error(), want);
    EXPECT_EQ(delete_unified_preset(id).error(), want);
    EXPECT_EQ(save_unified_preset({id, "n", std::nullopt, "{}", "{}"}, "t").error(), want);
  }
  // The refused deletion has removed neither the link nor, through it, anything else in its place.
  EXPECT_TRUE(fs::is_symlink(dir() / "link.json"));
  // Getting an absent preset succeeds with an empty value, so a caller has to check for the value
  // as well as for an error.
  EXPECT_EQ(get_unified_preset("absent").value(), std::nullopt);
  EXPECT_TRUE(delete_unified_preset("absent")) << "deleting what is not there succeeds";
}

TEST_F(UnifiedPresetsTest, ListingIsLatestFirstAndSilentAboutTheRest) {
  EXPECT_TRUE(load_unified_presets()->empty());
  {
    // Without HOME there is no folder to look in, and the list is still empty and not an error.
    ScopedEnv no_home{"HOME", std::nullopt};
    EXPECT_TRUE(load_unified_presets()->empty());
  }
  // The two times are half a second apart across midnight, and the earlier one carries a fraction.
  save({std::nullopt, "older", std::nullopt, "{}", "{}"}, "2025-01-01T23:59:59.500+00:00");
  save({std::nullopt, "newer", std::nullopt, "{}", "{}"}, "2025-01-02T00:00:00+00:00");
  save({std::nullopt, "same-1", std::nullopt, "{}", "{}"}, "2024-06-01T00:00:00+00:00");
  save({std::nullopt, "same-2", std::nullopt, "{}", "{}"}, "2024-06-01T00:00:00+00:00");
  // None of the entries from here to the link may reach the list or make it fail. The record
  // without a summary has the update time "9", which as text would sort ahead of the years.
  tmp_.write(".lorevane/unified-presets/x.json.tmp", "{}");
  tmp_.write(".lorevane/unified-presets/upper.JSON", "{}");
  tmp_.write(".lorevane/unified-presets/bad.json", "\xff");
  tmp_.write(".lorevane/unified-presets/nosummary.json",
             R"({"id":"a","name":"a","createdAt":"c","updatedAt":"9","settings":"{}","mcpServers":"{}"})");
  fs::create_directories(dir() / "folder.json");
  fs::create_symlink(dir() / "bad.json", dir() / "linked.json");

  ::testing::internal::CaptureStderr();
  auto list = load_unified_presets();
  // Skipped entries are not reported on stderr either.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(p.name);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "newer");
  EXPECT_EQ(names[1], "older");
  // Equal times keep the folder listing's order.
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(dir()))
    for (const auto& p : *list)
      if (e.path().filename() == p.id + ".json" && p.updated_at.starts_with("2024")) listed.push_back(p.name);
  EXPECT_EQ((std::vector<std::string>{names[2], names[3]}), listed);
}

TEST(UnifiedPresetCommands, FailuresOfTheirTasksSayTaskFailed) {
  for (std::string_view name : {"save_unified_preset", "load_unified_presets", "get_unified_preset",
                                "delete_unified_preset"}) {
    const CommandSpec* spec = find_command(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->failure_prefix, "Task failed") << name;
  }
  // The prefix belongs to the command: this one, for another kind of preset, has different
  // wording.
  EXPECT_EQ(find_command("save_mcp_preset")->failure_prefix, "Task join error");
}

}  // namespace
}  // namespace lorevane::commands::unified_presets
