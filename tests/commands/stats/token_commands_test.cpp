/*
 * Checks the token statistics of one session, of a page of a project's sessions, of one session
 * against its project and of a whole project. The first tests read log files written in the
 * primary provider's layout, the next ones a fake provider, the last ones the real Codex and
 * Gemini readers. A test hands the command a ProviderAccess and compares the answer with totals
 * that can be added up by hand. FakeGrok keeps its rows and messages in static members, so the
 * fixture has to fill them again before a test runs. Failures are compared by their exact text.
 */
#include "commands/stats/token_commands.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "../../providers/kit/fixture_home.hpp"
#include "../../providers/reader_fixture.hpp"
#include "../../test_tmpdir.hpp"
#include "fake_grok.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::stats {
namespace {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelSession;

// Builds one assistant record. Doubled braces are fmt's escape for a literal brace, and the format
// arguments follow the order of the JSON keys, not of the parameters: uuid goes in before session.
// Input is fixed at 0, so a session's tokens are its output alone.
std::string assistant_line(std::string_view session, std::string_view uuid, std::string_view message_id,
                           std::string_view timestamp, int output) {
  // The closing newline stands in an ordinary literal because a raw one would keep the backslash
  // and the n as two characters. Without it, records joined with + would run together on one line.
  return fmt::format(R"({{"type":"assistant","uuid":"{}","sessionId":"{}","timestamp":"{}",)"
                     R"("message":{{"id":"{}","role":"assistant","content":[],"model":"quorel-summit-4-8",)"
                     R"("usage":{{"input_tokens":0,"output_tokens":{}}}}}}})"
                     "\n",
                     uuid, session, timestamp, message_id, output);
}

// A home folder with one primary-provider project of three sessions
// a, b and c holding 100, 100 and 50 output tokens.
struct PrimaryHome {
  // Members are initialised in this order and the ones below are built from dir, so it has to stay
  // first. The constructor body then writes into project.
  TempDir dir;
  fs::path projects = dir.path() / ".quorel/projects";
  fs::path project = projects / "-w-app";
  providers::ReaderContext ctx = providers::fixture_context(dir.path());
  std::vector<fs::path> roots{projects};

  PrimaryHome() {
    // Written out of path order: the walk's order must not decide ties.
    write("c.jsonl", assistant_line("c", "c1", "mc", "2025-01-03T00:00:00Z", 50));
    write("b.jsonl", assistant_line("b", "b1", "mb", "2025-01-02T00:00:00Z", 100));
    write("a.jsonl", assistant_line("a", "a1", "ma", "2025-01-01T00:00:00Z", 100));
  }
  // rel is a path below the project, but TempDir::write takes one below the temporary folder, so
  // the project's path is made relative first: a.jsonl becomes .quorel/projects/-w-app/a.jsonl.
  fs::path write(const fs::path& rel, const std::string& text) const {
    return dir.write(fs::relative(project, dir.path()) / rel, text);
  }
  // An omitted path means this home's project. An empty string is still a value and goes through
  // unchanged, which lets the path error cases send "" to the command.
  ProjectStatsQuery query(std::optional<std::string> path = std::nullopt) const {
    return ProjectStatsQuery{.project_path = path ? std::move(*path) : project.string()};
  }
};

// Keeps the page's order, so comparing the result checks the sorting as well as which sessions are
// there.
std::vector<std::string> ids_of(const TokenStatsPage& page) {
  std::vector<std::string> out;
  for (const auto& s : page.items) out.push_back(s.session_id);
  return out;
}

TEST(SessionTokenStatsPrimary, StreamedRepliesCountOnceAndTheWindowChecksTheLastMessage) {
  PrimaryHome home;
  // Both lines carry message id m1, as when a reply is logged while it streams. Their usages
  // describe one reply, so the output is 25 and not 35, while message_count still counts both
  // lines.
  const fs::path file = home.write("s-1.jsonl", assistant_line("s-1", "u1", "m1", "2025-02-01T10:00:00Z", 10) +
                                                     assistant_line("s-1", "u2", "m1", "2025-02-01T10:00:05Z", 25));
  auto stats = session_token_stats(file.string(), StatsMode::billing_total, {}, ProviderAccess{home.ctx});
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->total_output_tokens, 25u);
  EXPECT_EQ(stats->message_count, 2u);
  EXPECT_EQ(stats->project_name, "-w-app");
  EXPECT_EQ(stats->session_id, "s-1");

