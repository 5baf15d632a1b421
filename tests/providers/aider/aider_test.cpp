/*
 * These tests run the reader for Aider chat histories over folders laid out in a temporary home.
 * They follow the data from the choice of root folders, through the bounded walk that finds
 * history files, to the project rows, the sessions and the messages of one session. Paths passed
 * in by a caller are checked against the same walk. Where a faster route exists, as in the
 * statistics and the search, its result is compared with the plain route of loading or converting
 * each file, so the two must be changed together.
 */
#include "providers/aider/aider.hpp"
#include "providers/aider/history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/reader_fixture.hpp"
#include "providers/registry.hpp"
#include "records/list_json.hpp"
#include "stats/workers.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::aider {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

constexpr std::string_view kName = ".aider.chat.history.md";

// Three runs: the first with two inputs and one answer, the second whose
// only tool line comes first, the third with tool output and no title.
constexpr std::string_view kThreeRuns =
    "# aider chat started at 2024-05-01 09:00:00\n"
    "#### add a test\n"
    "#### and run it\n"
    "Added the test.\n"
    "# aider chat started at 2024-05-02 10:00:00.5\n"
    "> Tokens: 1k sent\n"
    "#### why\n"
    "# aider chat started at 2024-05-03T11:00:00\n"
    "plain answer\n"
    "> a\n"
    "> b\n";

// The set drops order and repeats, so a test that cares about a folder being listed twice has to
// check the row count as well.
std::set<std::string> actual_paths(const std::vector<records::QuorelProject>& rows) {
  std::set<std::string> out;
  for (const auto& r : rows) out.insert(r.actual_path);
  return out;
}

class AiderHome : public ::testing::Test {
 protected:
  // An empty folder puts the file straight into the home folder, which is itself the last root.
  fs::path history(const fs::path& folder, std::string_view text = "#### hello\n") const {
    return home_.write(folder / kName, text);
  }
  std::string folder_text(const fs::path& rel) const { return home_.at(rel).string(); }
  // A place beside the home folder, so a walk can get there only through a link.
  fs::path outside(const fs::path& rel) const { return home_.root() / "elsewhere" / rel; }
  // Written with a plain stream because this folder is not below the home that home_.write works
  // in.
  fs::path outside_history(const fs::path& rel) const {
    fs::create_directories(outside(rel));
    std::ofstream(outside(rel) / kName) << "#### far away\n";
    return outside(rel) / kName;
  }
  ReaderContext ctx() const { return home_.context(); }
  FixtureHome home_;
};

TEST_F(AiderHome, RootsAreTheExistingWorkFoldersThenHome) {
  home_.dir("src");
  home_.dir("client");
  home_.dir("repos");
  home_.write("code", "a file, not a folder");
  fs::create_directories(outside("projects"));
  home_.link("projects", outside("projects"));  // followed
  // The order is the reader's own and not the order of creation above. A later root must not
  // overtake an earlier one, since the scan and the search report in this order.
  const std::vector<fs::path> want = {home_.at("client"), home_.at("projects"), home_.at("src"), home_.at("repos"),
                                      home_.home()};
  EXPECT_EQ(candidate_roots(ctx()), want);
  // Without a home folder there is nothing to build roots from, so the list is empty and no error.
  EXPECT_TRUE(candidate_roots(fixture_context(std::nullopt)).empty());
}

// The names are matched whole and by case, so Build and node_modules2 pass. A leading dot is
// enough to skip a folder, while x.git has its dot further on.
TEST(AiderFolders, NameRule) {
  for (std::string_view yes : {"", "app", "Build", "Target", "node_modules2", "x.git"}) EXPECT_TRUE(should_descend(yes)) << yes;
  for (std::string_view no : {".git", ".venv", ".", "..", "dist", "build", "target", "node_modules"})
    EXPECT_FALSE(should_descend(no)) << no;
}

