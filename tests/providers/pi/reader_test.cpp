/*
 * Checks the reader over session folders on disk: listing, detection, project and session rows,
 * path checks, search and loading. The first tests write small sessions into a FixtureHome and
 * state the wanted values outright. The later ones write generated sessions and compare the
 * reader's answer with a plain reference that goes through every file or every whole entry in
 * turn. generated_session supplies ordinary sessions, while escaped_entries, odd_entries and
 * load_entries supply awkward lines mixed into them. A test has to write its files and set their
 * times before it calls the reader.
 */
#include "providers/pi/pi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "commands/multi_provider.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/pi/whole_entries.hpp"
#include "providers/reader_fixture.hpp"
#include "test_tmpdir.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::pi {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

const fs::path kFixtures = LOREVANE_FIXTURES_DIR;
// Relative to the home, so it can be joined to file names for home.write and passed to home.at.
const fs::path kRoot = ".pi/agent/sessions";

// At version 3 records keep the ids they have. Without a cwd the key is left out altogether, which
// is not the same input as a null.
Json header(const char* cwd = nullptr) {
  Json h = {{"type", "session"}, {"version", 3}, {"id", "s"}};
  if (cwd) h["cwd"] = cwd;
  return h;
}

// The time stands on the entry and not inside the message, so it is the one used when the message
// has no time of its own. There is no parentId; a test that needs a link adds it.
Json user(const std::string& id, Json content) {
  return {{"type", "message"}, {"id", id}, {"timestamp", "2025-01-01T00:00:00Z"},
          {"message", {{"role", "user"}, {"content", std::move(content)}}}};
}

TEST(PiListing, OnlyDirectJsonlFilesThatAreNoLinks) {
  FixtureHome home;
  const auto project = home.dir(kRoot / "p");
  // Each name but the first breaks one rule: an ending in capitals, another ending, something
  // after the ending, or a place one folder further down.
  for (const char* name : {"a.jsonl", "b.JSONL", "c.json", "d.jsonl.bak", "deep/e.jsonl"})
    home.write(kRoot / "p" / name, "{}\n");
  // Both links lead to something that is listed under its own name, so being a link is the only
  // thing that keeps them out.
  home.link(kRoot / "p/f.jsonl", "a.jsonl");
  home.dir(kRoot / "q");
  home.link(kRoot / "linked", "p");
  std::vector<std::string> files;
  for (const auto& f : list_session_files(project)) files.push_back(f.filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"a.jsonl"});
  std::vector<std::string> dirs;
  for (const auto& d : list_project_dirs(home.at(kRoot))) dirs.push_back(d.filename().string());
  // The order of the folders is not part of what is checked here, so the names are sorted before
  // they are compared.
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{"p", "q"}));
}

TEST(PiDetect, AvailableWithOneProjectFolderEvenWithoutSessions) {
  FixtureHome home;
  // Without a home there is no answer at all; with a home but no sessions root there is an answer
  // that says unavailable.
  EXPECT_FALSE(detect(fixture_context(std::nullopt), kPi));
  EXPECT_FALSE(detect(home.context(), kPi)->is_available);
  // A session file lying directly in the root does not make a project folder.
  home.write(kRoot / "loose.jsonl", "{}\n");
  EXPECT_FALSE(detect(home.context(), kPi)->is_available);
  home.dir(kRoot / "empty");
  auto info = detect(home.context(), kPi);
  EXPECT_TRUE(info->is_available);
  EXPECT_EQ(info->display_name, "Pi");
  EXPECT_EQ(info->base_path, home.at(kRoot).string());
  // Being available does not promise rows: detection asks for a folder, while a row needs a
  // session in it.
  EXPECT_TRUE(scan_projects(home.context(), kPi).empty());
}

TEST(PiSummary, TitlesAndRenamesByPrecedence) {
  struct Case {
    const char* name;
    std::vector<Json> entries;
    std::optional<std::string> title;
    bool renamed;
  };
  // The blanks around the name are trimmed, both in the title shown and when it is compared with a
  // later change.
  const Json title_auto = {{"type", "title"}, {"title", " Named "}, {"source", "auto"}};
  // A title entry names the session even when a title change follows it. The change then decides
  // only the flag: " Named " trims to Named, so a user's change to Named marks the title as
  // renamed, while a change to Other leaves both the title and the flag alone. A session_info name
  // counts as a rename without having a source.
  const Case cases[] = {
      {"title entry, same text changed by the user",
       {header(), title_auto, {{"type", "title_change"}, {"title", "Named"}, {"source", "user"}}},
       "Named",
       true},
      {"title entry, other text changed by the user",
       {header(), title_auto, {{"type", "title_change"}, {"title", "Other"}, {"source", "user"}}},
       "Named",
       false},
      {"session info over the first user text", {{{"type", "session_info"}, {"name", " Info "}}, user("u", "x")}, "Info", true},
      {"header title not by the user",
       {{{"type", "session"}, {"title", "Head"}, {"titleSource", "auto"}}},
       "Head",
       false},
      {"first user text", {user("u", "  several\n words  here ")}, "several words here", false},
      {"header only", {header()}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const auto& e : c.entries) text += e.dump() + "\n";
    auto s = read_session_summary(text);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->title, c.title) << c.name;
    EXPECT_EQ(s->is_renamed, c.renamed) << c.name;
  }
  // A title alone is not a session: without a header or a message there is no summary.
  EXPECT_FALSE(read_session_summary(R"({"type":"title","title":"T"})"));
}

