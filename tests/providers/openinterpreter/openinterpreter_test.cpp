/*
 * Tests a reader of rollout files, one JSON object per line, that are kept in a live and an
 * archive folder under one base. The tests write rollouts into a fixture home and check each stage
 * in turn: finding the base, listing files, grouping them into projects by working folder,
 * building session rows, checking a path before loading, and searching. The last two tests use
 * generated rollouts to hold the search and the load against slower, plainer ways of getting the
 * same answer.
 */
#include "providers/openinterpreter/openinterpreter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/rollout_load.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "records/message.hpp"

namespace lorevane::providers::openinterpreter {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// The live rollout lies three dated folders deep and the archived one directly in its folder, so
// the listing has to descend to find both.
constexpr const char* kLive = ".openinterpreter/sessions/2025/03/01/rollout-2025-03-01T10-00-00-a.jsonl";
constexpr const char* kArchived = ".openinterpreter/archived_sessions/rollout-2025-02-20T09-00-00-b.jsonl";

// A rollout in the Codex format: its meta (with `cwd` when given), a user
// question and an assistant answer, stamped on `day` of March 2025.
std::vector<Json> rollout(const std::string& id, std::optional<std::string> cwd, int day, const std::string& question,
                          const std::string& answer = "Noted.") {
  // Only one digit is left for the day and one for the second, so both must stay between 0 and 9.
  // Day 2 and second 3 give 2025-03-02T10:00:03Z.
  const std::string t = "2025-03-0" + std::to_string(day) + "T10:00:0";
  Json meta = {{"id", id}};
  // A rollout without a working folder ends up in the project named unknown.
  if (cwd) meta["cwd"] = *cwd;
  auto item = [&](int s, const char* role, const char* kind, const std::string& text) {
    return Json{{"timestamp", t + std::to_string(s) + "Z"},
                {"type", "response_item"},
                {"payload",
                 {{"type", "message"}, {"role", role}, {"content", Json::array({{{"type", kind}, {"text", text}}})}}}};
  };
  // The first two lines give no messages. A rollout therefore counts two messages, the first at
  // second 2 and the last at second 3.
  return {
      {{"timestamp", t + "0Z"}, {"type", "session_meta"}, {"payload", meta}},
      {{"timestamp", t + "1Z"}, {"type", "turn_context"}, {"payload", {{"model", "quorel-summit-4-8"}}}},
      item(2, "user", "input_text", question),
      item(3, "assistant", "output_text", answer),
  };
}

// A dump without indentation stays on one line, since line breaks inside strings are escaped; this
// keeps one value per line.
std::string text_of(const std::vector<Json>& lines) {
  std::string out;
  for (const auto& l : lines) out += l.dump() + "\n";
  return out;
}

// The paths are made relative by their text alone, without looking at the disk, so a link would
// show under its own name and not its target's.
std::vector<std::string> names(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(base).string());
  return out;
}

TEST(OpenInterpreterBase, VariableTrimmedAndFinalElseTheHomeFolder) {
  FixtureHome home;
  home.dir(".openinterpreter");
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::optional<fs::path> want;
  };
  // A variable that names a missing folder ends the search for a base, while a blank or empty one
  // counts as unset and leads back to the home folder.
  const Case cases[] = {
      {"unset: the home folder's", std::nullopt, home.at(".openinterpreter")},
      {"padded: trimmed", "  " + elsewhere.string() + " \t", elsewhere},
      {"naming nothing: no base, the home folder not tried", (home.root() / "nowhere").string(), std::nullopt},
      {"blank: ignored", "   ", home.at(".openinterpreter")},
      {"empty: ignored", "", home.at(".openinterpreter")},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string, std::less<>> env = home.env();
    // Left out entirely for the unset case, which is thereby kept apart from the case of an empty
    // value.
    if (c.env) env["INTERPRETER_HOME"] = *c.env;
    const auto ctx = fixture_context(home.home(), env);
    EXPECT_EQ(get_base_path(ctx), c.want) << c.name;
    // The text form has to follow the path form, including having no value when there is no base.
    EXPECT_EQ(base_path_string(ctx), c.want ? std::optional(c.want->string()) : std::nullopt) << c.name;
  }
  // This call removes a folder only when it is empty, which holds because nothing was written into
  // it. With neither folder nor variable there is no base, and detection gives nothing at all.
  fs::remove(home.at(".openinterpreter"));
  EXPECT_EQ(get_base_path(home.context()), std::nullopt);
  EXPECT_EQ(detect(home.context()), std::nullopt);
}

