/*
 * Exercises the reading of rollout files from a throwaway home folder. Small builders make JSON
 * lines, the fixture writes them to disk, and read_rollout_summary folds each file into one
 * summary of id, folder, model, times, count and first user text. Later tests go one level up:
 * load_sessions picks the rollouts of one project, joins them with titles from the thread index
 * and returns rows. Files have to be written before the call under test, because the expectations
 * rest on what is on disk at that moment.
 */
#include "providers/codex/sessions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop_rollout.hpp"
#include "providers/codex/store.hpp"
#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::codex {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// These differ only in the last digit, so a match on anything less than the whole id would mix up
// the sessions.
constexpr const char* kIdA = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51";
constexpr const char* kIdB = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a52";
constexpr const char* kIdC = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a53";

// An empty timestamp leaves the key out altogether instead of writing an empty string, which is
// how the tests get lines without a time.
Json line(std::string_view type, Json payload, std::string_view timestamp = "") {
  Json j{{"type", type}, {"payload", std::move(payload)}};
  if (!timestamp.empty()) j["timestamp"] = timestamp;
  return j;
}
// Without a cwd the payload carries the id alone, so the folder has to come from another line or
// stay unset.
Json meta(std::string_view id, std::optional<std::string_view> cwd = std::nullopt) {
  Json p{{"id", id}};
  if (cwd) p["cwd"] = *cwd;
  return line("session_meta", p);
}
// The content is an array holding one input_text part, whatever the role; the assistant's messages
// here have that shape too.
Json message(std::string_view role, std::string_view text, std::string_view timestamp = "") {
  return line("response_item",
              {{"type", "message"}, {"role", role}, {"content", {{{"type", "input_text"}, {"text", text}}}}},
              timestamp);
}
// Carries neither a timestamp nor tool details, so such an item can add to the count and the tool
// flag but not to the times.
Json item(std::string_view type) { return line("response_item", {{"type", type}}); }

// The id sits at the end of the name, from where it can serve as the session id when no
// session_meta gives one.
std::string rollout_name(std::string_view id) { return "rollout-2026-01-01T10-00-00-" + std::string(id) + ".jsonl"; }

TEST(CodexSummary, OnePassOverTheRollout) {
  FixtureHome h;
  auto path = h.write_jsonl("s/" + rollout_name(kIdA),
                            {
                                meta("meta-id", "/work/app"),
                                meta("later-id", "/work/other"),
                                line("turn_context", {{"model", "quorel-summit-4-8"}, {"cwd", "/work/turn"}}),
                                line("turn_context", {{"model", "quorel-lite-4-5"}}),
                                message("developer", "rules", "2026-01-01T10:00:01Z"),
                                message("user", "  <environment_context>cwd</environment_context>",
                                        "2026-01-01T10:00:02Z"),
                                message("user", "Where does the wombat sleep?", "2026-01-01T10:00:03Z"),
                                item("function_call"),
                                item("function_call_output"),
                                item("custom_tool_call"),
                                item("custom_tool_call_output"),
                                item("reasoning"),
                                line("event_msg", {{"type", "user_message"}}),
                                message("assistant", "It sleeps in a burrow.", "2026-01-01T10:00:09Z"),
                            });
  auto s = read_rollout_summary(path);
  ASSERT_TRUE(s) << s.error();
  // Three candidates compete: the UUID in the file name, "meta-id" and "later-id". The first
  // session_meta wins over both others, and its folder likewise wins over the later meta and the
  // turn_context.
  EXPECT_EQ(s->session_id, "meta-id");
  EXPECT_EQ(s->cwd, "/work/app");
  // The first turn_context names the model; the second one, with another model, does not replace
  // it.
  EXPECT_EQ(s->model, "quorel-summit-4-8");
  // The earlier user message is passed over because, after its leading blanks, it opens with the
  // environment_context tag.
  EXPECT_EQ(s->first_user_text, "Where does the wombat sleep?");
  // The other six of the fourteen lines stay out: two session_meta, two turn_context, the
  // reasoning item and the event, which does not count beside user items.
  EXPECT_EQ(s->message_count, 8u);  // four messages of every role, four tool items
  EXPECT_TRUE(s->has_tool_use);
  // The developer message sets this, so the times span messages of any role and not just the
  // user's. The first user text comes two seconds later.
  EXPECT_EQ(s->first_timestamp, "2026-01-01T10:00:01Z");
  EXPECT_EQ(s->last_timestamp, "2026-01-01T10:00:09Z");
  EXPECT_EQ(s->last_modified, "2026-01-01T10:00:09Z");
  EXPECT_EQ(s->file_path, path.string());
}

