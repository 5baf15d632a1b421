/*
 * Tests the stored presets: saving, reading, listing and deleting them as JSON files under
 * .lorevane/presets in the home folder, then the commands built on these calls. A save checks the
 * settings text and the id, takes createdAt from a preset already stored under that id, and writes
 * through a temporary file. The fixture points HOME at a fresh directory for each test, so the
 * tests share no files. Many cases fix which of several possible errors is reported, and that a
 * failed save changes nothing on disk.
 */
#include "commands/settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "lib.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::settings {
namespace {

namespace fs = std::filesystem;

// Gives the permission bits alone, without the file type. A path that cannot be read gives 0,
// which matches neither 0700 nor 0600, so a missing file fails the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// home_ takes its value from tmp_ and so must be declared after it. Members are destroyed in
// reverse order, which ends the HOME override before the directory object goes.
class PresetsTest : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_.path() / ".lorevane/presets"; }
  // Reports a failed save as a test failure and returns an empty preset, so the calling test runs
  // on. Tests that expect an error call save_preset directly.
  PresetData save(PresetInput in, std::string_view now = "2025-03-01T12:00:00+00:00") {
    auto r = save_preset(in, now);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : PresetData{};
  }
  TempDir tmp_;
  ScopedEnv home_{"HOME", tmp_.path().string()};
};

TEST_F(PresetsTest, IdRuleComesBeforeTheHomeFolder) {
  struct Case {
    std::string id;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"a-B_9", ""},
      {std::string(100, 'x'), ""},
      {"", "Preset ID must not be empty"},
      {"a.b", "Invalid preset ID 'a.b': only ASCII letters, digits, '-' and '_' are allowed"},
      {"a b", "Invalid preset ID 'a b': only ASCII letters, digits, '-' and '_' are allowed"},
      {"a/b", "Invalid preset ID 'a/b': only ASCII letters, digits, '-' and '_' are allowed"},
      {"é", "Invalid preset ID 'é': only ASCII letters, digits, '-' and '_' are allowed"},
  };
  for (const auto& c : cases) {
    auto path = preset_path(c.id);
    EXPECT_EQ(path ? std::string() : path.error(), c.error) << c.id;
    if (path) EXPECT_EQ(*path, dir() / (c.id + ".json"));
  }
  // With no home folder a bad id still gets its own message, which shows that the id is checked
  // first; a good id then fails for the missing home.
  ScopedEnv no_home{"HOME", std::nullopt};
  EXPECT_EQ(preset_path("a.b").error(), "Invalid preset ID 'a.b': only ASCII letters, digits, '-' and '_' are allowed");
  EXPECT_EQ(preset_path("ab").error(), "Could not find home directory");
  EXPECT_EQ(load_presets().error(), "Could not find home directory");
}

// Unknown keys and surrounding whitespace are accepted. Refused are values that are not objects,
// text after the object, a wrong type, a repeated known key and a leading byte order mark.
TEST_F(PresetsTest, SettingsMustReadAsUserSettingsBeforeAnythingElse) {
  for (std::string text : {"{}", R"({"unknown":[1],"hiddenPatterns":["*tmp"]})", " {\n} \r\n"})
    EXPECT_TRUE(parse_settings_json(text)) << text;
  for (std::string text : {"null", "5", "\"text\"", "{", "{} x", R"({"hiddenPatterns":"*"})",
                           R"({"wsl":{},"wsl":{}})", "\xEF\xBB\xBF{}"}) {
    // The id is invalid as well, so getting the settings message proves that the settings are read
    // before the id is checked.
    auto r = save_preset({"bad.id", "n", std::nullopt, text}, "t");
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with("Invalid settings JSON: ")) << r.error();
    EXPECT_THAT(r.error(), ::testing::HasSubstr(" at line ")) << "the reader's position is kept";
  }
  // A refused save must not leave even the folder behind.
  EXPECT_FALSE(fs::exists(tmp_.path() / ".lorevane"));
}