TEST(PiSummary, CountsTimesFlagsAndTheCutTitle) {
  // One character over the limit of 80, so the title is cut and gets an ellipsis; the last check
  // of this test shows that exactly 80 characters stay whole.
  const std::string long_text(81, 'a');
  std::string text = header("/w/notes").dump() + "\n" + user("u1", long_text).dump() + "\n";
  // One record settles three facts: its own time wins over the entry's "t2", a null errorMessage
  // still counts as an error, and the toolCall block sets the tool flag.
  text += R"({"type":"message","timestamp":"t2","message":{"role":"assistant","errorMessage":null,"content":[{"type":"toolCall"}],"timestamp":1700000000000}})"
          "\n";
  // A record without a message body raises the count to 3 but brings no time, so the last time
  // stays that of the record before it.
  text += R"({"type":"message"})" "\n";
  auto s = read_session_summary(text);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->message_count, 3u);
  EXPECT_EQ(s->title, std::string(80, 'a') + "\u2026");
  EXPECT_EQ(s->first_message_time, "2025-01-01T00:00:00Z");
  // The last time is the last in file order, not the latest: here it lies in 2023, before the
  // first one.
  EXPECT_EQ(s->last_message_time, "2023-11-14T22:13:20.000Z");
  EXPECT_TRUE(s->has_errors);
  EXPECT_TRUE(s->has_tool_use);
  EXPECT_EQ(s->cwd, "/w/notes");
  EXPECT_EQ(read_session_summary(user("u", std::string(80, 'b')).dump())->title, std::string(80, 'b'));
}