TEST(CodexSummary, IdsFoldersAndTimesWhenKeysAreMissing) {
  FixtureHome h;
  // An empty first or last means that no line yields a time; an unset cwd means that no line names
  // a folder. The text in what is printed on failure to tell the cases apart.
  struct Case {
    const char* what;
    std::string name;
    std::vector<Json> lines;
    std::string id;
    std::optional<std::string> cwd;
    std::string first, last;
  };
  // Both messages have 10:00:05 on the line and differ in the payload's created_at: a number here,
  // an earlier text below. The last case expects 09:00:00 as its first time, which can only come
  // from the payload.
  Json created_number = message("user", "q", "2026-01-01T10:00:05Z");
  created_number["payload"]["created_at"] = 7;
  Json created_text = message("user", "q", "2026-01-01T10:00:05Z");
  created_text["payload"]["created_at"] = "2026-01-01T09:00:00Z";
  // Id and folder are settled separately. In the third case the meta without payload blocks
  // "later", so the id falls back to the name's UUID, while the folder is "/b" from the last turn.
  // In the fourth the id is "first" although the folder comes from the second meta.
  const std::vector<Case> cases = {
      {"no session_meta: the name's UUID", rollout_name(kIdB), {message("user", "q", "")}, kIdB, {}, "", ""},
      {"neither", "rollout-plain.jsonl", {message("user", "q", "")}, "", {}, "", ""},
      {"a first meta without payload hides later ones; the folder comes from the last turn",
       rollout_name(kIdC),
       {Json{{"type", "session_meta"}}, meta("later"), line("turn_context", {{"cwd", "/a"}}),
        line("turn_context", {{"cwd", "/b"}})},
       kIdC, "/b", "", ""},
      {"a first meta without cwd: a later one names the folder, as the scan reads it",
       "rollout-x.jsonl",
       {meta("first"), meta("second", "/later")},
       "first", "/later", "", ""},
      {"created_at wins over the line, even when it is no text", "rollout-t.jsonl",
       {created_text, created_number, message("user", "q", ""), message("user", "q", "2026-01-01T11:00:00Z")},
       "", {}, "2026-01-01T09:00:00Z", "2026-01-01T11:00:00Z"},
  };
  for (const auto& c : cases) {
    auto path = h.write_jsonl("s/" + c.name, c.lines);
    // Has to follow the write, which would set the time anew. The seconds are 2026-01-01T10:00:00
    // UTC, and the half second shows that fractions survive.
    h.set_mtime("s/" + c.name, 1767261600, 500000000);
    auto s = read_rollout_summary(path);
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->session_id, c.id) << c.what;
    EXPECT_EQ(s->cwd, c.cwd) << c.what;
    EXPECT_EQ(s->first_timestamp, c.first) << c.what;
    EXPECT_EQ(s->last_timestamp, c.last) << c.what;
    // The file's modification time stands in only when no line has a time. It is then written with
    // milliseconds and +00:00, whereas a time from a line is passed on as it stands, with its Z.
    EXPECT_EQ(s->last_modified, c.last.empty() ? "2026-01-01T10:00:00.500+00:00" : c.last) << c.what;
  }
  // A file that cannot be opened gives an error with the system's text and number, not an empty
  // summary.
  EXPECT_EQ(read_rollout_summary(h.at("s/rollout-missing.jsonl")).error(), "No such file or directory (os error 2)");
}