TEST_F(PresetsTest, FirstSaveAndLaterSaves) {
  // The uneven spacing and the line break are deliberate: settings are kept as a string, character
  // for character, and not parsed and written out again.
  const std::string settings = "{ \"hiddenPatterns\" : [\"*tmp\"],\n \"z\": 1 }";
  PresetData first = save({std::nullopt, "Mine", "first", settings}, "2025-03-01T12:00:00.5+00:00");
  // A preset saved without an id gets a random UUID. The fixed 4 marks version 4, and the 8, 9, a
  // or b that opens the fourth group marks the variant.
  EXPECT_TRUE(std::regex_match(first.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << first.id;
  EXPECT_EQ(first.created_at, first.updated_at);
  fs::path file = dir() / (first.id + ".json");
  // Compares the whole file: key order, two-space indentation and no newline at the end.
  // Json(settings).dump() supplies the settings as an escaped JSON string.
  EXPECT_EQ(TempDir::read(file), "{\n  \"id\": \"" + first.id +
                                     "\",\n  \"name\": \"Mine\",\n  \"description\": \"first\",\n  \"settings\": " +
                                     Json(settings).dump() +
                                     ",\n  \"createdAt\": \"2025-03-01T12:00:00.5+00:00\",\n  \"updatedAt\": "
                                     "\"2025-03-01T12:00:00.5+00:00\"\n}");
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);

  // Saved again without a description: createdAt carried over, the description gone.
  PresetData again = save({first.id, "Renamed", std::nullopt, "{}"}, "2025-04-01T00:00:00+00:00");
  EXPECT_EQ(again.created_at, first.created_at);
  EXPECT_EQ(again.updated_at, "2025-04-01T00:00:00+00:00");
  // An absent description drops its key altogether and is not written as null.
  EXPECT_EQ(to_json(again).dump(), R"({"id":")" + first.id +
                                       R"(","name":"Renamed","settings":"{}","createdAt":"2025-03-01T12:00:00.5+00:00",)"
                                       R"("updatedAt":"2025-04-01T00:00:00+00:00"})");
  EXPECT_EQ(get_preset(first.id).value(), again);

  // An empty description is one; a stored createdAt is taken whatever it holds.
  tmp_.write(".lorevane/presets/kept.json",
             R"({"id":"other","name":"k","settings":"{}","createdAt":"not a time","updatedAt":"x","extra":1})");
  PresetData kept = save({"kept", "k", "", "{}"});
  EXPECT_EQ(kept.created_at, "not a time");
  EXPECT_EQ(kept.description, "");
  // No temporary file may remain once the saves are done.
  for (const auto& name : TempDir::names(dir())) EXPECT_FALSE(name.starts_with(".preset-")) << name;
}

TEST_F(PresetsTest, AnExistingFolderIsTightened) {
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  save({"p", "n", std::nullopt, "{}"});
  EXPECT_EQ(mode_of(dir()), 0700u);
}

// A save needs the createdAt of the stored preset, so a file that does not parse stops it and is
// not overwritten. Deleting does not parse the file, which leaves a way to clear a damaged preset.
TEST_F(PresetsTest, ADamagedPresetBlocksItsSavesButNotItsDeletion) {
  auto file = tmp_.write(".lorevane/presets/broken.json", R"({"id":"broken","name":"n"})");
  auto r = save_preset({"broken", "n", std::nullopt, "{}"}, "t");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to parse existing preset: missing field `settings`")) << r.error();
  EXPECT_TRUE(get_preset("broken").error().starts_with("Failed to parse preset: ")) << get_preset("broken").error();
  // Invalid UTF-8 fails while the file is read, before any parsing, and so has a message of its
  // own.
  tmp_.write(".lorevane/presets/bad-utf8.json", "\xff");
  EXPECT_EQ(save_preset({"bad-utf8", "n", std::nullopt, "{}"}, "t").error(),
            "Failed to read existing preset: stream did not contain valid UTF-8");

  EXPECT_TRUE(delete_preset("broken"));
  EXPECT_FALSE(fs::exists(file));
  // Deleting a preset that is not there is an error, while getting one succeeds with an empty
  // value.
  EXPECT_EQ(delete_preset("broken").error(), "Preset not found: broken");
  EXPECT_EQ(get_preset("broken").value(), std::nullopt);
}

TEST_F(PresetsTest, ListingSortsByNameBytesAndPassesOverWhatDoesNotRead) {
  EXPECT_TRUE(load_presets()->empty());
  EXPECT_FALSE(fs::exists(dir())) << "listing creates nothing";

  // Two presets share the name "a" and one has an empty name. Sorting by bytes puts the empty name
  // first and "B" (0x42) before "a" (0x61).
  for (std::string name : {"b", "B", "a", "a", "ab", ""}) save({std::nullopt, name, std::nullopt, "{}"});
  // This file, upper.JSON and .json are passed over in silence: the extension must be .json in
  // lower case, and a name that is nothing but ".json" has no extension.
  tmp_.write(".lorevane/presets/notes.txt", "x");
  tmp_.write(".lorevane/presets/upper.JSON", "x");
  tmp_.write(".lorevane/presets/.json", "x");
  tmp_.write(".lorevane/presets/damaged.json", "{");
  fs::create_directories(dir() / "folder.json");

  ::testing::internal::CaptureStderr();
  auto list = load_presets();
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "B", "a", "a", "ab", "b"}));
  // One line each for damaged.json and folder.json. They carry the right extension but cannot be
  // parsed or read, and the rest of the list is still returned.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2) << warnings;
  EXPECT_THAT(warnings, ::testing::HasSubstr("Warning: Failed to parse preset at " + (dir() / "damaged.json").string() + ": "));
  EXPECT_THAT(warnings, ::testing::HasSubstr("Warning: Failed to read preset at " + (dir() / "folder.json").string() + ": "));

  // Equal names keep the folder listing's order.
  std::vector<std::string> listed_ids;
  // Walks the folder again and collects the ids of the presets named "a" in the order met. Entries
  // that are no preset give an error or an empty value and are skipped by the condition. Positions
  // 2 and 3 of the sorted list hold the same two.
  for (const auto& e : fs::directory_iterator(dir()))
    if (auto p = get_preset(e.path().stem().string()); p && *p && (*p)->name == "a") listed_ids.push_back((*p)->id);
  EXPECT_EQ((std::vector<std::string>{(*list)[2].id, (*list)[3].id}), listed_ids);
}

