/*
 * Builds small stores under a fixture home and checks what the reader makes of them, from the
 * history map and the brain folder list up to sessions, project rows, messages and search hits.
 * Hand-written stores pin single rules, and the copied fixture store pins whole rows. Seeded
 * stores compare scan_projects, load_sessions and search with a slow path put together from
 * load_history, list_brain_dirs and build_session. A test writes its files and sets their times or
 * sizes before it calls the reader, and each home object holds its own store.
 */
#include "providers/antigravity/cli.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/sort.hpp"

namespace lorevane::providers::antigravity_cli {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// Relative to the home folder: home.write, home.dir and home.link take it as it stands, and
// home.at turns it into a full path.
constexpr const char* kCli = ".gemini/antigravity-cli";

// A home laid out as the command-line store.
struct CliHome {
  FixtureHome home;
  fs::path cli() const { return home.at(kCli); }
  void history(const std::string& text) const { home.write(fs::path(kCli) / "history.jsonl", text); }
  // Returns the conversation's folder, not the transcript it writes, because load_messages takes
  // the folder. The folder's name is the id: "a" becomes
  // brain/a/.system_generated/logs/transcript_full.jsonl.
  fs::path conversation(const std::string& id, const std::string& transcript) const {
    home.write(fs::path(kCli) / "brain" / id / ".system_generated/logs/transcript_full.jsonl", transcript);
    return home.at(fs::path(kCli) / "brain" / id);
  }
  ReaderContext ctx() const { return home.context(); }
};

// Gives one whole record with its line break, so results can be joined into a transcript. Without
// a time the created_at key is left out altogether, which makes the reader use its fallback times.
std::string user_line(const std::string& text, const std::string& at = "") {
  Json line{{"source", "USER_EXPLICIT"}, {"content", text}};
  if (!at.empty()) line["created_at"] = at;
  return line.dump() + "\n";
}

// The fixture store the conformance suite reads, with its file times.
struct FixtureStoreHome {
  FixtureHome home;
  FixtureStoreHome() {
    const fs::path fixture = fs::path(LOREVANE_FIXTURES_DIR) / "antigravity";
    // Links are copied as links, so the store's linked entries still test how the reader treats
    // links instead of turning into ordinary files and folders.
    fs::copy(fixture / "home", home.home(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    // Has to follow the copy, which writes new files with new times. Several expected timestamps
    // are the transcripts' file times and would change on every run without this step.
    apply_fixture_mtimes(fixture, home.home());
  }
  std::string brain(const std::string& id) const { return home.at(fs::path(kCli) / "brain" / id).string(); }
};

TEST(AntigravityCliHistory, FirstLineOfAnIdWinsAndOnlyWholeCountsAreTimes) {
  CliHome h;
  h.history(R"({"conversationId":"a","display":"  first  ","timestamp":5,"workspace":" /w "})" "\n"
            R"({"conversationId":"a","display":"second","timestamp":6})" "\r\n"
            "\n   \nnot json\n"
            R"({"conversationId":7,"display":"number id"})" "\n"
            R"({"conversationId":"","display":"   ","workspace":""})" "\n"
            R"({"conversationId":"f","timestamp":1.7e12})" "\n"
            R"({"conversationId":"s","timestamp":"1700000000000"})" "\n"
            R"({"conversationId":"n","timestamp":-1})" "\n");
  const CliHistory history = load_history(h.cli());
  // The five keys are "a", the empty id, "f", "s" and "n". The repeated "a", the blank lines, the
  // line that is not JSON and the numeric id add no entry.
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history.at("a").display, "first");
  EXPECT_EQ(history.at("a").timestamp, 5u);
  EXPECT_EQ(history.at("a").workspace, "/w");
  // An empty id is still a key. Text that is blank after trimming counts as absent, so callers see
  // no value instead of an empty string.
  EXPECT_FALSE(history.at("").display);
  EXPECT_FALSE(history.at("").workspace);
  // A float, a string of digits and a negative number each lose only the timestamp; the entry
  // itself stays in the map.
  for (const char* id : {"f", "s", "n"}) EXPECT_FALSE(history.at(id).timestamp) << id;
}

TEST(AntigravityCliHistory, UnusableFilesGiveAnEmptyMap) {
  // Good on its own, so an empty map in the blocks below can come only from the one defect each
  // block adds.
  const std::string line = R"({"conversationId":"a"})" "\n";
  {
    CliHome h;
    h.home.write("elsewhere/history.jsonl", line);
    h.home.link(fs::path(kCli) / "history.jsonl", h.home.at("elsewhere/history.jsonl"));
    EXPECT_TRUE(load_history(h.cli()).empty()) << "a linked history";
  }
  {
    CliHome h;
    // One bad byte on the second line costs the whole file, the good first line included.
    h.history(line + "\xff\n");
    EXPECT_TRUE(load_history(h.cli()).empty()) << "not UTF-8";
  }
  {
    CliHome h;
    h.history(line);
    // One byte over the limit. Growing the file keeps the good line at its start, so the size
    // alone is what rules it out.
    fs::resize_file(h.cli() / "history.jsonl", kit::kMaxJsonFileBytes + 1);
    EXPECT_TRUE(load_history(h.cli()).empty()) << "over the cap";
  }
}

TEST(AntigravityCliBrain, ListsUsableFoldersInIdByteOrder) {
  CliHome h;
  // Made out of order on purpose. Byte order puts "B" (0x42) before "a" (0x61), and "a" before
  // "a-1" because it is a prefix of it.
  for (const char* id : {"b", "B", "a-1", "a"}) h.conversation(id, user_line("x"));
  // From here on come entries that must not be listed: a folder without a transcript, a plain
  // file, a link to a usable folder, and a real folder whose transcript is a link.
  h.home.dir(fs::path(kCli) / "brain/no-transcript/.system_generated/logs");
  h.home.write(fs::path(kCli) / "brain/loose-file", "x");
  h.home.link(fs::path(kCli) / "brain/linked", h.cli() / "brain/a");
  h.home.write("elsewhere/t.jsonl", user_line("x"));
  h.home.link(fs::path(kCli) / "brain/linked-transcript/.system_generated/logs/transcript_full.jsonl",
              h.home.at("elsewhere/t.jsonl"));
  std::vector<std::string> ids;
  for (const auto& d : list_brain_dirs(h.cli())) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "a-1", "b"}));
}

