/*
 * Checks how ForgeCode conversations in SQLite become workspaces, sessions and messages, and the
 * smaller rules that work rests on: finding folders and tool use in a context, ordering times,
 * choosing the most frequent name. The first tests try those rules on plain text, without a store.
 * The ForgecodeLists tests write rows under a fixture home before they call the scan or a list,
 * since both read from disk. Names and paths are voted on separately, so a workspace can take them
 * from different folders. Two tests compare with a slower, plain reading, tree_facts, instead of
 * fixed answers.
 */
#include "providers/forgecode/workspaces.hpp"

#include <gtest/gtest.h>

#include "providers/forgecode/convert.hpp"
#include "providers/forgecode/messages.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/text.hpp"
#include "utils/text.hpp"

#include <map>

namespace lorevane::providers::forgecode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelProject;
using records::QuorelSession;

// Inserts give no column names, so row() and the hand-written statements must follow this column
// order. The times are TEXT, which lets a test store one that is no time at all.
constexpr std::string_view kTable =
    "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, title TEXT, context TEXT, "
    "metrics TEXT, created_at TEXT, updated_at TEXT);";

// A context whose messages each ran in one of `cwds`.
std::string context_in(std::initializer_list<std::string_view> cwds) {
  Json messages = Json::array();
  for (auto cwd : cwds) messages.push_back({{"role", "user"}, {"content", "hi"}, {"cwd", std::string(cwd)}});
  return Json{{"messages", messages}}.dump();
}

// Doubles each single quote, so it's becomes 'it''s'. Backslashes pass unchanged, as SQLite gives
// them no meaning in a literal, and JSON escapes reach the parser intact.
std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// One conversation row of `kTable`; NULL for an absent time.
std::string row(std::string_view id, std::string_view workspace, std::string_view context,
                std::optional<std::string_view> updated = std::nullopt, std::string_view title = "") {
  // An empty title becomes NULL, but an empty context stays an empty string. The difference
  // matters: the scan counts a row with an empty context and passes over one whose context is
  // NULL.
  return "INSERT INTO conversations VALUES (" + sql_text(id) + ", " + sql_text(workspace) + ", " +
         (title.empty() ? "NULL" : sql_text(title)) + ", " + sql_text(context) + ", NULL, NULL, " +
         (updated ? sql_text(*updated) : "NULL") + ");";
}

std::vector<std::string> names_of(const std::vector<QuorelProject>& projects) {
  std::vector<std::string> out;
  for (const auto& p : projects) out.push_back(p.name + " " + p.actual_path);
  return out;
}

