/*
 * Runs the two passes that turn a session log into day rows: the full one for session figures and
 * the light one for global figures. Most tests build a few log lines as text, write them to a
 * temporary file, scan it with both passes and check the rows, including the places where the
 * passes differ on purpose. The last tests cut a file into stretches and require the same result
 * as counting it line after line. That matters because repeated messages, titles and session ids
 * depend on the lines before them.
 */
#include "stats/cache/passes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::stats::cache {
namespace {

using ::testing::ElementsAre;

// An assistant line of message `id` in session `session` at `ts` (none: no
// timestamp key) with the given usage object.
std::string assistant(std::string_view session, std::string_view id, std::optional<std::string_view> ts,
                      std::string_view usage, std::string_view extra = "") {
  // The arguments go into the JSON unescaped: usage must be a complete object, and extra must
  // begin with a comma because it follows other keys.
  std::string s = R"({"type":"assistant","sessionId":")" + std::string(session) + '"';
  // Without a value the key itself is left out, which is a different case from a timestamp that is
  // present but unreadable.
  if (ts) s += R"(,"timestamp":")" + std::string(*ts) + '"';
  s += extra;
  s += R"(,"message":{"role":"assistant","id":")" + std::string(id) +
       R"(","model":"quorel-summit-4-8","content":[],"usage":)" + std::string(usage) + "}}\n";
  return s;
}

// A user line always belongs to session s1 and has no message id, model or usage, so it adds a
// message but no tokens.
std::string user(std::optional<std::string_view> ts, std::string_view extra = "") {
  std::string s = R"({"type":"user","sessionId":"s1")";
  if (ts) s += R"(,"timestamp":")" + std::string(*ts) + '"';
  return s + std::string(extra) + R"(,"message":{"role":"user","content":"hi"}})" + "\n";
}

// Each call writes its text to the same path and scans it at once, so a later call replaces the
// file of an earlier one. If a scan gives nothing, the test is marked as failed and goes on with
// empty statistics.
class PassTest : public ::testing::Test {
 protected:
  std::filesystem::path file(std::string_view text) { return t_.write("p/s.jsonl", text); }
  FileStats full(std::string_view text, StatsMode mode = StatsMode::billing_total) {
    auto r = scan_session_file_stats(file(text), mode);
    EXPECT_TRUE(r);
    return r ? std::move(*r) : FileStats{};
  }
  FileStats light(std::string_view text, StatsMode mode = StatsMode::billing_total) {
    auto r = scan_global_file_rows(file(text), mode);
    EXPECT_TRUE(r);
    return r ? std::move(*r) : FileStats{};
  }
  TempDir t_;
};

// Takes in the undated row as well, so the total does not depend on how the lines were dated.
std::uint64_t outputs(const FileStats& s) {
  std::uint64_t n = s.undated.output_tokens;
  for (const auto& [day, row] : s.dated) n += row.output_tokens;
  return n;
}

// Lists only the dated rows; entries without a date do not show here.
std::vector<std::string> days(const FileStats& s) {
  std::vector<std::string> out;
  for (const auto& [day, row] : s.dated) out.push_back(day);
  return out;
}

TEST_F(PassTest, RepeatedMessageLinesCountTheirGrowthAndOneCost) {
  // Usage on repeated lines of one message is a running total: 10 and then 25 count as 10 plus a
  // growth of 15, so 25 and not 35. The cost of 0.5 is taken once, while both lines count as
  // messages. The broken line between them must not disturb this.
  const std::string text = assistant("s1", "m1", "2025-03-01T10:00:00Z", R"({"output_tokens":10})", R"(,"costUSD":0.5)") +
                           "{not json\n" +
                           assistant("s1", "m1", "2025-03-01T10:05:00Z", R"({"output_tokens":25})", R"(,"costUSD":0.5)");
  for (const FileStats& s : {full(text), light(text)}) {
    ASSERT_THAT(days(s), ElementsAre("2025-03-01"));
    const FileStatsRow& row = s.dated.begin()->second;
    EXPECT_EQ(row.output_tokens, 25u);
    EXPECT_EQ(row.message_count, 2u);
    EXPECT_EQ(row.model_costs.at("quorel-summit-4-8"), 0.5);
    EXPECT_EQ(row.model_totals.at("quorel-summit-4-8").message_count, 2u);
    EXPECT_EQ(row.first_time_text, "2025-03-01T10:00:00Z");
    EXPECT_EQ(row.last_time_text, "2025-03-01T10:05:00Z");
    EXPECT_EQ(row.hours[10], (HourCell{2, 25}));
    // Both lines of m1 fall on one day, so repeating a message does not by itself count as a
    // split.
    EXPECT_FALSE(s.date_split);
  }
  // Only the full pass records session ids.
  EXPECT_EQ(full(text).dated.begin()->second.session_id, "s1");
  EXPECT_EQ(light(text).dated.begin()->second.session_id, std::nullopt);
}

