/*
 * Exercises the reader for Continue sessions and its PearAI variant, from finding the sessions
 * folder through listing files and projects to loading messages and searching them. The store
 * tests copy a fixture tree into a fresh home and set its file times first, because projects,
 * sessions and messages all take their times from the files. Other tests write small session files
 * themselves or hand JSON text straight to the parser. The two largest compare the listings and
 * the search with a plain loop that converts the files one after another through
 * parse_session_file, so that function is the yardstick and has its own tables of expected
 * results. Variants are told apart by the kContinue or kPearai value passed to each call, which
 * decides the folder, the path scheme and the wording of errors.
 */
#include "providers/continue_format/continue_format.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "commands/multi_provider.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/text.hpp"
#include "providers/reader_fixture.hpp"
#include "utils/json.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::continue_format {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelMessage;
using records::QuorelSession;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// Relative to the home folder, so it has to go through home_.at or a similar call before it names
// a real file.
constexpr const char* kSessions = ".continue/sessions";

// Builds one history entry with nothing but a message. The content may be any JSON value, which
// lets the tables pass a number, a null or a list of parts where a string is usual.
Json item(const std::string& role, Json content) { return {{"message", {{"role", role}, {"content", content}}}}; }

// The fixture store of tests/fixtures/continue in a fresh home.
class ContinueStore : public ::testing::Test {
 protected:
  // Links are copied as links, since linked.json has to stay a link that leads out of the sessions
  // folder; following it would leave a plain file there and change the listing and the path
  // checks. The file times are set after the copy because copying gives the new files times of
  // their own, and the expected timestamps come from the fixture's.
  void SetUp() override {
    const fs::path fixture = fs::path(LOREVANE_FIXTURES_DIR) / "continue";
    fs::copy(fixture / "home", home_.home(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    apply_fixture_mtimes(fixture, home_.home());
  }
  std::string at(const std::string& rel) const { return home_.at(rel).string(); }
  std::string session(const std::string& name) const { return at(std::string(kSessions) + "/" + name); }
  ReaderContext ctx() const { return home_.context(); }

  FixtureHome home_;
};

// Keeps the order of the messages, so a matcher such as ElementsAre checks their numbering and
// their sequence together.
std::vector<std::string> uuids(const std::vector<QuorelMessage>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(m.uuid);
  return out;
}

// Takes actual_session_id, the id the parser settles on, and not session_id, which in these rows
// holds the path of the file.
std::vector<std::string> ids(const std::vector<QuorelSession>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.actual_session_id);
  return out;
}

// Loads through the provider's name, as a command does, and checks that a message's number is its
// place among the kept ones and not its place in the history. A dropped item therefore leaves no
// gap in the uuids.
TEST_F(ContinueStore, KeptItemsAreNumberedAndTakeTheFileTime) {
  auto got = commands::multi_provider::load_provider_messages(ctx(), "continue", session("abc.json"));
  // The streamed text is evaluated only when the assertion fails, so error() is never asked of a
  // result that holds a value.
  ASSERT_TRUE(got) << got.error();
  // The tool item and the item without a message are neither kept nor counted.
  EXPECT_THAT(uuids(*got), ElementsAre("abc-0", "abc-1", "abc-2"));
  std::vector<std::string> roles;
  for (const auto& m : *got) {
    roles.push_back(m.type);
    EXPECT_EQ(m.role, m.type);
    EXPECT_EQ(m.session_id, "abc");
    EXPECT_EQ(m.timestamp, "2025-01-01T10:00:00+00:00");
    EXPECT_EQ(m.provider, "continue");
    // Loading a single file leaves the project name unset, while the search fills it in for its
    // hits.
    EXPECT_FALSE(m.project_name);
  }
  EXPECT_THAT(roles, ElementsAre("user", "assistant", "user"));
  EXPECT_EQ((*got)[0].content, Json("Plan the kiwi harvest"));
  EXPECT_EQ((*got)[1].content, Json::parse(R"([{"text":"Start with the kiwi rows.","type":"text"}])"));

  // The fraction of a file time is dropped.
  auto titled = load_messages(ctx(), kContinue, session("titled.json"));
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->front().timestamp, "2025-03-01T09:00:00+00:00");
  // The file is called titled.json, so the prefix shows that the id stored in the file wins over
  // the file name.
  EXPECT_EQ(titled->front().uuid, "cs-titled-0");
}

TEST_F(ContinueStore, ProjectsGroupByWorkspaceNewestFirst) {
  auto got = scan_projects(ctx(), kContinue);
  ASSERT_TRUE(got) << got.error();
  // Gathers the compared fields so that one comparison covers the rows, their number and their
  // order.
  struct Row {
    std::string name, path, actual_path, last_modified;
    std::uint64_t sessions, messages;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  for (const auto& p : *got) {
    rows.push_back({p.name, p.path, p.actual_path, p.last_modified, p.session_count, p.message_count});
    EXPECT_EQ(p.provider, "continue");
    EXPECT_EQ(p.storage_type, "json");
    EXPECT_FALSE(p.git_info);
  }
  // A session whose history keeps nothing counts nowhere; the index, the
  // upper-case name, the sub-folder and the link are never read.
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"w", "continue:///srv/w", "/srv/w", "2025-03-01T09:00:00+00:00", 2, 5},
                      {"unknown", "continue://unknown", "unknown", "2025-02-02T09:00:00+00:00", 2, 5},
                      {"app", "continue://C:\\work\\app", "C:\\work\\app", "2024-12-02T09:00:00+00:00", 2, 4},
                  }));
}