// An object with an array under messages and a bare array both give their items, whatever types
// those have. Anything else gives an empty list and no error.
TEST(ForgecodeContext, MessageListOfEachShape) {
  struct Case {
    const char* context;
    std::size_t size;
  };
  const Case cases[] = {
      {R"({"messages": [1, "two", {"x": 3}]})", 3},
      {R"([{"a": 1}, null])", 2},
      {R"({"messages": {"0": "no list"}})", 0},
      {R"({"cwd": "/srv/app"})", 0},
      {R"("messages")", 0},
      {"not json", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(context_messages(c.context).size(), c.size) << c.context;
}

TEST(ForgecodeTimes, NewestFirstAndTheLaterOfTwo) {
  // Readable times by instant, before any text that is none, those by bytes.
  struct Order {
    const char* a;
    const char* b;
    bool a_first;
  };
  // In the first pair 11:00 at +02:00 is 09:00 UTC, so 10:00 UTC is newer though its text is
  // smaller. In the second, 1700000000 seconds is 22:13:20, one second after the other side.
  const Order orders[] = {
      {"2024-03-01T10:00:00Z", "2024-03-01T11:00:00+02:00", true},
      {"1700000000", "2023-11-14T22:13:19Z", true},
      {"zzz unreadable", "2020-01-01T00:00:00Z", false},
      {"b", "a", true},
  };
  for (const auto& o : orders) EXPECT_EQ(newest_first(o.a, o.b), o.a_first) << o.a << " vs " << o.b;

  struct Later {
    const char* kept;
    const char* next;
    const char* want;
  };
  // An empty side yields to the other, so a running result can begin empty. Pairs are tried both
  // ways round because the answer must not depend on which came first.
  const Later cases[] = {
      {"", "x", "x"},
      {"2024-01-01T00:00:00+00:00", "", "2024-01-01T00:00:00+00:00"},
      {"2024-01-01T00:00:00+00:00", "2024-01-02T00:00:00+00:00", "2024-01-02T00:00:00+00:00"},
      {"2024-01-02T00:00:00+00:00", "2024-01-01T00:00:00+00:00", "2024-01-02T00:00:00+00:00"},
      // A readable time beats any text, whichever came first.
      {"zzz", "2024-01-01T00:00:00+00:00", "2024-01-01T00:00:00+00:00"},
      {"2024-01-01T00:00:00+00:00", "zzz", "2024-01-01T00:00:00+00:00"},
      {"abc", "abd", "abd"},
      {"abd", "abc", "abd"},
  };
  for (const auto& c : cases) EXPECT_EQ(later_time(c.kept, c.next), c.want) << c.kept << " / " << c.next;
  // Thirteen digits are taken as milliseconds already, whereas the ten digits above count as
  // seconds. Blank text is no time, not time zero.
  EXPECT_EQ(time_to_millis("1700000000123"), 1700000000123);
  EXPECT_EQ(time_to_millis("  "), std::nullopt);
}

TEST(ForgecodeCwd, PathsEveryTimeNamesOncePerConversationHomeLeftOut) {
  const std::optional<fs::path> home = fs::path("/home/u");
  // Folders are found at any depth and counted after trimming. The outer one and the first message
  // give /srv/app its 2; the nested /srv/app/ keeps its slash and stays a path of its own. Blank
  // text and the number 7 are dropped.
  const Json context = Json::parse(R"({"cwd": " /srv/app ", "messages": [
      {"cwd": "/srv/app", "nested": [{"cwd": "/srv/app/"}]}, {"cwd": "/home/u/"}, {"cwd": "\\home\\u"},
      {"cwd": "   "}, {"cwd": 7}, {"cwd": "/"}, {"cwd": "/srv/.."}, {"cwd": "C:\\work\\lib"}]})");
  const ContextFacts facts = context_facts(context.dump(), home, false);
  EXPECT_EQ(facts.paths, (CountMap{{"/", 1},
                             {"/home/u/", 1},
                             {"/srv/..", 1},
                             {"/srv/app", 2},
                             {"/srv/app/", 1},
                             {"C:\\work\\lib", 1},
                             {"\\home\\u", 1}}));
  // /srv/app and /srv/app/ share a last component, so app gets 2 + 1 = 3. The root, /srv/.. and
  // both spellings of home give no name, though all four remain in the paths.
  EXPECT_EQ(facts.names, (CountMap{{"app", 3}, {"lib", 1}}));
  // Home is left out when choosing, not when counting: five sightings of it lose to one of
  // /srv/app, and if nothing else was seen there is no path.
  EXPECT_EQ(most_frequent_cwd_path(CountMap{{"/home/u", 5}, {"/srv/app", 1}}, home), "/srv/app");
  EXPECT_EQ(most_frequent_cwd_path(CountMap{{"/home/u/", 5}}, home), std::nullopt);
  EXPECT_TRUE(is_not_home(std::nullopt, "/home/u"));
  EXPECT_EQ(most_frequent(facts.names), "app");
  EXPECT_FALSE(context_facts("not json", home, false).parsed);
}

TEST(ForgecodeCwd, MostFrequentByCountThenShorterThenGreater) {
  EXPECT_EQ(most_frequent(CountMap{{"app", 2}, {"lib", 1}}), "app");
  // Equal counts and lengths are settled by the greater text, so lib beats app. Length comes
  // first: app beats apps although apps is the greater text.
  EXPECT_EQ(most_frequent(CountMap{{"app", 1}, {"lib", 1}}), "lib");
  EXPECT_EQ(most_frequent(CountMap{{"app", 1}, {"apps", 1}}), "app");
  EXPECT_EQ(most_frequent(CountMap{}), std::nullopt);
  EXPECT_EQ(workspace_display_name("ws-9", CountMap{}), "Workspace ws-9");
}

