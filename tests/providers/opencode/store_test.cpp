/*
 * Pins how the data folder of OpenCode or Kilo is found, what makes it count as available, and how
 * its database and session files are read. Tests that touch files lay out a temporary home first
 * and then call the store. The database and session time tests also read a shared fixture store,
 * so their expected values depend on its contents. Session times are compared as the texts
 * format_millis gives, which has a test of its own. The base folder test moves the process's
 * current folder and has to put it back.
 */
#include "providers/opencode/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "fixture_store.hpp"
#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::opencode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

using fixture::kFixtureBase;

constexpr std::uint64_t kT = 1714558830123;  // 2024-05-01T10:20:30.123+00:00
constexpr std::uint64_t kDay = 86'400'000;

// The candidates are tried in order: the variant's own variable, XDG_DATA_HOME with the data
// folder below it, then the default folder. The variable's path only has to exist, so a plain file
// or a folder without data still wins.
TEST(OpenCodeBaseFolder, FirstExistingCandidateWinsForBothVariants) {
  struct Case {
    const char* name;
    std::optional<std::string> home_variable;  // below the test's root; "" set empty
    std::optional<std::string> xdg;            // the same
    bool default_folder;                       // ~/.local/share/<folder> exists
    std::optional<std::string> want;           // below the test's root
  };
  const Case cases[] = {
      {"variable names a folder without data: it wins", "own", std::nullopt, true, "own"},
      {"variable names a file: it counts", "own/file", std::nullopt, true, "own/file"},
      {"variable names nothing: the default folder", "gone", std::nullopt, true, "home/.local/share/{}"},
      {"variable set empty counts as unset", "", std::nullopt, true, "home/.local/share/{}"},
      {"data home with the folder", std::nullopt, "data", true, "data/{}"},
      {"data home without the folder is passed over", std::nullopt, "own", true, "home/.local/share/{}"},
      {"data home set empty is unset, not the current folder", std::nullopt, "", true, "home/.local/share/{}"},
      // Run from the test's root, where data/<folder> exists.
      {"relative data home is passed over", std::nullopt, "relative", true, "home/.local/share/{}"},
      {"variable before the data home", "own", "data", false, "own"},
      {"nothing exists", "gone", "gone", false, std::nullopt},
  };
  for (const Variant* variant : {&kOpenCode, &kKilo}) {
    for (const auto& c : cases) {
      FixtureHome h;
      h.dir("../own");
      h.write("../own/file", "x");
      h.dir(fs::path("../data") / variant->data_folder);
      std::string folder(variant->data_folder);
      if (!c.default_folder) fs::remove_all(h.at(".local/share"));
      else h.dir(fs::path(".local/share") / folder);
      // Fills {} with the variant's folder and puts the result below the root. The empty text
      // stays empty, since joined to the root it would name the root itself, which exists and
      // would win.
      auto below_root = [&](std::string rel) {
        if (auto at = rel.find("{}"); at != std::string::npos) rel.replace(at, 2, folder);
        return rel.empty() ? rel : (h.root() / rel).string();
      };
      if (c.home_variable) h.set_env(std::string(variant->home_variable), below_root(*c.home_variable));
      const bool relative = c.xdg && *c.xdg == "relative";
      // From the root, the bare word data leads to a folder that exists, so this case fails if a
      // relative data home is followed.
      if (c.xdg) h.set_env("XDG_DATA_HOME", relative ? "data" : below_root(*c.xdg));
      const fs::path was = fs::current_path();
      if (relative) fs::current_path(h.root());
      auto got = get_base_path(h.context(), *variant);
      // The current folder belongs to the whole process, so it is restored at once and later cases
      // do not run from this root.
      fs::current_path(was);
      EXPECT_EQ(got, c.want ? std::optional(fs::path(below_root(*c.want))) : std::nullopt)
          << variant->id << ": " << c.name;
    }
  }
}

TEST(OpenCodeBaseFolder, VariableThatIsNotUtf8IsPassedOver) {
  FixtureHome h;
  // The byte FF occurs in no UTF-8 text. The folder exists, so only its name can rule it out, and
  // once the default folder is made the search goes on to that.
  const std::string odd = (h.root() / "own\xff").string();
  fs::create_directories(odd);
  h.set_env("OPENCODE_HOME", odd);
  EXPECT_EQ(get_base_path(h.context(), kOpenCode), std::nullopt);
  h.dir(".local/share/opencode");
  EXPECT_EQ(get_base_path(h.context(), kOpenCode), h.at(".local/share/opencode"));
}