  const auto at = [](const char* t) { return utils::parse_rfc3339(t); };
  struct Case {
    DateWindow window;
    bool found;
  };
  // Both bounds include their own instant: the last message is at 10:00:05, and a window that
  // starts or ends exactly then finds the session. In the first case the 10:00:00 message lies
  // before the start, so one early message does not rule a session out. A start one second later
  // misses the session, and an end at 09:59:59 lies before both messages.
  const Case cases[] = {
      {{at("2025-02-01T10:00:05Z"), std::nullopt}, true},
      {{std::nullopt, at("2025-02-01T10:00:05Z")}, true},
      {{at("2025-02-01T10:00:06Z"), std::nullopt}, false},
      {{std::nullopt, at("2025-02-01T09:59:59Z")}, false},
  };
  for (const auto& c : cases) {
    auto got = session_token_stats(file.string(), StatsMode::billing_total, c.window, ProviderAccess{home.ctx});
    EXPECT_EQ(got.ok(), c.found);
    // A session outside the window is an error, not a set of statistics filled with zeros.
    if (!got) EXPECT_EQ(got.error(), "No valid messages found in session");
  }
}

TEST(SessionTokenStatsPrimary, ReadsOnlyRegularLogsInsideTheRoots) {
  PrimaryHome home;
  TempDir outside;
  // The foreign log holds a well-formed message, so its refusal comes from where it lies and not
  // from its content. The link has the right folder and extension but leads to that same file.
  const fs::path foreign = outside.write("x.jsonl", assistant_line("x", "x1", "mx", "2025-01-01T00:00:00Z", 5));
  const fs::path link = home.project / "link.jsonl";
  fs::create_symlink(foreign, link);
  // The four refusals share one text, so a caller cannot tell a path that is not allowed from a
  // file that is not there.
  for (const fs::path& p : {foreign, link, home.project / "missing.jsonl", fs::path("rel/a.jsonl")}) {
    auto got = session_token_stats(p.string(), StatsMode::billing_total, {}, ProviderAccess{home.ctx});
    ASSERT_FALSE(got) << p;
    EXPECT_EQ(got.error(), "No valid messages found in session") << p;
  }
}

TEST(ProjectTokenStatsPrimary, PagesTheProjectLargestFirstInPathOrderOnTies) {
  PrimaryHome home;
  // Neither a sub-agent transcript nor a linked log is a session of its own.
  home.write("a/subagents/agent-1.jsonl", assistant_line("a", "s1", "ms", "2025-01-01T00:00:01Z", 7));
  // d.jsonl leads to a log inside the project, so following it would list session c twice and
  // raise total_count to 4.
  fs::create_symlink(home.project / "c.jsonl", home.project / "d.jsonl");

  // The three sessions hold 107, 100 and 50 tokens, and a limit of 2 cuts the list after b.
  // total_count is the number of sessions in the project, not on the page, and has_more is true
  // because c is still to come.
  auto page = project_token_stats(home.query(), 0, 2, ProviderAccess{home.ctx});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(ids_of(*page), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page->items[0].total_output_tokens, 107u);  // the sub-agent's tokens are the session's
  EXPECT_EQ(page->total_count, 3u);
  EXPECT_TRUE(page->has_more);

  // Offset 2 skips a and b. A limit beyond the end is no error; the page holds what is left.
  auto rest = project_token_stats(home.query(), 2, 20, ProviderAccess{home.ctx});
  ASSERT_TRUE(rest);
  EXPECT_EQ(ids_of(*rest), (std::vector<std::string>{"c"}));
  EXPECT_FALSE(rest->has_more);

  // The project holds 107 + 100 + 50 = 257 tokens, so b has 100 / 257, about 38.91 percent. With
  // the sub-agent's line a has two messages and b and c one each, so b has 1 of 4. a leads by
  // duration because that line comes a second after its own, while b spans no time. The average is
  // 257 / 3, about 85.7, and b's 100 lies above it.
  auto cmp = session_comparison("b", home.query(), ProviderAccess{home.ctx});
  ASSERT_TRUE(cmp) << cmp.error();
  EXPECT_EQ(to_json_text(*cmp), R"({"session_id":"b","percentage_of_project_tokens":38.910503,)"
                                R"("percentage_of_project_messages":25.0,"rank_by_tokens":2,)"
                                R"("rank_by_duration":2,"is_above_average":true})");
}

