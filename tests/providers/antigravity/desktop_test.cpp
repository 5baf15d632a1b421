/*
 * Checks how desktop sessions are located, read and searched, and how the provider is detected,
 * mostly against homes that the tests fill themselves. A test writes a state file, usage files,
 * logs or an editor database into a DesktopHome and passes its ctx() to the functions under test.
 * The cases build on each other: path comparison and root lookup decide which usage file may be
 * opened, its records become messages and session rows, and search and the project scan work on
 * the stored sessions. Several tests extend one home between two expectations, so the order of
 * writes and calls is part of what they check.
 */
#include "providers/antigravity/desktop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/antigravity/antigravity.hpp"
#include "providers/antigravity/state_sync.hpp"
#include "providers/kit/fixture_home.hpp"
#include "wire.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

constexpr const char* kRoot = ".gemini/antigravity";
constexpr const char* kCache = ".gemini/antigravity/.token-monitor/rpc-cache/v1";

// A monitored session as the state file keeps it.
Json session_record(const std::string& id, const std::string& label, const std::string& folder, Json extra = {}) {
  // The stored total is 2500000 although the input and output counts add up to 1239, so a row that
  // showed a sum in place of the stored total would fail. lastModifiedMs is 2025-03-01T08:00:00Z
  // and lastSeenAt below is midnight of the same day, which lets a test tell which of the two a
  // time came from.
  Json latest{{"sessionId", id},      {"label", label},        {"filePath", folder},     {"lastModifiedMs", 1740816000000},
              {"mode", "reported"},   {"source", "filesystem"}, {"evidenceCount", 1},     {"inputTokens", 1234},
              {"outputTokens", 5},    {"cacheReadTokens", 0},  {"cacheWriteTokens", 0}, {"reasoningTokens", 0},
              {"totalTokens", 2500000}};
  // Members of extra replace those above or are added to them. The default {} makes a null value,
  // which update would reject with an exception, hence the check.
  if (extra.is_object()) latest.update(extra);
  return Json{{"signature", id},
              {"latest", latest},
              {"snapshots", Json::array()},
              {"lifecycle", {{"status", "active"}, {"lastSeenAt", 1740787200000}}}};
}

// An argument of {} arrives as null and leaves the bare record: it still counts as usage but has
// no model, counts, sequence or time. Tests use it to reach the default for each of these.
std::string usage_line(Json fields) {
  Json record{{"recordType", "usage"}};
  if (fields.is_object()) record.update(fields);
  return record.dump() + "\n";
}

// The start time sits four levels down, under raw, chatModel, chatStartMetadata and createdAt. The
// result can be given to usage_line as it is, or indexed for its raw part when other fields are
// needed beside it.
Json created(const std::string& at) { return Json{{"raw", {{"chatModel", {{"chatStartMetadata", {{"createdAt", at}}}}}}}}; }

struct DesktopHome {
  FixtureHome home;
  fs::path root() const { return home.at(kRoot); }
  // Gives the path only and creates nothing; a test that wants a cached session writes a file
  // below it.
  fs::path cache(const std::string& id) const { return home.at(fs::path(kCache) / id); }
  // The file gets sessions as its one key, so the optional poll time is absent in these tests.
  void state(const Json& sessions) const { home.write_json(fs::path(kRoot) / "monitor-state.json", {{"sessions", sessions}}); }
  ReaderContext ctx() const { return home.context(); }
};

// Repeated and trailing separators and an inner "." make no difference, and a backslash separates
// like a slash. A leading "." is a component of its own, so "./a" differs from "a"; letter case
// and a leading slash count too.
TEST(AntigravityPaths, EqualByComponents) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/", "/a/b", true},  {"/a//b", "/a/b", true},   {"\\a\\b", "/a/b", true},
      {"/a/./b", "/a/b", true}, {"./a", "a", false},      {"/A/b", "/a/b", false},   {"a/b", "/a/b", false},
      {"", "", true},           {"/a/b/c", "/a/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
}