TEST(CodexSummary, FirstUserText) {
  // The limit is 200 characters, not bytes. Exactly 200 pass unchanged; of the 201 in the longer
  // text the first 200 are kept, which is 201 bytes, and "..." follows. A cut at 200 bytes would
  // split the two-byte character and leave invalid UTF-8.
  const std::string exactly(200, 'x');
  const std::string longer = std::string(199, 'y') + "\xc3\xa9" + "z";  // 201 characters, the 200th is two bytes
  // The first part with a string under "text" is taken, whatever its type says. An image part
  // without text or a number under that key is stepped over, and content that is no array gives no
  // text.
  struct Case {
    Json content;
    std::optional<std::string> text;
  } cases[] = {
      {Json::parse(R"([{"type":"input_image"},{"type":"output_text","text":"second part"}])"), "second part"},
      {Json::parse(R"([{"type":"text","text":7},{"type":"text","text":"string text"}])"), "string text"},
      {Json::parse(R"([{"type":"refusal","refusal":"no"}])"), std::nullopt},
      {Json("not an array"), std::nullopt},
      {Json::array({{{"type", "input_text"}, {"text", exactly}}}), exactly},
      {Json::array({{{"type", "input_text"}, {"text", longer}}}), std::string(199, 'y') + "\xc3\xa9..."},
  };
  for (const auto& c : cases) EXPECT_EQ(first_message_text(Json{{"content", c.content}}), c.text) << c.content;
  EXPECT_FALSE(first_message_text(Json{{"role", "user"}}));

  // The leading blank is an ideographic space, three bytes in UTF-8, so trimming has to know
  // Unicode blanks and not just ASCII ones. The tag counts only at the start, and a text shorter
  // than the tag must not match.
  EXPECT_TRUE(is_environment_context("\u3000\n <environment_context>x"));
  EXPECT_FALSE(is_environment_context("see <environment_context>"));
  EXPECT_FALSE(is_environment_context("<environment"));

  // A user message without text, or one of context, leaves the next one to try.
  FixtureHome h;
  auto path = h.write_jsonl("s/rollout-u.jsonl",
                            {line("response_item", {{"type", "message"}, {"role", "user"}}),
                             message("assistant", "not a user"), message("user", "<environment_context>cwd</environment_context>"),
                             message("user", longer)});
  // The text found in the fourth line is shortened the same way as by a direct call of
  // first_message_text.
  EXPECT_EQ(read_rollout_summary(path)->first_user_text, std::string(199, 'y') + "\xc3\xa9...");
}

// Prompts kept only as events count as the response items' would: in the
// count, the times and the first user text.
TEST(CodexSummary, PromptsFromEventsWhereNoItemIsTheUsers) {
  FixtureHome h;
  auto s = read_rollout_summary(h.write_jsonl("s/" + desktop::rollout_name(), desktop::rollout_lines()));
  ASSERT_TRUE(s) << s.error();
  // substr counts bytes while the limit counts characters, so this holds only as long as the
  // fixture's first 200 characters are one byte each.
  EXPECT_EQ(s->first_user_text, desktop::prompts()[0].substr(0, 200) + "...");
  EXPECT_EQ(s->message_count, 12u);  // three prompts, answers, calls and outputs
  EXPECT_EQ(s->first_timestamp, desktop::time_at(1));
  EXPECT_EQ(s->last_timestamp, desktop::time_at(20));

  // A last prompt after the last answer is the last time; an event of
  // context is no first user text.
  auto later = desktop::rollout_lines();
  // Placed before the other prompts, so it would become the first user text if context were not
  // skipped. It still counts as a message and moves the first time from time_at(1) to time_at(0).
  later.insert(later.begin() + 1,
               desktop::line_at(0, "event_msg", {{"type", "user_message"}, {"message", "<environment_context>x"}}));
  later.push_back(desktop::line_at(30, "event_msg", {{"type", "user_message"}, {"message", "one more"}}));
  auto l = read_rollout_summary(h.write_jsonl("s/rollout-later.jsonl", later));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->first_user_text, s->first_user_text);
  // The twelve from before plus the context event and the added prompt.
  EXPECT_EQ(l->message_count, 14u);
  EXPECT_EQ(l->first_timestamp, desktop::time_at(0));
  EXPECT_EQ(l->last_timestamp, desktop::time_at(30));
}