TEST(OpenCodeDetect, AvailabilityByVariant) {
  struct Case {
    const char* name;
    // `db` is the variant's database file.
    void (*lay_out)(const FixtureHome& h, const fs::path& base, std::string_view db);
    bool opencode;
    bool kilo;
  };
  // The two answers are for OpenCode and then Kilo. A storage folder is enough for the first but
  // not for the second, while a database file serves both, even an empty one. Links count when
  // they lead to the right kind.
  const Case cases[] = {
      {"empty folder", [](const FixtureHome&, const fs::path&, std::string_view) {}, false, false},
      {"storage folder only", [](const FixtureHome& h, const fs::path& b, std::string_view) { h.dir(b / "storage"); }, true, false},
      {"storage is a file", [](const FixtureHome& h, const fs::path& b, std::string_view) { h.write(b / "storage", ""); }, false,
       false},
      {"storage is a link to a folder",
       [](const FixtureHome& h, const fs::path& b, std::string_view) {
         h.dir("elsewhere");
         h.link(b / "storage", h.at("elsewhere"));
       },
       true, false},
      {"database file", [](const FixtureHome& h, const fs::path& b, std::string_view db) { h.write(b / db, ""); }, true, true},
      {"database is a folder", [](const FixtureHome& h, const fs::path& b, std::string_view db) { h.dir(b / db); }, false, false},
      {"database is a link to a file",
       [](const FixtureHome& h, const fs::path& b, std::string_view db) {
         h.write("elsewhere.db", "");
         h.link(b / db, h.at("elsewhere.db"));
       },
       true, true},
  };
  for (const Variant* variant : {&kOpenCode, &kKilo}) {
    for (const auto& c : cases) {
      FixtureHome h;
      const fs::path base = fs::path(".local/share") / variant->data_folder;
      h.dir(base);
      c.lay_out(h, base, variant->database_file);
      auto info = detect(h.context(), *variant);
      ASSERT_TRUE(info) << c.name;
      EXPECT_EQ(info->id, variant->id);
      EXPECT_EQ(info->display_name, variant->display_name);
      EXPECT_EQ(info->base_path, h.at(base).string()) << c.name;
      EXPECT_EQ(info->is_available, variant == &kOpenCode ? c.opencode : c.kilo) << variant->id << ": " << c.name;
    }
  }
  // Without a base folder there is no answer at all, which differs from an answer marked as not
  // available.
  FixtureHome none;
  EXPECT_EQ(detect(none.context(), kOpenCode), std::nullopt);
}

TEST(OpenCodeDatabase, OpensOnlyARegularFileOfItsOwn) {
  FixtureHome h;
  h.sqlite("real/opencode.db", "CREATE TABLE project (id TEXT); INSERT INTO project VALUES ('p');");
  // The target opens when it is named directly, so only the link can be the reason for this
  // refusal.
  h.link("linked/opencode.db", h.at("real/opencode.db"));
  h.dir("folder/opencode.db");
  h.fifo("fifo/opencode.db");
  // This one is a regular file, but 4096 letters x do not begin with the header of an SQLite
  // database.
  h.write("garbage/opencode.db", std::string(4096, 'x'));
  h.dir("missing");

  auto db = open_database(h.at("real"), "opencode.db");
  ASSERT_TRUE(db);
  int rows = 0;
  ASSERT_TRUE(db->query("SELECT id FROM project", {}, [&](const kit::SqlRow&) { return ++rows, true; }));
  EXPECT_EQ(rows, 1);
  for (const char* refused : {"linked", "folder", "fifo", "garbage", "missing"})
    EXPECT_FALSE(open_database(h.at(refused), "opencode.db")) << refused;
  // The file name is the caller's: Kilo's database beside OpenCode's is another store.
  EXPECT_FALSE(open_database(h.at("real"), "kilo.db"));
  EXPECT_TRUE(open_database(kFixtureBase, "opencode.db"));
}

TEST(OpenCodeDirectoryKey, SpellingsOfOneFolderShareAKey) {
  struct Case {
    const char* directory;
    const char* key;
  };
  const Case cases[] = {
      {"", "cbf29ce484222325"},
      {" \t\u3000", "cbf29ce484222325"},
      {"/", "af63a24c860189fe"},
      {"//", "af63a24c860189fe"},
      {"C:", "090f8407b5a742b8"},
      {"C:/", "0c9ff019ab362695"},
      {"C:\\", "0c9ff019ab362695"},
      {"C://", "0c9ff019ab362695"},
      {"/w/app", "31c110fe65e18dcf"},
      {"/w/app///", "31c110fe65e18dcf"},
      {"  /w/app  ", "31c110fe65e18dcf"},
      {"C:\\work\\tool\\", "08347d1a54d9919f"},
      {"C:/work/tool", "08347d1a54d9919f"},
  };
  for (const auto& c : cases) EXPECT_EQ(directory_key(c.directory), c.key) << c.directory;
  // Letter case counts.
  EXPECT_NE(directory_key("/w/App"), directory_key("/w/app"));
}