TEST(ProjectTokenStatsPrimary, PathErrorsAndFoldersThatHoldNothing) {
  PrimaryHome home;
  TempDir outside;
  // The outside folder does hold a log, so its empty page shows that the log is left out, not that
  // there was nothing to find.
  outside.write("x.jsonl", assistant_line("x", "x1", "mx", "2025-01-01T00:00:00Z", 5));
  const ProviderAccess access{home.ctx};
  struct Case {
    std::string path;
    std::string_view page_error;  // empty: an empty page
  };
  // Blank and relative paths are errors, while an absolute path that offers no sessions gives an
  // empty page. The last path starts with the projects root as text, but its three steps up lead
  // from -w-app over projects and .quorel to the home folder, which is outside that root.
  const Case cases[] = {
      {"   ", "project_path is required"},
      {"", "project_path is required"},
      {"rel/p", "project_path must be absolute"},
      {outside.path().string(), ""},
      {(home.projects / "-w-gone").string(), ""},
      {(home.project / ".." / ".." / "..").string(), ""},
  };
  for (const auto& c : cases) {
    auto page = project_token_stats(home.query(c.path), 0, 20, access);
    if (c.page_error.empty()) {
      ASSERT_TRUE(page) << c.path;
      EXPECT_EQ(page->total_count, 0u) << c.path;
    } else {
      ASSERT_FALSE(page) << c.path;
      EXPECT_EQ(page.error(), c.page_error);
    }
    // The comparison makes no path checks of its own: nothing is found.
    auto cmp = session_comparison("x", home.query(c.path), access);
    ASSERT_FALSE(cmp) << c.path;
    EXPECT_EQ(cmp.error(), "Session not found in project");
  }
}

using fakes::FakeGrok;

// Rows that own their schemes but bring no reader.
const providers::ProviderParts& kiro_without_reader() {
  static constexpr std::string_view kSchemes[] = {"kiro://"};
  // Static, so the reference handed back stays valid after the call. The members not named here
  // keep their defaults, and that is what leaves the row without a reader.
  static const providers::ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}