TEST(AntigravityCliBrain, ALinkedStoreIsNoStore) {
  CliHome h;
  h.home.write("real/history.jsonl", R"({"conversationId":"a","workspace":"/w"})" "\n");
  h.home.write("real/brain/a/.system_generated/logs/transcript_full.jsonl", user_line("heron"));
  // The target is a complete store with a matching history, workspace and word, so each empty
  // answer below is due to the link at the store's root.
  h.home.link(kCli, h.home.at("real"));
  EXPECT_FALSE(is_available(h.ctx()));
  EXPECT_TRUE(scan_projects(h.ctx()).empty());
  EXPECT_TRUE(load_sessions(h.ctx(), "/w").empty());
  EXPECT_TRUE(search(h.ctx(), "heron", 5).empty());

  // The same rule one level down: the store's folder is real and only brain is a link. With no
  // history file here, availability rests on the brain folder alone.
  CliHome linked_brain;
  linked_brain.home.write("real/a/.system_generated/logs/transcript_full.jsonl", user_line("x"));
  linked_brain.home.link(fs::path(kCli) / "brain", linked_brain.home.at("real"));
  EXPECT_TRUE(list_brain_dirs(linked_brain.cli()).empty());
  EXPECT_FALSE(is_available(linked_brain.ctx()));
}

TEST(AntigravityCliAvailability, HistoryOrAListedConversation) {
  CliHome none;
  EXPECT_FALSE(is_available(none.ctx()));
  // The bare store folder is not enough; it takes a history file, even an empty one, or a listed
  // conversation.
  none.home.dir(kCli);
  EXPECT_FALSE(is_available(none.ctx()));
  CliHome history;
  history.history("");
  EXPECT_TRUE(is_available(history.ctx()));
  CliHome brain;
  brain.conversation("a", "");
  EXPECT_TRUE(is_available(brain.ctx())) << "listed even though its transcript gives no message";
  // With no home given there is no root to look in, and the answer is a plain false.
  EXPECT_FALSE(is_available(fixture_context(std::nullopt)));
}