TEST(AntigravityRoots, OnlyKnownRootsGovernAPath) {
  DesktopHome h;
  const std::string root = h.root().string();
  h.home.dir(kRoot);
  EXPECT_EQ(resolve_desktop_root(h.ctx(), root + "/"), h.root()) << "a trailing separator";
  // Neither x nor y is created, so a path below a root resolves to that root even when nothing
  // exists there.
  EXPECT_EQ(resolve_desktop_root(h.ctx(), root + "/x/y"), h.root());
  EXPECT_FALSE(resolve_desktop_root(h.ctx(), h.home.at(".gemini/Antigravity").string())) << "letter case counts";
  // A folder that holds a request cache of its own is no root of ours.
  h.home.dir("elsewhere/.token-monitor/rpc-cache/v1/s9");
  EXPECT_FALSE(resolve_desktop_root(h.ctx(), h.home.at("elsewhere/.token-monitor/rpc-cache/v1/s9").string()));
  // An editor monitor folder with a cache is.
  const fs::path editor = h.home.dir(".config/Editor/User/globalStorage/ext");
  h.home.write(".config/Editor/User/globalStorage/ext/monitor-state.json", R"({"sessions":{}})");
  h.home.dir(".config/Editor/User/globalStorage/ext/.token-monitor/rpc-cache/v1/s2");
  // The path is four levels below the folder that holds monitor-state.json, and the answer is that
  // folder, not the cache or the session inside it.
  EXPECT_EQ(resolve_desktop_root(h.ctx(), (editor / ".token-monitor/rpc-cache/v1/s2").string()), editor);
  EXPECT_TRUE(is_known_root(h.ctx(), editor));
  EXPECT_FALSE(is_known_root(h.ctx(), h.home.at("elsewhere")));
}

TEST(AntigravityUsage, FilesFoundInTheCanonicalFolderOrTheCache) {
  DesktopHome h;
  h.home.write(fs::path(kCache) / "s1/usage.jsonl", usage_line({}));
  // The folder asked for is the cache folder itself, so the file found lies directly in it.
  EXPECT_EQ(load_usage_records(h.ctx(), h.cache("s1").string()), h.cache("s1") / "usage.jsonl");
  // A linked session folder: its usage file is used only inside a root; elsewhere the cache copy is.
  h.home.write("work/s1/usage.jsonl", usage_line({}));
  h.home.link("links/s1", h.home.at("work/s1"));
  // The cache does hold a copy for s1, but the cache belongs to a root and this path lies under
  // none, so the copy is not offered.
  EXPECT_FALSE(load_usage_records(h.ctx(), h.home.at("links/s1").string())) << "outside every root";
  h.home.link(fs::path(kRoot) / "sessions/s1", h.home.at("work/s1"));
  // The link lies inside the root but its target does not. The file at the target is passed over,
  // and the last component, s1, picks the cache copy.
  EXPECT_EQ(load_usage_records(h.ctx(), h.home.at(fs::path(kRoot) / "sessions/s1").string()),
            h.cache("s1") / "usage.jsonl");
  // A usage file that is a link is refused; the cache copy is tried.
  h.home.dir(fs::path(kRoot) / "s3");
  h.home.link(fs::path(kRoot) / "s3/usage.jsonl", h.home.at("work/s1/usage.jsonl"));
  // Nothing is cached for s3 yet, so refusing the link leaves no file at all. Writing the cache
  // copy next turns the same call into a success.
  EXPECT_FALSE(load_usage_records(h.ctx(), h.home.at(fs::path(kRoot) / "s3").string()));
  h.home.write(fs::path(kCache) / "s3/usage.jsonl", usage_line({}));
  EXPECT_EQ(load_usage_records(h.ctx(), h.home.at(fs::path(kRoot) / "s3").string()), h.cache("s3") / "usage.jsonl");
  // A directory with the expected file name must not pass for a usage file.
  h.home.dir(fs::path(kCache) / "s4/usage.jsonl");
  EXPECT_FALSE(load_usage_records(h.ctx(), h.cache("s4").string())) << "a folder";
}