// The path given may be the full project path or the bare key, and both must give equal rows. The
// two calls go through the command layer; the later ones call the reader directly.
TEST_F(ContinueStore, SessionsOfAProjectWithOrWithoutTheScheme) {
  auto with = commands::multi_provider::load_provider_sessions(ctx(), "continue", "continue:///srv/w", false);
  auto without = commands::multi_provider::load_provider_sessions(ctx(), "continue", "/srv/w", false);
  ASSERT_TRUE(with) << with.error();
  ASSERT_TRUE(without) << without.error();
  EXPECT_EQ(*with, *without);
  ASSERT_THAT(ids(*with), ElementsAre("cs-titled", "abc"));

  const QuorelSession& titled = (*with)[0];
  // The row's session_id is the path that load_messages accepts, which is how a caller gets from a
  // listed session to its messages.
  EXPECT_EQ(titled.session_id, session("titled.json"));
  EXPECT_EQ(titled.file_path, titled.session_id);
  EXPECT_EQ(titled.project_name, "w");
  EXPECT_EQ(titled.message_count, 2u);
  // The messages have no times of their own here, so the first, the last and the modified time are
  // all the time of the file.
  EXPECT_EQ(titled.first_message_time, "2025-03-01T09:00:00+00:00");
  EXPECT_EQ(titled.last_message_time, titled.first_message_time);
  EXPECT_EQ(titled.last_modified, titled.first_message_time);
  EXPECT_EQ(titled.summary, "  Orchard notes");  // kept as stored
  EXPECT_TRUE(titled.is_renamed);
  EXPECT_FALSE(titled.has_tool_use);
  EXPECT_EQ(titled.storage_type, "json");
  EXPECT_FALSE(titled.entrypoint);

  const QuorelSession& abc = (*with)[1];
  EXPECT_EQ(abc.summary, "Plan the kiwi harvest");  // a title of spaces is none
  EXPECT_FALSE(abc.is_renamed);
  EXPECT_TRUE(abc.has_tool_use);
  EXPECT_FALSE(abc.has_errors);

  // Asks for the group of sessions without a workspace by its path. The summaries show two
  // fallbacks: the id when no user text exists, and the first user text that is not empty.
  auto unknown = load_sessions(ctx(), kContinue, "continue://unknown");
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_THAT(ids(*unknown), ElementsAre("cs-empty-workspace", "cs-nowork"));
  EXPECT_EQ((*unknown)[0].summary, "cs-empty-workspace");  // no user text
  EXPECT_TRUE((*unknown)[0].has_tool_use);                 // a "toolUse" part
  EXPECT_EQ((*unknown)[1].summary, "Second try for kiwi");
  EXPECT_EQ((*unknown)[1].project_name, "unknown");

  // Another variant's scheme is part of the key.
  EXPECT_THAT(*load_sessions(ctx(), kContinue, "pearai:///srv/w"), testing::IsEmpty());
  // A parent folder of a workspace selects nothing: the key is compared whole and not as a prefix.
  EXPECT_THAT(*load_sessions(ctx(), kContinue, "/srv"), testing::IsEmpty());
}

// The order of the checks decides which error a caller sees. The file must exist, then the
// sessions folder, then the resolved path must lie inside that folder, then the path itself must
// be no link, and last the bytes must be UTF-8. Swapping the link check and the root check would
// change the message for linked.json, which fails both.
TEST_F(ContinueStore, LoadMessagesChecksThePathInOrder) {
  // The target is relative to the link's own folder, so this link stays inside the sessions root
  // and gets past the root check to reach the link check.
  home_.link(std::string(kSessions) + "/alias.json", "abc.json");
  // A lone 0xE9 followed by a quote is no complete UTF-8 sequence. Loading such a file by its path
  // is an error, whereas the lists and the search pass over it without one.
  home_.write(std::string(kSessions) + "/latin1.json", "{\"sessionId\": \"caf\xe9\"}");
  const std::string sessions = at(kSessions);
  struct Case {
    std::string path;
    std::string error;  // empty: loads
  };
  // The paths with ".." show that the resolved location counts. From .continue/sessions,
  // "../../outside" climbs to the home and leaves the root although the text begins with it, while
  // "../sessions/abc.json" comes back inside and loads. The errors quote the path as it was given,
  // not as resolved.
  const Case cases[] = {
      {session("gone.json"), "Session file not found: " + session("gone.json")},
      {at("outside/continue.json"), "Path is outside the Continue sessions root: " + at("outside/continue.json")},
      {sessions + "/../../outside/continue.json",
       "Path is outside the Continue sessions root: " + sessions + "/../../outside/continue.json"},
      // A link that leads out is refused for where it leads.
      {session("linked.json"), "Path is outside the Continue sessions root: " + session("linked.json")},
      {session("alias.json"), "Session file must not be a symlink"},
      {session("latin1.json"), "Failed to read session file: stream did not contain valid UTF-8"},
      {sessions + "/../sessions/abc.json", ""},
  };
  for (const auto& c : cases) {
    auto got = load_messages(ctx(), kContinue, c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.path << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.error) << c.path;
    }
  }
  // Files the lists leave out still load, as nothing.
  for (const char* name : {"tools-only.json", "broken.json", "sessions.json"}) {
    auto got = load_messages(ctx(), kContinue, session(name));
    ASSERT_TRUE(got) << name << ": " << got.error();
    EXPECT_TRUE(got->empty()) << name;
  }
  // Without a sessions folder, once the file is found.
  EXPECT_EQ(load_messages(ctx(), kPearai, at("outside/continue.json")).error(), "PearAI sessions path not found");
  EXPECT_EQ(load_messages(ctx(), kPearai, at("outside/none.json")).error(),
            "Session file not found: " + at("outside/none.json"));
}

// The query is in capitals while the stored text is not, so the match ignores case. Project names
// are part of the expectation because the search is what attaches them to messages.
TEST_F(ContinueStore, SearchReadsContentOnlyAndStopsAtTheLimit) {
  auto all = search(ctx(), kContinue, "KIWI", 100);
  std::vector<std::string> found;
  // The "-" would stand for a project name that is not set. The expected "cs-nowork-1 " ends in a
  // space instead, so a session without a workspace has a name that is set but empty.
  for (const auto& m : all) found.push_back(m.uuid + " " + m.project_name.value_or("-"));
  // Not the tool item, the index, the title, nor the files never listed.
  EXPECT_THAT(found, UnorderedElementsAre("abc-0 w", "abc-1 w", "cs-titled-1 w", "cs-nowork-1 "));

  // A limited search gives the leading hits of the full one, so the order in which files are read
  // must not vary between two calls.
  auto two = search(ctx(), kContinue, "kiwi", 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].uuid, all[0].uuid);
  EXPECT_EQ(two[1].uuid, all[1].uuid);

  // An empty query finds every content that holds a string; null never.
  std::vector<std::string> any;
  for (const auto& m : search(ctx(), kContinue, "", 100)) any.push_back(m.uuid);
  // The projects of this store hold 5 + 5 + 4 = 14 messages, and leaving out cs-nowork-2, whose
  // content is null, makes 13.
  EXPECT_EQ(any.size(), 13u);
  EXPECT_EQ(std::count(any.begin(), any.end(), "cs-nowork-2"), 0);
  EXPECT_EQ(std::count(any.begin(), any.end(), "cs-nowork-0"), 1);  // the empty string is a string

  // This home has no PearAI folder. The search answers with no hits where the scan and the lists
  // would report an error.
  EXPECT_TRUE(search(ctx(), kPearai, "kiwi", 10).empty());
}