TEST(AntigravityCliSessions, TitlesWorkspacesAndFallbackTimes) {
  CliHome h;
  // One character over the title limit and exactly at it: 201 characters are cut to 200 plus
  // "...", while 200 stay whole with no dots.
  const std::string display201(201, 'd');
  const std::string display200(200, 'e');
  h.history(Json{{"conversationId", "long"}, {"display", display201}}.dump() + "\n" +
            Json{{"conversationId", "exact"}, {"display", display200}}.dump() + "\n" +
            R"({"conversationId":"timed","timestamp":1735787045999,"workspace":"/src/app"})" "\n" +
            R"({"conversationId":"float","timestamp":1.7e12})" "\n");
  h.conversation("long", user_line("x"));
  h.conversation("exact", user_line("x"));
  h.conversation("timed", user_line("  Fix the app  "));
  // No user message and no display text, so this session has no title. Its history timestamp is a
  // float and is not used, which leaves the transcript's file time for the message.
  h.conversation("float", R"({"source":"MODEL","content":"no user here"})" "\n");
  // Seconds and nanoseconds: 1740902400 is 2025-03-02T08:00:00 UTC and 5000000 ns adds the .005
  // expected below.
  h.home.set_mtime(fs::path(kCli) / "brain/float/.system_generated/logs/transcript_full.jsonl", 1740902400, 5000000);
  h.conversation("blank-user", R"({"source":"USER_EXPLICIT","type":"X","content":"   "})" "\n" + user_line("second"));
  // A system line gives no message, and a conversation without messages gives no session, so this
  // id must be missing from the result.
  h.conversation("quiet", R"({"source":"SYSTEM","content":"only system"})" "\n");

  const CliHistory history = load_history(h.cli());
  std::map<std::string, AntigravityCliSession> by_id;
  // Keyed by id so that the checks do not depend on the order in which sessions come back.
  for (auto& s : collect_cli_sessions(history, list_brain_dirs(h.cli()))) by_id.emplace(s.id, std::move(s));
  EXPECT_FALSE(by_id.contains("quiet"));
  EXPECT_EQ(by_id.at("long").title, std::string(200, 'd') + "...");
  EXPECT_EQ(by_id.at("exact").title, display200);
  EXPECT_EQ(by_id.at("timed").title, "Fix the app");
  EXPECT_EQ(by_id.at("timed").workspace, "/src/app");
  // The history time 1735787045999 is in milliseconds. Its last 999 are dropped, not rounded up,
  // so the second stays 05.
  EXPECT_EQ(by_id.at("timed").messages.front().timestamp, "2025-01-02T03:04:05Z");
  EXPECT_EQ(by_id.at("float").title, std::nullopt);
  EXPECT_EQ(by_id.at("float").workspace, "unknown");
  EXPECT_EQ(by_id.at("float").messages.front().timestamp, "2025-03-02T08:00:00.005+00:00");
  // The blank first user line gives no message, so the next one is the first.
  EXPECT_EQ(by_id.at("blank-user").title, "second");

  // Moves the session out of the map, so the "float" entry must not be read after this line.
  const auto row = session_row(std::move(by_id.at("float")));
  EXPECT_EQ(row.project_name, "Antigravity CLI");
  // at throws on a missing key, so this also holds that an absent title is written as null and not
  // left out of the row.
  EXPECT_EQ(records::to_json(row).at("summary"), nullptr);
}

TEST(AntigravityCliProjects, DisplayNames) {
  // Only the exact lower-case "unknown" gets the product name. Otherwise the last part of the path
  // is used, with either kind of slash and a trailing one ignored. Where no usable name is left,
  // as with "/", a bare drive or a path ending in "..", the whole text comes back.
  const struct {
    std::string workspace, name;
  } cases[] = {
      {"unknown", "Antigravity CLI"}, {"Unknown", "Unknown"},   {"/src/app", "app"}, {"/src/app/", "app"},
      {"C:\\work\\repo", "repo"},     {"C:\\", "C:\\"},         {"/", "/"},          {"a/..", "a/.."},
  };
  for (const auto& c : cases) EXPECT_EQ(project_display_name(c.workspace), c.name) << c.workspace;
}