TEST_F(AiderHome, ScanFindsFilesWithinTheWalksBounds) {
  history("");                   // depth 0 of the home root
  history("code/a/b/c/d");       // depth 4 below code, 5 below home
  history("code/a/b/c/d/e");     // too deep for every root
  history("src/app");            // reached by src and by home
  // None of these may show up, although each lies only two levels below code.
  for (const char* skipped : {".git", ".venv", "node_modules", "target", "build", "dist"})
    history(fs::path("code") / skipped / "p");
  history("code/Build/p");
  history("code/Target/p");
  // A linked folder is not entered, a linked history file not reported.
  home_.link("code/linked", outside_history("linked").parent_path());
  // The real folder gets listed, and the folder holding a link to the same file does not.
  history("code/real");
  home_.link("code/alias/.aider.chat.history.md", home_.at("code/real") / kName);
  // A root that is a link yields nothing, from its own walk or from home's.
  home_.link("work", outside_history("work").parent_path());

  auto rows = scan_projects(ctx());
  ASSERT_TRUE(rows) << rows.error();
  // code/a/b/c/d is in reach because depth counts from each root: it is 4 below code, though 5
  // below home.
  EXPECT_EQ(actual_paths(*rows), (std::set<std::string>{folder_text("code/a/b/c/d"), folder_text("code/Build/p"),
                                                          folder_text("code/Target/p"), folder_text("code/real"),
                                                          folder_text("src/app"), home_.home().string()}));
  // The set above would hide a repeat, so the count is checked too. src/app is reached by two
  // roots and is listed for the first of them.
  ASSERT_EQ(rows->size(), 6u);  // src/app once: the src root owns it
  // Root order: code's projects, then src's, then home's own file.
  EXPECT_EQ(rows->at(4).actual_path, folder_text("src/app"));
  EXPECT_EQ(rows->at(5).actual_path, home_.home().string());
  // The project is named after the last part of its folder, even where that is the home folder
  // itself.
  EXPECT_EQ(rows->at(5).name, "home");
  EXPECT_EQ(rows->at(5).path, "aider://" + home_.home().string());
}

TEST_F(AiderHome, EachRootTakesAtMostAHundredFiles) {
  // Out of the home root's reach (depth 5), so only the code root finds them.
  for (int i = 0; i < 105; ++i) history("code/w/x/y/" + std::to_string(i));
  // One level below src and two below home, so both roots reach these three.
  for (int i = 0; i < 3; ++i) history("src/" + std::to_string(i));
  std::vector<fs::path> found;
  find_history_files(home_.at("code"), found, 0);
  // 105 files lie within reach, and the walk stops at the limit for one root.
  EXPECT_EQ(found.size(), 100u);
  found.clear();
  // The last argument is the depth at which the walk starts. Starting at 4 leaves no level to go
  // down, so the files further below stay unseen.
  find_history_files(home_.at("code/w"), found, 4);  // depth 4: only its own file, none here
  EXPECT_TRUE(found.empty());
  auto rows = scan_projects(ctx());
  ASSERT_TRUE(rows) << rows.error();
  // 100 from code and 3 from src. The home walk finds those 3 again, which adds no rows, and
  // cannot reach the 5 that code left out.
  EXPECT_EQ(rows->size(), 103u);
}

TEST_F(AiderHome, ProjectRowCountsSectionsAndUserLines) {
  history("code/app", kThreeRuns);
  home_.write("code/empty/.aider.chat.history.md", "");
  // These bytes are not valid UTF-8. One unreadable history drops its own row and does not fail
  // the whole scan.
  home_.write("code/bad/.aider.chat.history.md", "#### \xff\xfe\n");
  auto rows = scan_projects(ctx());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);  // the empty and the unreadable file are skipped
  const auto& p = rows->front();
  EXPECT_EQ(p.name, "app");
  EXPECT_EQ(p.path, "aider://" + folder_text("code/app"));
  EXPECT_EQ(p.session_count, 3u);
  // The row counts two messages for each #### line and does not look at the answers. The three
  // runs have 2, 1 and 0 such lines, which gives 4 + 2 + 0 = 6.
  EXPECT_EQ(p.message_count, 6u);
  // The start of the last run, with the written time taken as UTC.
  EXPECT_EQ(p.last_modified, "2024-05-03T11:00:00Z");
  EXPECT_EQ(p.provider, "aider");
  EXPECT_EQ(p.storage_type, "markdown");
  EXPECT_FALSE(p.git_info);
}