// The variable names the parent of the sessions folder, and "sessions" is added to it. A value
// that is blank or not UTF-8 counts as unset and falls back to the home, but a usable value that
// names no existing folder gives no base at all, even though the folder under the home exists.
TEST(ContinueBase, VariableTrimmedBlankIgnoredPearaiNeverReadsIt) {
  FixtureHome home;
  // The space inside "own data" must survive, which shows that trimming touches the ends of the
  // value alone.
  const fs::path own = home.dir("own data/sessions");
  const fs::path under_home = home.dir(".continue/sessions");
  const fs::path pearai = home.dir(".pearai/sessions");
  struct Case {
    const char* name;
    // A reference is enough here, because kContinue and kPearai outlive the table.
    const ContinueVariant& variant;
    std::string value;
    // Nothing means that no sessions folder was found, which is a valid outcome and not a failure
    // of the call.
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"trimmed", kContinue, "  " + (home.home() / "own data").string() + " \n", own},
      {"only spaces", kContinue, "   ", under_home},
      {"naming nothing", kContinue, "/nowhere", std::nullopt},
      {"not UTF-8", kContinue, "/own\xff", under_home},
      {"pearai", kPearai, (home.home() / "own data").string(), pearai},
  };
  for (const auto& c : cases) {
    auto ctx = fixture_context(home.home(), {{"CONTINUE_GLOBAL_DIR", c.value}});
    EXPECT_EQ(get_base_path(ctx, c.variant), c.want) << c.name;
  }
  // With neither a home nor a variable there is no place to look, and the call must still return
  // nothing instead of building a path from an empty home.
  EXPECT_EQ(get_base_path(fixture_context(std::nullopt), kPearai), std::nullopt);
}

// Detection has three outcomes. Without the folder it returns nothing, with a folder that lists no
// session it returns the provider marked as unavailable, and with one listed file it is available.
// The scan and the lists report a missing folder as an error in the variant's own words, while the
// search just finds nothing.
TEST(ContinueDetect, AvailableOnceASessionFileIsListed) {
  FixtureHome home;
  EXPECT_FALSE(detect(home.context(), kContinue));
  EXPECT_EQ(scan_projects(home.context(), kContinue).error(), "Continue sessions path not found");
  EXPECT_EQ(load_sessions(home.context(), kPearai, "x").error(), "PearAI sessions path not found");
  EXPECT_TRUE(search(home.context(), kContinue, "", 10).empty());

  // None of these three is listed: the index is left out by its name, the second by the case of
  // its extension and the third because it lies in a sub-folder.
  home.write_json(".continue/sessions/sessions.json", Json::array());
  home.write_json(".continue/sessions/upper.JSON", Json::object());
  home.write_json(".continue/sessions/sub/s.json", Json::object());
  auto info = detect(home.context(), kContinue);
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (ProviderInfo{"continue", "Continue", home.at(".continue/sessions").string(), false}));
  // Detection goes by the listing alone and does not parse, so a file that no parser accepts still
  // makes the provider available.
  home.write(".continue/sessions/s.json", "not even JSON");
  EXPECT_TRUE(detect(home.context(), kContinue)->is_available);
}

// Nine entries lead to one listed file. The extension must be exactly ".json", which rules out
// b.Json and c.json.bak, and the entry must be a regular file directly in the folder.
TEST(ContinueListing, OnlyDirectJsonFilesThatAreNoLinks) {
  FixtureHome home;
  home.write(".continue/sessions/a.json", "{}");
  home.write(".continue/sessions/b.Json", "{}");
  home.write(".continue/sessions/c.json.bak", "{}");
  home.write(".continue/sessions/sessions.json", "{}");
  home.write(".continue/sessions/nested/d.json", "{}");
  home.dir(".continue/sessions/folder.json");
  home.link(".continue/sessions/e.json", "a.json");
  // Opening a named pipe to read blocks until something writes to it, so listing one could hang
  // every later step that reads the listed files.
  home.fifo(".continue/sessions/f.json");
  EXPECT_THAT(list_session_files(home.at(".continue/sessions")), ElementsAre(home.at(".continue/sessions/a.json")));
}

// One file's history and title, through the session list.
struct SummaryCase {
  const char* name;
  // Written to disk as it stands and read back through load_sessions, so a case covers the parser
  // and the row built from its result.
  Json session;
  std::string summary;
  bool renamed;
};