TEST(PiRows, ProjectsTakeTheFirstCwdAndAreNeverMerged) {
  FixtureHome home;
  home.write_jsonl(kRoot / "a/1.jsonl", {header(), user("u", "x")});
  home.write_jsonl(kRoot / "b/1.jsonl", {header("C:\\")});
  home.write_jsonl(kRoot / "c/1.jsonl", {header("/w/same")});
  home.write_jsonl(kRoot / "d/1.jsonl", {header("/w/same")});
  home.write_jsonl(kRoot / "e/1.jsonl", {{{"type", "title"}, {"title", "T"}}});
  // With fixed file times the rows without a message time can be checked exactly: 1700000000
  // seconds are 2023-11-14 22:13:20 UTC.
  for (const char* f : {"a/1.jsonl", "b/1.jsonl", "c/1.jsonl", "d/1.jsonl"}) home.set_mtime(kRoot / f, 1700000000);
  auto rows = scan_projects(home.context(), kPi);
  // Five folders give four rows, because e holds neither a header nor a message and so has no
  // session.
  ASSERT_EQ(rows.size(), 4u);
  std::map<std::string, std::string> by_folder;
  for (const auto& r : rows) by_folder[fs::path(r.path).filename().string()] = r.name + "|" + r.actual_path;
  // Without a cwd both the name and the path read unknown; the folder's own name is not used in
  // their place.
  EXPECT_EQ(by_folder["a"], "unknown|unknown");
  // A drive root has no last component, so the project's name is the whole path.
  EXPECT_EQ(by_folder["b"], "C:\\|C:\\");
  EXPECT_EQ(by_folder["c"], "same|/w/same");
  // c and d share a cwd but remain two rows, since a row stands for a folder and not for a working
  // directory.
  EXPECT_EQ(by_folder["d"], "same|/w/same");

  auto sessions = load_sessions(home.context(), kPi, home.at(kRoot / "b").string());
  ASSERT_TRUE(sessions) << sessions.error();
  ASSERT_EQ(sessions->size(), 1u);
  // Here the drive root gives an empty name, unlike the project row above, which falls back to the
  // whole path.
  EXPECT_EQ((*sessions)[0].project_name, "");
  EXPECT_EQ((*sessions)[0].message_count, 0u);
  // The header brings no message time, so the file's time stands in. It is written with +00:00,
  // while a time taken from a message's milliseconds ends in Z.
  EXPECT_EQ((*sessions)[0].first_message_time, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ((*sessions)[0].last_modified, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ((*sessions)[0].provider, "pi");
}

TEST(PiPaths, ChecksInOrderWithTheirTexts) {
  FixtureHome home;
  home.dir(kRoot / "p");
  const auto outside = home.dir("elsewhere");
  home.link("link-to-p", home.at(kRoot / "p"));
  const auto ctx = home.context();
  EXPECT_EQ(load_sessions(ctx, kPi, outside.string()).error(),
            "Path is outside the Pi sessions root: " + outside.string());
  // This home has no oh-my-pi root, so the call fails on the root before it judges the path. Only
  // the fixed start of the text is compared.
  EXPECT_TRUE(load_sessions(ctx, kOmpi, outside.string()).error().starts_with("Failed to resolve oh-my-pi sessions root: "));
  // The link lies outside the root and leads to a folder inside it. The answer names the link, so
  // that check comes before the one for paths outside.
  EXPECT_EQ(load_sessions(ctx, kPi, home.at("link-to-p").string()).error(), "Path must not be a symlink");
  // A folder that does not exist gives an empty list and no error, even though this path would lie
  // outside the root.
  EXPECT_TRUE(load_sessions(ctx, kPi, home.at("missing").string())->empty());
  EXPECT_EQ(load_sessions(fixture_context(std::nullopt), kPi, outside.string()).error(), "Pi sessions path not found");
  // For a session file the opposite holds: absence is an error, and it is reported before the path
  // is compared with the root.
  EXPECT_EQ(load_messages(ctx, kPi, "/nowhere/x.jsonl", false).error(), "Session file not found: /nowhere/x.jsonl");
  home.write("elsewhere/s.jsonl", "{}\n");
  EXPECT_EQ(load_messages(ctx, kPi, outside.string() + "/s.jsonl", false).error(),
            "Path is outside the Pi sessions root: " + outside.string() + "/s.jsonl");
  // The byte 0xFF cannot occur in UTF-8, and one such byte fails the whole load instead of costing
  // only its line.
  home.write(kRoot / "p/bad.jsonl", "\xff\n");
  EXPECT_EQ(load_messages(ctx, kPi, home.at(kRoot / "p/bad.jsonl").string(), false).error(),
            "Failed to read session file: stream did not contain valid UTF-8");
}

TEST(PiSearch, StopsAtTheLimitAndNamesTheProject) {
  FixtureHome home;
  const Json assistant = {{"type", "message"}, {"id", "a"}, {"timestamp", "t"},
                          {"message", {{"role", "assistant"}, {"model", "quorel-summit-4-8"}, {"content", "Needle two"}}}};
  home.write_jsonl(kRoot / "p/1.jsonl", {header("/w/notes"), user("u", "a needle"), assistant});
  const auto ctx = home.context();
  // A limit of 0 means no hits, not an unlimited search.
  EXPECT_TRUE(search(ctx, kPi, "needle", 0).empty());
  // The case of the query does not matter, and the limit stops the search after the first of two
  // messages that match.
  auto one = search(ctx, kPi, "NEEDLE", 1);
  ASSERT_EQ(one.size(), 1u);
  // The name is the last part of the header's cwd, not the folder p the file lies in.
  EXPECT_EQ(one[0].project_name, "notes");
  EXPECT_EQ(search(ctx, kPi, "needle", 10).size(), 2u);
  // The word stands only in the model's name, which the search does not look at.
  EXPECT_TRUE(search(ctx, kPi, "summit", 10).empty());
}

// Pi sometimes writes a record without its line feed, and a session cut
// off mid-record goes on with whole ones after the cut: every complete
// record on such a line is read, here the session's final answer and the
// compaction after it, and the answer that followed a torn one.
TEST(PiRecordsOnOneLine, RunTogetherAndTornLinesKeepTheirCompleteRecords) {
  FixtureHome home;
  // Every answer names m1 as its parent, so m3 does not hang on the torn m2 and keeps a complete
  // chain when that one is lost.
  auto answer = [](const char* id, const char* text) {
    return Json{{"type", "message"}, {"id", id}, {"parentId", "m1"}, {"timestamp", "2025-01-01T00:00:02Z"},
                {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}.dump();
  };
  const std::string whole = answer("m3", "The wombat sleeps in a burrow.");
  const std::string torn = answer("m2", "The wombat sle");
  const Json compaction = {{"type", "compaction"}, {"id", "c1"}, {"parentId", "m4"}, {"timestamp", "2025-01-01T00:00:04Z"},
                           {"summary", "Talked about wombats"}, {"tokensBefore", 1200}};
  Json last = user("m4", "And in winter?");
  last["parentId"] = "m3";
  last["timestamp"] = "2025-01-01T00:00:03Z";
  // The third line is m2 without its last 20 bytes, so its object never closes, followed directly
  // by the whole of m3. The fourth line holds m4 and the compaction with no line feed between them
  // or at the end.
  home.write(kRoot / "--w-notes--/1.jsonl",
             header("/w/notes").dump() + "\n" + user("m1", "Where does the wombat sleep?").dump() + "\n" +
                 torn.substr(0, torn.size() - 20) + whole + "\n" + last.dump() + compaction.dump());
  auto messages = commands::multi_provider::load_provider_messages(
      home.context(), "pi", home.at(kRoot / "--w-notes--/1.jsonl").string());
  ASSERT_TRUE(messages) << messages.error();
  std::vector<std::pair<std::string, std::optional<std::string>>> got;
  for (const auto& m : *messages) got.emplace_back(m.uuid, m.parent_uuid);
  // m2 is left out, and the three messages after m1 still form one unbroken chain.
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {"m1", std::nullopt}, {"m3", "m1"}, {"m4", "m3"}, {"c1", "m4"}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(messages->back().subtype, "compact_boundary");
  EXPECT_EQ(messages->back().content, Json("Talked about wombats"));
}

// What the page gets through the commands over all providers.
class PiFixtureStore : public testing::Test {
 protected:
  // Both stores are copied into one home, which works because their sessions lie under different
  // folders, .pi and .omp. Files that both stores contain would stop the second copy without
  // overwrite_existing.
  void SetUp() override {
    for (const char* id : {"pi", "ompi"}) {
      fs::copy(kFixtures / id / "home", home_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      // Has to follow the copy, since the copied files are new and do not carry the recorded
      // times.
      apply_fixture_mtimes(kFixtures / id, home_.path());
    }
  }
  ReaderContext ctx() const { return fixture_context(home_.path()); }
  std::string at(const char* rel) const { return (home_.path() / rel).string(); }
  // GoogleTest builds the fixture object anew for each test, so a link made in one test's home is
  // not there for another.
  TempDir home_;
};

TEST_F(PiFixtureStore, LegacyAndShellMessagesLoadThroughTheCommands) {
  namespace mp = commands::multi_provider;
  auto legacy = mp::load_provider_messages(ctx(), "pi", at(".pi/agent/sessions/--w-notes--/2025-02-01_legacy.jsonl"));
  ASSERT_TRUE(legacy) << legacy.error();
  ASSERT_EQ(legacy->size(), 2u);
  EXPECT_EQ((*legacy)[0].uuid, "legacy-2");
  EXPECT_FALSE((*legacy)[0].parent_uuid);
  EXPECT_EQ((*legacy)[1].uuid, "legacy-3");
  EXPECT_EQ((*legacy)[1].parent_uuid, "legacy-2");

  auto current = mp::load_provider_messages(ctx(), "ompi", at(".omp/agent/sessions/--w-garden--/2025-03-01_first.jsonl"));
  ASSERT_TRUE(current) << current.error();
  // The shell message is looked up by its subtype, so the test does not depend on its place in the
  // session.
  auto shell = std::find_if(current->begin(), current->end(), [](const auto& m) { return m.subtype == "bash_execution"; });
  ASSERT_NE(shell, current->end());
  EXPECT_EQ(shell->type, "system");
  EXPECT_EQ(shell->content, Json("$ ls\n[exit code: 2]\n[output truncated]"));
  EXPECT_EQ(shell->provider, "ompi");

  // The text is the one the reader gives when called directly, so the commands pass its errors on
  // unchanged.
  auto outside = mp::load_provider_sessions(ctx(), "pi", at("outside"), false);
  EXPECT_EQ(outside.error(), "Path is outside the Pi sessions root: " + at("outside"));
  fs::create_directory_symlink(at(".pi/agent/sessions/--w-notes--"), at("notes-link"));
  EXPECT_EQ(mp::load_provider_sessions(ctx(), "pi", at("notes-link"), false).error(), "Path must not be a symlink");
}

// Entries of every kind the conversion reads, from a seeded generator:
// user and assistant turns with thinking, calls and errors, tool results of
// text only (joined) or not, shell runs with their codes and flags, images
// by data address, blob or type, summaries, custom and unknown roles (their
// blocks written as JSON text), view entries; now and then a first version
// whose ids the reader makes itself.
std::string generated_session(kit::fixtures::Dice& dice, int index) {
  namespace fx = kit::fixtures;
  // Everything variable comes from the dice and the index. The order of the draws is part of the
  // result: one more draw in the middle changes what all later draws of the session give.
  std::string text;
  // Message ids count e1, e2 and so on within one session; they repeat across sessions, so an id
  // alone does not identify a message in a store.
  int n = 0;
  auto entry = [&](Json message) {
    text += Json{{"type", "message"}, {"id", "e" + std::to_string(++n)}, {"timestamp", "2025-03-01T10:00:00Z"},
                 {"message", std::move(message)}}.dump() + "\n";
  };
  auto text_block = [](std::string t) { return Json{{"type", "text"}, {"text", std::move(t)}}; };
  // The indexes 4, 13, 22 and so on get version 1. The cwd runs through three values and is chosen
  // apart from the folder the tests put the file in, so one folder can hold several.
  text += Json{{"type", "session"}, {"version", index % 9 == 4 ? 1 : 3}, {"id", "s" + std::to_string(index)},
               {"cwd", "/w/p" + std::to_string(index % 3)}}.dump() + "\n";
  for (std::size_t t = 0, turns = 1 + dice.below(3); t < turns; ++t) {
    entry({{"role", "user"}, {"content", dice.chance(50) ? Json(fx::words(dice)) : Json::array({text_block(fx::words(dice))})}});
    Json parts = Json::array({{{"type", "thinking"}, {"thinking", fx::words(dice)}}, text_block(fx::words(dice))});
    if (dice.chance(60)) parts.push_back({{"type", "toolCall"}, {"id", "c" + std::to_string(t)}, {"name", "bash"},
                                          {"arguments", {{"command", fx::words(dice)}}}});
    // A bare call has no id, name or arguments, which brings in the defaults: an empty id, the
    // name unknown and an empty input.
    if (dice.chance(10)) parts.push_back({{"type", "toolCall"}});
    Json assistant = {{"role", "assistant"}, {"model", "quorel-summit-4-8"}, {"content", parts}};
    if (dice.chance(10)) assistant["errorMessage"] = fx::words(dice);
    entry(assistant);
    // Two texts alone are joined into one string; the image that is sometimes added keeps the
    // result a list of blocks.
    Json results = Json::array({text_block(fx::words(dice)), text_block(fx::words(dice))});
    if (dice.chance(30)) results.push_back({{"type", "image"}, {"data", "iVBORw0KGgo="}, {"mimeType", "image/png"}});
    // The result carries the id of this turn's call but is written even when no such call was
    // drawn, so results without a matching call occur too.
    entry({{"role", "toolResult"}, {"toolCallId", "c" + std::to_string(t)}, {"content", results}, {"isError", dice.chance(20)}});
    if (dice.chance(40)) {
      Json shell = {{"role", "bashExecution"}, {"command", fx::words(dice)}, {"output", fx::words(dice)}};
      // At most one of the three is set, and another draw leaves a run with neither a code nor the
      // cancelled flag. 1.2e1 equals 12 but is a real number, so it tests a code that is not
      // written as an integer.
      const std::size_t how = dice.below(4);
      if (how == 0) shell["cancelled"] = true;
      if (how == 1) shell["exitCode"] = 2;
      if (how == 2) shell["exitCode"] = 1.2e1;
      if (dice.chance(30)) shell["truncated"] = true;
      entry(shell);
    }
    // Three images take three paths: a blob gives a note, the data address brings its own type,
    // and bare data without a type gives the unknown note.
    if (dice.chance(20))
      entry({{"role", "user"}, {"content", {{{"type", "image"}, {"data", "blob:x"}, {"mimeType", "image/webp"}},
                                            {{"type", "image"}, {"data", "data:image/gif;base64,R0lGOD=="}},
                                            {{"type", "image"}, {"data", "AAAA"}}}}});
    if (dice.chance(15)) entry({{"role", "branchSummary"}, {"summary", fx::words(dice)}});
    if (dice.chance(15)) entry({{"role", "developer"}, {"content", fx::words(dice)}});
    if (dice.chance(15)) entry({{"role", "custom"}, {"display", true}, {"content", fx::words(dice)}});
    // A role the reader does not know, with a block that is not text. The block is written back as
    // JSON, where 1E2 becomes 100.0.
    if (dice.chance(15))
      entry({{"role", "note"}, {"content", {text_block(fx::words(dice)), {{"type", "mark"}, {"say", fx::words(dice)}, {"n", 1E2}}}}});
    // A compaction is a record of its own and not a message, so it bypasses `entry` and takes its
    // id from the turn.
    if (dice.chance(10))
      text += Json{{"type", "compaction"}, {"id", "k" + std::to_string(t)}, {"summary", fx::words(dice)}}.dump() + "\n";
  }
  return text;
}

// Entries whose words stand in the bytes only as escapes, the Kelvin sign
// and "İ" raw and escaped, a Cyrillic word escaped, a line feed escape, a
// block written with spaces and a number that JSON text writes anew.
std::vector<std::string> escaped_entries(int index) {
  // The text stops inside the id, and each line below finishes it: with index 7 and the first line
  // the id is x7a. The ids therefore differ between sessions and between lines.
  const std::string head = R"({"type":"message","id":"x)" + std::to_string(index);
  const std::vector<std::string> all = {
      head + R"(a","message":{"role":"user","content":"ne\u0065dle in the build"}})",
      head + R"(b","message":{"role":"assistant","content":[{"type":"text","text":"\u004e\u0045EDLE"},{"type":"toolCall","name":"Gr\u0065p","arguments":{"pattern":"tw\u0069ce"}}]}})",
      head + R"(c","message":{"role":"toolResult","content":[{"type":"text","text":"{\"found\":\"n\\u0065edle\"}"}]}})",
      head + R"(d","message":{"role":"user","content":"\u212aelvin and \u0130D"}})",
      head + "e\",\"message\":{\"role\":\"user\",\"content\":\"the \xE2\x84\xAA" "elvin key, \xC4\xB0" "D given\"}}",
      head + R"(f","message":{"role":"assistant","content":"\u041e\u0428\u0418\u0411\u041a\u0410 here"}})",
      head + R"(g","message":{"role":"bashExecution","command":"line\nbuild","output":"the line\u000aend"}})",
      head + R"(h","message":{"role":"other","content":[{"type":"mark","say":"line\u000aone"}]}})",
      head + R"(i","message":{"role":"other","content":[{"type": "mark", "n": 1E2, "say": "spaced out"}]}})",
  };
  return kit::fixtures::drawn_lines(all, index);
}