TEST_F(PresetsTest, AFailedTemporaryFileNamesItsPathAndLeavesTheStoredPreset) {
  // Quotes and backslashes in the path are escaped in the message.
  const fs::path home = tmp_.path() / "we\"ird\\home";
  ScopedEnv odd_home{"HOME", home.string()};
  const fs::path folder = home / ".lorevane/presets";
  PresetData stored = save({"p", "kept", std::nullopt, "{}"});
  const std::string before = TempDir::read(folder / "p.json");
  // Builds the start of the quoted path as the message shows it, with we"ird\home becoming
  // we\"ird\\home. There is no closing quote yet, because the name of the temporary file follows.
  std::string quoted_folder = "\"";
  for (char c : folder.string()) quoted_folder += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);

  struct Case {
    const char* what;
    int resource;
    const char* id;  // a new preset where reading the stored one would need a descriptor too
    std::string prefix;
  };
  const Case cases[] = {
      {"no descriptor left", RLIMIT_NOFILE, "q", "Failed to create temp file: Too many open files (os error 24) at path "},
      {"file size limit", RLIMIT_FSIZE, "p", "Failed to write temp file: File too large (os error 27) at path "},
  };
  for (const auto& c : cases) {
    // Declared outside the block below so that it outlives the limit; the starting error would
    // show up if the save never ran.
    Result<PresetData> r = Error("not run");
    {
      // Descriptor numbers must stay below the limit, so setting it to the next free one makes the
      // next open fail. The other case allows 16 bytes, fewer than the preset needs, so the file
      // is created and the write then fails. The limit ends with the block, before the checks that
      // need to open files.
      ScopedLimit limit(c.resource, c.resource == RLIMIT_NOFILE ? ScopedLimit::next_free_fd() : 16);
      r = save_preset({c.id, "replacement", std::nullopt, R"({"hiddenPatterns":["a long enough text"]})"}, "t");
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.prefix + quoted_folder + "/.preset-")) << c.what << ": " << r.error();
    EXPECT_TRUE(r.error().ends_with(".tmp\"")) << r.error();
    // The random part of the name varies, so just its length is checked, against six X's.
    EXPECT_EQ(r.error().size(), c.prefix.size() + quoted_folder.size() + std::string("/.preset-XXXXXX.tmp\"").size())
        << r.error();
    // The temporary file is gone after a failed write, and no q.json has appeared.
    EXPECT_EQ(TempDir::names(folder), std::vector<std::string>{"p.json"}) << c.what;
    EXPECT_EQ(TempDir::read(folder / "p.json"), before) << c.what;
  }
  EXPECT_EQ(get_preset("p").value(), stored);
}

// The calls differ when the folder's path is a plain file: saving names the path, listing passes
// on the system's error, and getting or deleting acts as if the preset did not exist.
TEST_F(PresetsTest, APresetsPathThatIsAFile) {
  tmp_.write(".lorevane/presets", "not a folder");
  EXPECT_EQ(save_preset({"p", "n", std::nullopt, "{}"}, "t").error(),
            "Presets path exists but is not a directory: " + dir().string());
  EXPECT_EQ(load_presets().error(), "Failed to read presets folder: Not a directory (os error 20)");
  EXPECT_EQ(get_preset("p").value(), std::nullopt);
  EXPECT_EQ(delete_preset("p").error(), "Preset not found: p");
}

TEST_F(PresetsTest, CommandsReadTheirInput) {
  App app;
  auto run = [&](std::string_view name, const char* args) { return invoke_and_wait(app, name, Json::parse(args)).value(); };
  EXPECT_EQ(run("save_preset", R"({"input":{"name":"x"}})").error(),
            "invalid args `input` for command `save_preset`: missing field `settings`");
  EXPECT_EQ(run("save_preset", R"({"input":[]})").error(),
            "invalid args `input` for command `save_preset`: invalid type: sequence, expected struct PresetInput");
  // A null id or description counts as absent, and the unknown key is ignored.
  auto saved = run("save_preset", R"({"input":{"id":null,"name":"x","description":null,"settings":"{}","other":1}})");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(saved->contains("description"));
  EXPECT_EQ(run("get_preset", (R"({"id":)" + (*saved)["id"].dump() + "}").c_str()).value(), *saved);
  // The two refused saves stored nothing, so the list holds this one preset, in the same form that
  // the save returned.
  EXPECT_EQ(run("load_presets", "{}").value(), Json::array({*saved}));
}

}  // namespace
}  // namespace lorevane::commands::settings