// Four lines count: the two with usable times, the bare record and the one from 1969, which counts
// as a record but sets no time. The other type, the broken line and the type "usage " with its
// trailing space are skipped. The first time keeps its milliseconds: 10:00:00.750+02:00 is
// 08:00:00.750Z, or 1740816000750.
TEST(AntigravityUsage, SummaryCountsUsageRecordsAndTheirTimes) {
  FixtureHome home;
  const auto file = home.write("usage.jsonl", usage_line(created("2025-03-01T10:00:00.750+02:00")) +
                                                  R"({"recordType":"other"})" "\n" + usage_line({}) + "not json\n" +
                                                  usage_line(created("2025-03-01T09:00:00Z")) +
                                                  usage_line(created("1969-12-31T23:59:59Z")) +
                                                  R"({"recordType":"usage ","createdAt":"x"})" "\r\n");
  const auto s = summarize_usage_file(file);
  EXPECT_EQ(s.record_count, 4u);
  EXPECT_EQ(s.first_ms, 1740816000750u);
  EXPECT_EQ(s.last_ms, 1740819600000u);
  const auto none = summarize_usage_file(home.at("missing"));
  // A missing file gives zeros and no error; as the three values are unsigned, their sum is zero
  // here only if each is.
  EXPECT_EQ(none.record_count + none.first_ms + none.last_ms, 0u);
}

// The fraction is cut off, not rounded, so .999 stays in the same second. The offset is kept as
// written, except that +00:00 becomes Z, and text that is no time gives the epoch.
TEST(AntigravityUsage, RecordTimesKeepTheirOffset) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"2025-03-01T10:00:00.750+02:00", "2025-03-01T10:00:00+02:00"},
      {"2025-03-01T10:00:00.999Z", "2025-03-01T10:00:00Z"},
      {"2025-03-01T10:00:00+00:00", "2025-03-01T10:00:00Z"},
      {"2025-03-01T10:00:00-05:30", "2025-03-01T10:00:00-05:30"},
      {"yesterday", "1970-01-01T00:00:00Z"},
      {"", "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(record_time_text(c.in), c.out) << c.in;
}