TEST_F(PassTest, LightKeysCarryNoSession) {
  // Both sessions use message id m1. The full pass keeps them apart and adds 10 and 25; the light
  // pass takes the second line as growth of the first and ends at 25.
  const std::string text = assistant("s1", "m1", "2025-03-01T10:00:00Z", R"({"output_tokens":10})") +
                           assistant("s2", "m1", "2025-03-01T10:01:00Z", R"({"output_tokens":25})");
  EXPECT_EQ(outputs(full(text)), 35u);
  EXPECT_EQ(outputs(light(text)), 25u);
}

TEST_F(PassTest, DaysHoursAndTheDateSplit) {
  // Rows are cut by UTC day, so the last line belongs to the first day although its text says the
  // second. Message m2 has lines on both sides of midnight: its 5 tokens stay on the first day,
  // and only the growth of 3 goes to the second.
  const std::string text =
      assistant("s1", "m2", "2025-03-01T23:59:59Z", R"({"output_tokens":5})") +
      assistant("s1", "m2", "2025-03-02T00:00:01Z", R"({"output_tokens":8})") +
      user("2025-03-02T01:30:00+02:00");  // 23:30 UTC on the first
  for (const FileStats& s : {full(text), light(text)}) {
    ASSERT_THAT(days(s), ElementsAre("2025-03-01", "2025-03-02"));
    const FileStatsRow& first = s.dated.at("2025-03-01");
    EXPECT_EQ(first.output_tokens, 5u);
    EXPECT_EQ(first.hours[23].entries, 2u);
    // The first and last times follow the instants, not the order in the file: the line read last
    // is the earliest of the day. Its text is kept as written, offset included.
    EXPECT_EQ(first.first_time_text, "2025-03-02T01:30:00+02:00");
    EXPECT_EQ(first.last_time_text, "2025-03-01T23:59:59Z");
    EXPECT_EQ(s.dated.at("2025-03-02").output_tokens, 3u);
    EXPECT_TRUE(s.date_split);
  }
  // Once with and once without a date splits too.
  const std::string undated = assistant("s1", "m3", "2025-03-01T12:00:00Z", "{}") + assistant("s1", "m3", std::nullopt, "{}");
  EXPECT_TRUE(full(undated).date_split);
  EXPECT_TRUE(light(undated).date_split);
}

// An entry is dated by its own line: a missing or unreadable timestamp
// counts it as undated in both passes, whatever day the pass runs on.
TEST_F(PassTest, EntriesWithoutTheirOwnTimeAreUndated) {
  // Three lines have no usable time: one has no key, one has unreadable text and one has no key
  // but 7 input tokens. They still count, in the undated row.
  const std::string text = user(std::nullopt) + user("yesterday") +
                           assistant("s1", "m4", std::nullopt, R"({"input_tokens":7})") + user("2025-03-01T08:00:00Z");
  for (const FileStats& s : {full(text), light(text)}) {
    EXPECT_EQ(s.undated.message_count, 3u);
    EXPECT_EQ(s.undated.input_tokens, 7u);
    EXPECT_FALSE(s.undated.first_time || s.undated.last_time);
    // A span needs an instant at each end, so undated entries add no active time.
    EXPECT_TRUE(s.undated.spans.empty());
    ASSERT_THAT(days(s), ElementsAre("2025-03-01"));
  }
  // The undated row took the session id: it holds the first counted entry.
  const FileStats f = full(text);
  EXPECT_EQ(f.undated.session_id_index, 1u);
  // The dated entry is the fourth line. A builder that joins the rows takes the id with the lowest
  // index, here that of the undated row.
  EXPECT_EQ(f.dated.at("2025-03-01").session_id_index, 4u);
}

