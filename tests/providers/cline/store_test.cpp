// Extension folders, task indexes, virtual paths and the folder check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cline_fixture.hpp"

namespace lorevane::providers::cline {
namespace {
namespace fs = std::filesystem;

// Reduces the rows to their labels, so that one comparison covers number, order and repeated
// labels at once. A label does not name the folder: VSCodium and Codium share one, which is why
// the paths are checked as well.
std::vector<std::string> labels(const std::vector<ClineExtensionDir>& dirs) {
  std::vector<std::string> out;
  for (const auto& d : dirs) out.push_back(d.label);
  return out;
}

// The folders are created in exactly the reverse of the expected order, editors and extensions
// alike. A result in creation order would therefore fail, and the fifteen expected labels show
// that the order comes from the finder.
TEST(ClineFolders, EditorsThenExtensionsInTableOrderWithBothCodiumFolders) {
  ClineHome home;
  for (const std::string editor : {"Codium", "VSCodium", "Code - Insiders", "Cursor", "Code"})
    for (std::string_view ext : {kKiloExtensionId, kRooExtensionId, kClineExtensionId}) home.dir(home.ext_rel(editor, ext));
  // These two are near misses: an unknown extension inside a known editor, and a known extension
  // inside an editor that is not in the table. Neither may add a label to the fifteen.
  home.dir(home.ext_rel("Code", "someone.other-extension"));
  home.dir(".config/Zed/User/globalStorage/" + std::string(kClineExtensionId));

  auto dirs = find_extension_dirs(home.at(".config"));
  EXPECT_EQ(labels(dirs), (std::vector<std::string>{
                              "Cline (VS Code)", "Roo Code (VS Code)", "Kilo Code (VS Code)",
                              "Cline (Cursor)", "Roo Code (Cursor)", "Kilo Code (Cursor)",
                              "Cline (VS Code Insiders)", "Roo Code (VS Code Insiders)", "Kilo Code (VS Code Insiders)",
                              "Cline (VSCodium)", "Roo Code (VSCodium)", "Kilo Code (VSCodium)",
                              "Cline (VSCodium)", "Roo Code (VSCodium)", "Kilo Code (VSCodium)",
                          }));
  // The last six labels all say VSCodium, so the labels cannot tell which of the two folders comes
  // first. The path of the last row settles it: "VSCodium" comes before "Codium".
  EXPECT_EQ(dirs.front().path, home.ext());
  EXPECT_EQ(dirs.back().path, home.ext("Codium", kKiloExtensionId));
  EXPECT_EQ(discovered_extension_dirs(home.context()), dirs);
}

TEST(ClineFolders, TheClineFolderOfAnyPublisherIsFoundByName) {
  ClineHome home;
  for (const char* name : {"other-pub.quorel-dev", "cline.quorel-dev", "pub2.quorel-dev",
                           // Not a publisher the editor writes, or not the extension's name.
                           "Upper.quorel-dev", ".quorel-dev", "pub.quorel-dev.bak", "pub_x.quorel-dev", "quorel-dev"})
    home.dir(home.ext_rel("Code", name));
  // The name fits the rule, but the entry is a regular file, so its absence from the result shows
  // that the type is tested as well as the name.
  home.write(home.ext_rel("Code", "file.quorel-dev"), "not a folder");
  // Both the link and its target carry a fitting name and the target is a real folder. That leaves
  // being a link as the one reason for its absence.
  home.dir("elsewhere/linked.quorel-dev");
  home.link(home.ext_rel("Code", "linked.quorel-dev"), home.at("elsewhere/linked.quorel-dev"));
  home.dir(home.ext_rel("Code", kKiloExtensionId));
  home.dir(home.ext_rel("Cursor", "pub2.quorel-dev"));

  // Three of the folders share the label "Cline (VS Code)", so the folder name is appended to tell
  // them apart. Within one editor they are expected by name, although "other-pub" was created
  // before "cline", and the Kilo folder follows them.
  std::vector<std::string> found;
  for (const auto& d : find_extension_dirs(home.at(".config")))
    found.push_back(d.label + " " + d.path.filename().string());
  EXPECT_EQ(found, (std::vector<std::string>{"Cline (VS Code) cline.quorel-dev", "Cline (VS Code) other-pub.quorel-dev",
                                             "Cline (VS Code) pub2.quorel-dev", "Kilo Code (VS Code) kilocode.kilo-code",
                                             "Cline (Cursor) pub2.quorel-dev"}));

  // Each found folder is a source: its tasks load and its paths split after it.
  const std::string other = "other-pub.quorel-dev";
  // The index entry and the task's messages are two separate files, and both are needed here: the
  // index makes the task known, the messages give the load and the search something to return.
  home.history(Json::array({{{"id", "t1"}, {"workspace", "/w/a"}, {"task", "hello"}}}), "Code", other);
  home.task("t1", Json::array({{{"type", "say"}, {"say", "text"}, {"text", "hello"}}}), "Code", other);
  // The same folder is passed through the check, the path split, the load and the search in turn.
  // A publisher accepted by the finder but refused by one of the others would list tasks that
  // cannot be opened.
  EXPECT_TRUE(check_extension_dir(home.context(), home.ext("Code", other)));
  auto split = parse_cline_path(home.path_of("t1", "Code", other));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, home.ext("Code", other));
  auto loaded = load_messages(home.context(), home.path_of("t1", "Code", other));
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(search(home.context(), "hello", 10).size(), 1u);
}

TEST(ClineFolders, ALinkAnywhereOnTheWayHidesTheFolders) {
  // Each case moves one level of the path into a real folder elsewhere and
  // links it back into place.
  for (const std::string& level : std::vector<std::string>{".config/Code", ".config/Code/User",
                                                          ".config/Code/User/globalStorage", ClineHome::ext_rel()}) {
    ClineHome home;
    home.dir(home.ext_rel());
    // The rename has to come before the link, since the link takes the very name that the moved
    // folder gives up.
    fs::rename(home.at(level), home.root() / "real");
    home.link(level, home.root() / "real");
    // is_directory follows links, so this proves that the folder can still be reached by its usual
    // path. Without it, an empty result could merely mean that the setup had lost the folder.
    ASSERT_TRUE(fs::is_directory(home.ext())) << level;
    EXPECT_TRUE(find_extension_dirs(home.at(".config")).empty()) << level;
  }
}

// Having no folder is an answer and not an error: the result still holds a value, with an empty
// path and false as its last field.
TEST(ClineFolders, DetectionNamesTheFirstFolderAndAlwaysAnswers) {
  ClineHome home;
  auto none = detect(home.context());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, (ProviderInfo{"cline", "Cline", "", false}));
  // Cursor comes before VSCodium in the editor order, so the Roo folder is named here although a
  // Cline folder exists too. The editor outweighs the extension when the first folder is picked.
  home.dir(home.ext_rel("Cursor", kRooExtensionId));
  home.dir(home.ext_rel("VSCodium"));
  auto found = detect(home.context());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (ProviderInfo{"cline", "Cline", home.ext("Cursor", kRooExtensionId).string(), true}));
  // A context without a home directory gives an empty list instead of a failure.
  EXPECT_TRUE(discovered_extension_dirs(fixture_context(std::nullopt)).empty());
}