// The summary comes from the first of these that exists: a title that is a string and not blank,
// the first user text, the session id, the file name without its extension. The table also fixes
// the details, such as joining the parts "Fix" and "this" with one space. Only a title marks the
// session as renamed.
TEST(ContinueSummary, TitleElseFirstUserTextElseId) {
  const std::string eighty(80, 'x');
  // The limit is 80 characters and the ellipsis comes on top, so 81 characters turn into 80 and
  // the mark, while exactly 80 stay as they are.
  const std::string eighty_one = eighty + "y";
  // The case "cut by characters" has 79 letters and two accented ones: 81 characters but 83 bytes.
  // Cutting after 80 bytes would split the first accented letter, so the count has to go by
  // characters.
  const SummaryCase cases[] = {
      {"text parts joined", {{"history", {item("user", {{{"type", "text"}, {"text", "Fix"}}, {{"type", "image"}},
                                                         {{"type", "text"}, {"text", "this"}}})}}},
       "Fix this", false},
      {"an empty string defers", {{"history", {item("user", ""), item("assistant", "a"), item("user", "Later")}}},
       "Later", false},
      {"a non-text content defers", {{"history", {item("user", 7), item("user", {{{"type", "image"}}}),
                                                  item("user", "Third")}}},
       "Third", false},
      {"words collapsed", {{"history", {item("user", "  two\n\t words  ")}}}, "two words", false},
      {"eighty kept whole", {{"history", {item("user", eighty)}}}, eighty, false},
      {"eighty-one cut", {{"history", {item("user", eighty_one)}}}, eighty + "\u2026", false},
      {"cut by characters", {{"history", {item("user", std::string(79, 'x') + "\u00e9\u00e9")}}},
       std::string(79, 'x') + "\u00e9\u2026", false},
      {"leading spaces of a title kept", {{"title", "  Kept"}, {"history", {item("user", "u")}}}, "  Kept", true},
      {"a blank title is none", {{"title", " \n "}, {"history", {item("user", "u")}}}, "u", false},
      {"a numeric title is none", {{"title", 5}, {"history", {item("user", "u")}}}, "u", false},
      {"no user text: the id", {{"sessionId", "own"}, {"history", {item("assistant", "a")}}}, "own", false},
      {"no user text, no id: the file name", {{"sessionId", ""}, {"history", {item("system", "s")}}}, "f", false},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps f.json the single file in the folder, which the check for one
    // row depends on.
    FixtureHome home;
    home.write_json(".continue/sessions/f.json", c.session);
    // None of the cases sets a workspace, so their sessions are found under "unknown". A session
    // must also keep a message to be listed, which is why the cases without user text still hold
    // an assistant or a system item.
    auto rows = load_sessions(home.context(), kContinue, "unknown");
    ASSERT_TRUE(rows) << c.name << ": " << rows.error();
    ASSERT_EQ(rows->size(), 1u) << c.name;
    EXPECT_EQ(rows->front().summary, c.summary) << c.name;
    EXPECT_EQ(rows->front().is_renamed, c.renamed) << c.name;
  }
}

// The parser takes the text, the provider, the id to fall back on and the timestamp to stamp on
// the messages. Text that is no JSON, or whose root is no object, gives no session; a missing or
// misshapen history gives a session without messages. Callers have to tell these two apart.
TEST(ContinueParse, IdsRolesAndToolUse) {
  EXPECT_FALSE(parse_session_file("[1]", "continue", "f", "t"));
  EXPECT_FALSE(parse_session_file("{", "continue", "f", "t"));
  struct Case {
    const char* name;
    std::string text;
    std::string id;
    std::vector<std::string> uuids;
    bool tools;
  };
  // Roles are matched exactly, so "User" is dropped like "tool" is. In that case four items go
  // before the system one, which still gets "f-0" because dropped items use up no number. An id
  // that is not a string counts as missing, and the fallback "f" takes its place.
  const Case cases[] = {
      {"no history", R"({"sessionId": "s"})", "s", {}, false},
      {"history of another kind", R"({"sessionId": "s", "history": {"message": {}}})", "s", {}, false},
      {"a numeric id", R"({"sessionId": 5, "history": [{"message": {"role": "user"}}]})", "f", {"f-0"}, false},
      {"roles other than the three dropped",
       R"({"history": [{"message": {"role": "tool"}}, {"message": {"role": "User"}}, {"message": {}},
                        {"message": "user"}, {"message": {"role": "system", "content": "x"}}]})",
       "f", {"f-0"}, false},
      {"tool call states", R"({"history": [{"message": {"role": "assistant"}, "toolCallStates": [{}]}]})", "f",
       {"f-0"}, true},
      {"empty tool call states", R"({"history": [{"message": {"role": "assistant"}, "toolCallStates": []}]})", "f",
       {"f-0"}, false},
      {"a tool_use part",
       R"({"history": [{"message": {"role": "assistant", "content": [{"type": "text"}, {"type": "tool_use"}]}}]})",
       "f", {"f-0"}, true},
      {"a dropped item's tools do not count",
       R"({"history": [{"message": {"role": "tool"}, "toolCallStates": [{}]}, {"message": {"role": "user"}}]})", "f",
       {"f-0"}, false},
  };
  for (const auto& c : cases) {
    // The provider and the time are plain arguments, so the checks on each message show that they
    // are passed on unchanged.
    auto got = parse_session_file(c.text, "pearai", "f", "2025-01-01T00:00:00+00:00");
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->session_id, c.id) << c.name;
    EXPECT_EQ(uuids(got->messages), c.uuids) << c.name;
    EXPECT_EQ(got->has_tool_use, c.tools) << c.name;
    for (const auto& m : got->messages) {
      EXPECT_EQ(m.provider, "pearai");
      EXPECT_EQ(m.timestamp, "2025-01-01T00:00:00+00:00");
    }
  }
  // A message without content has none; a null content is kept as given.
  auto got = parse_session_file(R"({"history": [{"message": {"role": "user"}},
                                               {"message": {"role": "user", "content": null}}]})",
                                "continue", "f", "");
  // The two cases must stay apart: an unset optional means that the message had no content key,
  // while a set one holding JSON null means that the key was there.
  EXPECT_FALSE(got->messages[0].content);
  EXPECT_EQ(got->messages[1].content, Json(nullptr));
  EXPECT_FALSE(got->first_user_text);
}