TEST(AntigravityDesktop, MessagesOfTheUsageRecords) {
  DesktopHome h;
  // The counts cover what cannot be used as it stands: 1.5 and the text "3" are read as 0, and
  // 5000000000 is held at 4294967295, the largest 32-bit value.
  h.home.write(fs::path(kCache) / "s1/usage.jsonl",
               usage_line({{"sequence", 1}, {"model", "quorel-summit-4-8"}, {"inputTokens", 10}, {"outputTokens", 1.5},
                           {"cacheReadTokens", "3"}, {"cacheWriteTokens", 5000000000}, {"raw", created("2025-03-01T10:00:00.750+02:00")["raw"]}}) +
                   usage_line({{"model", 7}}) + usage_line({}));
  auto messages = desktop_messages(h.ctx(), h.cache("s1").string());
  ASSERT_TRUE(messages) << messages.error();
  // Three records give six messages, since each record becomes a user message followed by its
  // answer. Record n, counted from 0, is therefore at 2n and 2n + 1.
  ASSERT_EQ(messages->size(), 6u);
  const auto& user = (*messages)[0];
  const auto& assistant = (*messages)[1];
  // An id joins the session id, the record's sequence and u or a for the side; the answer names
  // the user message as its parent.
  EXPECT_EQ(user.uuid, "s1-1-u");
  EXPECT_EQ(user.timestamp, "2025-03-01T10:00:00+02:00");
  EXPECT_EQ(*user.content, Json::parse(R"([{"type":"text","text":"#1 quorel-summit-4-8"}])"));
  EXPECT_EQ(assistant.uuid, "s1-1-a");
  EXPECT_EQ(assistant.parent_uuid, "s1-1-u");
  EXPECT_EQ(*assistant.content, Json::parse(R"([{"type":"text","text":"in=10 out=0 cr=0 cw=4294967295"}])"));
  ASSERT_TRUE(assistant.usage);
  EXPECT_EQ(assistant.usage->cache_creation_input_tokens, 4294967295u);
  EXPECT_EQ(assistant.usage->cache_read_input_tokens, 0u);
  // The second record has the number 7 as its model, which is no text and so reads as unknown.
  // With no sequence it gets 0, and its user message becomes s1-0-u.
  EXPECT_EQ((*messages)[2].model, "unknown");
  EXPECT_EQ((*messages)[2].uuid, "s1-0-u");
  EXPECT_EQ((*messages)[4].uuid, "s1-0-u") << "two records without sequence share their ids";
  EXPECT_EQ((*messages)[5].timestamp, "1970-01-01T00:00:00Z");
}

TEST(AntigravityDesktop, BrowserActionsJoinTheLastAnswer) {
  DesktopHome h;
  h.home.write(fs::path(kCache) / "s1/usage.jsonl", usage_line({{"sequence", 1}}) + usage_line({{"sequence", 2}}));
  // Builds one log line in the form the reader looks for. The display text goes in unescaped, so
  // it must hold no quote or backslash.
  auto overlay = [](const std::string& id, const std::string& display) {
    return "info window.updateActuationOverlay({\"cascadeId\":\"" + id + "\",\"displayString\":\"" + display + "\"})\n";
  };
  // Only the first of these lines gives an action for s1: the second belongs to s2, "Thinking..."
  // stands for no browser action, and the last has its parts in the wrong order and its object
  // left open. The other log adds the screenshot, so the actions of both files end up in one list.
  h.home.write(".config/Antigravity/logs/a/ls-main.log",
               overlay("s1", "Clicking...") + overlay("s2", "Opening URL...") + overlay("s1", "Thinking...") +
                   "})\"cascadeId\":\"s1\" window.updateActuationOverlay( {\r\n");
  h.home.write(".config/Antigravity/logs/b/ls-main.log", overlay("s1", "Taking screenshot...") + "\r\n");
  EXPECT_EQ(browser_actions(h.ctx(), "s1"), (std::vector<std::string>{"BrowserClick", "BrowserScreenshot"}));
  auto messages = desktop_messages(h.ctx(), h.cache("s1").string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 4u);
  // The first answer keeps just its text block. The log lines are tied to a session and not to a
  // call, so all tools go to the last answer, numbered from 0.
  EXPECT_EQ((*messages)[1].content->size(), 1u);
  EXPECT_EQ(*(*messages)[3].content, Json::parse(R"([{"type":"text","text":"in=0 out=0 cr=0 cw=0"},
      {"type":"tool_use","id":"s1-tool-0","name":"BrowserClick","input":{},"is_error":false},
      {"type":"tool_use","id":"s1-tool-1","name":"BrowserScreenshot","input":{},"is_error":false}])"));
}

TEST(AntigravityDesktop, SessionRowsCarryTitleAndFigures) {
  DesktopHome h;
  const std::string s1 = h.cache("s1").string();
  // Three of the five lines are usage records, which gives 3 calls. The 4 steps match the
  // manifest's stepCount and neither the two notes nor the five lines.
  h.home.write(fs::path(kCache) / "s1/usage.jsonl",
               usage_line(created("2025-03-01T10:00:00.750+02:00")) + usage_line({}) + usage_line({}) +
                   R"({"recordType":"note"})" "\n" R"({"recordType":"note"})" "\n");
  h.home.write(fs::path(kCache) / "s1/manifest.json", R"({"stepCount":4})");
  h.state({{"s1", session_record("s1", "L", s1)}, {"s2", session_record("s2", "M", h.cache("s2").string(), {{"messageCount", 9}})}});
  auto rows = desktop_sessions(h.ctx(), h.root().string());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // The rows are picked by id because this test does not fix their order.
  const auto& row = (*rows)[0].session_id == "s1" ? (*rows)[0] : (*rows)[1];
  // The figures come from the state file in short form: 1234 becomes 1.2k and 2500000 becomes
  // 2.5M. Only the calls are taken from the usage file.
  EXPECT_EQ(row.summary, "L (3 calls \u00b7 4 steps \u00b7 in=1.2k out=5 total=2.5M)");
  EXPECT_EQ(row.message_count, 3u);
  // Rows give times in UTC without the fraction, so 10:00:00.750+02:00 reads 08:00:00Z. The
  // messages made from the same record keep the +02:00.
  EXPECT_EQ(row.first_message_time, "2025-03-01T08:00:00Z");
  EXPECT_EQ(row.last_message_time, "2025-03-01T08:00:00Z");
  EXPECT_EQ(row.file_path, s1);
  const auto& other = (*rows)[0].session_id == "s2" ? (*rows)[0] : (*rows)[1];
  // There is no usage file or manifest for s2, so the calls come from the stored messageCount and
  // the steps are 0.
  EXPECT_EQ(other.summary, "M (9 calls \u00b7 0 steps \u00b7 in=1.2k out=5 total=2.5M)");
  EXPECT_EQ(other.first_message_time, "2025-03-01T00:00:00Z") << "the lifecycle's last sighting";
  // A folder that is no root is an empty success, not an error.
  EXPECT_TRUE(desktop_sessions(h.ctx(), h.home.at("elsewhere").string())->empty());
}

TEST(AntigravityDesktop, NoUsageFallsBackToTheTrajectorySummary) {
  DesktopHome h;
  // The file exists but holds no usage record, which must lead to the same fallback as having no
  // file. With no summary stored either, the result is an empty list and not an error.
  h.home.write(fs::path(kCache) / "s1/usage.jsonl", R"({"recordType":"note"})" "\n");
  auto messages = desktop_messages(h.ctx(), h.cache("s1").string());
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_TRUE(messages->empty()) << "no summary stored";
}

// A session path that is no folder of the desktop's reads nothing there: its
// last component names the session only as the editor's summaries know it.
TEST(AntigravityDesktop, APathOutsideTheDataFoldersGivesTheTrajectoryFallback) {
  using namespace antigravity_state_sync::testing_wire;
  DesktopHome h;
  h.home.dir(kRoot);
  Wire summary;
  // Each step becomes one message of the fallback: the task boundary gives the -task id and the
  // notification the -message id.
  step(summary, 1, "task_boundary", R"({"TaskName":"Survey","TaskStatus":"done"})");
  step(summary, 2, "notify_user", R"({"Message":"The survey is done."})");
  h.home.sqlite(".config/Antigravity/User/globalStorage/state.vscdb",
                "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                "INSERT INTO ItemTable VALUES ('" + std::string(antigravity_state_sync::kSummariesKey) + "', '" +
                    stored({entry("c9", summary)}) + "')");
  // Usage records where nothing may be read.
  for (const char* folder : {"brain-old/c9", "elsewhere/c9"})
    h.home.write(fs::path(folder) / "usage.jsonl", usage_line({{"sequence", 1}, {"model", "quorel-summit-4-8"}}));
  h.home.link("linked/c9", h.home.at("elsewhere/c9"));
  h.home.write("notes/c9", "a file");
  const std::vector<std::string> fallback = {"c9-state-sync-task", "c9-state-sync-message"};
  // Had a usage file been read, its record with sequence 1 would have given ids such as c9-1-u, so
  // comparing ids is enough to show which source was used. c8 has no stored summary and "/" has no
  // last component to name a session; both give an empty list.
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> uuids;
  } cases[] = {
      {"a relative path", "c9", fallback},
      {"a relative folder", "brain-old/c9", fallback},
      {"an old brain folder", h.home.at("brain-old/c9").string(), fallback},
      {"a linked conversation folder", h.home.at("linked/c9").string(), fallback},
      {"a file", h.home.at("notes/c9").string(), fallback},
      {"a trailing separator", h.home.at("brain-old/c9").string() + "/", fallback},
      {"a session the editor does not know", h.home.at("brain-old/c8").string(), {}},
      {"no last component", "/", {}},
  };
  for (const auto& c : cases) {
    auto got = desktop_messages(h.ctx(), c.path);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    std::vector<std::string> uuids;
    for (const auto& m : *got) uuids.push_back(m.uuid);
    EXPECT_EQ(uuids, c.uuids) << c.name;
  }
  // The provider's general entry point must take the same way for such a path as desktop_messages
  // does.
  auto got = load_messages(h.ctx(), "brain-old/c9");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].content, Json::array({{{"type", "text"}, {"text", "The survey is done."}}}));
}