// The search parses only the sessions whose bytes can give a hit, on
// several threads: its answer is the one loading every session of the walk
// gives, for words spelled only through escapes, beyond ASCII, the texts
// the conversion writes itself or around the file's own, JSON written back,
// and the empty query.
TEST(PiSearch, SearchEqualsLoadingEverySession) {
  FixtureHome home;
  const auto texts = kit::fixtures::seeded_texts(40, 59, generated_session, escaped_entries);
  // Forty sessions over five folders, eight in each, so the walk has to cross folders as well as
  // files.
  for (int i = 0; i < 40; ++i) home.write(kRoot / ("--w-p" + std::to_string(i % 5) + "--") / ("s" + std::to_string(i) + ".jsonl"), texts[i]);
  const auto ctx = home.context();
  // The reference: it loads each file in the order of the two lists and offers every message. That
  // order decides which hits a limit keeps, so it has to be the order the search answers in.
  auto loading_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    for (const auto& dir : list_project_dirs(home.at(kRoot)))
      for (const auto& file : list_session_files(dir)) {
        // The break further down leaves only the loop over messages, and this one only the loop
        // over files. Once the hits are full, each later folder ends here at its first file.
        if (hits.full()) break;
        auto messages = load_messages(ctx, kPi, file.string(), false);
        // A file that fails to load is passed over and does not end the search.
        if (!messages) continue;
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto summary = read_session_summary(bytes);
        std::string project;
        // The project's name comes from the session's summary and not from its messages, so the
        // file is read a second time. Without a cwd the name stays empty.
        if (summary && summary->cwd) project = kit::last_component_text(*summary->cwd, *summary->cwd);
        for (auto& m : *messages)
          if (hits.offer(std::move(m), project)) break;
      }
    return std::move(hits).take();
  };
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 10}, {"NEEDLE", 10}, {"build", 50}, {"ed", 50}, {"nbuild", 0}, {"absent-word", 0}, {"", 200},
      {"ошибка", 10}, {"\xE2\x84\xAA" "ELVIN", 10}, {"kelvin", 10}, {"\xC4\xB0" "D", 10}, {"grep", 5}, {"twice", 5},
      {"\\u0065", 0}, {"line\nend", 5}, {"line\\none", 5},
      // Texts the conversion writes itself, or next to the file's own.
      {"tool_use", 20}, {"thinking", 20}, {"unknown", 5}, {"base64", 5}, {"$ the", 5}, {"[exit code: 2]", 5},
      {"code: 2", 5}, {"2]", 5}, {"[cancelled]", 5}, {"truncated]", 5}, {"attachment: image/webp", 5},
      {"external omp blob", 1}, {"unknown media type", 1}, {"done\n", 0},
      // Blocks written back as JSON text.
      {"\"say\":", 5}, {"100.0", 5}, {"\"n\":100.0,\"say\":\"spaced", 3},
  };
  // The limits cover no hits, a single hit, a cut among the first few, and a number far above what
  // these sessions hold.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000}, [&](std::string_view q, std::uint64_t limit) { return search(ctx, kPi, q, limit); },
      loading_all);
}