// The calls of an assistant item as the assistant keeps them, and the
// "tool" items that answer them.
// The facts a scan and a list take, read from the fast parser's elements,
// are what converting the file gives, over shapes the two could read apart:
// repeated keys (the last counts), values of other types, items that keep
// no message, every way an item shows a tool, escapes, non-ASCII, numbers
// the fast parser refuses and nesting past its depth.
TEST(ContinueParse, SessionFactsEqualConvertingTheFile) {
  // One bracket, 300 more from the loop and 301 closing ones give balanced arrays 301 levels deep,
  // so the text is valid JSON and depth is the one thing unusual about it.
  std::string deep = "[";
  for (int i = 0; i < 300; ++i) deep += "[";
  deep += std::string(301, ']');
  // The number 1e400 is beyond the largest double and 18446744073709551617 is 2^64 + 1, one past
  // what 64 unsigned bits can hold plus one more. The last entries are whole documents of the
  // wrong kind, two documents in a row, cut-off text and nothing at all, where both ways must
  // agree that there is no session.
  const std::string files[] = {
      R"({"sessionId":"a","sessionId":"b","title":"T","title":"  ","workspaceDirectory":"/w/a",
          "history":[{"message":{"role":"user","content":"x"}}]})",
      R"({"sessionId":5,"title":7,"workspaceDirectory":["/w"],"history":[{"message":{"role":"user"}}]})",
      R"({"sessionId":"","title":"\u0020Esc\u0061ped","workspaceDirectory":"","history":[
          {"message":{"role":"user","content":""}},
          {"message":{"role":"user","content":[{"text":"first"},{"type":"image"},5,{"text":7},{"text":""},{"text":"cafÉ \u00e9"}]}},
          {"message":{"role":"user","content":"later"}}]})",
      R"({"history":[1,null,"x",{"nomessage":1},{"message":"text"},{"message":{"role":5}},
          {"message":{"role":"User","content":"not kept"}},{"message":{"role":"tool","toolCallId":"t","content":"out"}},
          {"message":{"role":"system","content":"sys"}},{"message":{"role":"assistant"}}]})",
      R"({"history":[{"message":{"role":"assistant","content":"a","toolCalls":[]}},
          {"message":{"role":"assistant","content":"a","toolCalls":"call"}},
          {"message":{"role":"user","content":"u","toolCalls":[{"id":"c"}]}},
          {"toolCallStates":[],"message":{"role":"user","content":[{"type":"TOOL_USE"},{"type":"toolUse","type":"text"}]}}]})",
      R"({"history":[{"message":{"role":"assistant","content":null,"toolCalls":[5]}}]})",
      R"({"history":[{"toolCallStates":[{}],"message":{"role":"system","content":"s"}}]})",
      R"({"history":[{"message":{"role":"user","content":[{"type":"tool_use"}]}}]})",
      R"({"history":[{"message":{"role":"assistant","content":[{"type":"toolUse"}]}}],"history":[]})",
      R"({"history":[{"message":{"role":"user","content":"ne\u0065dle","role":"assistant"}}],
          "history":[{"message":{"role":"user","content":[{"text":"\u041e\u0428"}],"content":"\u212aEY"}}]})",
      R"({"history":[{"message":{"role":"user","content":)" + deep + R"(}},{"message":{"role":"user","content":"after"}}]})",
      R"({"history":[{"message":{"role":"assistant","content":[{"v":1e400},{"w":18446744073709551617}]}}]})",
      R"({"history":{"0":{"message":{"role":"user","content":"x"}}}})",
      R"({"history":[]})",
      R"({})",
      R"([{"message":{"role":"user","content":"x"}}])",
      R"("session")",
      R"({"history":[{"message":{"role":"user","content":"x"}}]} {})",
      "{broken",
      "",
  };
  for (const auto& text : files) {
    const auto got = session_facts(text, "fallback");
    const auto want = parse_session_file(text, "continue", "fallback", "2025-01-01T00:00:00+00:00");
    // Agreement covers failure too: if one way accepts a text that the other rejects, a session
    // could be listed that does not load, or load without being listed. When both reject it there
    // is nothing further to compare.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (!want) continue;
    EXPECT_EQ(got->session_id, want->session_id) << text;
    // The facts carry a count where the conversion carries the messages, so this catches an item
    // that one way keeps and the other drops.
    EXPECT_EQ(got->message_count, want->messages.size()) << text;
    EXPECT_EQ(got->title, want->title) << text;
    EXPECT_EQ(got->workspace_directory, want->workspace_directory) << text;
    EXPECT_EQ(got->first_user_text, want->first_user_text) << text;
    EXPECT_EQ(got->has_tool_use, want->has_tool_use) << text;
  }
}