TEST(AntigravitySearch, DesktopHitsThenTheCommandLineFillsTheRest) {
  DesktopHome h;
  // The model names differ in letter case, and only s-one has the word heron in its label. The
  // record with the ten-letter id keeps the default lastModifiedMs.
  h.state({{"s-one", session_record("s-one", "Heron work", "/w", {{"lastModifiedMs", 2000}})},
           {"abcdefghij", session_record("abcdefghij", "x", "/w", {{"modelTotals", {{"Quorel-Summit", 5}}}})},
           {"short", session_record("short", "y", "/w", {{"modelTotals", {{"quorel-summit", 5}}}, {"lastModifiedMs", 3000}})}});
  h.home.write(".gemini/antigravity-cli/brain/c/.system_generated/logs/transcript_full.jsonl",
               R"({"source":"USER_EXPLICIT","content":"a heron and quorel-summit"})" "\n");
  // Takes the text of the first block of each hit, so it needs hits with content that is not
  // empty.
  auto texts = [](const std::vector<records::QuorelMessage>& hits) {
    std::vector<std::string> out;
    for (const auto& m : hits) out.push_back((*m.content)[0].at("text").get<std::string>());
    return out;
  };
  auto all = search(h.ctx(), "SUMMIT", 10);
  ASSERT_TRUE(all) << all.error();
  // Case is ignored in the query and in the stored names. The id is cut to eight characters,
  // abcdefghij to abcdefgh, while shorter ids stay whole.
  EXPECT_EQ(texts(*all), (std::vector<std::string>{"Session: abcdefgh (matched model)", "Session: short (matched model)",
                                                   "a heron and quorel-summit"}));
  // The transcript also mentions a heron, but the desktop hit has already used up the limit of 1.
  EXPECT_EQ(texts(*search(h.ctx(), "heron", 1)), (std::vector<std::string>{"Session: s-one"}));
  // An empty query matches everything: three sessions and one transcript message.
  EXPECT_EQ(search(h.ctx(), "", 10)->size(), 4u) << "every session by id, then the command line";
  EXPECT_TRUE(search(h.ctx(), "heron", 0)->empty());
}