// Sessions read side by side: every project's rows and its list are what
// reading its files one after another gives, each file with its own facts.
TEST(PiRows, ScanAndListsEqualReadingEveryFileInTurn) {
  FixtureHome home;
  const auto texts = kit::fixtures::seeded_texts(45, 61, generated_session, escaped_entries);
  for (int i = 0; i < 45; ++i) {
    std::string text = texts[i];
    // A second header goes in front of the generated one. A later header replaces the id and cwd
    // of an earlier one, so /w/late must not appear in the rows.
    if (i % 7 == 3) text = Json{{"type", "session"}, {"id", "h" + std::to_string(i)}, {"cwd", "/w/late"}}.dump() + "\n" + text;
    // Neither a header nor a message is left in these files, so they have no summary and must be
    // missing from rows and counts alike.
    if (i % 11 == 5) text = "{\"type\":\"title\",\"title\":\"no header\"}\n";
    // One invalid byte at the end takes the whole file out of the rows, although all the records
    // before it are sound.
    if (i % 13 == 6) text += "\xff\n";
    home.write(kRoot / ("--w-p" + std::to_string(i % 6) + "--") / ("s" + std::to_string(i) + ".jsonl"), text);
    // 977 leaves 17 when divided by 40, so the seconds run 0, 17, 34, 11 and so on, out of step
    // with the file names. They show only in a session that has no message time.
    home.set_mtime(kRoot / ("--w-p" + std::to_string(i % 6) + "--") / ("s" + std::to_string(i) + ".jsonl"),
                   1700000000 + i * 977 % 40);
  }
  // A folder with a file but no session, which must not become a project.
  home.write(kRoot / "--w-empty--" / "none.jsonl", "{\"type\":\"other\"}\n");
  const auto ctx = home.context();

  std::map<std::string, std::string> expected_projects, projects;
  for (const auto& dir : list_project_dirs(home.at(kRoot))) {
    std::vector<std::pair<std::string, std::string>> timed;
    std::optional<std::string> cwd;
    std::uint64_t sessions = 0, messages = 0;
    std::string latest;
    for (const auto& file : list_session_files(dir)) {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The reader leaves such files out of its lists, so the reference has to drop them before it
      // counts.
      if (!utils::is_valid_utf8(bytes)) continue;
      auto summary = read_session_summary(bytes);
      if (!summary) continue;
      // The first session in list order that has a cwd gives the project's path; one without a cwd
      // leaves the choice to the next.
      if (!cwd) cwd = summary->cwd;
      const std::string last = summary->last_message_time.value_or(kit::file_mtime_seconds_text(file));
      ++sessions;
      messages += summary->message_count;
      // Times are compared as text, which puts ISO times of one form in the order of time.
      latest = std::max(latest, last);
      timed.emplace_back(last, file.string() + "|" + summary->id + "|" + std::to_string(summary->message_count) +
                                   "|" + last + "|" + summary->title.value_or("(none)"));
    }
    // A folder without a session gets no entry, so an extra row from the scan would show up as a
    // difference.
    if (sessions)
      expected_projects[dir.string()] = cwd.value_or("unknown") + "|" + std::to_string(sessions) + "|" +
                                        std::to_string(messages) + "|" + latest;
    // Newest first, and stable: the generated records all carry the same time, so many sessions
    // tie and have to keep the order of the list.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> expected_rows, rows;
    for (const auto& t : timed) expected_rows.push_back(t.second);
    auto listed = load_sessions(ctx, kPi, dir.string());
    ASSERT_TRUE(listed) << listed.error();
    for (const auto& r : *listed)
      rows.push_back(r.file_path + "|" + r.actual_session_id + "|" + std::to_string(r.message_count) + "|" +
                     r.last_message_time + "|" + r.summary.value_or("(none)"));
    EXPECT_EQ(rows, expected_rows) << dir;
  }
  // All six generated folders must be there; otherwise two empty maps could pass as equal.
  ASSERT_GE(expected_projects.size(), 6u);
  for (const auto& p : scan_projects(ctx, kPi))
    projects[p.path] = p.actual_path + "|" + std::to_string(p.session_count) + "|" + std::to_string(p.message_count) +
                       "|" + p.last_modified;
  // Both maps are keyed by the folder's path, so the order in which the scan returns its projects
  // is not compared.
  EXPECT_EQ(projects, expected_projects);
}