// Detection is a quick look with rules of its own. It goes less deep than the scan and does not
// skip hidden folders, so the two can disagree in either direction.
TEST_F(AiderHome, DetectLooksOneLevelBelowEachRoot) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool available;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"two levels below every root", {"code/a/b"}, false},
      {"directly in a root", {"code"}, true},
      {"in a hidden sub-folder of a root", {"code/.hidden"}, true},
      {"in a sub-folder of home", {"elsewhere-name"}, true},
  };
  for (const auto& c : cases) {
    // Each case gets its own home, because a file left by one would make the next available.
    FixtureHome home;
    home.dir("code");
    for (const auto& f : c.files) home.write(fs::path(f) / kName, "#### hi\n");
    const auto info = detect(home.context());
    EXPECT_EQ(info.is_available, c.available) << c.name;
    EXPECT_EQ(info.id, "aider");
    EXPECT_EQ(info.display_name, "Aider");
    // The base path is the first existing root, even when the history was found below home or not
    // at all.
    EXPECT_EQ(info.base_path, home.at("code").string()) << c.name;
  }
  // Two levels down: not detected, yet listed by the scan.
  FixtureHome deep;
  deep.write(fs::path("code/a/b") / kName, "#### hi\n");
  EXPECT_EQ(scan_projects(deep.context())->size(), 1u);

  const auto homeless = fixture_context(std::nullopt);
  const auto info = detect(homeless);
  EXPECT_EQ(info.base_path, "");
  EXPECT_FALSE(info.is_available);
  EXPECT_TRUE(scan_projects(homeless)->empty());
  // An empty query would match anything there is, so the empty answer shows that no root was
  // walked.
  EXPECT_TRUE(search(homeless, "", 10).empty());
}

TEST_F(AiderHome, AnEntryHoldsHistoryOnlyAsARegularFile) {
  home_.dir(fs::path("code/folder-named") / kName);  // a folder of that name
  home_.write("code/plain", "a file, not a folder");
  history("code/real");
  home_.link("code/linked", home_.at("code/real"));  // followed
  // A directory iterator gives no fixed order, so the answers are collected by name.
  std::map<std::string, bool> got;
  for (const auto& entry : fs::directory_iterator(home_.at("code")))
    got[entry.path().filename().string()] = entry_holds_history(entry);
  EXPECT_EQ(got, (std::map<std::string, bool>{{"folder-named", false}, {"linked", true}, {"plain", false},
                                              {"real", true}}));
  // What remains is a folder with the history's name and a plain file. Neither holds a history, so
  // the reader is no longer available.
  fs::remove_all(home_.at("code/real"));
  fs::remove(home_.at("code/linked"));
  EXPECT_FALSE(detect(ctx()).is_available);
}

TEST_F(AiderHome, SessionsComeLastSectionFirst) {
  history("code/app", kThreeRuns);
  auto rows = load_sessions(ctx(), "aider://" + folder_text("code/app"));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  // A session is named by its file and the index of its section. The index follows the order in
  // the file, so it runs against the order of the list.
  const std::string file = "aider://" + folder_text("code/app") + "/.aider.chat.history.md#";
  struct Want {
    std::string index, time;
    std::uint64_t count;
    bool tools;
    std::optional<std::string> summary;
  };
  // A tool line counts only after another line of its section: section 2 has "> a" below an
  // answer, while section 1 opens with its tool line. The times lose their fraction and take
  // either a space or a T between date and time.
  const Want want[] = {
      {"2", "2024-05-03T11:00:00Z", 0, true, std::nullopt},
      {"1", "2024-05-02T10:00:00Z", 2, false, "why"},  // its only tool line is the first
      {"0", "2024-05-01T09:00:00Z", 4, false, "add a test"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& s = rows->at(i);
    EXPECT_EQ(s.session_id, file + want[i].index);
    EXPECT_EQ(s.file_path, s.session_id);
    EXPECT_EQ(s.actual_session_id, "session-" + want[i].index);
    // The three sections share one history file, so they share the project name of its folder.
    EXPECT_EQ(s.project_name, "app");
    EXPECT_EQ(s.message_count, want[i].count) << i;
    EXPECT_EQ(s.first_message_time, want[i].time);
    EXPECT_EQ(s.last_message_time, want[i].time);
    EXPECT_EQ(s.last_modified, want[i].time);
    EXPECT_EQ(s.has_tool_use, want[i].tools) << i;
    EXPECT_EQ(s.summary, want[i].summary) << i;
    // The format gives the list nothing to set these from here, so they stay off.
    EXPECT_FALSE(s.has_errors || s.is_renamed || s.entrypoint);
    EXPECT_EQ(s.storage_type, "markdown");
  }
  // Two inputs and one answer count 4, while loading yields 3.
  auto first = load_messages(ctx(), rows->at(2).file_path);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 3u);

  // A bare folder path works the same; a blank line before the first header
  // is a section of its own with empty times.
  history("code/lead", std::string("\n") + std::string(kThreeRuns));
  // The path comes without the scheme and with a slash at its end; the name is still the last
  // folder and not an empty text.
  auto lead = load_sessions(ctx(), folder_text("code/lead") + "/");
  ASSERT_TRUE(lead) << lead.error();
  // The blank line takes index 0 and moves the three runs up by one. Newest first, that puts it at
  // the back of the list.
  ASSERT_EQ(lead->size(), 4u);
  EXPECT_EQ(lead->back().first_message_time, "");
  EXPECT_EQ(lead->back().summary, std::nullopt);
  EXPECT_EQ(lead->back().message_count, 0u);
  EXPECT_EQ(lead->back().project_name, "lead");
}