TEST(ForgecodeToolUse, ToolMessagesAndToolCalls) {
  struct Case {
    const char* messages;
    bool used;
  };
  const Case cases[] = {
      {R"([{"role": "user", "content": "hi"}, {"role": "assistant", "content": "hello"}])", false},
      {R"([{"type": "tool_use", "name": "Read", "id": "t1", "input": {}}])", true},
      {R"([{"message": {"tool": {"name": "Read", "output": "x"}}}])", true},
      {R"([{"message": {"text": {"role": "assistant", "tool_calls": [{"name": "Read"}]}}}])", true},
      {R"([{"message": {"text": {"role": "assistant", "tool_calls": []}}}])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(context_facts(c.messages, std::nullopt, true).tool_use, c.used) << c.messages;
    // The last argument asks for the tool check. Without it tool_use stays false even where there
    // is a call, so false means nothing unless the check was asked for.
    EXPECT_FALSE(context_facts(c.messages, std::nullopt, false).tool_use) << "not asked: " << c.messages;
  }
}

// The way the scan and the lists read a context before they took its facts
// from the fast parser's elements: its whole tree, walked, and each
// message's kind and payload as the conversion reads them.
ContextFacts tree_facts(std::string_view context, const std::optional<fs::path>& home) {
  ContextFacts f;
  auto parsed = kit::parse_json_text(context);
  if (!parsed) return f;
  f.parsed = true;
  if (const Json* list = message_list(*parsed)) {
    f.messages = list->size();
    for (const Json& m : *list) {
      // A tool message counts by its kind alone; any other kind counts only if its payload holds a
      // call.
      const auto [kind, payload] = message_kind(m);
      if (kind == MessageKind::Tool || find_tool_call(*payload)) f.tool_use = true;
    }
  }
  // A stack in place of recursion, because contexts below nest hundreds of levels deep. It holds
  // pointers into the parsed tree, which must stay unchanged during the walk. The order of visits
  // does not matter, as the walk only adds to counts.
  std::vector<const Json*> pending{&*parsed};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_array())
      for (const Json& item : *v) pending.push_back(&item);
    if (!v->is_object()) continue;
    for (auto it = v->begin(); it != v->end(); ++it) {
      pending.push_back(&*it);
      if (it.key() != "cwd" || !it->is_string()) continue;
      const std::string_view cwd = utils::trim_unicode_whitespace(it->get_ref<const std::string&>());
      if (cwd.empty()) continue;
      ++f.paths[std::string(cwd)];
      // Home has already been counted as a path here; only its name is withheld. Testing for home
      // before the count would take it out of the paths.
      if (!is_not_home(home, cwd)) continue;
      // Kept in a variable because the trimmed view below points into it. A folder without a last
      // component gives the empty fallback, which is then dropped.
      const std::string last = kit::last_component_text(cwd, "");
      const std::string_view name = utils::trim_unicode_whitespace(last);
      if (!name.empty()) ++f.names[std::string(name)];
    }
  }
  return f;
}