// The summary as the reader made it from every entry's whole value: the
// oracle of the one that reads only the keys it needs.
std::optional<PiSessionSummary> summary_of_whole_values(std::string_view text) {
  // One possible source of a title. Text and flag are set together from one entry, so by_user
  // always speaks of the text held beside it.
  struct Slot {
    std::optional<std::string> text;
    bool by_user = false;
  };
  auto fill = [](Slot& slot, const Json& entry, std::string_view key, std::string_view source_key) {
    const std::string* t = kit::json_string_member(entry, key);
    // A blank or absent title leaves the slot as it was. The last title with some text wins, and a
    // later blank one does not erase it.
    if (!t || utils::trim_unicode_whitespace(*t).empty()) return;
    slot.text = std::string(utils::trim_unicode_whitespace(*t));
    const std::string* source = source_key.empty() ? nullptr : kit::json_string_member(entry, source_key);
    slot.by_user = source && *source == "user";
  };
  PiSessionSummary s;
  bool header = false, user_text_taken = false;
  Slot header_title, title, title_change, session_info;
  std::optional<std::string> user_text;
  kit::for_each_json_value(
      text,
      [&](Json&& entry) {
        const std::string* type = kit::json_string_member(entry, "type");
        // Returning true goes on to the next record. No record ends the reading early, because a
        // later header or title can still replace what was found.
        if (!type) return true;
        if (*type == "session") {
          header = true;
          const std::string* id = kit::json_string_member(entry, "id");
          // Each header overwrites the id and the cwd, even with nothing when it lacks them. Its
          // title goes through `fill` and so survives a later header without one.
          s.id = id ? *id : "";
          const std::string* cwd = kit::json_string_member(entry, "cwd");
          s.cwd = cwd ? std::optional<std::string>(*cwd) : std::nullopt;
          fill(header_title, entry, "title", "titleSource");
        } else if (*type == "message") {
          // Counted before the body is looked at, so a message record without a message counts as
          // well.
          ++s.message_count;
          const Json* msg = kit::json_member(entry, "message");
          if (!msg) return true;
          std::optional<std::string> at;
          // The bound protects the cast: 18446744073709551615 would turn into -1 as a signed
          // number. A time outside the range, or one that is no count, falls through to the
          // entry's own text.
          if (auto ms = kit::json_count_at(*msg, "timestamp"); ms && *ms <= std::uint64_t(INT64_MAX))
            at = utils::format_iso_timestamp(static_cast<std::int64_t>(*ms));
          else if (const std::string* t = kit::json_string_member(entry, "timestamp"))
            at = *t;
          if (at) {
            // The first time is set once and the last is overwritten each time, so both follow the
            // order of the file and not the clock.
            if (!s.first_message_time) s.first_message_time = *at;
            s.last_message_time = *at;
          }
          const std::string* role = kit::json_string_member(*msg, "role");
          const Json* content = kit::json_member(*msg, "content");
          if (role && *role == "assistant") {
            const std::string* stop = kit::json_string_member(*msg, "stopReason");
            // The member only has to be present, so an errorMessage of null marks the session too.
            if ((stop && *stop == "error") || kit::json_member(*msg, "errorMessage")) s.has_errors = true;
            if (content && content->is_array())
              for (const auto& block : *content)
                if (const std::string* kind = kit::json_string_member(block, "type"); kind && *kind == "toolCall")
                  s.has_tool_use = true;
          } else if (role && *role == "user" && !user_text_taken && content) {
            std::optional<std::string> found;
            // An empty string does not count as found, so a later user message can still give the
            // title.
            if (content->is_string() && !content->get_ref<const std::string&>().empty()) found = content->get<std::string>();
            if (content->is_array())
              for (const auto& block : *content) {
                const std::string* kind = kit::json_string_member(block, "type");
                const std::string* t = kit::json_string_member(block, "text");
                // Images and empty texts are stepped over; the first block that holds a text ends
                // the loop.
                if (kind && *kind == "text" && t && !t->empty()) {
                  found = *t;
                  break;
                }
              }
            if (found) {
              // Set as soon as a text is found. One made of blanks only is not empty at this
              // point, so it ends the search as well.
              user_text_taken = true;
              // Runs of blanks are collapsed before the cut, so the 80 characters are counted on
              // the text as it will be shown.
              user_text = kit::cut_chars(kit::collapse_words(*found), 80, kit::Ellipsis::Char);
            }
          }
        } else if (*type == "title") {
          fill(title, entry, "title", "source");
        } else if (*type == "title_change") {
          fill(title_change, entry, "title", "source");
        } else if (*type == "session_info") {
          // There is no key for a source, so by_user stays false; the table below marks this slot
          // as renamed by itself.
          fill(session_info, entry, "name", "");
        }
        return true;
      },
      {.require_utf8 = false, .trim_unicode_space = true});
  // A header alone is enough for a summary, and so is a message alone. Titles by themselves are
  // not.
  if (s.message_count == 0 && !header) return std::nullopt;
  // The first slot that holds a text names the session.
  const std::pair<const Slot*, bool> order[] = {
      {&title, title.by_user || (title_change.by_user && title_change.text == title.text)},
      {&title_change, title_change.by_user},
      {&session_info, true},
      {&header_title, header_title.by_user}};
  for (const auto& [slot, renamed] : order)
    if (slot->text) {
      s.title = slot->text;
      s.is_renamed = renamed;
      return s;
    }
  // Reached only when all four slots are empty. The first user text is then the title, or there is
  // none.
  s.title = user_text;
  return s;
}