const providers::ProviderParts& trae_without_reader() {
  static constexpr std::string_view kSchemes[] = {"trae://"};
  static const providers::ProviderParts p{.project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

// new_quorel_message takes the uuid before the session id, the reverse of this helper; both are
// strings, so a swap would still compile. Messages given the same uuid count as chunks of one
// reply.
QuorelMessage grok_message(std::string session, std::string uuid, std::string timestamp, std::uint32_t output) {
  QuorelMessage m = records::new_quorel_message("grok", std::move(uuid), std::move(session), std::move(timestamp),
                                                "assistant", std::nullopt, Json("hi"), std::nullopt);
  m.model = "quorel-summit-4-8";
  m.usage = records::TokenUsage{.input_tokens = 0u, .output_tokens = output};
  return m;
}

// The file path is also the key under which FakeGrok::messages holds the session's messages. With
// an empty project name the page takes another one: session b comes out as "app from scan".
QuorelSession grok_row(std::string id, std::string file, std::string project_name = "") {
  QuorelSession s;
  s.actual_session_id = std::move(id);
  s.file_path = std::move(file);
  s.project_name = std::move(project_name);
  return s;
}

class ProviderProjectStats : public testing::Test {
 protected:
  // Assigns both static containers whole, because tests add to them: one a row, another a message
  // list. The session "empty" loads without an error but has no messages, and it is left out of
  // total_count, which is 3 for these four rows.
  void SetUp() override {
    FakeGrok::rows = {grok_row("a", "/g/a.json", "named"), grok_row("b", "/g/b.json"), grok_row("c", "/g/c.json"),
                      grok_row("empty", "/g/e.json")};
    FakeGrok::messages = {
        {"/g/a.json", {grok_message("a", "a1", "2025-01-01T00:00:00Z", 100)}},
        // Two chunks of one reply: counted once at the larger usage, twice as messages.
        {"/g/b.json",
         {grok_message("b", "b1", "2025-01-01T00:00:00Z", 60), grok_message("b", "b1", "2025-01-01T00:01:00Z", 100)}},
        {"/g/c.json", {grok_message("c", "c1", "2025-01-01T00:00:00Z", 50)}},
        {"/g/e.json", {}},
    };
  }
  // rows and ctx stand before access because members are initialised in order and access is built
  // from both.
  const std::vector<providers::ProviderRow> rows = providers::rows_with("grok", FakeGrok::parts);
  const providers::ReaderContext ctx = providers::fixture_context(std::nullopt);
  ProviderAccess access{ctx, rows};
  ProjectStatsQuery query{.project_path = "grok:///w/app"};
};

TEST_F(ProviderProjectStats, PageAndComparisonByTheMessageWay) {
  // a and b tie at 100 tokens, b through the larger of its two chunks, and a stays ahead as in the
  // rows. Adding b's chunks would give 160 and put b first.
  auto page = project_token_stats(query, 0, 2, access);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(ids_of(*page), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page->total_count, 3u);
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->items[0].project_name, "named");
  EXPECT_EQ(page->items[1].project_name, "app from scan");
  EXPECT_EQ(page->items[1].message_count, 2u);
  EXPECT_EQ(page->items[1].model_distribution.at(0).provider_id, "grok");

  // Of 100 + 100 + 50 = 250 tokens b has 40 percent, and of the four messages it has two. Its
  // chunks lie a minute apart while a and c have a single message each, so b is first by duration
  // though second by tokens.
  auto cmp = session_comparison("b", query, access);
  ASSERT_TRUE(cmp) << cmp.error();
  EXPECT_EQ(to_json_text(*cmp), R"({"session_id":"b","percentage_of_project_tokens":40.0,)"
                                R"("percentage_of_project_messages":50.0,"rank_by_tokens":2,)"
                                R"("rank_by_duration":1,"is_above_average":true})");

  // a's one message is at 00:00:00, thirty seconds before this window opens, so a no longer counts
  // as a session of the project.
  query.start_date = "2025-01-01T00:00:30Z";
  auto windowed = session_comparison("a", query, access);
  ASSERT_FALSE(windowed);
  EXPECT_EQ(windowed.error(), "Session not found in project");
}

TEST_F(ProviderProjectStats, OneFailingLoadFailsTheWholeAnswer) {
  // The row is listed, but FakeGrok::messages has no entry for its file, so loading it fails.
  FakeGrok::rows.push_back(grok_row("lost", "/g/lost.json"));
  for (const std::string project : {"grok:///w/app", "grok:///broken"}) {
    query.project_path = project;
    const std::string want = project == "grok:///broken" ? "Grok base path not found" : "Grok session not found";
    // In /w/app the sessions a, b and c can be loaded, yet no partial page is given. The
    // comparison for a fails as well, because its shares and ranks need the totals of all the
    // sessions.
    auto page = project_token_stats(query, 0, 20, access);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), want);
    auto cmp = session_comparison("a", query, access);
    ASSERT_FALSE(cmp);
    EXPECT_EQ(cmp.error(), want);
  }
}