TEST_F(AiderHome, MessagesOfOneSection) {
  history("code/app", kThreeRuns);
  const std::string file = folder_text("code/app") + "/.aider.chat.history.md";
  auto last = load_messages(ctx(), "aider://" + file + "#2");
  ASSERT_TRUE(last) << last.error();
  // The answer and the tool output. The session list counted 0 for this section, since it has no
  // user line.
  ASSERT_EQ(last->size(), 2u);
  EXPECT_EQ(last->at(1).type, "system");
  EXPECT_EQ(last->at(1).subtype, "tool_output");
  // Tool lines that follow each other become one message, joined by a line feed and without their
  // "> ".
  EXPECT_EQ(last->at(1).content->at(0).at("text"), "a\nb");
  EXPECT_EQ(last->at(1).session_id, "aider-session-2");
  EXPECT_EQ(last->at(1).timestamp, "2024-05-03T11:00:00Z");
  // The index may carry a plus sign, and the scheme may be left out.
  auto plain = load_messages(ctx(), file + "#+0");
  ASSERT_TRUE(plain) << plain.error();
  // Message ids count from 1 within the section, unlike the section index, which counts from 0.
  EXPECT_EQ(plain->front().uuid, "aider-1");
}

TEST_F(AiderHome, StatisticsReadAProjectsSessionsInOneGo) {
  history("code/app", kThreeRuns);
  // Both spellings of a project path have to lead to the same sessions, the row's own with the
  // scheme and a bare folder with a slash.
  for (const std::string path : {"aider://" + folder_text("code/app"), folder_text("code/app") + "/"}) {
    SCOPED_TRACE(path);
    auto once = project_sessions(ctx(), path);
    ASSERT_TRUE(once) << once.error();
    auto rows = load_sessions(ctx(), path);
    ASSERT_TRUE(rows) << rows.error();
    // Stops here on a difference, because the loop below reads both lists at the same index.
    ASSERT_EQ(once->size(), rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
      EXPECT_EQ(once->at(i).session.session_id, rows->at(i).session_id);
      EXPECT_EQ(once->at(i).session.message_count, rows->at(i).message_count);
      auto messages = load_messages(ctx(), rows->at(i).file_path);
      ASSERT_TRUE(messages) << messages.error();
      // Compared as JSON, so a field that differs in a single message is enough to fail.
      EXPECT_EQ(records::to_json(once->at(i).messages), records::to_json(*messages)) << i;
    }
  }
  // The session list's answers for folders without a history or outside the walk.
  auto none = project_sessions(ctx(), "aider://" + folder_text("code/empty"));
  // A folder without a history gives an empty list and no error, the same as the session list
  // does.
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  // The messages are compared with each other and not with a fixed text, so both routes have to
  // change together.
  EXPECT_EQ(project_sessions(ctx(), "aider://relative").error(), load_sessions(ctx(), "aider://relative").error());
  const fs::path far = outside_history("far").parent_path();
  EXPECT_EQ(project_sessions(ctx(), far.string()).error(), load_sessions(ctx(), far.string()).error());
}