TEST(OpenCodeTimeText, MillisecondsOnlyWhenNotZeroNeverZ) {
  struct Case {
    std::uint64_t millis;
    const char* text;
  };
  // 1500 is one second and 500 milliseconds, so .500 is written. 7 milliseconds are padded to
  // .007, and a whole second has no fraction. The largest unsigned number must give the empty
  // text, not wrap into a time before 1970.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1500, "1970-01-01T00:00:01.500+00:00"},
      {kT, "2024-05-01T10:20:30.123+00:00"},
      {1714558830000, "2024-05-01T10:20:30+00:00"},
      {1714558830007, "2024-05-01T10:20:30.007+00:00"},
      // The last millisecond the formatter can write, and the first it cannot.
      {8210298412799999, "262143-12-31T23:59:59.999+00:00"},
      {8210298412800000, ""},
      {std::numeric_limits<std::uint64_t>::max(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_millis(c.millis), c.text) << c.millis;
}

TEST(OpenCodeRealDirectory, LinksAndFilesAreNot) {
  FixtureHome h;
  h.dir("folder");
  h.write("file", "");
  h.link("to_folder", h.at("folder"));
  EXPECT_TRUE(is_real_directory(h.at("folder")));
  EXPECT_FALSE(is_real_directory(h.at("to_folder")));
  EXPECT_FALSE(is_real_directory(h.at("file")));
  EXPECT_FALSE(is_real_directory(h.at("missing")));
}

TEST(OpenCodeLatestSessionTime, UpdatedElseCreatedOfEachFile) {
  // Six days are 518400000 milliseconds, so the time expected for proj_old is 1714040430123, or
  // 2024-04-25T10:20:30.123+00:00. The one for proj_1 is a second after kT.
  const fs::path sessions = kFixtureBase / "storage" / "session";
  // s_a's `updated` is a text, so its `created` does not stand in.
  EXPECT_EQ(latest_session_time(sessions / "proj_old"), format_millis(kT - 6 * kDay));
  // The link to ses_json is passed over; ses_json itself is the newest.
  EXPECT_EQ(latest_session_time(sessions / "proj_1"), format_millis(kT + 1000));
  EXPECT_EQ(latest_session_time(sessions / "missing"), std::nullopt);

  FixtureHome h;
  // None of these four files gives a time: one has no time object, one a negative number, one a
  // fraction, and one is broken JSON. They are passed over, so the folder answers as a missing one
  // does.
  h.write_json("s/no_time.json", Json{{"id", "a"}});
  h.write_json("s/negative.json", Json{{"time", {{"updated", -1}}}});
  h.write_json("s/float.json", Json{{"time", {{"created", 1.5}}}});
  h.write("s/broken.json", "{");
  EXPECT_EQ(latest_session_time(h.at("s")), std::nullopt);
  // A time past the calendar is a time all the same: the empty text.
  h.write_json("s/far.json", Json{{"time", {{"created", 8210298412800000ull}}}});
  EXPECT_EQ(latest_session_time(h.at("s")), "");
  // Zero is a time, not a missing one. It also wins over far.json, whose number is larger but
  // whose text is empty, so here the time that can be written ranks higher.
  h.write_json("s/real.json", Json{{"time", {{"created", 0}}}});
  EXPECT_EQ(latest_session_time(h.at("s")), "1970-01-01T00:00:00+00:00");
  // A link to the folder is followed.
  h.link("s_link", h.at("s"));
  EXPECT_EQ(latest_session_time(h.at("s_link")), "1970-01-01T00:00:00+00:00");
}

TEST(OpenCodeJsonRecords, ExtensionExactlyJsonNoLinks) {
  FixtureHome h;
  h.write("f/a.json", "{}");
  h.write("f/b.JSON", "{}");
  h.write("f/notes.txt", "");
  // In std::filesystem a name whose only dot comes first has no extension, so this file is left
  // out.
  h.write("f/.json", "{}");
  h.dir("f/d.json");
  h.link("f/c.json", h.at("f/a.json"));
  h.dir("empty");

  auto count = count_json_files(h.at("f"));
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 2u);  // a.json and the folder d.json
  auto paths = json_file_paths(h.at("f"));
  ASSERT_TRUE(paths);
  std::vector<std::string> names;
  for (const auto& p : *paths) names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.json", "d.json"}));

  // An empty folder counts as zero, while a missing folder, or a file in its place, is an error.
  EXPECT_EQ(count_json_files(h.at("empty")).value(), 0u);
  auto missing = json_file_paths(h.at("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(count_json_files(h.at("f/a.json")));
}

}  // namespace
}  // namespace lorevane::providers::opencode