TEST_F(ProviderProjectStats, SessionRouteNamesItsProjectAndProvidersWithoutReadersSaySo) {
  TempDir home;
  // Just the folder is made on disk. The messages come from the fake, keyed by the full path of a
  // session file that is never written.
  fs::create_directories(home.path() / ".grok/sessions/app");
  const providers::ReaderContext home_ctx = providers::fixture_context(home.path());
  const ProviderAccess with_home{home_ctx, rows};
  // Under the Grok folder: named after its parent folder.
  const std::string session = (home.path() / ".grok/sessions/app/s.json").string();
  FakeGrok::messages[session] = {grok_message("sid", "u1", "2025-01-01T00:00:00Z", 9)};
  auto stats = session_token_stats(session, StatsMode::billing_total, {}, with_home);
  ASSERT_TRUE(stats) << stats.error();
  // The id is the one the messages carry, not the file's stem, which would be "s".
  EXPECT_EQ(stats->session_id, "sid");
  EXPECT_EQ(stats->project_name, "app");
  EXPECT_EQ(stats->total_output_tokens, 9u);
  // A missing summary leaves its key out of the JSON text instead of writing null.
  EXPECT_EQ(to_json_text(*stats).find("\"summary\""), std::string::npos);
  auto late = session_token_stats(session, StatsMode::billing_total, {utils::parse_rfc3339("2025-01-02T00:00:00Z"), {}},
                                  with_home);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "No valid messages found in session");

  // A row that keeps its schemes but has no reader in this table.
  auto readerless = providers::rows_with("grok", FakeGrok::parts);
  // Swapping parts keeps the rows in the table, so their schemes still lead to them and the error
  // can name the provider. kiro is reached through a session address and trae through a project
  // address.
  for (auto& r : readerless) {
    if (r.id == "kiro") r.parts = kiro_without_reader;
    if (r.id == "trae") r.parts = trae_without_reader;
  }
  const ProviderAccess without_readers{home_ctx, readerless};
  auto none = session_token_stats("kiro://conv-1", StatsMode::billing_total, {}, without_readers);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Provider reader not available in this build: kiro");
  auto page = project_token_stats(ProjectStatsQuery{.project_path = "trae://abc"}, 0, 20, without_readers);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Provider reader not available in this build: trae");
}