// Beside user items, in either order, the events change no summary.
TEST(CodexSummary, EventsBesideUserItemsChangeNothing) {
  FixtureHome h;
  auto prompt = [](std::string_view text, std::string_view at) {
    return line("event_msg", {{"type", "user_message"}, {"message", text}}, at);
  };
  // In the first rollout the events lie between the items' times, so counting them would show as
  // five messages instead of three. The second has no item with the role "user"; its message
  // without a role is enough to keep the events out. Otherwise the times would stretch to 09:00
  // and 11:00 and the first text would be "from the event".
  const std::vector<std::vector<Json>> rollouts = {
      {message("user", "asked", "2026-01-01T10:00:01Z"), prompt("asked", "2026-01-01T10:00:02Z"),
       message("assistant", "answered", "2026-01-01T10:00:03Z"), prompt("again", "2026-01-01T10:00:04Z"),
       message("user", "again", "2026-01-01T10:00:05Z")},
      {prompt("from the event", "2026-01-01T09:00:00Z"), message("assistant", "answered", "2026-01-01T10:00:03Z"),
       line("response_item", {{"type", "message"}, {"content", {{{"type", "input_text"}, {"text", "no role"}}}}},
            "2026-01-01T10:00:04Z"),
       prompt("late", "2026-01-01T11:00:00Z")},
  };
  int n = 0;
  for (const auto& lines : rollouts) {
    std::vector<Json> without;
    // The same rollout stripped of its events is the yardstick, so no expected values need to be
    // spelled out.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(without),
                 [](const Json& l) { return l.at("type") != "event_msg"; });
    const std::string name = "s/rollout-" + std::to_string(n++);
    auto with_events = read_rollout_summary(h.write_jsonl(name + "-with.jsonl", lines));
    auto without_events = read_rollout_summary(h.write_jsonl(name + "-without.jsonl", without));
    ASSERT_TRUE(with_events && without_events);
    EXPECT_EQ(with_events->message_count, without_events->message_count) << name;
    EXPECT_EQ(with_events->first_timestamp, without_events->first_timestamp) << name;
    EXPECT_EQ(with_events->last_timestamp, without_events->last_timestamp) << name;
    EXPECT_EQ(with_events->first_user_text, without_events->first_user_text) << name;
  }
}

// A store of three projects' rollouts and a thread index.
struct Store {
  FixtureHome h;
  // The first two share the folder /work/app although one is live and the other archived;
  // no_folder has a meta without cwd, and other has a folder of its own.
  fs::path live_a, archived_a, no_folder, other;
  Store() {
    live_a = h.write_jsonl(".codex/sessions/2026/01/02/" + rollout_name(kIdA),
                           {meta(kIdA, "/work/app"), message("user", "Titled question", "2026-01-02T10:00:00Z"),
                            item("local_shell_call")});
    archived_a = h.write_jsonl(".codex/archived_sessions/" + rollout_name(kIdB),
                               {meta(kIdB, "/work/app"), message("user", "Same as its title", "2026-01-03T10:00:00Z")});
    no_folder = h.write_jsonl(".codex/sessions/2026/01/04/" + rollout_name(kIdC),
                              {meta(kIdC), message("user", "Without a folder", "2026-01-04T10:00:00Z")});
    other = h.write_jsonl(".codex/sessions/2026/01/05/rollout-other.jsonl",
                          {meta("other", "/work/other"), message("user", "Elsewhere", "2026-01-05T10:00:00Z")});
    // The first row's title differs from its first message, which marks a rename. The second row's
    // two texts are equal once trimmed, so it is none. The remaining rollouts have no row at all.
    h.sqlite(".codex/state_5.sqlite",
             "CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, first_user_message TEXT);"
             "INSERT INTO threads VALUES ('" + std::string(kIdA) + "', '  Renamed thread ', 'Titled question');"
             "INSERT INTO threads VALUES ('" + std::string(kIdB) + "', 'Same as its title ', ' Same as its title');");
  }
};