TEST(AntigravityProvider, DetectionAndScan) {
  // An empty history file is enough for the command-line tool to count as present.
  DesktopHome cli_only;
  cli_only.home.write(".gemini/antigravity-cli/history.jsonl", "");
  auto info = detect(cli_only.ctx());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_available);
  EXPECT_EQ(info->base_path, cli_only.home.at(".gemini/antigravity-cli").string());

  DesktopHome brain_only;
  // A brain folder alone makes the desktop available, but without stored sessions the scan has no
  // project to list.
  brain_only.home.dir(fs::path(kRoot) / "brain");
  info = detect(brain_only.ctx());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_available);
  EXPECT_EQ(info->base_path, brain_only.root().string());
  EXPECT_TRUE(scan_projects(brain_only.ctx())->empty());

  DesktopHome both;
  both.home.write(".gemini/antigravity-cli/history.jsonl", "");
  both.state({{"s1", session_record("s1", "L", "/w", {{"messageCount", 2}})}});
  // With both present the desktop root is reported, and the scan gives one row for it and none for
  // the empty command-line history.
  EXPECT_EQ(detect(both.ctx())->base_path, both.root().string());
  auto rows = scan_projects(both.ctx());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  // The row's last_modified is the session's lastModifiedMs, 08:00, and not the midnight of its
  // last sighting. The root is put into the JSON text unescaped, so the home's path must hold no
  // quote or backslash.
  EXPECT_EQ(records::to_json((*rows)[0]), Json::parse(R"({"name":"Antigravity","path":")" + both.root().string() +
      R"(","actual_path":")" + both.root().string() + R"(","session_count":1,"message_count":2,
      "last_modified":"2025-03-01T08:00:00Z","provider":"antigravity"})"));
}

}  // namespace
}  // namespace lorevane::providers::antigravity