TEST(ProviderSessionProjectName, RuleKinds) {
  // Neither /h nor the files named below are created here: the names follow from the provider id,
  // the text of the path and this home folder.
  const providers::ReaderContext ctx = providers::fixture_context(fs::path("/h"));
  const ProviderAccess access{ctx};
  struct Case {
    std::string_view provider;
    std::string_view path, want;
  };
  // Codex and Gemini give a fixed name. The others take a part of the path: forgecode the
  // workspace, kilo the first segment, grok and kimi the parent folder, zcode and aider the last
  // component, for zcode without the part from # on. Where the address yields nothing, forgecode
  // and opencode fall back to "unknown", zcode and cline to their own id.
  const Case cases[] = {
      {"codex", "/h/.codex/sessions/rollout-1.jsonl", "codex"},
      {"gemini", "/h/.gemini/tmp/x/chats/s.json", "Gemini"},
      {"forgecode", "forgecode-db://workspace/ws1/conversation/c", "ws1"},
      {"forgecode", "forgecode://elsewhere", "unknown"},
      {"kilo", "kilo://proj/session/1", "proj"},
      {"opencode", "opencode:", "unknown"},
      {"grok", "/h/.grok/sessions/app/s.json", "app"},
      {"kimi", "/h/.kimi/sessions/app/s.jsonl", "app"},
      {"zcode", "zcode:///w/db/chat.db#conv-1", "chat.db"},
      {"zcode", "zcode://#x", "zcode"},
      {"aider", "aider:///w/proj", "proj"},
      {"cline", "cline://", "cline"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(provider_session_project_name(c.provider, c.path, access), c.want) << c.path;
}

// The statistics of sessions the real readers load from a home folder.
class ReaderSessionStats : public testing::Test {
 protected:
  // The lines share one timestamp, so their place in the file is what orders them.
  static Json line(std::string_view type, Json payload) {
    return Json{{"timestamp", "2025-09-01T10:00:00Z"}, {"type", type}, {"payload", std::move(payload)}};
  }
  static Json meta(std::string_view id) { return line("session_meta", {{"id", id}, {"cwd", "/w/app"}}); }
  static Json text(std::string_view role, std::string_view words) {
    // The extra pair of braces around the part makes content an array of one object. With one pair
    // fewer, Json would build a plain object.
    return line("response_item", {{"type", "message"}, {"role", role},
                                  {"content", {{{"type", role == "user" ? "input_text" : "output_text"}, {"text", words}}}}});
  }
  static Json shell(std::string_view id) {
    // The arguments are JSON text inside a string, not a nested object.
    return line("response_item",
                {{"type", "function_call"}, {"name", "shell"}, {"call_id", id}, {"arguments", R"({"command":["ls"]})"}});
  }
  static Json shell_output(std::string_view id) {
    return line("response_item", {{"type", "function_call_output"}, {"call_id", id}, {"output", "ok"}});
  }
  static Json reasoning() { return line("response_item", {{"type", "reasoning"}, {"summary", {{{"text", "plan"}}}}}); }
  // The counts are running totals for the rollout so far, not for one turn. cached is a part of
  // input, so the total is input + output without adding it again.
  static Json tokens(int input, int cached, int output) {
    return line("event_msg", {{"type", "token_count"},
                              {"info", {{"total_token_usage", {{"input_tokens", input},
                                                               {"cached_input_tokens", cached},
                                                               {"output_tokens", output},
                                                               {"total_tokens", input + output}}}}}});
  }
  static std::string rollout(std::string_view id) {
    return "rollout-2025-09-01T10-00-00-" + std::string(id);
  }
  Result<SessionTokenStats> stats(const fs::path& file) const {
    return session_token_stats(file.string(), StatsMode::billing_total, {}, ProviderAccess{ctx});
  }
  // home stands before ctx, which is built from it.
  providers::kit::fixtures::FixtureHome home;
  const fs::path day = ".codex/sessions/2025/09/01";
  const providers::ReaderContext ctx = home.context();
};

TEST_F(ReaderSessionStats, CodexCallsCountOnceAndEveryTokenCountOnce) {
  const std::string calls_id = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a51";
  std::vector<Json> calls = {meta(calls_id), line("turn_context", {{"model", "quorel-summit-4-8"}}), text("user", "list")};
  // A call and its output are two records joined by the call id. The six records written here have
  // to come out as three uses, listed under the tool name "Bash" though the log says "shell".
  for (const char* id : {"c1", "c2", "c3"}) {
    calls.push_back(shell(id));
    calls.push_back(shell_output(id));
  }
  calls.push_back(tokens(300, 100, 30));
  calls.push_back(text("assistant", "done"));
  const fs::path plain = home.write_jsonl(day / (rollout(calls_id) + ".jsonl"), calls);

  // Older rollouts write a turn's count ahead of its reasoning and reply.
  const std::string older_id = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a52";
  // The three counts are 6455, 13100 and 19500 in total. Because they accumulate, adding them
  // would give 39055 instead of 19500. The first one comes before any reasoning, call or reply, so
  // no assistant record stands ahead of it to carry its tokens, and they must not be lost.
  const std::vector<Json> older = {
      meta(older_id), line("turn_context", {{"model", "quorel-summit-4-8"}}), text("user", "first"),
      line("event_msg", {{"type", "user_message"}, {"message", "first"}}), tokens(5645, 5504, 810),
      line("event_msg", {{"type", "agent_reasoning"}, {"text", "plan"}}), reasoning(), shell("o1"), shell_output("o1"),
      tokens(12000, 11000, 1100), text("assistant", "done"), text("user", "second"), tokens(18000, 16000, 1500),
      reasoning(), text("assistant", "ok")};
  const fs::path older_file = home.write_jsonl(day / (rollout(older_id) + ".jsonl"), older);

  auto called = stats(plain);
  ASSERT_TRUE(called) << called.error();
  ASSERT_EQ(called->most_used_tools.size(), 1u);
  EXPECT_EQ(to_json_text(called->most_used_tools[0]),
            R"({"tool_name":"Bash","usage_count":3,"success_rate":100.0,"avg_execution_time":null})");
  EXPECT_EQ(called->total_tokens, 330u);

  auto old = stats(older_file);
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(old->total_tokens, 19500u);  // the last count's total_tokens
  // The 16000 cached tokens lie within the 18000 of input. The two fields share that input between
  // them without overlap, so their sum is the logged figure.
  EXPECT_EQ(old->total_input_tokens + old->total_cache_read_tokens, 18000u);
  EXPECT_EQ(old->total_output_tokens, 1500u);

  // The compressed rollout is read for its statistics like the plain one.
  const std::string packed_id = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a53";
  std::vector<Json> packed_lines = calls;
  // The id in the first line has to match the one in the new file name; the other lines stay as
  // they were.
  packed_lines[0] = meta(packed_id);
  std::string packed_text;
  for (const auto& l : packed_lines) packed_text += l.dump() + "\n";
  auto packed = stats(home.zstd(day / (rollout(packed_id) + ".jsonl.zst"), packed_text));
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(packed->session_id, packed_id);
  // The session id is the one difference allowed. Setting it equal lets a single comparison cover
  // the remaining fields.
  SessionTokenStats same = *packed;
  same.session_id = called->session_id;
  EXPECT_EQ(same, *called);

  // The project's summary holds all three rollouts, each call once.
  auto summary = project_stats_summary({.project_path = "codex:///w/app"}, ProviderAccess{ctx});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->total_sessions, 3u);
  // The project address matches the cwd that meta writes, so all three rollouts belong to it: 330
  // + 19500 + 330 = 20160.
  EXPECT_EQ(summary->total_tokens, 330u + 19500 + 330);
  ASSERT_EQ(summary->most_used_tools.size(), 1u);
  // The calls add up over the sessions: 3 in the plain rollout, 1 in the older one and 3 in the
  // compressed one.
  EXPECT_EQ(to_json_text(summary->most_used_tools[0]),
            R"({"tool_name":"Bash","usage_count":7,"success_rate":100.0,"avg_execution_time":null})");
}

TEST_F(ReaderSessionStats, GeminiCachedTokensAreOnlyPartOfTheInput) {
  const Json chat = {{"sessionId", "g1"},
                     {"messages",
                      {{{"id", "u1"}, {"type", "user"}, {"timestamp", "2025-03-01T09:00:00Z"}, {"content", "hi"}},
                       {{"id", "a1"},
                        {"type", "gemini"},
                        {"timestamp", "2025-03-01T09:00:05Z"},
                        {"model", "gemini-2.5-pro"},
                        {"content", "done"},
                        {"tokens", {{"input", 100}, {"cached", 40}, {"output", 10}, {"thoughts", 5}, {"total", 115}}}}}}};
  auto got = stats(home.write_json(".gemini/tmp/5d41402abc4b2a76/chats/session-2025-03-01T09-00-g1.json", chat));
  ASSERT_TRUE(got) << got.error();
  // The 100 input tokens already include the 40 cached ones, which leaves 60 as plain input. The
  // total is 60 + 40 + 10 + 5 = 115, thoughts included; adding the cached tokens on top would give
  // 155.
  EXPECT_EQ(got->total_tokens, 115u);
  EXPECT_EQ(got->total_input_tokens, 60u);
  EXPECT_EQ(got->total_cache_read_tokens, 40u);
}

}  // namespace
}  // namespace lorevane::commands::stats