// The global statistics read each history once, yet count what the session
// lists of the scan's projects give: a file whose project path leads
// nowhere, or that is no UTF-8, adds nothing; sections count newest first.
TEST_F(AiderHome, GlobalStatisticsCountWhatTheSessionListsGive) {
  history("code/app", kThreeRuns);
  history("projects/lib",
          "# aider chat started at 2024-06-01 08:00:00\n#### fix it\n> Tokens: 2.5k sent, 40 received.\nDone.\n");
  // One bad byte makes the whole history count for nothing, not just its line.
  history("code/bad", "#### not \xff utf-8\n");
  // A folder name that is no UTF-8: its row's path names no folder.
  history("code/caf\xe9", "#### lost in the name\n");

  auto scanned = scan_projects(ctx());
  ASSERT_TRUE(scanned) << scanned.error();
  for (const auto mode : {stats::StatsMode::billing_total, stats::StatsMode::conversation_only}) {
    const stats::ProviderGlobalRequest request{.provider = kId, .mode = mode, .window = {}, .number = 7};
    // The expected values are built the long way: list the sessions of each scanned project, load
    // the messages of each and reduce them to a partial.
    std::vector<stats::cache::GlobalStatsPartial> want;
    for (const auto& project : *scanned) {
      auto rows = load_sessions(ctx(), project.path);
      // A scanned row may name a path that cannot be opened again, as with the folder name that is
      // no UTF-8. Such a project adds nothing and is no failure.
      if (!rows) continue;
      for (const auto& row : *rows)
        if (auto p = stats::provider_session_partial(request.number, project.name + " [aider]",
                                                     load_messages(ctx(), row.file_path).value(), mode, false, {}))
          want.push_back(std::move(*p));
    }
    const auto got = global_partials(ctx(), request);
    // Three sections from code/app and one from projects/lib. The fixed number keeps two empty
    // lists from passing as equal.
    ASSERT_EQ(got.size(), 4u);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].project_label, want[i].project_label);
      EXPECT_EQ(got[i].message_count, want[i].message_count);
      EXPECT_EQ(got[i].total_tokens, want[i].total_tokens);
      EXPECT_EQ(got[i].input_tokens, want[i].input_tokens);
      EXPECT_EQ(got[i].first_time, want[i].first_time);
      // The number of the request is handed through, so the caller can tell the providers apart.
      EXPECT_EQ(got[i].provider, 7);
      EXPECT_EQ(got[i].daily.size(), want[i].daily.size());
    }
  }
}