TEST_F(PassTest, ModesAndTypes) {
  struct Case {
    const char* name;
    std::string line;
    bool billing, conversation;
  };
  // Each case is a single line, so a count is either 0 or 1. Conversation mode keeps the user
  // line, even one marked as meta, and drops the sidechain, progress and system lines. A usage
  // object holding zero tokens does not stop the progress line from counting towards billing. Some
  // of the lines have no line feed at the end, so an unfinished last line is read as well.
  const Case cases[] = {
      {"sidechain assistant", assistant("s1", "m", "2025-03-01T00:00:00Z", "{}", R"(,"isSidechain":true)"), true, false},
      {"snapshot without usage", R"({"type":"file-history-snapshot","sessionId":"s1","timestamp":"2025-03-01T00:00:00Z"})",
       false, false},
      {"progress with usage", R"({"type":"progress","sessionId":"s1","timestamp":"2025-03-01T00:00:00Z",)"
                              R"("toolUseResult":{"usage":{"input_tokens":0}}})",
       true, false},
      {"meta user", user("2025-03-01T00:00:00Z", R"(,"isMeta":true)"), true, true},
      {"system", R"({"type":"system","sessionId":"s1","timestamp":"2025-03-01T00:00:00Z"})", true, false},
  };
  auto count = [](const FileStats& s) {
    std::uint64_t n = s.undated.message_count;
    for (const auto& [day, row] : s.dated) n += row.message_count;
    return n;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count(full(c.line, StatsMode::billing_total)), c.billing ? 1u : 0u) << c.name;
    EXPECT_EQ(count(light(c.line, StatsMode::billing_total)), c.billing ? 1u : 0u) << c.name;
    EXPECT_EQ(count(full(c.line, StatsMode::conversation_only)), c.conversation ? 1u : 0u) << c.name;
    EXPECT_EQ(count(light(c.line, StatsMode::conversation_only)), c.conversation ? 1u : 0u) << c.name;
  }
}

TEST_F(PassTest, TitlesModelsSkillsAndSpans) {
  // An ai-title outranks a summary wherever it stands, its surrounding spaces are trimmed, and a
  // blank one does not replace an earlier title. These lines set the title without counting as
  // messages.
  const std::string titles = R"({"type":"summary","summary":"first"})" "\n"
                             R"({"type":"ai-title","aiTitle":" Fix login "})" "\n"
                             R"({"type":"ai-title","aiTitle":"   "})" "\n"
                             R"({"type":"summary","summary":"later"})" "\n";
  FileStats only_titles = full(titles);
  EXPECT_EQ(only_titles.title, "Fix login");
  EXPECT_TRUE(only_titles.dated.empty());
  EXPECT_EQ(only_titles.undated.message_count, 0u);
  // A summary serves as the title when there is no ai-title.
  EXPECT_EQ(full(R"({"type":"summary","summary":"only"})").title, "only");
  EXPECT_EQ(light(titles).title, std::nullopt);

  // Three calls to Skill: a failed block for pdf, a block that names no skill, and the user line's
  // own toolUse for xlsx. The user lines are then spaced to fall just below and exactly on the gap
  // that starts a new span.
  const std::string text =
      R"({"type":"assistant","sessionId":"s1","timestamp":"2025-03-01T10:00:00Z","message":{"role":"assistant",)"
      R"("content":[{"type":"tool_use","name":"Skill","input":{"skill":"pdf"},"is_error":true},)"
      R"({"type":"tool_use","name":"Skill","input":{}}],"usage":{"input_tokens":3}}})" "\n" +
      user("2025-03-01T12:00:59Z",
           R"(,"toolUse":{"name":"Skill","input":{"skill":"xlsx"}},"toolUseResult":{"is_error":false})") +
      user("2025-03-01T14:01:59Z") + user("2025-03-01T16:02:59Z");
  for (const FileStats& s : {full(text), light(text)}) {
    const FileStatsRow& row = s.dated.at("2025-03-01");
    EXPECT_EQ(row.model_totals.at("unknown").input_tokens, 3u);  // a message without model
    EXPECT_EQ(row.model_totals.size(), 1u);                      // lines without model nor tokens add no model
    // A ToolCount is the number of calls and then those that did not fail. Only the pdf call is
    // marked as an error, so 3 calls leave 2.
    EXPECT_EQ(row.tool_counts.at("Skill"), (ToolCount{3, 2}));
    EXPECT_EQ(row.skill_counts.at("pdf"), (ToolCount{1, 0}));
    // 10:00 to 12:00:59 is 7259 s: one span; 14:01:59 is 7260 s later: a new one.
    EXPECT_THAT(row.spans, ElementsAre(ActivitySpan{{1740823200, 0}, {1740830459, 0}},
                                       ActivitySpan{{1740837719, 0}, {1740837719, 0}},
                                       ActivitySpan{{1740844979, 0}, {1740844979, 0}}));
  }
  // The full pass also counts the user line's own toolUse as a skill.
  EXPECT_EQ(full(text).dated.at("2025-03-01").skill_counts.at("xlsx"), (ToolCount{1, 1}));
  EXPECT_FALSE(light(text).dated.at("2025-03-01").skill_counts.contains("xlsx"));
}