// An item without an id shows up as "?", so a stray row would break the comparison instead of
// vanishing from it. The items must be objects, because value() throws on other JSON types.
std::vector<std::string> ids(const std::vector<Json>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.value("id", "?"));
  return out;
}

// The sources are tried in the order history file, task index, editor database. In the first case
// the three hold "h", "i" and "d", and only "h" may come back: a merge would return more than one
// id.
TEST(ClineIndex, TheFirstNonEmptySourceWinsAndNothingIsMerged) {
  const std::string db_rows = "CREATE TABLE ItemTable (key TEXT PRIMARY KEY, value BLOB);";
  // The value is pasted between single quotes of an SQL statement, so the JSON passed in must hold
  // no single quote itself.
  auto db_state = [&](const std::string& value) {
    return db_rows + "INSERT INTO ItemTable VALUES ('" + std::string(kClineExtensionId) + "', '" + value + "');";
  };
  struct Case {
    const char* name;
    const char* history;  // state/taskHistory.json, null: none
    const char* index;    // tasks/_index.json
    std::string database; // statements of ../state.vscdb, empty: none
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"history", R"([{"id":"h"}])", R"({"entries":[{"id":"i"}]})", db_state(R"({"taskHistory":[{"id":"d"}]})"), {"h"}},
      {"empty history", "[]", R"({"entries":[{"id":"i"}]})", "", {"i"}},
      {"history that is an object", R"({"id":"h"})", R"({"entries":[{"id":"i"}]})", "", {"i"}},
      {"broken history", "[{", nullptr, db_state(R"({"taskHistory":[{"id":"d"},{"id":"e"}]})"), {"d", "e"}},
      {"empty entries", nullptr, R"({"entries":[]})", db_state(R"({"taskHistory":[{"id":"d"}]})"), {"d"}},
      {"database without history", nullptr, nullptr, db_state(R"({"other":1})"), {}},
      {"database value no JSON", nullptr, nullptr, db_state("{"), {}},
      {"database of another key", nullptr, nullptr,
       db_rows + "INSERT INTO ItemTable VALUES ('kilocode.kilo-code', '{\"taskHistory\":[{\"id\":\"d\"}]}');", {}},
      {"database without the table", nullptr, nullptr, "CREATE TABLE other (k TEXT);", {}},
      {"database value stored as a number", nullptr, nullptr,
       db_rows + "INSERT INTO ItemTable VALUES ('" + std::string(kClineExtensionId) + "', 5);", {}},
      {"nothing", nullptr, nullptr, "", {}},
  };
  // A new home for each case keeps the files of one case from serving as a fallback source in the
  // next.
  for (const auto& c : cases) {
    ClineHome home;
    home.dir(home.ext_rel());
    if (c.history) home.write(home.ext_rel() + "/state/taskHistory.json", c.history);
    if (c.index) home.write(home.ext_rel() + "/tasks/_index.json", c.index);
    // The database stands in globalStorage, one level above the extension's own folder. Its rows
    // are therefore picked by extension id, as the case with the Kilo key shows.
    if (!c.database.empty()) home.sqlite(".config/Code/User/globalStorage/state.vscdb", c.database);
    EXPECT_EQ(ids(read_task_history(home.ext())), c.want) << c.name;
  }
}