// Shapes a tree and a walk of elements could read apart: repeated keys
// (the tree keeps the last), wide objects, escapes, non-ASCII, numbers the
// fast parser refuses, nesting past its depth, and every way a message
// says it is a tool message or carries a call.
TEST(ForgecodeFacts, ContextFactsEqualWalkingTheTree) {
  const std::optional<fs::path> home = fs::path("/home/u");
  // Twenty-four keys with a folder each, then k3, cwd and messages again. As the last of a
  // repeated key counts, /w/0 is seen 7 times and not 8, since k3 now says /w/last; the outer cwd
  // is /w/second, and the list has three messages.
  std::string wide = "{";
  for (int i = 0; i < 24; ++i) wide += "\"k" + std::to_string(i) + "\":{\"cwd\":\"/w/" + std::to_string(i % 3) + "\"},";
  wide += R"("cwd":"/w/first","k3":{"cwd":"/w/last"},"cwd":"/w/second","messages":[1],"messages":[1,2,3]})";
  std::string deep = R"({"messages":[)", deep_end = "]}";
  // Each round opens an object and an array and puts their closing marks in front of deep_end, so
  // the brackets match. With the outer object and list that makes 300 * 2 + 2 = 602 levels.
  for (int i = 0; i < 300; ++i) deep += R"({"cwd":"/deep","n":[)", deep_end = "]}" + deep_end;
  const std::string too_deep = std::string(600, '[') + std::string(600, ']');
  const std::string contexts[] = {
      R"({"cwd":"/srv/one","cwd":"/srv/two","messages":[{"cwd":"/srv/two"}]})",
      R"({"messages":[{"cwd":"/gone"}],"messages":[{"type":"tool"}, 2]})",
      R"({"messages":[{"Text":[{"type":"tool_use"}],"Text":"no call"}]})",
      wide,
      deep + deep_end,
      too_deep,
      R"({"cwd":"\/srv\/esc\u0061pe","messages":[{"cwd":"/srv/caf\u00e9"},{"cwd":"/srv/café "}]})",
      R"({"cwd":"/srv/\ud800lone","messages":[]})",
      R"({"cwd":"/n","messages":[{"v":1e400},{"w":18446744073709551617}]})",
      R"({"cwd":"  ","messages":[{"cwd":"/home/u"},{"cwd":"\\home\\u\\"},{"cwd":7},{"cwd":null}]})",
      R"([1,"two",null,{"type":"TOOL"}])",
      R"([{"message":{"tool":{"name":"Read"}}}])",
      R"([{"message":{"text":{"tool_calls":[{"name":7}]}}}])",
      R"([{"message":{"text":{"tool_calls":[{"name":1e400}]}}}])",
      R"({"c\u0077d":"/srv/key","messages":[{"message":{"t\u0065xt":{"type":"tool_\u0075se"}}}]})",
      R"([{"message":{"text":{"tool_calls":[{"name":null},{"id":"x"},3]}}}])",
      R"([{"message":{"text":{"toolCalls":"not a list","toolUse":{}}}}])",
      R"([{"message":{"text":{"tool_calls":[],"tool_use":{}}}}])",
      R"([{"message":{"image":{"type":"tool_use"}}}])",
      R"([{"message":5,"Tool":{}}])",
      R"([{"message":{"other":1},"Image":[{"type":"tool_use"}]}])",
      R"([{"type":"Image","tool_use":{}}])",
      R"([{"type":"image"},{"content":[{"type":"tool_use"},5]}])",
      R"({"messages":{"0":"no list"},"cwd":"/srv/obj"})",
      R"("cwd")",
      "[1,2] [3]",
      "not json",
      "",
  };
  for (const auto& context : contexts) {
    // The tool check is asked for because tree_facts makes it in every case.
    const ContextFacts got = context_facts(context, home, true), want = tree_facts(context, home);
    EXPECT_EQ(got.parsed, want.parsed) << context;
    EXPECT_EQ(got.messages, want.messages) << context;
    EXPECT_EQ(got.paths, want.paths) << context;
    EXPECT_EQ(got.names, want.names) << context;
    EXPECT_EQ(got.tool_use, want.tool_use) << context;
  }
}

class ForgecodeLists : public testing::Test {
 protected:
  // Rows must fit the table passed, as the inserts are positional; a test with fewer columns
  // brings its own table and statements.
  void store(const std::string& rows, std::string_view table = kTable) {
    h_.sqlite(".forge/.forge.db", std::string(table) + rows);
  }
  ReaderContext ctx() const { return h_.context(); }
  FixtureHome h_;
};