TEST(AntigravityCliProjects, RowsPerWorkspaceAndSessionsByExactKey) {
  CliProjectTotals totals;
  totals["unknown"].add(2, "t1");
  totals["/src/app"].add(3, "t2");
  const auto rows = collect_cli_project_rows(std::move(totals));
  ASSERT_EQ(rows.size(), 2u);
  // The path is the scheme followed by the workspace as it stands, so an absolute workspace gives
  // three slashes. This row comes first although it was added second.
  EXPECT_EQ(records::to_json(rows[0]), Json::parse(R"({"name":"app","path":"antigravity-cli:///src/app",
      "actual_path":"/src/app","session_count":1,"message_count":3,"last_modified":"t2","path_status":"unavailable",
      "provider":"antigravity","storage_type":"jsonl"})"));
  // Whole objects are compared, so this also checks that the "unknown" row has no path_status key,
  // unlike the row above.
  EXPECT_EQ(records::to_json(rows[1]), Json::parse(R"({"name":"Antigravity CLI","path":"antigravity-cli://unknown",
      "actual_path":"unknown","session_count":1,"message_count":2,"last_modified":"t1","provider":"antigravity",
      "storage_type":"jsonl"})"));

  auto item = [](std::string id, std::string workspace) {
    return AntigravityCliSession{.id = std::move(id), .path = "/b", .workspace = std::move(workspace),
                                 .messages = {records::QuorelMessage{}}, .title = std::nullopt};
  };
  auto ids = [](const std::vector<records::QuorelSession>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.session_id);
    return out;
  };
  // The keys differ only by a trailing slash or by case, which is enough to make them different
  // workspaces.
  const std::vector<AntigravityCliSession> items = {item("1", "/src/app/"), item("2", "/src/app"), item("3", "/SRC/app"),
                                                    item("4", "/src/app")};
  // Matching rows keep the order of the input. The next check shows that a prefix of a workspace
  // is no match.
  EXPECT_EQ(ids(collect_cli_session_rows(items, "/src/app")), (std::vector<std::string>{"2", "4"}));
  EXPECT_TRUE(collect_cli_session_rows(items, "/src/ap").empty());
}

TEST(AntigravityCliProjects, RowsOfTheFixtureStore) {
  FixtureStoreHome f;
  const auto rows = scan_projects(f.home.context());
  ASSERT_EQ(rows.size(), 2u);
  // The six messages are four from c-alpha and two from c-beta, and last_modified comes from
  // c-beta, the newer of the two. The row stands first because 2 March is later than the other
  // row's 1 March.
  EXPECT_EQ(records::to_json(rows[0]), Json::parse(R"({"name":"heron-app","path":"antigravity-cli:///work/heron-app",
      "actual_path":"/work/heron-app","session_count":2,"message_count":6,
      "last_modified":"2025-03-02T09:00:00+00:00","path_status":"unavailable","provider":"antigravity",
      "storage_type":"jsonl"})"));
  EXPECT_EQ(rows[1].name, "Antigravity CLI");
  EXPECT_EQ(rows[1].path, "antigravity-cli://unknown");
  EXPECT_EQ(rows[1].last_modified, "2025-03-01T10:00:00.500+00:00");
}

TEST(AntigravityCliSessions, ListIsExactByWorkspaceAndNewestFirst) {
  FixtureStoreHome f;
  const auto ctx = f.home.context();
  const auto rows = load_sessions(ctx, "/work/heron-app");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file_path, f.brain("c-beta"));
  EXPECT_EQ(rows[0].first_message_time, "2025-03-02T08:00:00+00:00") << "the transcript's file time";
  EXPECT_EQ(rows[0].summary, "Fix the heron counter") << "the first user message, after a model line";
  EXPECT_EQ(records::to_json(rows[1]), Json::parse(R"({"session_id":"c-alpha","actual_session_id":"c-alpha",
      "file_path":")" + f.brain("c-alpha") + R"(","project_name":"heron-app","message_count":4,
      "first_message_time":"2025-03-01T08:00:00+00:00","last_message_time":"2025-03-01T08:00:06.250+00:00",
      "last_modified":"2025-03-01T08:00:06.250+00:00","has_tool_use":true,"has_errors":false,
      "summary":"Heron survey","is_renamed":false,"provider":"antigravity","storage_type":"jsonl"})"));
  // A change of case, a trailing slash, an empty key and a trailing space each miss: the key given
  // by the caller is neither trimmed nor normalised.
  for (const char* other : {"/work/Heron-app", "/work/heron-app/", "", "unknown "})
    EXPECT_TRUE(load_sessions(ctx, other).empty()) << other;
  EXPECT_EQ(load_sessions(ctx, "unknown").size(), 1u);
}