TEST_F(AiderHome, PathsFromThePageAreChecked) {
  history("code/app", kThreeRuns);
  history("code/a/b/c/d/e");
  history("code/.hidden/p");
  history("code/node_modules/p");
  home_.write("code/bad/.aider.chat.history.md", "#### \xff\n");
  home_.write("code/app/notes.md", "#### x\n");
  // The file behind this link is within the walk, so the link itself has to be the reason for the
  // refusal.
  home_.link("code/alias/.aider.chat.history.md", home_.at("code/app") / kName);
  const fs::path far = outside_history("proj");
  home_.link("work", outside("proj"));  // a linked root is skipped
  const std::string app = folder_text("code/app") + "/.aider.chat.history.md";
  // The message names the history file even where the caller passed a folder, so the expected text
  // is built from the file's path.
  const auto out_of = [](const std::string& p) { return "Aider history file is outside the scanned directories: " + p; };
  struct Case {
    std::string session;  // to load_messages
    std::string error;
  };
  const std::string deep = folder_text("code/a/b/c/d/e") + "/.aider.chat.history.md";
  const std::string hidden = folder_text("code/.hidden/p") + "/.aider.chat.history.md";
  const std::string deps = folder_text("code/node_modules/p") + "/.aider.chat.history.md";
  const std::string linked_root = folder_text("work") + "/.aider.chat.history.md";
  const std::string alias = folder_text("code/alias") + "/.aider.chat.history.md";
  const std::string bad = folder_text("code/bad") + "/.aider.chat.history.md";
  const std::string missing = folder_text("code/none") + "/.aider.chat.history.md";
  const std::string notes = folder_text("code/app") + "/notes.md";
  // The messages separate the place from the file. A path the walk would not reach, or one that
  // does not exist, is outside the directories; a link or another file name in a folder within
  // reach is an invalid history file. Index 3 is one past the last of three sections, while -1 is
  // no index at all.
  const Case cases[] = {
      {"aider://" + app + "#3", "Session index 3 out of range"},
      {app + "#-1", "Invalid session index: -1"},
      {"aider://" + far.string() + "#0", out_of(far.string())},
      {"aider://" + deep + "#0", out_of(deep)},
      {"aider://" + hidden + "#0", out_of(hidden)},
      {"aider://" + deps + "#0", out_of(deps)},
      {"aider://" + linked_root + "#0", out_of(linked_root)},
      {"aider://" + missing + "#0", out_of(missing)},
      {"aider://" + notes + "#0", "Invalid Aider history file: " + notes},
      {"aider://" + alias + "#0", "Invalid Aider history file: " + alias},
      {"aider://" + bad + "#0", "Failed to read history: stream did not contain valid UTF-8"},
  };
  // Stops at the first path that is let through, since error() below is meant for a failed result.
  for (const auto& c : cases) {
    auto got = load_messages(ctx(), c.session);
    ASSERT_FALSE(got) << c.session;
    EXPECT_EQ(got.error(), c.error);
  }
  // ".." is no fault by itself: the resolved folder decides.
  EXPECT_TRUE(load_messages(ctx(), folder_text("code/a/..") + "/app/.aider.chat.history.md#0"));
  // With no home there are no roots, so a path that was accepted a moment ago is refused.
  EXPECT_FALSE(load_messages(fixture_context(std::nullopt), app + "#0"));

  // The session list checks the same way, and knows its own texts.
  EXPECT_EQ(load_sessions(ctx(), "aider://" + folder_text("code/a/b/c/d/e")).error(), out_of(deep));
  // The argument is the folder and the message names the file in it, because the list adds the
  // file name before it checks.
  EXPECT_EQ(load_sessions(ctx(), "aider://" + outside("proj").string()).error(), out_of(far.string()));
  EXPECT_EQ(load_sessions(ctx(), "aider://code/app").error(), "Aider project path must be absolute");
  EXPECT_EQ(load_sessions(ctx(), folder_text("code/bad")).error(),
            "Failed to read history: stream did not contain valid UTF-8");
  // For the list a missing history means no sessions. Loading messages from the same path, as in
  // the table above, is an error.
  auto none = load_sessions(ctx(), folder_text("code/none"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST_F(AiderHome, SearchWalksEveryRootAndTestsTheLimitAfterAHit) {
  history("src/app", "# aider chat started at 2024-05-01 09:00:00\n#### find the heron\nA heron, here.\n");
  // Four levels below code and five below home, so only one root finds it.
  history("code/a/b/c/lib", "#### no bird\nHeron again\n");  // beyond the home root's reach
  // The query is in capitals and matches both heron and Heron. One hit comes from lib and two from
  // app, and app is walked twice, which gives 1 + 2 + 2 = 5. Unlike the scan, the search does not
  // drop what a second root finds again.
  auto all = search(ctx(), "HERON", 100);
  // code's file, then src's, then src's again through the home root.
  ASSERT_EQ(all.size(), 5u);
  const char* projects[] = {"lib", "app", "app", "app", "app"};
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].project_name, projects[i]) << i;
  EXPECT_EQ(all[1].session_id, "aider-session-0");
  EXPECT_EQ(all[1].timestamp, "2024-05-01T09:00:00Z");
  // This matches every message, so lib's other one is added and the count is 2 + 2 + 2 = 6.
  EXPECT_EQ(search(ctx(), "ex", 100).size(), 6u);  // the part type "text" holds it
  EXPECT_EQ(search(ctx(), "", 100).size(), 6u);
  EXPECT_TRUE(search(ctx(), "absent", 100).empty());

  EXPECT_EQ(search(ctx(), "heron", 2).size(), 2u);
  // The limit is tested after a hit has been added, so even a limit of 0 lets the first one
  // through.
  EXPECT_EQ(search(ctx(), "heron", 0).size(), 1u);  // the reader's own rule
  const ReaderOps* reader = find_reader("aider");
  ASSERT_TRUE(reader);
  // The same search through the common entry point cuts the list to the limit, so the extra hit
  // does not reach a caller there.
  auto cut = search_provider(*reader, ctx(), "heron", 0, {});
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_TRUE(cut->empty());  // the table holds every reader to the limit
}

// A history of generated runs: a header (or none before the first), user
// lines, answers over several lines, tool output, blank lines, some files
// with CRLF line ends.
std::string generated_history(kit::fixtures::Dice& dice, int index) {
  namespace fx = kit::fixtures;
  std::string text;
  const int runs = 1 + static_cast<int>(dice.below(3));
  for (int r = 0; r < runs; ++r) {
    // A later run needs its header to be a section of its own. The first may lack one, which gives
    // a section without a start time. The chance is drawn for the first run alone, and that is
    // part of the sequence a seed produces.
    if (r > 0 || dice.chance(70)) text += "# aider chat started at 2024-05-0" + std::to_string(1 + r) + " 10:00:00\n";
    const int turns = 1 + static_cast<int>(dice.below(3));
    for (int t = 0; t < turns; ++t) {
      text += "#### " + fx::words(dice) + "\n";
      if (dice.chance(50)) text += "> " + fx::words(dice) + "\n> " + fx::words(dice) + "\n";
      text += fx::words(dice) + "\n";
      // The blank line falls inside an answer, so the conversion has to cope with answers in
      // several paragraphs.
      if (dice.chance(40)) text += "\n" + fx::words(dice) + "\n";
    }
  }
  // Files 1, 6, 11 and so on get CRLF line ends. The insertion moves the line feed to at + 1, so
  // the search goes on at at + 2; one less would find the same line feed forever.
  if (index % 5 == 1)
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  return text;
}

TEST_F(AiderHome, SearchEqualsConvertingEveryHistory) {
  const auto texts = kit::fixtures::seeded_texts(40, 59, generated_history, [](int i) {
    return kit::fixtures::drawn_lines(std::vector<std::string>{"#### find the needle in the build",
                                                               "NEEDLE found: \xE2\x84\xAA" "EY and \xC4\xB0" "D",
                                                               "> ОШИБКА in the tool", "> line\n> build step",
                                                               "line\r\nbuild twofold", "kept ne\\u0065dle as written"},
                                      i);
  });
  // Odd numbers go to src and even ones to code, so the order of the roots matters to the result.
  for (int i = 0; i < 40; ++i) history((i % 2 ? "src/p" : "code/q") + std::to_string(i), texts[i]);
  // Not UTF-8: no run, whatever its words.
  history("src/bad", "#### needle\n\xff\n");
  // Every history file of every root converted, in the walk's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    // FirstHit makes a limit of 0 behave as in the reader, where one hit is still returned.
    kit::SearchHits hits(query, limit, kit::ZeroLimit::FirstHit);
    // Files that home finds a second time are not dropped, because the search repeats them too.
    for (const fs::path& root : candidate_roots(ctx())) {
      std::vector<fs::path> files;
      find_history_files(root, files, 0);
      for (const fs::path& file : files) {
        // Binary mode keeps the bytes as stored, so the conversion sees the carriage returns.
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Skipped before parsing, as the search does; src/bad holds the word needle and must still
        // give no hit.
        if (!utils::is_valid_utf8(text)) continue;
        const auto sections = parse_history(text);
        // Sections go in the order of the file, not newest first as in the session list. offer
        // returns true once the hits are complete, and the walk ends there, so the order decides
        // which hits a small limit keeps.
        for (std::size_t i = 0; i < sections.size(); ++i)
          for (auto& m : section_messages(sections[i].content, section_session_id(i),
                                          sections[i].started_at.value_or(std::string())))
            if (hits.offer(std::move(m), file.parent_path().filename().string())) return std::move(hits).take();
      }
    }
    return std::move(hits).take();
  };
  // Mixes words that are present, words that are absent, and texts that exist only after
  // conversion or only before it. A search over the raw file would find a carriage return and
  // would miss the text joined from two tool lines.
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 20}, {"NEEDLE", 20}, {"build", 100}, {"key", 10}, {"\xE2\x84\xAA" "EY", 10}, {"\xC4\xB0" "D", 10},
      {"ошибка", 10}, {"twofold", 10}, {"ne\\u0065dle", 10}, {"absent-word", 0}, {"", 300},
      // Across lines: tool lines joined without "> ", CRLF ends as line feeds.
      {"line\nbuild", 20}, {"\r", 0},
      // The block kind the conversion writes.
      {"text", 300}, {"TEX", 300},
  };
  // The small limits check that both sides stop at the same hit, and the large one that they agree
  // on the whole list.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000}, [&](std::string_view query, std::uint64_t limit) { return search(ctx(), query, limit); },
      converting_all);
}

}  // namespace
}  // namespace lorevane::providers::aider