TEST_F(ForgecodeLists, WorkspacesNamedByTheirMostFrequentFolder) {
  // In w-rep the name goes by conversations, where two leads by 2 to 1, while the path goes by
  // sightings, where /w/one leads by 3 to 2. In w-tie lib wins as the greater text, and in w-short
  // app wins by being shorter.
  store(row("a1", "w-a", context_in({"C:\\work\\app"}), "2024-01-01T00:00:00Z") +
        row("a2", "w-a", context_in({"C:\\work\\app"})) + row("a3", "w-a", context_in({"C:\\work\\lib"})) +
        row("t1", "w-tie", context_in({"C:\\work\\app"}), "2024-01-01T00:00:00Z") +
        row("t2", "w-tie", context_in({"C:\\work\\lib"})) +
        row("s1", "w-short", context_in({"C:\\work\\app"}), "2024-01-01T00:00:00Z") +
        row("s2", "w-short", context_in({"C:\\work\\apps"})) +
        // Many occurrences in one conversation weigh the path, not the name.
        row("r1", "w-rep", context_in({"/w/one", "/w/one", "/w/one"}), "2024-01-01T00:00:00Z") +
        row("r2", "w-rep", context_in({"/w/two"})) + row("r3", "w-rep", context_in({"/w/two"})) +
        row("h1", "w-home", context_in({h_.home().string(), h_.home().string() + "/"}), "2024-01-01T00:00:00Z") +
        row("n1", "w-none", "not json", "2024-01-01T00:00:00Z"));
  auto projects = scan_projects(ctx());
  ASSERT_TRUE(projects) << projects.error();
  // Equal times keep the workspace ids' order.
  EXPECT_EQ(names_of(*projects),
            (std::vector<std::string>{"app C:\\work\\app", "Workspace w-home forgecode://workspace/w-home",
                                      "Workspace w-none forgecode://workspace/w-none", "two /w/one",
                                      "app C:\\work\\app", "lib C:\\work\\lib"}));
  EXPECT_EQ((*projects)[0].path, "forgecode://workspace/w-a");
  EXPECT_EQ((*projects)[4].path, "forgecode://workspace/w-short");
}

TEST_F(ForgecodeLists, ScanCountsEveryRowWithAWorkspaceAndAContext) {
  // Three rows of ws-1 count: c1, the empty c2 and the broken c3, and only c1 brings messages. c4
  // has no context and c5 no workspace, so their 2030 dates must not reach any project.
  store(row("c1", "ws-1", context_in({"/srv/app", "/srv/app"}), "2024-03-01T10:00:00Z") +
        row("c2", "ws-1", "", "2024-03-05T10:00:00Z") + row("c3", "ws-1", "{broken", "zzz not a time") +
        "INSERT INTO conversations VALUES ('c4', 'ws-1', NULL, NULL, NULL, NULL, '2030-01-01T00:00:00Z');"
        "INSERT INTO conversations VALUES ('c5', NULL, NULL, '[]', NULL, NULL, '2030-01-01T00:00:00Z');" +
        row("o1", "ws-old", "[]", "zzz") + row("o2", "ws-new", "[1]", "1700000000"));
  auto projects = scan_projects(ctx());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 3u);
  const QuorelProject& p = (*projects)[0];
  EXPECT_EQ(p.name, "app");
  EXPECT_EQ(p.actual_path, "/srv/app");
  EXPECT_EQ(p.session_count, 3u);
  EXPECT_EQ(p.message_count, 2u);
  // The date comes from c2, which has no messages: an empty context still counts for the date. The
  // text in c3 is no time and cannot displace it.
  EXPECT_EQ(p.last_modified, "2024-03-05T10:00:00+00:00");
  EXPECT_EQ(p.provider, "forgecode");
  EXPECT_EQ(p.storage_type, "sqlite");
  // A readable time before one that is none.
  EXPECT_EQ((*projects)[1].path, "forgecode://workspace/ws-new");
  EXPECT_EQ((*projects)[1].last_modified, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ((*projects)[2].last_modified, "zzz");
}

TEST_F(ForgecodeLists, ScanRefusalsAndQuietlyEmptyStores) {
  // An absent base folder is an error, while a folder with no database in it gives an empty list.
  EXPECT_EQ(scan_projects(ctx()).error(), "ForgeCode base path not found");
  h_.dir(".forge");
  auto no_db = scan_projects(ctx());
  ASSERT_TRUE(no_db) << no_db.error();
  EXPECT_TRUE(no_db->empty());
  store("INSERT INTO conversations VALUES ('c1', 'ws-1', '[]');",
        "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context TEXT);");
  EXPECT_EQ(scan_projects(ctx())->size(), 1u);

  // Without a context column no row can qualify, so the list is empty and there is no error. A
  // second home is used because the first already holds a conversations table.
  FixtureHome no_context;
  no_context.sqlite(".forge/.forge.db", "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT);");
  EXPECT_TRUE(scan_projects(no_context.context())->empty());
}