TEST(AntigravityCliMessages, SessionPathChecksInOrder) {
  FixtureStoreHome f;
  const auto ctx = f.home.context();
  // Begins with the same letters as the brain folder but lies beside it, so comparing paths as
  // plain text would let it in. It really exists, so it gets past the directory check to the one
  // under test.
  f.home.dir(fs::path(kCli) / "brain-old/c1");
  f.home.write("file", "x");
  // The checks run in this order: absolute, then a real directory, then inside the brain folder.
  // The last case starts with the brain's own path, but its four ".." climb from c-alpha to the
  // home folder, so the path has to be resolved before it is compared.
  const struct {
    std::string path, error;
  } cases[] = {
      {"relative/brain/c-alpha", "Antigravity CLI session path must be absolute"},
      {"", "Antigravity CLI session path must be absolute"},
      {f.brain("c-alpha") + "/.system_generated/logs/transcript_full.jsonl",
       "Antigravity CLI session path is not a directory"},
      {f.brain("c-linked"), "Antigravity CLI session path is not a directory"},
      {f.brain("nothing"), "Antigravity CLI session path is not a directory"},
      {f.home.at(fs::path(kCli) / "brain-old/c1").string(), "Antigravity CLI session path is outside the brain directory"},
      {f.brain("c-alpha") + "/../../../../outside/brain/c9", "Antigravity CLI session path is outside the brain directory"},
  };
  for (const auto& c : cases) {
    auto messages = load_messages(ctx, c.path);
    ASSERT_FALSE(messages) << c.path;
    EXPECT_EQ(messages.error(), c.error) << c.path;
    EXPECT_FALSE(is_cli_session_path(ctx, c.path)) << c.path;
  }
  // The folder itself is a good one, so the missing root is what is reported.
  EXPECT_EQ(load_messages(fixture_context(std::nullopt), f.brain("c-alpha")).error(), "Antigravity CLI root not found");

  CliHome no_brain;
  // A real directory with an absolute path passes the first two checks, which leaves the missing
  // brain folder as the step that fails. Only the start of the message is compared, since the rest
  // depends on the failure.
  no_brain.home.dir("conv");
  const auto unresolved = load_messages(no_brain.ctx(), no_brain.home.at("conv").string());
  ASSERT_FALSE(unresolved);
  EXPECT_TRUE(unresolved.error().starts_with("Failed to resolve Antigravity CLI brain root: ")) << unresolved.error();
}

TEST(AntigravityCliMessages, AcceptedFoldersLoadTheirTranscript) {
  FixtureStoreHome f;
  const auto ctx = f.home.context();
  auto hello = load_messages(ctx, f.brain("c-hello"));
  ASSERT_TRUE(hello) << hello.error();
  ASSERT_EQ(hello->size(), 1u);
  // A message's uuid is the folder's name, "-step-" and the step number.
  EXPECT_EQ((*hello)[0].uuid, "c-hello-step-2");
  EXPECT_EQ((*hello)[0].timestamp, "2025-03-01T10:00:00.500+00:00");
  // A folder reached through ".." inside the brain, one without transcript,
  // one whose transcript gives nothing, and the brain folder itself.
  EXPECT_EQ(load_messages(ctx, f.brain("c-beta") + "/../c-alpha")->size(), 4u);
  // The empty id makes brain() return the brain folder itself. For all three, having no messages
  // is a success with an empty list, not an error.
  for (const char* id : {"c-empty", "c-quiet", ""}) {
    auto none = load_messages(ctx, f.brain(id));
    ASSERT_TRUE(none) << id << ": " << none.error();
    EXPECT_TRUE(none->empty()) << id;
    EXPECT_TRUE(is_cli_session_path(ctx, f.brain(id))) << id;
  }
  CliHome brain_messages;
  // conversation returns brain/x, so its parent is the brain folder, which the next line gives a
  // transcript of its own. It then loads like a conversation, with the folder's name as its
  // session id.
  const auto brain = brain_messages.conversation("x", "").parent_path();
  brain_messages.home.write(fs::path(kCli) / "brain/.system_generated/logs/transcript_full.jsonl", user_line("hi"));
  auto own = load_messages(brain_messages.ctx(), brain.string());
  ASSERT_TRUE(own) << own.error();
  ASSERT_EQ(own->size(), 1u);
  EXPECT_EQ((*own)[0].session_id, "brain");
}

TEST(AntigravityCliMessages, AnOverLargeTranscriptGivesNone) {
  CliHome h;
  const auto folder = h.conversation("big", user_line("x"));
  fs::resize_file(folder / ".system_generated/logs/transcript_full.jsonl", kit::kMaxJsonFileBytes + 1);
  auto messages = load_messages(h.ctx(), folder.string());
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_TRUE(messages->empty());
  // The listing still shows the folder, but the scan drops it because no message can be read from
  // its transcript.
  EXPECT_TRUE(list_brain_dirs(h.cli()).size() == 1 && scan_projects(h.ctx()).empty());
}