// Both passes count a line's own toolUse only beside no block, as the
// session statistics do, and take a failure from a result paired beside its call.
TEST_F(PassTest, OwnToolUseBesideItsBlockCountsOnce) {
  // This block stands both as the line's own toolUse and in the message content with the same id,
  // so counting both places would give 2 calls.
  const std::string skill = R"({"type":"tool_use","id":"k1","name":"Skill","input":{"skill":"pdf"}})";
  const std::string text =
      R"({"type":"assistant","sessionId":"s1","timestamp":"2025-03-01T10:00:00Z","toolUse":)" + skill +
      R"(,"message":{"role":"assistant","content":[)" + skill +
      R"(,{"type":"tool_use","id":"b1","name":"Bash","input":{}},)"
      R"({"type":"tool_result","tool_use_id":"b1","is_error":true}]}})" "\n";
  for (const FileStats& s : {full(text), light(text)}) {
    const FileStatsRow& row = s.dated.at("2025-03-01");
    EXPECT_EQ(row.tool_counts.at("Skill"), (ToolCount{1, 1}));
    // The call itself has no error mark; the failure comes from the tool_result whose tool_use_id
    // names b1.
    EXPECT_EQ(row.tool_counts.at("Bash"), (ToolCount{1, 0}));
    EXPECT_EQ(row.skill_counts.at("pdf"), (ToolCount{1, 1}));
  }
}

TEST_F(PassTest, UnreadableAndEmptyFiles) {
  EXPECT_FALSE(scan_session_file_stats(t_.path() / "missing.jsonl", StatsMode::billing_total));
  EXPECT_FALSE(scan_global_file_rows(t_.path() / "missing.jsonl", StatsMode::billing_total));
  // A folder exists under its path but cannot be read as a log, so it must give no result, just
  // like a missing file.
  std::filesystem::create_directories(t_.path() / "folder.jsonl");
  EXPECT_FALSE(scan_session_file_stats(t_.path() / "folder.jsonl", StatsMode::billing_total));
  // An empty file is a valid log without entries: the scan succeeds and returns empty statistics.
  const FileStats empty = full("");
  EXPECT_TRUE(empty.dated.empty());
  EXPECT_EQ(empty.undated.message_count, 0u);
}

// A map's entries in its own order, which ties in the most-used lists follow.
template <class Map>
std::vector<std::pair<std::string, typename Map::mapped_type>> in_order(const Map& m) {
  // Vectors compare element by element, so maps with equal contents but another order are reported
  // as different.
  return {m.begin(), m.end()};
}

// Stricter than equal sums: this also fixes the order of names and the exact bits of the costs,
// because merged stretches have to repeat what a single run over the lines does.
void expect_same_row(const FileStatsRow& a, const FileStatsRow& b, const std::string& where) {
  EXPECT_EQ(a.spans, b.spans) << where;
  EXPECT_EQ(a.first_time, b.first_time) << where;
  EXPECT_EQ(a.first_time_text, b.first_time_text) << where;
  EXPECT_EQ(a.last_time, b.last_time) << where;
  EXPECT_EQ(a.last_time_text, b.last_time_text) << where;
  EXPECT_EQ(a.session_id, b.session_id) << where;
  EXPECT_EQ(a.session_id_index, b.session_id_index) << where;
  EXPECT_EQ(in_order(a.tool_counts), in_order(b.tool_counts)) << where;
  EXPECT_EQ(in_order(a.skill_counts), in_order(b.skill_counts)) << where;
  EXPECT_EQ(in_order(a.subagent_counts), in_order(b.subagent_counts)) << where;
  EXPECT_EQ(in_order(a.model_totals), in_order(b.model_totals)) << where;
  EXPECT_EQ(in_order(a.context_breakdown), in_order(b.context_breakdown)) << where;
  // The same additions in the same order: equal to the bit.
  EXPECT_EQ(in_order(a.model_costs), in_order(b.model_costs)) << where;
  EXPECT_EQ(a.hours, b.hours) << where;
  EXPECT_EQ(a.input_tokens, b.input_tokens) << where;
  EXPECT_EQ(a.output_tokens, b.output_tokens) << where;
  EXPECT_EQ(a.cache_creation_tokens, b.cache_creation_tokens) << where;
  EXPECT_EQ(a.cache_read_tokens, b.cache_read_tokens) << where;
  EXPECT_EQ(a.reasoning_tokens, b.reasoning_tokens) << where;
  EXPECT_EQ(a.message_count, b.message_count) << where;
}