TEST_F(ForgecodeLists, RelativeBaseFailsTheScanOnly) {
  store(row("c1", "ws-1", context_in({"/srv/app"}), "2024-01-01T00:00:00Z"));
  // Relative to the working directory, so the path still leads to the same store and the two loads
  // below can open it. Only the scan objects to its form.
  const fs::path relative = fs::relative(h_.at(".forge"), fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  h_.set_env("FORGE_CONFIG", relative.string());
  EXPECT_EQ(scan_projects(ctx()).error(), "ForgeCode base path must be a non-empty absolute path");
  EXPECT_EQ(load_sessions(ctx(), "ws-1")->size(), 1u);
  EXPECT_EQ(load_messages(ctx(), "ws-1/conversation/c1")->size(), 1u);
}

TEST_F(ForgecodeLists, SessionsOfAWorkspaceNewestFirst) {
  store(row("c1", "ws-1", context_in({"/srv/app"}), "2024-03-01T10:00:00Z", "  Fix it ") +
        row("c2", "ws-1", R"([{"type": "tool_use", "name": "Read", "id": "t", "input": {}}])",
            "2024-03-02T10:00:00Z") +
        row("c3", "ws-1", "  ", "2024-03-09T10:00:00Z") + row("c4", "ws-1", context_in({"/srv/lib"})) +
        row("c5", "ws-2", context_in({"/srv/app"}), "2024-03-09T10:00:00Z") +
        "INSERT INTO conversations VALUES ('c6', 'ws-1', NULL, '[]', NULL, '2024-03-02T09:00:00Z', NULL);");
  auto sessions = load_sessions(ctx(), "forgecode://workspace/ws-1");
  ASSERT_TRUE(sessions) << sessions.error();
  std::vector<std::string> ids;
  for (const auto& s : *sessions) ids.push_back(s.actual_session_id);
  // The blank c3 is left out; c4 has no time and comes last.
  EXPECT_EQ(ids, (std::vector<std::string>{"c2", "c6", "c1", "c4"}));
  const QuorelSession& fix = (*sessions)[2];
  // Compares every field at once. The title keeps its blanks, the two addresses use different
  // schemes, and lib is the workspace's name, not c1's own folder, which is app.
  EXPECT_EQ(fix, (QuorelSession{"forgecode://workspace/ws-1/conversation/c1", "c1",
                                "forgecode-db://workspace/ws-1/conversation/c1", "lib", 1, "",
                                "2024-03-01T10:00:00+00:00", "2024-03-01T10:00:00+00:00", false, false, "  Fix it ",
                                false, "forgecode", "sqlite", std::nullopt}));
  EXPECT_TRUE((*sessions)[0].has_tool_use);
  // The creation time stands in for a missing update time.
  EXPECT_EQ((*sessions)[1].first_message_time, "2024-03-02T09:00:00+00:00");
  EXPECT_EQ((*sessions)[1].last_modified, "2024-03-02T09:00:00+00:00");
  // The bare id lists the same. The project name: app and lib have one
  // conversation each and tie on length, so the greater text wins.
  EXPECT_EQ(*load_sessions(ctx(), "ws-1"), *sessions);
}

TEST_F(ForgecodeLists, SessionOrderFollowsTheStatementOnEqualTimes) {
  // The row id stands in for the missing column, newest row first, so the
  // later of two rows with the same time comes first.
  struct Case {
    const char* table;
    const char* time_column;
  };
  // Each table lacks one of the two time columns, and the one it has must give both order and
  // date. The contexts are empty lists, not blank text, so both rows are listed.
  const Case cases[] = {
      {"CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context TEXT, created_at TEXT);",
       "created_at"},
      {"CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context TEXT, updated_at TEXT);",
       "updated_at"},
  };
  for (const auto& c : cases) {
    FixtureHome tied;
    tied.sqlite(".forge/.forge.db", std::string(c.table) +
                                        "INSERT INTO conversations VALUES ('first', 'ws', '[]', '2024-01-01T00:00:00Z');"
                                        "INSERT INTO conversations VALUES ('second', 'ws', '[]', '2024-01-01T00:00:00Z');");
    auto equal = load_sessions(tied.context(), "ws");
    ASSERT_TRUE(equal) << equal.error();
    ASSERT_EQ(equal->size(), 2u) << c.time_column;
    EXPECT_EQ((*equal)[0].actual_session_id, "second") << c.time_column;
    EXPECT_EQ((*equal)[0].last_modified, "2024-01-01T00:00:00+00:00") << c.time_column;
    EXPECT_EQ((*equal)[0].project_name, "Workspace ws");
  }
}

TEST_F(ForgecodeLists, SessionListRefusals) {
  EXPECT_EQ(load_sessions(ctx(), "ws-1").error(), "ForgeCode not found");
  store(row("c1", "w.1", "[]"));
  // Each fails on form alone: no id, a blank in it, the wrong scheme, a dot, and a session path.
  // w.1 does have a row, so its refusal does not come from a missing workspace.
  for (std::string_view bad : {"forgecode://workspace/", "forgecode://workspace/a b",
                               "forgecode-db://workspace/ws1", "w.1", "ws/conversation/c1"})
    EXPECT_EQ(load_sessions(ctx(), bad).error(), "Invalid ForgeCode project path: " + std::string(bad)) << bad;
  // Scanned all the same.
  EXPECT_EQ(scan_projects(ctx())->at(0).path, "forgecode://workspace/w.1");
  EXPECT_TRUE(load_sessions(ctx(), "ws-9")->empty());
}

TEST_F(ForgecodeLists, MessagesOfOneConversation) {
  EXPECT_EQ(load_messages(ctx(), "ws-1/conversation/c1").error(), "ForgeCode not found");
  store(row("c1", "ws-1", context_in({"/srv/app", "/srv/app"}), "2024-03-01T10:00:00Z"));
  // Three spellings of one conversation. The message ids come out in the forgecode form whichever
  // was asked for, so they do not change with the caller's spelling.
  for (std::string_view path : {"forgecode-db://workspace/ws-1/conversation/c1",
                                "forgecode://workspace/ws-1/conversation/c1", "ws-1/conversation/c1"}) {
    auto messages = load_messages(ctx(), path);
    ASSERT_TRUE(messages) << messages.error();
    ASSERT_EQ(messages->size(), 2u) << path;
    EXPECT_EQ((*messages)[1].uuid, "forgecode://workspace/ws-1/conversation/c1/message/1");
  }
  EXPECT_EQ(load_messages(ctx(), "forgecode://workspace/ws-1").error(),
            "Invalid ForgeCode session path: forgecode://workspace/ws-1");
  auto gone = load_messages(ctx(), "ws-1/conversation/c9");
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_TRUE(gone->empty());
}


// Contexts parsed side by side: each workspace's row and list are what the
// rows give one by one, each row with its own count, folders and tool use.
TEST_F(ForgecodeLists, ScanAndListsEqualReadingEveryRowInTurn) {
  kit::fixtures::Dice dice(5);
  const std::string home = h_.home().string();
  const std::string cwds[] = {"/srv/app", "/srv/lib", "C:\\work\\app", "/srv/app/", home, " /srv/pad "};
  struct Expected {
    std::uint64_t sessions = 0, messages = 0;
    CountMap names, paths;
    std::vector<std::string> rows;  // newest first: every time differs
  };
  std::map<std::string, Expected> expected;
  std::string sql;
  for (int i = 0; i < 60; ++i) {
    const std::string ws = "ws-" + std::to_string(i % 5);
    const std::string id = "c" + std::to_string(i);
    // 37 and 60 have no common divisor, so each slot from 0 to 59 comes up once, in scattered
    // order, and no two rows share a time. A slot is an hour counted from 1 March: i = 1 gives
    // slot 37, day 1 + 37 / 24 = 2 and hour 13, hence 2024-03-02T13:00:00Z.
    const int slot = (i * 37) % 60;
    const std::string at = "2024-03-0" + std::to_string(1 + slot / 24) + "T" +
                           (slot % 24 < 10 ? "0" : "") + std::to_string(slot % 24) + ":00:00Z";
    Json messages = Json::array();
    bool tool = false;
    for (std::size_t k = 0, n = dice.below(4); k < n; ++k) {
      Json m = {{"role", "user"}, {"content", "hi"}};
      if (dice.chance(70)) m["cwd"] = cwds[dice.below(std::size(cwds))];
      if (dice.chance(15)) {
        // Replaces the whole message, along with any cwd set above. The new folder lies inside
        // input, so only a reading that goes below the message's own keys finds it.
        m = {{"type", "tool_use"}, {"name", "Read"}, {"id", "t"}, {"input", {{"cwd", "/srv/tool"}}}};
        tool = true;
      }
      messages.push_back(m);
    }
    std::string context = dice.chance(50) ? Json{{"messages", messages}}.dump() : messages.dump();
    std::uint64_t count = messages.size();
    // Broken text still makes a listed session, with no messages. The blank case must come second:
    // i = 18 meets both conditions and has to end up blank, because the rows below are kept by the
    // same i % 13 test.
    if (i % 11 == 7) context = "{broken", count = 0, tool = false;
    if (i % 13 == 5) context = "  ", count = 0, tool = false;
    sql += row(id, ws, context, at);
    Expected& e = expected[ws];
    ++e.sessions;
    e.messages += count;
    const ContextFacts read = tree_facts(context, h_.home());
    // One vote for each conversation, however often it names the folder, while the paths add up
    // all sightings. Broken and blank contexts give empty facts and add to neither.
    if (auto name = most_frequent(read.names)) ++e.names[*name];
    for (const auto& [path, n] : read.paths) e.paths[path] += n;
    // The list leaves blank contexts out, though e.sessions has counted them, as the scan does.
    if (i % 13 != 5)
      e.rows.push_back(at + " " + id + " " + std::to_string(count) + " " + std::to_string(tool));
  }
  store(sql);

  auto projects = scan_projects(ctx());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), expected.size());
  for (const auto& p : *projects) {
    const std::string ws = p.path.substr(p.path.rfind('/') + 1);
    Expected& e = expected.at(ws);
    EXPECT_EQ(p.session_count, e.sessions) << ws;
    EXPECT_EQ(p.message_count, e.messages) << ws;
    EXPECT_EQ(p.name, workspace_display_name(ws, e.names)) << ws;
    EXPECT_EQ(p.actual_path, most_frequent_cwd_path(e.paths, h_.home()).value_or(p.path)) << ws;

    auto sessions = load_sessions(ctx(), p.path);
    ASSERT_TRUE(sessions) << sessions.error();
    // Sorting through reverse iterators gives descending order. Each row begins with a time of
    // fixed width, so text order is time order.
    std::sort(e.rows.rbegin(), e.rows.rend());
    std::vector<std::string> listed;
    for (const auto& s : *sessions) {
      EXPECT_EQ(s.project_name, p.name) << ws;
      listed.push_back(s.last_modified.substr(0, 19) + "Z " + s.actual_session_id + " " +
                       std::to_string(s.message_count) + " " + std::to_string(s.has_tool_use));
    }
    EXPECT_EQ(listed, e.rows) << ws;
    ASSERT_FALSE(e.rows.empty());
    // The scan's date may come from a blank row, as c2 shows above, but e.rows has none. This
    // holds because no blank row is the newest of its workspace: i = 5, 18, 31, 44 and 57 land in
    // slots 5 to 9, and each workspace has a row in slot 55 or later. Check this again when
    // changing the slot formula or the blank condition.
    EXPECT_EQ(p.last_modified.substr(0, 19) + "Z", e.rows.front().substr(0, 20)) << ws;
  }
}

}  // namespace
}  // namespace lorevane::providers::forgecode