// The parser turns an assistant's calls into tool_use blocks and moves the content of a later
// "tool" item into the message that made the call. A result thus adds a block and no message: in
// the first case four history items give three messages.
TEST(ContinueParse, ToolCallsAndTheirResults) {
  // The arguments are a string that holds JSON text, as in the stored form, and not an object; the
  // parser has to decode them a second time.
  const auto call = [](const std::string& id, const std::string& name, const std::string& arguments) {
    return Json{{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
  };
  const auto asks = [](Json content, Json calls) {
    return Json{{"message", {{"role", "assistant"}, {"content", std::move(content)}, {"toolCalls", std::move(calls)}}},
                {"contextItems", Json::array()}};
  };
  // A null id leaves the key out altogether, which is a different case from an id that is an empty
  // string. The table has both.
  const auto answers = [](Json content, Json call_id) {
    Json message{{"role", "tool"}, {"content", std::move(content)}};
    if (!call_id.is_null()) message["toolCallId"] = std::move(call_id);
    return Json{{"message", std::move(message)}, {"contextItems", Json::array()}};
  };
  // The block expected for a call. Its input is the decoded arguments, or an object with the raw
  // text under "input" when they do not decode, as with "ls -la".
  const auto use = [](const std::string& id, const std::string& name, Json input) {
    return Json{{"id", id}, {"input", std::move(input)}, {"name", name}, {"type", "tool_use"}};
  };
  const auto result = [](const std::string& id, Json content) {
    return Json{{"content", std::move(content)}, {"tool_use_id", id}, {"type", "tool_result"}};
  };
  // The pair most cases build on: the stored call, and the block it must turn into.
  const Json read = call("call_1", "read_file", R"({"filepath":"map.txt"})");
  const Json read_use = use("call_1", "read_file", {{"filepath", "map.txt"}});
  struct Case {
    const char* name;
    Json history;
    // Its size is checked as well, so a tool item that wrongly became a message of its own would
    // fail the case.
    std::vector<Json> contents;  // of the messages, in order
    bool tools;
  };
  // An empty text before a call adds no block, while a non-empty one becomes a text block in front
  // of it. Results are appended in the order they arrive, not in the order of the calls. When an
  // id occurs twice the later call gets the result, and a result seen before its call is dropped.
  // With an empty list of calls the content stays a plain string.
  const std::vector<Case> cases = {
      {"an empty text and a call answered",
       Json::array({item("user", "What does map.txt say?"), asks("", Json::array({read})),
                    answers("North field: apples", "call_1"), item("assistant", "The north field.")}),
       {Json("What does map.txt say?"), Json::array({read_use, result("call_1", "North field: apples")}),
        Json("The north field.")},
       true},
      {"a text before the call", Json::array({asks("Reading it.", Json::array({read}))}),
       {Json::array({{{"text", "Reading it."}, {"type", "text"}}, read_use})}, true},
      {"parts before the call", Json::array({asks(Json::array({{{"text", "t"}, {"type", "text"}}}), Json::array({read}))}),
       {Json::array({{{"text", "t"}, {"type", "text"}}, read_use})}, true},
      {"arguments that are no JSON", Json::array({asks("", Json::array({call("c", "run", "ls -la")}))}),
       {Json::array({use("c", "run", {{"input", "ls -la"}})})}, true},
      {"two calls answered out of order",
       Json::array({asks("", Json::array({read, call("call_2", "ls", "{}")})), answers("b", "call_2"),
                    answers(Json::array({{{"text", "a"}, {"type", "text"}}}), "call_1")}),
       {Json::array({read_use, use("call_2", "ls", Json::object()), result("call_2", "b"),
                     result("call_1", Json::array({{{"text", "a"}, {"type", "text"}}}))})},
       true},
      {"an answer to the newest call of its id",
       Json::array({asks("", Json::array({read})), asks("", Json::array({read})), answers("x", "call_1")}),
       {Json::array({read_use}), Json::array({read_use, result("call_1", "x")})}, true},
      {"answers to no call shown are dropped",
       Json::array({item("user", "u"), answers("lost", "call_9"), answers("lost", nullptr),
                    asks("", Json::array({read})), answers("", "")}),
       {Json("u"), Json::array({read_use})}, true},
      {"an answer before its call", Json::array({answers("early", "call_1"), asks("", Json::array({read}))}),
       {Json::array({read_use})}, true},
      {"no calls", Json::array({asks("", Json::array()), answers("x", "call_1")}), {Json("")}, false},
      {"calls on a user item are not read",
       Json::array({{{"message", {{"role", "user"}, {"content", "u"}, {"toolCalls", Json::array({read})}}}}}),
       {Json("u")}, false},
  };
  for (const auto& c : cases) {
    // The history is written out and parsed again as text, so the cases take the same way in as a
    // file's bytes do.
    auto got = parse_session_file(Json{{"sessionId", "s"}, {"history", c.history}}.dump(), "continue", "f", "t");
    ASSERT_TRUE(got) << c.name;
    ASSERT_EQ(got->messages.size(), c.contents.size()) << c.name;
    for (std::size_t i = 0; i < c.contents.size(); ++i) {
      EXPECT_EQ(got->messages[i].uuid, "s-" + std::to_string(i)) << c.name;
      EXPECT_EQ(got->messages[i].content, c.contents[i]) << c.name << " " << i;
    }
    EXPECT_EQ(got->has_tool_use, c.tools) << c.name;
  }
}

TEST_F(ContinueStore, ASessionWithACallShowsItAndItsResult) {
  auto got = load_messages(ctx(), kContinue, session("tools.json"));
  ASSERT_TRUE(got) << got.error();
  ASSERT_THAT(uuids(*got), ElementsAre("cs-tools-0", "cs-tools-1", "cs-tools-2"));
  // Refers into got, which has to stay alive while the blocks are read.
  const Json& blocks = *(*got)[1].content;
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]["name"], "read_file");
  EXPECT_EQ(blocks[0]["input"], Json({{"filepath", "orchard-map.txt"}}));
  EXPECT_EQ(blocks[1]["tool_use_id"], blocks[0]["id"]);
  EXPECT_EQ(blocks[1]["content"], "North field: apples\nSouth field: pears");
  auto rows = load_sessions(ctx(), kContinue, "C:\\work\\app");
  ASSERT_TRUE(rows);
  // The project holds more than one session, so the row is looked up by id and not by its place.
  auto tools = std::find_if(rows->begin(), rows->end(), [](const QuorelSession& r) { return r.actual_session_id == "cs-tools"; });
  ASSERT_NE(tools, rows->end());
  EXPECT_TRUE(tools->has_tool_use);
  // The phrase stands in the tool's output. It is found because that output was moved into the
  // assistant message, and it is found once because the tool item is no message itself.
  EXPECT_EQ(search(ctx(), kContinue, "south field", 10).size(), 1u);
}