void expect_same_stats(const FileStats& a, const FileStats& b, const std::string& where) {
  EXPECT_EQ(a.title, b.title) << where;
  EXPECT_EQ(a.date_split, b.date_split) << where;
  expect_same_row(a.undated, b.undated, where + " undated");
  // This must stop the helper when the days differ, since at() below would throw for a day that b
  // lacks.
  ASSERT_EQ(days(a), days(b)) << where;
  for (const auto& [day, row] : a.dated) expect_same_row(row, b.dated.at(day), where + " " + day);
}

// Lines whose counting depends on the lines before them, wherever the
// stretches are cut: a reply streamed over several lines and met again on
// another day, titles replaced by later ones, first-met names, escaped
// texts the parser unescapes, lines that do not read or do not count, CRLF,
// and a last line without a line feed.
std::string order_dependent_log() {
  std::string s;
  s += R"({"type":"summary","summary":"First summary","leafUuid":"x"})" "\n";
  s += user("2025-03-01T09:59:00Z", R"(,"uuid":"u0")");
  // Input tokens rise from 10 to 50, while output tokens run 1, 2, 0, 1, 2 and so also fall within
  // the message. The second line has another cost than the first, which shows whether the first
  // one is kept. The padded " Priority " tier ends up as "fast" in the model key.
  for (int i = 1; i <= 5; ++i) {
    s += assistant("s1", "m1", "2025-03-01T10:00:0" + std::to_string(i) + "Z",
                   R"({"input_tokens":)" + std::to_string(10 * i) + R"(,"output_tokens":)" + std::to_string(i % 3) +
                       R"(,"service_tier":" Priority "})",
                   i == 2 ? R"(,"costUSD":0.25)" : R"(,"costUSD":0.5)");
  }
  s += R"({"type":"assistant","sessionId":"s1","timestamp":"2025-03-01T10:01:00Z","uuid":"u9","message":{"role":"assistant","id":"m2","model":"quorel-\"summit\"-4-8","content":[{"type":"tool_use","name":"Gr\u00e9p","input":{}},{"type":"tool_use","name":"Read","is_error":true,"input":{}},{"type":"tool_use","name":"Skill","input":{"skill":"pdf"}},{"type":"tool_use","name":"Agent","input":{"subagent_type":"Expl\u00f6re"}}],"usage":{"output_tokens":7}}})" "\n";
  s += R"({"type":"ai-title","aiTitle":"  A title  ","sessionId":"s1"})" "\n";
  s += "{not json}\n\n";
  s += R"({"type":"user","type":"user","sessionId":"s1","timestamp":"2025-03-01T10:02:00Z","message":{"role":"user","content":"twice"}})" "\n";
  // Ends in CRLF and carries its own toolUse, the second call to Read and the one without an
  // error.
  s += R"({"type":"user","sessionId":"s1","timestamp":"2025-03-01T10:03:00Z","toolUse":{"name":"Read"},"toolUseResult":{"is_error":false},"message":{"role":"user","content":"x"}})" "\r\n";
  // The only counted line without a timestamp, so it alone makes up the undated row.
  s += user(std::nullopt, R"(,"uuid":"u10")");
  // Has no session id, message id or model, so each pass must cope with their absence while still
  // counting its 3 output tokens.
  s += R"({"type":"assistant","timestamp":"2025-03-01T10:04:00Z","uuid":"u11","isSidechain":true,"message":{"role":"assistant","content":[],"usage":{"output_tokens":3}}})" "\n";
  s += R"({"type":"ai-title","aiTitle":"Later title"})" "\n";
  // The streamed reply again, a day later, with more tokens.
  s += assistant("s1", "m1", "2025-03-02T00:00:01Z", R"({"input_tokens":80,"output_tokens":9})");
  s += assistant("s2", "m3", "2025-03-02T00:00:02Z", R"({"input_tokens":1})", R"(,"costUSD":1.5)");
  // Goes back to the first day after lines of the second, so a row can still change after a later
  // day has been started.
  s += user("2025-03-01T23:00:00Z", R"(,"uuid":"u12")");  // out of time order
  s += R"({"type":"summary","summary":"Second summary"})" "\n";
  s += assistant("s1", "m4", "2025-03-02T03:00:00Z", R"({"output_tokens":2})");
  s.pop_back();  // the last line ends without a line feed
  return s;
}