TEST(CodexSessions, ThreadTitles) {
  FixtureHome h;
  EXPECT_TRUE(read_thread_titles(h.context()).empty());  // no base folder
  h.dir(".codex/state_5.sqlite");
  EXPECT_TRUE(read_thread_titles(h.context()).empty());  // not a file
  // The directory has to go first, since SQLite cannot create a database file at a path that a
  // directory occupies.
  fs::remove(h.at(".codex/state_5.sqlite"));
  h.sqlite(".codex/state_5.sqlite", "CREATE TABLE other (id TEXT)");
  EXPECT_TRUE(read_thread_titles(h.context()).empty());  // no threads table
  fs::remove(h.at(".codex/state_5.sqlite"));
  // The columns have no type on purpose: with TEXT, SQLite would turn 5 and 6 into strings and the
  // rows would no longer test non-text values. The missing primary key allows the second row for
  // 'a'.
  h.sqlite(".codex/state_5.sqlite",
           "CREATE TABLE threads (id, title, first_user_message);"
           "INSERT INTO threads VALUES ('a', ' Title A ', 'question');"
           "INSERT INTO threads VALUES ('b', 'Same', '  Same\n');"
           "INSERT INTO threads VALUES ('c', '   ', 'q');"
           "INSERT INTO threads VALUES ('d', NULL, 'q');"
           "INSERT INTO threads VALUES ('e', 'Numbered', 5);"
           "INSERT INTO threads VALUES (6, 'Number id', 'q');"
           "INSERT INTO threads VALUES ('a', 'Later A', 'question');");
  // Only 'a' is left, with its later row replacing the earlier. 'b' equals its first message after
  // trimming, 'c' is blank, 'd' is NULL, 'e' has a number as first message and the last odd row a
  // number as id.
  EXPECT_EQ(read_thread_titles(h.context()), (ThreadTitles{{"a", "Later A"}}));
}