TEST(AntigravityCliSearch, HitsInFolderAndMessageOrderUpToTheLimit) {
  FixtureStoreHome f;
  const auto ctx = f.home.context();
  auto texts = [](const std::vector<records::QuorelMessage>& hits) {
    std::vector<std::string> out;
    for (const auto& m : hits) out.push_back(m.uuid + " " + m.project_name.value_or("-"));
    return out;
  };
  // The query's case does not matter, and hits follow the folder order: c-alpha comes before
  // c-beta although c-beta is newer.
  EXPECT_EQ(texts(search(ctx, "HERON", 100)),
            (std::vector<std::string>{"c-alpha-step-1 heron-app", "c-alpha-step-2 heron-app",
                                      "c-alpha-step-3 heron-app", "c-beta-step-0 heron-app",
                                      "c-beta-step-1 heron-app"}));
  // The limit counts hits over the whole store, not per conversation.
  EXPECT_EQ(texts(search(ctx, "heron", 1)), (std::vector<std::string>{"c-alpha-step-1 heron-app"}));
  EXPECT_TRUE(search(ctx, "heron", 0).empty());
  EXPECT_EQ(texts(search(ctx, "hi", 5)), (std::vector<std::string>{"c-hello-step-2 Antigravity CLI"}));
}


// Lines whose reading turns on repeated keys, values of other kinds,
// escapes, Unicode spaces, nesting or numbers the fast parse refuses,
// records run together and times in either form or none.
std::vector<std::string> odd_lines() {
  // The brackets balance, so the line that holds them is valid JSON and only its depth is unusual.
  // Two numbers further down go past the usual types in the same way: 1e400 is too large for a
  // double, and 18446744073709551617 is 2^64 + 1, too large for 64 bits.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  return {
      R"({"source":"SYSTEM","source":"MODEL","content":"first","content":"  second  "})",
      R"({"source":"USER_EXPLICIT","content":7})",
      R"({"source":"USER_EXPLICIT","content":null,"created_at":"2025-03-09T23:59:59+02:00"})",
      R"(["source","USER_EXPLICIT","content","an array"])",
      R"("USER_EXPLICIT")",
      R"({"source":"MODEL","type":"run_command","content":"  escaped  "})",
      R"({"source":"MODEL","type":"PLANNER_RESPONSE","content":"deep","nest":)" + deep + "}",
      R"({"source":"USER_EXPLICIT","content":"huge","n":1e400,"created_at":"2025-03-04T01:02:03"})",
      R"({"source":"MODEL","type":"view_file","content":"wide","step_index":18446744073709551617})",
      R"({"source":"USER_EXPLICIT","content":"one"}{"source":"MODEL","content":"two"})",
      R"({"source":"TOOL","type":"USER_INPUT","content":"typed input","created_at":7})",
      R"({"source":"USER_EXPLICIT","type":"CONVERSATION_HISTORY","content":"history"})",
      R"({"source":"MODEL","type":"","content":"plain","created_at":"not a time"})",
      "{\"source\":\"USER_EXPLICIT\",\"content\":\"\xE3\x80\x80\xE6\x97\xA5\xE6\x9C\xAC \"}\r",
      R"({"type":"PLANNER_RESPONSE","content":"no source"})",
  };
}