TEST(OpenInterpreterStore, AnArchiveAloneIsAvailableAndListed) {
  FixtureHome home;
  home.dir(".openinterpreter");
  auto info = detect(home.context());
  // A base folder without rollouts is still detected, but reported as not available.
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (ProviderInfo{"openinterpreter", "Open Interpreter", home.at(".openinterpreter").string(), false}));
  // Only the archive is created. The store becomes available, and listing, scan and search must
  // all work without a live folder.
  home.write_jsonl(kArchived, rollout("b", "/w/app", 2, "Light the lantern"));
  EXPECT_TRUE(detect(home.context())->is_available);
  EXPECT_THAT(names(list_rollout_files(home.context()), home.home()), ElementsAre(kArchived));
  auto projects = scan_projects(home.context());
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->size(), 1u);
  // The third slash belongs to the working folder: the scheme is followed by the path /w/app.
  EXPECT_EQ(projects->front().path, "openinterpreter:///w/app");
  EXPECT_EQ(search(home.context(), "lantern", 10).size(), 1u);
}

TEST(OpenInterpreterStore, WhichFilesAreRollouts) {
  FixtureHome home;
  // All the files share this content, so only name, kind and place can decide what is listed.
  const std::string lines = text_of(rollout("a", "/w/app", 1, "q"));
  home.write(kLive, lines);
  home.write(".openinterpreter/archived_sessions/rollout-2.jsonl", lines);
  // A compressed rollout beside its plain form is not listed; alone it is.
  home.zstd(std::string(kLive) + ".zst", lines);
  home.zstd(".openinterpreter/sessions/rollout-3.jsonl.zst", lines);
  // Neither a name that is no rollout's, a link to a rollout, nor a linked folder.
  home.write(".openinterpreter/sessions/notes.jsonl", lines);
  // The name starts like a rollout's but has the wrong extension.
  home.write(".openinterpreter/sessions/rollout-4.json", lines);
  home.link(".openinterpreter/sessions/rollout-5.jsonl", home.at(kLive));
  // This is a real rollout outside the store that could be reached only through the linked folder,
  // so listing it would mean that the walk follows links.
  home.write("linked/rollout-6.jsonl", lines);
  home.link(".openinterpreter/sessions/linked", home.at("linked"));
  // A folder with a perfect rollout name, left out because it is no file.
  home.dir(".openinterpreter/sessions/rollout-7.jsonl");

  const auto listed = names(list_rollout_files(home.context()), home.home());
  // The live folder first, then the archive.
  ASSERT_EQ(listed.size(), 3u);
  // The order inside the live folder is left open; only the archive's place behind it is fixed.
  EXPECT_THAT(std::vector(listed.begin(), listed.begin() + 2),
              UnorderedElementsAre(kLive, ".openinterpreter/sessions/rollout-3.jsonl.zst"));
  EXPECT_EQ(listed.back(), ".openinterpreter/archived_sessions/rollout-2.jsonl");
}