TEST(CodexSessions, RowsOfOneProject) {
  Store s;
  auto ctx = s.h.context();
  auto rows = load_sessions(ctx, "codex:///work/app", false);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // Newest first: the archived rollout is the later one.
  const auto& archived = rows->at(0);
  const auto& live = rows->at(1);
  EXPECT_EQ(archived.file_path, s.archived_a.string());
  // This is the rollout's own first user text; the index row gives no title, so the row does not
  // count as renamed.
  EXPECT_EQ(archived.summary, "Same as its title");
  EXPECT_FALSE(archived.is_renamed);
  // The row's session_id is the path of the file; the id from the session_meta is kept apart in
  // actual_session_id.
  EXPECT_EQ(live.session_id, s.live_a.string());
  EXPECT_EQ(live.file_path, s.live_a.string());
  EXPECT_EQ(live.actual_session_id, kIdA);
  EXPECT_EQ(live.summary, "Renamed thread");
  EXPECT_TRUE(live.is_renamed);
  EXPECT_EQ(live.project_name, "app");
  // The user message and the local_shell_call, which counts as a tool item and also sets
  // has_tool_use.
  EXPECT_EQ(live.message_count, 2u);
  EXPECT_TRUE(live.has_tool_use);
  EXPECT_FALSE(live.has_errors);
  EXPECT_EQ(live.first_message_time, "2026-01-02T10:00:00Z");
  EXPECT_EQ(live.last_modified, "2026-01-02T10:00:00Z");
  EXPECT_EQ(live.provider, "codex");
  EXPECT_FALSE(live.storage_type || live.entrypoint);

  // The bare folder lists the same rows; "unknown" the rollouts without one.
  EXPECT_EQ(*load_sessions(ctx, "/work/app", false), *rows);
  auto unknown = load_sessions(ctx, "codex://unknown", false);
  ASSERT_TRUE(unknown);
  ASSERT_EQ(unknown->size(), 1u);
  EXPECT_EQ(unknown->at(0).file_path, s.no_folder.string());
  EXPECT_EQ(unknown->at(0).project_name, "unknown");
  EXPECT_EQ(unknown->at(0).summary, "Without a folder");
  EXPECT_TRUE(load_sessions(ctx, "codex://", false)->empty());  // the empty key
  // The folder has to match as a whole: /work is the parent of both /work/app and /work/other, yet
  // lists neither.
  EXPECT_TRUE(load_sessions(ctx, "/work", false)->empty());

  // Every project of the scan lists exactly its counted rollouts.
  auto projects = scan_projects(ctx);
  ASSERT_TRUE(projects);
  for (const auto& p : *projects)
    EXPECT_EQ(load_sessions(ctx, p.path, false)->size(), p.session_count) << p.path;

  // Without the index the rows keep their own first user text.
  fs::remove(s.h.at(".codex/state_5.sqlite"));
  // The same context is used after the index is gone, so titles must be read afresh on each call
  // and a missing index must not fail the listing. The live rollout is still second, as the order
  // does not depend on titles.
  auto untitled = load_sessions(ctx, "/work/app", false);
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->at(1).summary, "Titled question");
  EXPECT_FALSE(untitled->at(1).is_renamed);
}

TEST(CodexSessions, DesktopRolloutsAreTitledByTheirFirstPrompt) {
  FixtureHome h;
  h.write_jsonl(".codex/sessions/2026/02/01/" + desktop::rollout_name(), desktop::rollout_lines());
  auto rows = load_sessions(h.context(), std::string("codex://") + desktop::kFolder, false);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const auto& row = rows->front();
  // No thread index exists here, so the summary can only come from the rollout, whose prompts are
  // kept as events.
  EXPECT_EQ(row.summary, desktop::prompts()[0].substr(0, 200) + "...");
  EXPECT_FALSE(row.is_renamed);
  EXPECT_EQ(row.actual_session_id, desktop::kSessionId);
  EXPECT_EQ(row.message_count, 12u);
  EXPECT_EQ(row.first_message_time, desktop::time_at(1));
  EXPECT_TRUE(row.has_tool_use);
}

TEST(CodexSessions, StoresWithoutRollouts) {
  FixtureHome h;
  // A missing base folder is an error, while an existing one without rollouts, as below, is a
  // success with no rows.
  EXPECT_EQ(load_sessions(h.context(), "codex:///work/app", false).error(), "Codex not found");
  h.dir(".codex");
  auto none = load_sessions(h.context(), "codex:///work/app", false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An unreadable rollout is left out; the others stay.
  h.write_jsonl(".codex/sessions/" + rollout_name(kIdA), {meta(kIdA, "/work/app")});
  // The name claims zstd compression but the bytes are plain text, so decompressing fails for this
  // one file.
  h.write(".codex/sessions/rollout-broken.jsonl.zst", "not zstd");
  auto rows = load_sessions(h.context(), "/work/app", false);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  // A rollout with nothing but its meta still gets a row, with no summary and a count of zero.
  EXPECT_EQ(rows->at(0).summary, std::nullopt);
  EXPECT_EQ(rows->at(0).message_count, 0u);
}

}  // namespace
}  // namespace lorevane::providers::codex