// A store of odd shapes: conversations the history places, misplaces
// (blank or padded workspace, a second line that names another one) or
// leaves out, transcripts that give no message, broken lines.
void seed_cli_home(const CliHome& h, std::uint64_t seed) {
  const std::vector<std::string> odd = odd_lines();
  // The seed alone decides the store, so a failure can be repeated from the seed in its message.
  // An added or removed draw shifts all the draws after it.
  kit::fixtures::Dice dice(seed);
  // Reading the history trims " /w/a " to "/w/a" and drops the empty one, whose conversations then
  // join those of "unknown". "/w/a/" stays a workspace of its own.
  const char* workspaces[] = {"/w/a", "/w/b", " /w/a ", "", "unknown", "/w/a/"};
  std::string history;
  for (int i = 0; i < 36; ++i) {
    const std::string id = "c-" + std::to_string(i);
    if (dice.chance(75)) {
      // Adding i changes only the milliseconds, so all these history times fall within the same
      // second. Sessions that use them tie, which puts the order of equal times to the test.
      Json entry{{"conversationId", id}, {"timestamp", 1735787045000 + i}};
      if (!dice.chance(15)) entry["workspace"] = workspaces[dice.below(std::size(workspaces))];
      if (dice.chance(30)) entry["display"] = "prompt " + std::to_string(i);
      history += entry.dump() + "\n";
      // This later line must lose to the first one for the same id. If it won, the conversation
      // would move to /w/b.
      if (dice.chance(20)) history += Json{{"conversationId", id}, {"workspace", "/w/b"}}.dump() + "\n";
    }
    if (i % 9 == 8) {  // history only, or a folder without a usable transcript
      const fs::path logs = fs::path(kCli) / "brain" / id / ".system_generated/logs";
      // i is 8, 17, 26 or 35 here. 8 and 26 get an empty logs folder, 17 gets a folder where the
      // transcript should be, and 35 gets a link to a real transcript.
      if (i % 2 == 0) h.home.dir(logs);
      if (i % 4 == 1) h.home.dir(logs / "transcript_full.jsonl");
      if (i % 4 == 3) h.home.link(logs / "transcript_full.jsonl", h.home.write(logs / "real.jsonl", user_line("linked")));
      continue;
    }
    std::string transcript;
    const std::size_t lines = dice.below(6);
    for (std::size_t k = 0; k < lines; ++k) {
      if (dice.chance(30)) transcript += odd[dice.below(odd.size())] + "\n";
      // The day runs from 1 to 9 and k stays below 6, so one digit is enough for each and the time
      // keeps its fixed width.
      const std::string at = dice.chance(80) ? "2025-03-0" + std::to_string(1 + dice.below(9)) + "T08:00:0" +
                                                   std::to_string(k) + "Z"
                                             : "";
      switch (dice.below(5)) {
        case 0: transcript += user_line("  ask " + std::to_string(i) + "  ", at); break;
        case 1:
          // A missing time is written here as an empty string, while user_line leaves the key out,
          // so the store holds both forms.
          transcript += Json{{"source", "MODEL"}, {"type", "PLANNER_RESPONSE"}, {"content", "answer"},
                             {"created_at", at}}.dump() + "\n";
          break;
        case 2:
          transcript += Json{{"source", "MODEL"}, {"type", "run_command"}, {"content", "ls"}}.dump() + "\n";
          break;
        case 3: transcript += R"({"source":"SYSTEM","type":"SYSTEM_PROMPT","content":"sys"})" "\n"; break;
        // The string is never closed, so the line is not JSON, and the second line break leaves an
        // empty line after it.
        default: transcript += "{\"source\":\"USER_EXPLICIT\",\"content\":\"torn\n\n"; break;
      }
    }
    h.conversation(id, transcript);
  }
  h.history(history);
}

TEST(AntigravityCliProjects, ListsAndScanEqualReadingEveryConversationInTurn) {
  // Rows are compared as JSON text, which covers all written fields and shows the whole row when a
  // test fails.
  auto texts_of = [](const auto& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(records::to_json(r).dump());
    return out;
  };
  for (std::uint64_t seed : {3u, 17u, 29u}) {
    CliHome h;
    seed_cli_home(h, seed);
    const CliHistory history = load_history(h.cli());
    std::vector<AntigravityCliSession> every;
    for (const auto& dir : list_brain_dirs(h.cli()))
      if (auto session = build_session(history, dir)) every.push_back(std::move(*session));
    // Keeps the comparison from passing on a store that is almost empty.
    ASSERT_GT(every.size(), 12u) << seed;

    CliProjectTotals totals;
    // back() needs at least one message, which holds because a conversation without messages
    // yields no session.
    for (const auto& s : every) totals[s.workspace].add(s.messages.size(), s.messages.back().timestamp);
    auto projects = collect_cli_project_rows(std::move(totals));
    // Grouping and sorting are separate steps, so the slow path sorts for itself to match the
    // order scan_projects returns. Times are compared as text.
    kit::sort_newest_first_by_text(projects,
                                   [](const records::QuorelProject& p) -> const std::string& { return p.last_modified; });
    EXPECT_EQ(texts_of(scan_projects(h.ctx())), texts_of(projects)) << seed;

    // "" and "/w/none" belong to no conversation, so both sides must be empty for them. "/w/a/"
    // must not pick up the sessions of "/w/a".
    for (const char* workspace : {"/w/a", "/w/b", "/w/a/", "unknown", "", "/w/none"}) {
      auto rows = collect_cli_session_rows(every, workspace);
      kit::sort_newest_first_by_text(rows,
                                     [](const records::QuorelSession& s) -> const std::string& { return s.last_modified; });
      EXPECT_EQ(texts_of(load_sessions(h.ctx(), workspace)), texts_of(rows)) << "seed " << seed << ", " << workspace;
    }
  }
}