// PearAI shares the code but has its own folder, scheme and error texts. The paths and times
// together check the order, newest first.
TEST(PearaiStore, ItsOwnFolderSchemeAndTexts) {
  FixtureHome home;
  const fs::path fixture = fs::path(LOREVANE_FIXTURES_DIR) / "pearai";
  fs::copy(fixture / "home", home.home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  apply_fixture_mtimes(fixture, home.home());
  // The Continue variable moves nothing of PearAI's.
  home.set_env("CONTINUE_GLOBAL_DIR", home.at("outside").string());
  auto projects = scan_pearai_projects(home.context());
  ASSERT_TRUE(projects) << projects.error();
  std::vector<std::string> paths;
  for (const auto& p : *projects) paths.push_back(p.path + " " + p.last_modified);
  EXPECT_THAT(paths, ElementsAre("pearai://unknown 2025-03-03T09:00:00+00:00",
                                 "pearai:///srv/pearfield 2025-03-02T09:00:00+00:00"));
  auto sessions = load_sessions(home.context(), kPearai, "pearai:///srv/pearfield");
  ASSERT_TRUE(sessions);
  EXPECT_THAT(ids(*sessions), ElementsAre("pa-two", "pa-one"));
  EXPECT_EQ(sessions->front().provider, "pearai");
  EXPECT_EQ(load_messages(home.context(), kPearai, home.at("outside/pearai.json").string()).error(),
            "Path is outside the PearAI sessions root: " + home.at("outside/pearai.json").string());
}

TEST(PearaiStore, WindowsWorkspacesNameTheirProjects) {
  FixtureHome home;
  // The session id repeats the file name, and the workspace goes through JSON so that its
  // backslashes are escaped and restored.
  for (const auto& [file, workspace] : {std::pair{"a.json", "C:\\code\\site"}, std::pair{"b.json", "C:\\"}})
    home.write_json(fs::path(".pearai/sessions") / file,
                    {{"sessionId", file},
                     {"workspaceDirectory", workspace},
                     {"history", Json::array({{{"message", {{"role", "user"}, {"content", "hi"}}}}})}});
  auto projects = scan_pearai_projects(home.context());
  ASSERT_TRUE(projects) << projects.error();
  std::vector<std::string> rows;
  for (const auto& p : *projects) rows.push_back(p.name + " | " + p.path + " | " + p.actual_path + " | " + *p.provider);
  // A drive root has no last component and names itself.
  EXPECT_THAT(rows, UnorderedElementsAre("site | pearai://C:\\code\\site | C:\\code\\site | pearai",
                                         "C:\\ | pearai://C:\\ | C:\\ | pearai"));
}


// Files read side by side: the projects and each project's list are what
// reading every file in turn gives, over workspaces named, blank or
// missing, histories that keep nothing, broken and non-UTF-8 files.
TEST(ContinueRows, ScanAndListsEqualReadingEveryFileInTurn) {
  // The remainders below are chosen so that the oddities fall on different files and overlap in
  // some, which makes the mix fixed and repeatable without a random source.
  FixtureHome home;
  const char* workspaces[] = {"/srv/a", "/srv/b", "", "C:\\work\\app", nullptr, "unknown"};
  for (int i = 0; i < 40; ++i) {
    const std::string name = std::string(kSessions) + "/s" + std::to_string(i) + ".json";
    // Files 3, 11, 19 and so on have an empty id, so "s3" and its like, the file name without
    // extension, must stand in for it.
    Json doc = {{"sessionId", i % 8 == 3 ? "" : "cs-" + std::to_string(i)}};
    if (const char* w = workspaces[i % 6]) doc["workspaceDirectory"] = w;
    if (i % 5 == 1) doc["title"] = "Title " + std::to_string(i);
    Json history = Json::array();
    // A quarter of the files get no pairs at all. They keep no message even when the next step
    // adds a tool item, since no call is there for it to answer, and must therefore appear in no
    // project.
    for (int k = 0; k < i % 4; ++k) {
      history.push_back(item("user", "ask " + std::to_string(k)));
      history.push_back({{"message", {{"role", "assistant"}, {"content", "reply"}}}});
    }
    if (i % 7 == 2) history.push_back({{"message", {{"role", "tool"}, {"content", "out"}, {"toolCallId", "t"}}}});
    doc["history"] = history;
    std::string text = doc.dump();
    // Spoils files 4, 17 and 30 as JSON, and the next line makes files 9 and 26 invalid UTF-8.
    // They must vanish from the results without making the scan or the lists fail.
    if (i % 13 == 4) text = "{broken";
    if (i % 17 == 9) text += "\xff";
    home.write(name, text);
    // Multiplying by 7919 and taking the remainder by 50 scatters the hours: files 0, 1, 2 and 3
    // get 0, 19, 38 and 7. The 40 values are all different, so the order by time is definite and
    // unlike the order by name.
    home.set_mtime(name, 1740000000 + (i * 7919) % 50 * 3600);
  }
  home.write(std::string(kSessions) + "/sessions.json", "[]");
  const auto ctx = home.context();
  const auto base = get_base_path(ctx, kContinue);
  ASSERT_TRUE(base);

  std::map<std::string, std::string> expected_projects, projects;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> timed;
  std::map<std::string, std::tuple<int, std::size_t, std::string>> sums;
  // Repeats the reader's rules one file at a time: bytes that are not UTF-8, text that gives no
  // session and sessions without messages are passed over before anything is counted.
  for (const auto& file : list_session_files(*base)) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!utils::is_valid_utf8(bytes)) continue;
    const std::string modified = modified_time_text(file);
    auto s = parse_session_file(bytes, "continue", file.stem().string(), modified);
    if (!s || s->messages.empty()) continue;
    // An empty workspace, a missing one and the literal "unknown" all end up under the same key.
    const std::string key = s->workspace_directory && !s->workspace_directory->empty() ? *s->workspace_directory
                                                                                        : "unknown";
    auto& [sessions, messages, latest] = sums[key];
    ++sessions;
    messages += s->messages.size();
    // Comparing the texts compares the times, because they share one fixed-width form and the same
    // offset.
    latest = std::max(latest, modified);
    timed[key].emplace_back(modified, file.string() + "|" + s->session_id + "|" + std::to_string(s->messages.size()) +
                                          "|" + modified + "|" + std::to_string(s->has_tool_use));
  }
  for (const auto& [key, sum] : sums)
    expected_projects[key] = std::to_string(std::get<0>(sum)) + "|" + std::to_string(std::get<1>(sum)) + "|" +
                             std::get<2>(sum);
  // Six kinds of workspace fold into four keys, three of them sharing "unknown". The check also
  // guards against generated data that would leave a project without any readable session.
  ASSERT_EQ(expected_projects.size(), 4u);
  auto scanned = scan_projects(ctx, kContinue);
  ASSERT_TRUE(scanned) << scanned.error();
  for (const auto& p : *scanned)
    projects[p.actual_path] = std::to_string(p.session_count) + "|" + std::to_string(p.message_count) + "|" +
                              p.last_modified;
  // Both maps are sorted by key, so this compares the contents of the projects and not the order
  // in which the scan returns them.
  EXPECT_EQ(projects, expected_projects);

  for (auto& [key, rows] : timed) {
    // Newest first. A stable sort would leave files of equal time in the order of the listing.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> expected, listed;
    for (const auto& r : rows) expected.push_back(r.second);
    auto got = load_sessions(ctx, kContinue, "continue://" + key);
    ASSERT_TRUE(got) << got.error();
    for (const auto& r : *got)
      listed.push_back(r.file_path + "|" + r.actual_session_id + "|" + std::to_string(r.message_count) + "|" +
                       r.last_modified + "|" + std::to_string(r.has_tool_use));
    EXPECT_EQ(listed, expected) << key;
  }
}