// Puts every field into one line, so a difference shows in a single comparison. Absent values get
// marks of their own, since an absent title and an empty one must not look alike.
std::string shown(const std::optional<PiSessionSummary>& s) {
  if (!s) return "none";
  return s->id + "|" + s->cwd.value_or("(no cwd)") + "|" + s->title.value_or("(no title)") + "|" +
         s->first_message_time.value_or("-") + "|" + s->last_message_time.value_or("-") + "|" +
         std::to_string(s->message_count) + std::to_string(s->is_renamed) + std::to_string(s->has_tool_use) +
         std::to_string(s->has_errors);
}

// Entries whose reading turns on repeated keys, odd kinds of values,
// nesting or numbers the fast parse refuses, and records run together.
std::vector<std::string> odd_entries(int index) {
  // Valid JSON, but 300 levels deep. It stands ahead of the message key, so a reader that looks
  // only for its own keys still has to get past it.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // The times of -5, 5.0 and 1e400 are no counts, so the entry's own text has to stand in for
  // them. For the repeated id and cwd both readings must settle on the same value. The last line
  // begins with an ideographic space, which has to be trimmed as a blank before the record can be
  // read.
  const std::vector<std::string> all = {
      R"({"type":"session","id":"a","id":"b","cwd":"/w/one","cwd":"/w/two","title":" head ","titleSource":"user"})",
      R"({"type":"message","message":{"role":"user","content":"  first   words  ","timestamp":1700000000123}})",
      R"({"type":"message","timestamp":"t-text","message":{"role":"assistant","timestamp":-5,"stopReason":"error"}})",
      R"({"type":"message","timestamp":"t-big","message":{"role":"assistant","timestamp":18446744073709551615,"errorMessage":null}})",
      R"({"type":"message","timestamp":"t-huge","message":{"timestamp":1e400,"role":"assistant","content":[{"type":"toolCall"}]}})",
      R"({"type":"message","timestamp":"t-real","message":{"timestamp":5.0,"role":"user","content":[{"type":"image"},{"type":"text","text":""},{"type":"text","text":"block"}]}})",
      R"({"type":"message","deep":)" + deep + R"(,"message":{"role":"assistant","content":[{"type":"toolCall"}]}})",
      R"({"type":"title","title":"  named  ","source":"auto"}{"type":"title_change","title":"named","source":"user"})",
      R"({"type":"session_info","name":"  info "})",
      R"({"type":"title","title":"   "})",
      R"({"type":"message","message":"not an object"})",
      R"({"type":7,"message":{}})",
      "\xE3\x80\x80" R"({"type":"message","message":{"role":"user","content":"padded"}})",
  };
  return kit::fixtures::drawn_lines(all, index);
}

TEST(PiSummary, ReadingOnlyTheKeysEqualsReadingWholeEntries) {
  // Puts the odd lines ahead of the generated header. For every third index the generated session
  // is left out, so the odd lines have to carry a summary by themselves.
  auto odd_first = [](kit::fixtures::Dice& dice, int index) {
    std::string text;
    for (const auto& line : odd_entries(index + 50)) text += line + "\n";
    return text + (index % 3 ? generated_session(dice, index) : "");
  };
  // Counts the texts that really have a title; without it the test could pass on summaries that
  // hold next to nothing.
  std::size_t titled = 0;
  for (const auto& texts : {kit::fixtures::seeded_texts(30, 71, generated_session, odd_entries),
                            kit::fixtures::seeded_texts(30, 72, odd_first, escaped_entries)})
    for (const auto& text : texts) {
      const auto whole = summary_of_whole_values(text);
      if (whole && whole->title) ++titled;
      EXPECT_EQ(shown(read_session_summary(text)), shown(whole)) << text.substr(0, 200);
    }
  EXPECT_GT(titled, 30u);
}