// The linked file is readable and holds a valid entry, so reading it would give "linked". Getting
// "own" shows that the link is passed over and that the next source is then used, as it is for a
// missing file.
TEST(ClineIndex, ALinkedIndexFileCountsAsMissing) {
  ClineHome home;
  home.write("elsewhere/history.json", R"([{"id":"linked"}])");
  home.link(home.ext_rel() + "/state/taskHistory.json", home.at("elsewhere/history.json"));
  home.write(home.ext_rel() + "/tasks/_index.json", R"({"entries":[{"id":"own"}]})");
  EXPECT_EQ(ids(read_task_history(home.ext())), std::vector<std::string>{"own"});
}

TEST(ClinePaths, SplitAfterTheExtensionIdOrAtTheFirstColon) {
  struct Case {
    std::string path;
    std::string dir;
    std::string rest;
  };
  // A Windows folder has a colon of its own after the drive letter. In the first case that colon
  // must be skipped, and the split falls on the one after "kilocode.kilo-code", which leaves
  // "C:\\work\\app" whole as the rest.
  const std::string kilo = "C:\\Users\\me\\AppData\\Roaming\\Code\\User\\globalStorage\\kilocode.kilo-code";
  for (const auto& c : std::vector<Case>{
           {"cline://" + kilo + ":C:\\work\\app", kilo, "C:\\work\\app"},
           {"cline:///home/me/.config/Code/User/globalStorage/cline.quorel-dev:/w/a",
            "/home/me/.config/Code/User/globalStorage/cline.quorel-dev", "/w/a"},
           {"/x/rooveterinaryinc.roo-cline:task:with:colons", "/x/rooveterinaryinc.roo-cline", "task:with:colons"},
           {"cline:///x/cline.quorel-dev:", "/x/cline.quorel-dev", ""},
           // The first non-drive colon follows no id: the first colon of all splits.
           {"cline://C:\\other\\folder:C:\\w", "C", "\\other\\folder:C:\\w"},
           {"cline:///a:b/cline.quorel-dev:t", "/a", "b/cline.quorel-dev:t"},
       }) {
    auto got = parse_cline_path(c.path);
    ASSERT_TRUE(got) << c.path << ": " << got.error();
    EXPECT_EQ(got->first, fs::path(c.dir)) << c.path;
    EXPECT_EQ(got->second, c.rest) << c.path;
  }
  auto bad = parse_cline_path("cline:///no/colon/here");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid Cline path: cline:///no/colon/here");
}