// A transcript of generated steps: the system prompt, the user's inputs,
// the planner's answers and the commands it runs (some without a step
// number or a time), blank contents and steps of kinds that show nothing.
std::string generated_transcript(kit::fixtures::Dice& dice, int) {
  namespace fx = kit::fixtures;
  std::string text;
  int step = 0;
  auto add = [&](std::string source, std::string type, std::string content) {
    Json line{{"source", source}, {"type", type}, {"content", content}};
    // step goes up for each line even when its number is left out, so the numbers that are written
    // match the line's place and may have gaps.
    if (dice.chance(80)) line["step_index"] = step;
    if (dice.chance(70)) line["created_at"] = fx::time_of(dice);
    ++step;
    text += line.dump() + "\n";
  };
  add("SYSTEM", "SYSTEM_PROMPT", fx::words(dice));
  const int turns = 1 + static_cast<int>(dice.below(4));
  for (int t = 0; t < turns; ++t) {
    add("USER_EXPLICIT", "USER_INPUT", fx::words(dice));
    if (dice.chance(50)) add("MODEL", "run_command", fx::words(dice));
    // The blank answer takes up a step number but should give no message, so later uuids must
    // follow the step number and not the count of messages.
    if (dice.chance(10)) add("MODEL", "PLANNER_RESPONSE", "   ");
    if (dice.chance(10)) add("TOOL", "CONVERSATION_HISTORY", fx::words(dice));
    add("MODEL", dice.chance(80) ? "PLANNER_RESPONSE" : "", fx::words(dice));
  }
  return text;
}

// Steps whose words stand in the bytes only as escapes: a letter as a \u
// escape, the Kelvin sign and "İ" as escapes and as themselves, a Cyrillic
// word escaped, a line feed escape before a word, a command's kind escaped.
std::vector<std::string> escaped_steps(int) {
  const std::vector<std::string> all = {
      R"({"source":"USER_EXPLICIT","content":"ne\u0065dle in the build"})",
      R"({"source":"MODEL","type":"PLANNER_RESPONSE","content":"\u004e\u0045EDLE and \u212aEY, \u0130D"})",
      "{\"source\":\"USER_EXPLICIT\",\"content\":\"the \xE2\x84\xAA" "EY given, \xC4\xB0" "D too\"}",
      R"({"source":"MODEL","content":"\u041e\u0428\u0418\u0411\u041a\u0410 here"})",
      R"({"source":"USER_EXPLICIT","content":"line\nbuild and tw\u006ffold, kept \\u0065"})",
      R"({"source":"MODEL","type":"run_\u0067rep","content":"grep twofold"})",
  };
  return all;
}

TEST(AntigravityCliSearch, SearchEqualsConvertingEveryTranscript) {
  CliHome h;
  const auto texts = kit::fixtures::seeded_texts(40, 47, generated_transcript, [](int i) {
    return kit::fixtures::drawn_lines(escaped_steps(i), i);
  });
  std::string history;
  for (int i = 0; i < 40; ++i) {
    const std::string id = "Conv-" + std::to_string(i);
    h.conversation(id, texts[i]);
    // Every fifth id, starting at 3, is missing from the history, and every fourth of the rest has
    // no workspace. Both kinds have to show up under the product name in the hits.
    if (i % 5 != 3) {
      Json entry{{"conversationId", id}, {"display", "prompt " + std::to_string(i)}};
      if (i % 4 != 0) entry["workspace"] = "/w/repo-" + std::to_string(i % 3);
      if (i % 2 == 0) entry["timestamp"] = 1767225600000 + i;
      history += entry.dump() + "\n";
    }
  }
  h.history(history);
  // Not UTF-8: no session, whatever its words.
  h.conversation("Conv-bad", user_line("needle") + "\xff\n");
  // Every listed conversation built, in the listing's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    // Zero has to mean no hit here as well, because search returns nothing for a limit of 0.
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    const CliHistory known = load_history(h.cli());
    for (const auto& dir : list_brain_dirs(h.cli())) {
      // offer ends the inner loop and this check ends the outer one, so no more conversations are
      // built once the limit is reached.
      if (hits.full()) break;
      auto session = build_session(known, dir);
      if (!session) continue;
      for (auto& m : session->messages)
        if (hits.offer(std::move(m), project_display_name(session->workspace))) break;
    }
    return std::move(hits).take();
  };
  auto cases = kit::fixtures::escaped_word_cases();
  // Texts the conversion writes itself: block kinds, and the calls' ids
  // that only the folders' names spell.
  cases.insert(cases.end(), {{"tool_use", 10}, {"TEXT", 100}, {"conv-1", 10}, {"1-step-", 5}, {"-tool", 10},
                             {"grep", 5}, {"run_grep", 5}});
  // The limits cover no hit, the first hit only, a stop partway through the store and a limit
  // beyond all it holds. Each answer must match the slow path in content and order.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000},
      [&](std::string_view query, std::uint64_t limit) { return search(h.ctx(), query, limit); }, converting_all);
}

}  // namespace
}  // namespace lorevane::providers::antigravity_cli