TEST_F(PassTest, StretchesCountAsLineAfterLine) {
  // The hand-made log comes first, followed by the fixtures and a small generated corpus, so the
  // stretches also cut files that were not written for this test.
  std::vector<std::filesystem::path> files = {t_.write("p/order.jsonl", order_dependent_log())};
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(LOREVANE_FIXTURES_DIR) / "stats/-w-app"))
    files.push_back(e.path());
  TempDir corpus;
  auto run = platform::run({LOREVANE_GEN_CORPUS_BIN, "--out", corpus.path().string(), "--projects", "1", "--sessions",
                            "3", "--size", "1M", "--seed", "11", "--jobs", "1"},
                           {}, std::chrono::seconds(60));
  ASSERT_TRUE(run.ok() && run->exit_code == 0);
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpus.path()))
    if (e.is_regular_file() && e.path().extension() == ".jsonl") files.push_back(e.path());
  ASSERT_GT(files.size(), 4u);

  // The scan with these values is the reference that each split scan of the same file and mode is
  // compared with.
  constexpr StretchSplit kLineAfterLine{SIZE_MAX, 0};
  for (const auto& file : files) {
    for (StatsMode mode : {StatsMode::billing_total, StatsMode::conversation_only}) {
      const auto whole = scan_session_file_stats(file, mode, kLineAfterLine);
      ASSERT_TRUE(whole) << file;
      // A stretch of one byte holds one line; the others cut lines of
      // every length at every place.
      for (std::size_t stretch : {std::size_t{1}, std::size_t{97}, std::size_t{4096}, std::size_t{1} << 20}) {
        const std::string where = file.filename().string() + " stretch " + std::to_string(stretch) +
                                  (mode == StatsMode::billing_total ? " billing" : " conversation");
        const auto split = scan_session_file_stats(file, mode, StretchSplit{0, stretch});
        ASSERT_TRUE(split) << where;
        expect_same_stats(*split, *whole, where);
      }
    }
  }
}

// The hand-made log gives what its lines say, so the comparison above
// compares something.
TEST_F(PassTest, OrderDependentLogCountsWhatItsLinesSay) {
  // With one line per stretch, everything that depends on an earlier line has to be carried across
  // a stretch boundary.
  const auto s = scan_session_file_stats(t_.write("p/order.jsonl", order_dependent_log()), StatsMode::billing_total,
                                         StretchSplit{0, 1});
  ASSERT_TRUE(s);
  // The later ai-title replaces the earlier one, and the summary that follows them both does not.
  EXPECT_EQ(s->title, "Later title");
  EXPECT_TRUE(s->date_split);
  const FileStatsRow& first = s->dated.at("2025-03-01");
  // m1 rose to 50 input tokens on the first day and to 80 on the second.
  EXPECT_EQ(first.model_totals.at("quorel-summit-4-8\x1f" "fast").input_tokens, 50u);
  // Message m1 adds its growth from 50 to 80, and m3 of the other session adds 1.
  EXPECT_EQ(s->dated.at("2025-03-02").input_tokens, 30u + 1u);
  EXPECT_EQ(first.model_costs.at("quorel-summit-4-8\x1f" "fast"), 0.5);  // the first cost of m1 only
  EXPECT_EQ(first.model_totals.at("quorel-\"summit\"-4-8").output_tokens, 7u);
  // Grép, Read, Skill and Agent; the repeated Read does not make a fifth name.
  EXPECT_EQ(in_order(first.tool_counts).size(), 4u);
  EXPECT_EQ(first.tool_counts.at("Gr\xc3\xa9p"), (ToolCount{1, 1}));
  // The block in m2 failed and the later toolUse did not, so 2 calls leave 1.
  EXPECT_EQ(first.tool_counts.at("Read"), (ToolCount{2, 1}));
  EXPECT_EQ(first.subagent_counts.at("Expl\xc3\xb6re"), (ToolCount{1, 1}));
  EXPECT_EQ(first.session_id, "s1");
  // Message m3 of session s2 is on this day too, but m1 comes before it in the file and the first
  // counted entry decides.
  EXPECT_EQ(s->dated.at("2025-03-02").session_id, "s1");
  EXPECT_EQ(s->undated.message_count, 1u);
}

}  // namespace
}  // namespace lorevane::stats::cache