TEST(OpenInterpreterStore, ProjectsGroupByWorkingFolderWithEstimatedCounts) {
  FixtureHome home;
  home.write_jsonl(kLive, rollout("a", "/w/app", 1, "q"));
  home.write_jsonl(kArchived, rollout("b", "/w/app", 2, "q"));
  // This rollout has no working folder, and the three files after it are not JSON at all. All four
  // land in the unknown project, so a file that can't be read as a rollout still counts as a
  // session.
  home.write_jsonl(".openinterpreter/sessions/rollout-c.jsonl", rollout("c", std::nullopt, 3, "q"));
  // One message per started 1000 bytes: 1, 1000 and 1001 bytes.
  home.write(".openinterpreter/sessions/rollout-d.jsonl", "x");
  home.write(".openinterpreter/sessions/rollout-e.jsonl", std::string(1000, 'x'));
  home.write(".openinterpreter/sessions/rollout-f.jsonl", std::string(1001, 'x'));
  // These are 10:00 UTC on 1 and 2 March 2025. The other files are set to 19 February, which puts
  // the unknown project second.
  home.set_mtime(kLive, 1740823200);
  home.set_mtime(kArchived, 1740909600);
  for (const char* f : {"c", "d", "e", "f"})
    home.set_mtime(std::string(".openinterpreter/sessions/rollout-") + f + ".jsonl", 1740000000);

  auto projects = scan_projects(home.context());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 2u);
  const auto& app = projects->at(0);  // the newer
  EXPECT_EQ(app.name, "app");
  EXPECT_EQ(app.path, "openinterpreter:///w/app");
  EXPECT_EQ(app.actual_path, "/w/app");
  EXPECT_EQ(app.session_count, 2u);
  // The project takes the later of its two file times, the archived rollout's.
  EXPECT_EQ(app.last_modified, "2025-03-02T10:00:00+00:00");
  EXPECT_EQ(app.provider, "openinterpreter");
  EXPECT_EQ(app.storage_type, std::nullopt);
  const auto& unknown = projects->at(1);
  EXPECT_EQ(unknown.name, "unknown");
  EXPECT_EQ(unknown.path, "openinterpreter://unknown");
  EXPECT_EQ(unknown.session_count, 4u);
  const auto size_c = fs::file_size(home.at(".openinterpreter/sessions/rollout-c.jsonl"));
  // The count is the size divided by 1000 and rounded up, never the number of real messages: 1 and
  // 1000 bytes give 1 each, 1001 bytes give 2, though none of these three files holds a message.
  EXPECT_EQ(unknown.message_count, (size_c + 999) / 1000 + 1 + 1 + 2);
}

TEST(OpenInterpreterStore, SessionsOfAProjectByEitherPathForm) {
  FixtureHome home;
  home.write_jsonl(kLive, rollout("a", "/w/app", 1, "Light the lantern"));
  home.write_jsonl(kArchived, rollout("b", "/w/app", 2, "Trim the wick"));
  home.write_jsonl(".openinterpreter/sessions/rollout-c.jsonl", rollout("c", "/w/other", 3, "q"));
  home.write_jsonl(".openinterpreter/sessions/rollout-d.jsonl", rollout("d", std::nullopt, 4, "q"));

  auto rows = load_sessions(home.context(), "openinterpreter:///w/app");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  const auto& newest = rows->front();
  // The session's id is the full path of its file, which is what loading takes; the id from the
  // rollout's own meta line is kept apart as the actual id.
  EXPECT_EQ(newest.session_id, home.at(kArchived).string());
  EXPECT_EQ(newest.file_path, newest.session_id);
  EXPECT_EQ(newest.actual_session_id, "b");
  EXPECT_EQ(newest.project_name, "app");
  EXPECT_EQ(newest.message_count, 2u);
  EXPECT_EQ(newest.first_message_time, "2025-03-02T10:00:02Z");
  EXPECT_EQ(newest.last_message_time, "2025-03-02T10:00:03Z");
  // The row's time is that of the last message, not the file's time on disk, which here is the
  // moment of writing.
  EXPECT_EQ(newest.last_modified, "2025-03-02T10:00:03Z");
  EXPECT_EQ(newest.summary, "Trim the wick");
  EXPECT_FALSE(newest.is_renamed);
  EXPECT_FALSE(newest.has_errors);
  EXPECT_EQ(newest.provider, "openinterpreter");
  EXPECT_EQ(newest.storage_type, std::nullopt);

  auto bare = load_sessions(home.context(), "/w/app");
  ASSERT_TRUE(bare);
  std::vector<std::string> ids;
  for (const auto& s : *bare) ids.push_back(s.actual_session_id);
  // The newer session comes first, although its file is in the archive and that folder is listed
  // last.
  EXPECT_THAT(ids, ElementsAre("b", "a"));

  // Only the rollout without a working folder belongs here; the one in /w/other is a project of
  // its own.
  auto unknown = load_sessions(home.context(), "openinterpreter://unknown");
  ASSERT_TRUE(unknown);
  ASSERT_EQ(unknown->size(), 1u);
  EXPECT_EQ(unknown->front().actual_session_id, "d");
  EXPECT_EQ(unknown->front().project_name, "unknown");
  // A project that has no sessions gives an empty list, not an error.
  EXPECT_TRUE(load_sessions(home.context(), "openinterpreter:///w/none")->empty());
}