// Entries of the kinds only a load reads and of odd shapes: the view's own
// kinds and the statistics' usage entries, hook messages of old versions,
// missing and wrongly typed members, repeated keys, empty texts, escapes
// beyond the basic plane and a lone half of a pair, numbers the fast parse
// refuses and a header that does not come first.
std::vector<std::string> load_entries(int index) {
  // Here the nesting goes into a call's arguments, which a load has to convert, and not into a key
  // it could pass over.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // Several numbers lie just outside a range: 9223372036854775808 is one more than the largest
  // signed 64-bit value, -9223372036854775809 one less than the smallest, and 18446744073709551617
  // is too large even without a sign. An id may be absent, empty or a number, and r1 has wrong
  // types for both its call id and its error flag. The header near the end has version 2 and can
  // follow records that were already read.
  const std::vector<std::string> all = {
      R"({"type":"compaction","id":"k1","summary":"sum","warning":" careful ","tokensBefore":9,"tokensAfter":-1,"method":"auto"})",
      R"({"type":"compaction","id":"k2","usage":{"input":3,"cost":{"total":0.5}},"warning":7})",
      R"({"type":"branch_summary","id":"b1","parentId":"k1","summary":"x","usage":{"cost":{"input":1}}})",
      R"({"type":"branch_summary","id":"","summary":"no id"})",
      R"({"type":"custom_message","id":"m1","display":true,"customType":"note","content":[{"type":"text","text":""}]})",
      R"({"type":"custom_message","id":"m2","display":1,"content":"hidden"})",
      R"({"type":"model_usage","id":"u1","model":"quorel-summit-4-8","stopReason":"end","usage":{"input":5000000000,"output":2.5,"cost":7}})",
      R"({"type":"model_usage","id":"u2","usage":null})",
      R"({"type":"message","id":"h1","message":{"role":"hookMessage","display":true,"content":"hooked"}})",
      R"({"type":"message","id":"r1","message":{"role":"toolResult","toolCallId":7,"isError":"yes","content":[{"type":"text","text":""},{"type":"text","text":"after empty"}]}})",
      R"({"type":"message","id":"r2","message":{"role":"toolResult","content":[{"type":"image","data":"blob:q"},7,{"type":"thinking"}]}})",
      R"({"type":"message","id":"r3","message":{"role":"toolResult","content":"plain"}})",
      R"({"type":"message","id":"s1","message":{"role":"bashExecution","command":"","output":"o","exitCode":18446744073709551615,"cancelled":false}})",
      R"({"type":"message","id":"s2","message":{"role":"bashExecution","exitCode":-3}})",
      R"({"type":"message","id":"a1","parentId":"a1","message":{"role":"assistant","content":{"type":"text"},"errorMessage":"\ud83d\ude00 fail","stopReason":"error","usage":{"cost":{"total":"1"},"input":1}}})",
      R"({"type":"message","id":"a2","message":{"role":"assistant","model":5,"content":[{"type":"toolCall","id":"c","name":"Gr\u00e9p","arguments":[1,{"b":2,"a":1}]},{"type":"text","text":5}],"usage":{"cost":1e400}}})",
      R"({"type":"message","id":"a3","message":{"role":"assistant","timestamp":1e400,"content":[{"type":"toolCall","arguments":)" + deep + R"(}]}})",
      R"({"type":"message","id":"c1","message":{"role":"custom","display":true,"content":[]}})",
      R"({"type":"message","id":"c2","message":{"role":"custom","display":false,"content":"no"}})",
      R"({"type":"message","id":"o1","message":{"role":"other","content":[{"type":"image","mime_type":"image/png"},{"z":1,"a":[true,null]},{"type":"text","text":"t"},{"type":"text"}]}})",
      R"({"type":"message","id":"o2","message":{"content":7}})",
      R"({"type":"message","id":"o3","message":"not an object"})",
      R"({"type":"message","id":"o4","message":{"role":"user","content":"lone \ud800 half"}})",
      R"({"type":"message","id":"o5","message":{"role":"other","content":[{"type":"x","n":18446744073709551617,"m":-9223372036854775809}]}})",
      R"({"type":"message","id":"d1","id":"d2","message":{"role":"user","role":"developer","content":"twice"}})",
      R"({"type":"message","id":"t1","timestamp":"entry","message":{"role":"user","timestamp":9223372036854775808,"content":"big"}})",
      R"({"type":"message","id":5,"message":{"role":"user","content":"numeric id"}})",
      R"({"type":"message","message":{"role":"user","content":"no id"}})",
      R"({"type":"title","id":"T","parentId":"a2"})",
      R"({"type":"session","id":"late","version":2})",
      R"([1,2])",
  };
  return kit::fixtures::drawn_lines(all, index);
}

// A load converts each entry from the fast parser's element: what it gives
// is what converting every entry's whole value gives, in both modes, for
// each kind of file: headers of every version, first, late or missing.
TEST(PiLoad, LoadEqualsConvertingWholeEntries) {
  // Builds one text for each mix of header version and place. The version follows the index modulo
  // 4 and the early message the index modulo 5, so the two combine in all ways over twenty
  // indexes.
  auto shaped = [](kit::fixtures::Dice& dice, int index) {
    std::string text;
    const int version = index % 4;  // 0: no header
    // This message comes before any header, so the version is not yet known when its line is
    // reached.
    if (index % 5 == 3)
      text += R"({"type":"message","id":"early","message":{"role":"user","content":"before the header"}})" "\n";
    if (version) text += Json{{"type", "session"}, {"version", version}, {"id", "v" + std::to_string(index)}}.dump() + "\n";
    for (const auto& line : load_entries(index)) text += line + "\n";
    for (const auto& line : odd_entries(index)) text += line + "\n";
    // generated_session writes a header of its own after all these lines, so one text can hold
    // several headers with different versions.
    return text + generated_session(dice, index);
  };
  FixtureHome home;
  const auto ctx = home.context();
  const auto texts = kit::fixtures::seeded_texts(48, 83, shaped, escaped_entries);
  std::size_t messages = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto file = home.write(kRoot / "--w-p--" / ("s" + std::to_string(i) + ".jsonl"), texts[i]);
    // The same file is loaded in both modes, since each mode keeps records that the other drops.
    for (bool usage_only : {false, true}) {
      auto got = load_messages(ctx, kPi, file.string(), usage_only);
      ASSERT_TRUE(got) << got.error();
      messages += got->size();
      // The reference converts the text from memory while the load reads it from the file. It is
      // given "pi" because each message carries its provider's name, which would otherwise differ.
      EXPECT_EQ(kit::fixtures::answer_texts(*got),
                kit::fixtures::answer_texts(whole_entries::parse_entries(texts[i], "pi", usage_only)))
          << "file " << i << (usage_only ? ", statistics" : ", view");
    }
  }
  // Two empty answers would compare as equal, so the total over both modes must show that the
  // loads really gave messages.
  EXPECT_GT(messages, 1000u);
}

}  // namespace
}  // namespace lorevane::providers::pi