// The position marks the end of the text that is tested. One byte short leaves
// "kilocode.kilo-cod", and the full length ends in ":rest"; neither ends in an id.
TEST(ClinePaths, ExtensionIdTestLooksOnlyBeforeThePosition) {
  const std::string text = "/g/kilocode.kilo-code:rest";
  EXPECT_TRUE(is_cline_extension_id(text, text.find(':')));
  EXPECT_FALSE(is_cline_extension_id(text, text.find(':') - 1));
  EXPECT_FALSE(is_cline_extension_id(text, text.size()));
  // 16 is the length of "cline.quorel-dev", so the position may equal the size of the text, and
  // the id needs no folder in front of it.
  EXPECT_TRUE(is_cline_extension_id("cline.quorel-dev", 16));
  EXPECT_FALSE(is_cline_extension_id("Cline.quorel-dev", 16));  // bytes, case-sensitive
  // The publisher part must stand in the last folder name and may not be empty: in
  // "/g/pub/.quorel-dev" the slash cuts "pub" off. rfind picks the separator, because the Windows
  // path has an earlier colon after its drive.
  for (const auto& [path, id] : std::vector<std::pair<std::string, bool>>{
           {"/g/other-pub.quorel-dev:rest", true},
           {"C:\\g\\pub2.quorel-dev:rest", true},
           {"/g/.quorel-dev:rest", false},
           {"/g/pub/.quorel-dev:rest", false},
           {"/g/quorel-dev:rest", false}})
    EXPECT_EQ(is_cline_extension_id(path, path.rfind(':')), id) << path;
}

TEST(ClinePaths, TaskIdRule) {
  // Two dots in a row are refused even inside a name, while a single dot and the empty id pass.
  // The NUL case needs its explicit length of 3, since a plain literal would end at the NUL and
  // test the valid id "a".
  for (const auto& [id, valid] : std::vector<std::pair<std::string, bool>>{
           {"1700000000000", true}, {"", true}, {"a.b", true}, {"..", false}, {"a..b", false},
           {"a/b", false}, {"a\\b", false}, {std::string("a\0b", 3), false}})
    EXPECT_EQ(is_valid_task_id(id), valid) << id;
}

TEST(ClineCheck, OnlyTheDiscoveredFoldersThemselvesAreAccepted) {
  ClineHome home;
  home.dir(home.ext_rel() + "/tasks");
  // This folder has the right name in the wrong place, so the check cannot pass it on its name
  // alone.
  home.dir("outside/" + std::string(kClineExtensionId));
  home.link("alias", home.ext());
  const auto ctx = home.context();
  EXPECT_TRUE(check_extension_dir(ctx, home.ext()));
  EXPECT_TRUE(check_extension_dir(ctx, home.at("alias")));  // resolves to the folder
  // As text this differs from the discovered folder and equals it only once ".." is resolved, so
  // the check has to compare resolved paths.
  EXPECT_TRUE(check_extension_dir(ctx, home.ext() / "tasks" / ".."));
  // The refused paths are a folder below, the folder above, the right name elsewhere, a missing
  // path, and "C", which is what the path split yields for a drive path without an extension id.
  for (const fs::path& refused : {home.ext() / "tasks", home.ext().parent_path(),
                                  home.at("outside/" + std::string(kClineExtensionId)), home.at("missing"), fs::path("C")}) {
    auto got = check_extension_dir(ctx, refused);
    ASSERT_FALSE(got) << refused;
    EXPECT_EQ(got.error(), "Cline path is outside the discovered extension directories: " + refused.string());
  }
}

}  // namespace
}  // namespace lorevane::providers::cline