TEST(OpenInterpreterStore, SessionPathChecksInOrder) {
  FixtureHome home;
  const std::string lines = text_of(rollout("a", "/w/app", 1, "q"));
  home.write(kLive, lines);
  home.write(".openinterpreter/sessions/notes.jsonl", lines);
  home.write("outside/rollout-9.jsonl", lines);
  home.write("outside/notes.jsonl", lines);
  const auto at = [&](const char* rel) { return home.at(rel).string(); };
  struct Case {
    std::string path;
    std::string error;  // empty: it loads
  };
  // The path steps out of a folder and back in. It must load, so a check on place has to look at
  // where the path leads and not at its spelling.
  const std::string dotted = at(".openinterpreter/sessions/2025/../2025/03/01/rollout-2025-03-01T10-00-00-a.jsonl");
  // The order shows in the third case: outside/notes.jsonl has both a wrong name and a wrong
  // place, and the name is reported. A missing file is reported before either, and the place is
  // judged only for a file with a good name.
  const Case cases[] = {
      {at(".openinterpreter/sessions/rollout-0.jsonl"),
       "Session file not found: " + at(".openinterpreter/sessions/rollout-0.jsonl")},
      {at(".openinterpreter/sessions/notes.jsonl"),
       "Not an Open Interpreter rollout file: " + at(".openinterpreter/sessions/notes.jsonl")},
      {at("outside/notes.jsonl"), "Not an Open Interpreter rollout file: " + at("outside/notes.jsonl")},
      {at("outside/rollout-9.jsonl"),
       "Session path is outside Open Interpreter session directories: " + at("outside/rollout-9.jsonl")},
      {dotted, ""},
  };
  for (const auto& c : cases) {
    auto got = load_messages(home.context(), c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      ASSERT_EQ(got->size(), 2u);
      for (const auto& m : *got) EXPECT_EQ(m.provider, "openinterpreter");
      EXPECT_EQ(got->at(0).role, "user");
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // Without session folders a rollout elsewhere is refused at the fourth step.
  home.set_env("INTERPRETER_HOME", (home.root() / "nowhere").string());
  auto none = load_messages(home.context(), at("outside/rollout-9.jsonl"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Open Interpreter session directories not found");
}

TEST(OpenInterpreterStore, SearchStopsAtTheLimitAndNamesNoProject) {
  FixtureHome home;
  // The answer holds the word twice but is one message and gives one hit; the question is the
  // second, and the archived question below makes three.
  home.write_jsonl(kLive, rollout("a", "/w/app", 1, "Light the lantern", "The lantern is lit, the Lantern glows"));
  home.write_jsonl(kArchived, rollout("b", "/w/app", 2, "A lantern in the archive"));
  // A rollout outside the session folders that holds the word. The count of three below shows that
  // it is not searched.
  home.write("outside/rollout-9.jsonl", text_of(rollout("z", "/w/app", 1, "lantern outside")));

  auto all = search(home.context(), "LANTERN", 10);
  ASSERT_EQ(all.size(), 3u);
  for (const auto& m : all) {
    EXPECT_EQ(m.provider, "openinterpreter");
    EXPECT_EQ(m.project_name, std::nullopt);
  }
  // The archive is walked after the live folder, so its hit comes last and would be the first to
  // go under a smaller limit.
  EXPECT_EQ(all.back().session_id, "b");
  EXPECT_EQ(search(home.context(), "lantern", 2).size(), 2u);
  EXPECT_TRUE(search(home.context(), "lantern", 0).empty());
  // An empty query finds nothing here, unlike in the OpenHands reader, where it matches every
  // message.
  EXPECT_TRUE(search(home.context(), "", 10).empty());
  EXPECT_TRUE(search(home.context(), "wombat", 10).empty());
}

// The search converts only the rollouts whose bytes can give a hit: its
// answer is the one converting every rollout gives, for words that stand
// in the bytes only as escapes (once, or twice inside tool arguments), for
// words the conversion writes itself, and for rollouts kept compressed.
TEST(OpenInterpreterStore, SearchEqualsConvertingEveryRollout) {
  namespace fx = kit::fixtures;
  FixtureHome home;
  // The fixed seed makes the generated rollouts the same on each run.
  fx::Dice dice(53);
  for (int i = 0; i < 36; ++i) {
    std::string text = fx::text_of(fx::rollout_lines(dice, i, i % 6 != 5));
    // Most rollouts hold the escaped words; the others only what the
    // generator writes, so that the screen has rollouts to pass over.
    if (i % 3 != 2)
      for (const auto& line : fx::escaped_lines(i)) text += line + "\n";
    // Rollouts 6, 13, 20, 27 and 34 go to the archive, the others to the live folder.
    const fs::path folder = i % 7 == 6 ? fs::path(".openinterpreter/archived_sessions")
                                       : fs::path(".openinterpreter/sessions/2026/03/02");
    const std::string name = "rollout-2026-03-02T10-00-" + std::to_string(10 + i) + "-o" + std::to_string(i);
    // Every fifth rollout is compressed, starting with number 1. Number 6 is both archived and
    // compressed, so the two cases also meet.
    if (i % 5 == 1) {
      home.zstd(folder / (name + ".jsonl.zst"), text);
    } else {
      home.write(folder / (name + ".jsonl"), text);
    }
  }
  const auto ctx = home.context();
  // Every rollout of the walk converted, in the walk's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    // The collector that applies query and limit comes from the shared kit, so this side differs
    // from the search only in loading every rollout of the listing without a look at its bytes
    // first.
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    for (const fs::path& file : list_rollout_files(ctx)) {
      auto messages = load_messages(ctx, file.string());
      if (!messages) continue;
      // The break leaves only the loop over one rollout's messages, so fullness is tested again
      // below to end the walk over the files.
      for (auto& m : *messages)
        if (hits.offer(std::move(m))) break;
      if (hits.full()) break;
    }
    return std::move(hits).take();
  };
  const std::vector<fx::SearchCase> cases = {
      {"needle", 40}, {"NEEDLE", 40}, {"build", 300}, {"key", 10},  {"nbuild", 0},       {"\xC4\xB0" "D", 10},
      {"ed", 60},     {"ошибка", 20}, {"websearch", 0}, {"conversation compacted", 1}, {"absent-word", 0},
      {"\\u0065", 0}, {"step\n", 0},
      // Texts the conversion writes itself: block kinds no rollout byte spells.
      {"tool_use", 30}, {"Thinking", 10},
  };
  // The small limits compare where both sides stop, the large one the whole answer.
  fx::expect_same_answers(
      cases, {1, 7, 100000}, [&](std::string_view q, std::uint64_t limit) { return search(ctx, q, limit); },
      converting_all);
}

// Its load reads the lines as the fast parser's elements; its messages are
// those of reading every line as a dynamic value, under this reader's id.
TEST(OpenInterpreterStore, LoadEqualsReadingEachLineAsAValue) {
  FixtureHome home;
  // The path of the written file is handed back because the load takes a full path. Numbers that
  // leave 1 when divided by 4 are compressed and archived, so plain and compressed reading both
  // get checked.
  auto write = [&](int i, const std::string& text) {
    const std::string name = "rollout-2026-03-05T10-00-" + std::to_string(10 + i) + "-o" + std::to_string(i);
    return i % 4 == 1 ? home.zstd(".openinterpreter/archived_sessions/" + name + ".jsonl.zst", text)
                      : home.write(".openinterpreter/sessions/2026/03/05/" + name + ".jsonl", text);
  };
  // The reader's own id is passed in because the messages read line by line must carry the same
  // provider as the loaded ones.
  kit::fixtures::expect_load_equals_values(89, 8, kId, write,
                                           [&](const fs::path& file) { return load_messages(home.context(), file.string()); });
}

}  // namespace
}  // namespace lorevane::providers::openinterpreter