// A session of generated items: prompts as text or parts, answers with and
// without calls (named or not, arguments as JSON text or not), results that
// answer a call, items without a message and of roles that are not kept.
Json generated_session(kit::fixtures::Dice& dice, int index) {
  namespace fx = kit::fixtures;
  // The draws happen in a fixed order from the dice that is passed in, so adding, removing or
  // moving one changes what all later sessions contain.
  Json history = Json::array();
  const int turns = 1 + static_cast<int>(dice.below(4));
  for (int t = 0; t < turns; ++t) {
    // Made from the session and the turn, so no two calls of this generator share an id and a
    // result can belong to one call only.
    const std::string call = "call-" + std::to_string(index) + "-" + std::to_string(t);
    history.push_back(dice.chance(50) ? item("user", fx::words(dice))
                                      : item("user", Json::array({{{"type", "text"}, {"text", fx::words(dice)}}})));
    Json answer = item("assistant", dice.chance(20) ? Json(nullptr) : Json(fx::words(dice)));
    if (dice.chance(60)) {
      Json fn = {{"arguments", dice.chance(70) ? Json({{"command", fx::words(dice)}}).dump() : fx::words(dice)}};
      if (dice.chance(70)) fn["name"] = "Bash";
      answer["message"]["toolCalls"] = Json::array({{{"id", call}, {"function", fn}}});
      // The answer goes in before the tool item, because a result that comes ahead of its call
      // would be dropped.
      history.push_back(answer);
      history.push_back({{"message", {{"role", "tool"}, {"toolCallId", call}, {"content", fx::words(dice)}}}});
    } else {
      history.push_back(answer);
    }
    if (dice.chance(20)) history.push_back(item("system", fx::words(dice)));
    if (dice.chance(10)) history.push_back({{"contextItems", Json::array()}});
  }
  Json doc = {{"sessionId", "s" + std::to_string(index)}, {"history", history}};
  // Spreads the sessions over four workspaces and leaves some without one, so the project names of
  // the hits vary and are sometimes empty.
  if (index % 6 != 4) doc["workspaceDirectory"] = "/w/repo-" + std::to_string(index % 4);
  if (index % 5 == 1) doc["title"] = fx::words(dice);
  return doc;
}

// History items whose words stand in the bytes only as escapes: a letter
// as a \u escape, once or (inside arguments that are JSON text) twice, the
// Kelvin sign and "İ" as escapes and as themselves, a Cyrillic word
// escaped, a line feed escape before a word, and a call without a name.
std::vector<std::string> escaped_items(int index) {
  // The raw strings carry the JSON quotes along, so the value can be joined into the texts below
  // as it is. The "e" keeps these ids apart from those of generated_session.
  const std::string call = R"("call-e)" + std::to_string(index) + R"(")";
  const std::vector<std::string> all = {
      R"({"message":{"role":"user","content":"ne\u0065dle in the build"}})",
      R"({"message":{"role":"assistant","content":[{"type":"text","text":"\u004e\u0045EDLE"},{"type":"text","text":"\u212aEY and \u0130D"}]}})",
      "{\"message\":{\"role\":\"user\",\"content\":\"the \xE2\x84\xAA" "EY given, \xC4\xB0" "D too\"}}",
      R"({"message":{"role":"assistant","content":"\u041e\u0428\u0418\u0411\u041a\u0410 here"}})",
      R"({"message":{"role":"user","content":"line\nbuild"}})",
      R"({"message":{"role":"assistant","content":"","toolCalls":[{"id":)" + call +
          R"(,"function":{"arguments":"{\"pattern\":\"tw\\u006ffold\"}"}}]}})",
      R"({"message":{"role":"tool","toolCallId":)" + call + R"(,"content":"kept \\u0065 as it is"}})",
  };
  return kit::fixtures::drawn_lines(all, index);
}

// A document's text with `items` joined to the end of its history.
std::string with_items(const Json& doc, const std::vector<std::string>& items, bool pretty) {
  std::string text = pretty ? doc.dump(2) : doc.dump();
  if (items.empty()) return text;
  // The last closing bracket is the end of the history, which holds as long as no member written
  // after it contains one. The members beside it here are plain strings without brackets.
  const std::size_t end = text.rfind(']');
  std::string more;
  // A comma goes before each item except the first one of an empty history. The document must have
  // a "history" key, because reading a missing key from a const document is not allowed.
  for (const auto& i : items) more += (more.empty() && doc["history"].empty() ? "" : ",\n") + i;
  return text.insert(end, more);
}

TEST(ContinueSearch, SearchEqualsConvertingEverySession) {
  FixtureHome home;
  // The fixed seed gives the same sessions on each run, so a difference between the two searches
  // can be reproduced.
  kit::fixtures::Dice dice(43);
  for (int i = 0; i < 40; ++i) {
    const Json doc = generated_session(dice, i);
    // Two sessions in three get escaped items and one in four is indented, so the search meets
    // both compact and spread-out text.
    const auto items = i % 3 != 2 ? escaped_items(i) : std::vector<std::string>{};
    home.write(std::string(kSessions) + "/c" + std::to_string(i) + ".json", with_items(doc, items, i % 4 == 0));
  }
  // Not UTF-8, and not one document: no session, whatever its words.
  home.write(std::string(kSessions) + "/bad.json", "{\"history\":[{\"message\":{\"role\":\"user\",\"content\":\"needle\xff\"}}]}");
  home.write(std::string(kSessions) + "/two.json", R"({"history":[{"message":{"role":"user","content":"needle"}}]} {})");
  const auto base = get_base_path(home.context(), kContinue);
  ASSERT_TRUE(base);
  // Every session file of the folder converted, in the listing's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::FirstHit);
    for (const fs::path& file : list_session_files(*base)) {
      // Checked before a file is opened, so no more files are read once the limit is reached.
      if (hits.full()) break;
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!utils::is_valid_utf8(bytes)) continue;
      auto s = parse_session_file(bytes, "continue", file.stem().string(), modified_time_text(file));
      if (!s) continue;
      // The workspace is also passed as the fallback for a value with no last component, such as a
      // drive root. A session without a workspace gets an empty name.
      const std::string project =
          s->workspace_directory ? kit::last_component_text(*s->workspace_directory, *s->workspace_directory) : "";
      for (auto& m : s->messages)
        if (hits.offer(std::move(m), project)) break;
    }
    return std::move(hits).take();
  };
  auto cases = kit::fixtures::escaped_word_cases();
  // Texts the conversion writes itself: no session byte spells them.
  cases.insert(cases.end(), {{"tool_use", 20}, {"TOOL_RESULT", 20}, {"ool_us", 20}, {"text", 40}});
  // The limits include 0, 1 and one far above the number of messages, so the comparison covers the
  // edge at zero, stopping early and reading to the end.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000},
      [&](std::string_view query, std::uint64_t limit) { return search(home.context(), kContinue, query, limit); },
      converting_all);
}

}  // namespace
}  // namespace lorevane::providers::continue_format
