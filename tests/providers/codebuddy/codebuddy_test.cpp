/*
 * Checks how JSON Lines session files under a home's ".codebuddy/projects" become project rows,
 * session rows, messages and search hits. One group of tests runs on a committed store copied into
 * a fresh home, the others write the few records they need. Conversion turns messages, calls and
 * results into one message form, numbered by a shared counter, and the listing and the search rest
 * on the same files. A large generated store compares the search with a plain conversion of the
 * whole walk. The remaining tests fix the rules for timestamps, content parts, titles, links and
 * working folders.
 */
#include "providers/codebuddy/codebuddy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/multi_provider.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/reader_fixture.hpp"

namespace lorevane::providers::codebuddy {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// The macro is set from outside this source and names the folder of the committed fixtures. The
// tests read from a copy, so the committed files stay unchanged.
const fs::path kFixture = fs::path(LOREVANE_FIXTURES_DIR) / "codebuddy";
const fs::path kProjects = ".codebuddy/projects";

// The committed store copied into a fresh home, with its recorded times.
class CodeBuddyStore : public testing::Test {
 protected:
  // The times must be applied after the copy, because the copied files get new modification times
  // of their own and the tests compare exact dates. Copying links as links keeps them from turning
  // into ordinary session files.
  void SetUp() override {
    fs::copy(kFixture / "home", home_.home(), fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                                                  fs::copy_options::overwrite_existing);
    apply_fixture_mtimes(kFixture, home_.home());
  }
  std::string at(const fs::path& rel) const { return home_.at(kProjects / rel).string(); }
  FixtureHome home_;
};

// Keys in `extra` are written last and so replace the defaults: passing "id" adds a field, while
// passing "timestamp" would override the fixed one. The fixed time keeps the result independent of
// the clock.
Json message(const std::string& role, const std::string& text, Json extra = Json::object()) {
  Json j = {{"type", "message"}, {"role", role}, {"content", Json::array({{{"type", "input_text"}, {"text", text}}})},
            {"timestamp", "2025-04-01T09:00:00Z"}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  return j;
}

// The prefixes differ by kind, but the number runs on across them: message 1, call 2, result 3.
// Separate counters would restart at 1 for the call and the result.
TEST_F(CodeBuddyStore, CallsAndResultsWithoutIdsShareOneCounterAndFoldTogether) {
  auto ctx = home_.context();
  auto messages = load_messages(ctx, at("-w-buddy/tools.jsonl"));
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 3u);
  std::vector<std::string> uuids;
  for (const auto& m : *messages) {
    uuids.push_back(m.uuid);
    EXPECT_EQ(m.session_id, "cb-tools");
    EXPECT_EQ(m.provider, "codebuddy");
  }
  EXPECT_EQ(uuids, (std::vector<std::string>{"codebuddy-1", "codebuddy-fc-2", "codebuddy-fcr-3"}));
  EXPECT_EQ((*messages)[0].content, Json::parse(R"([{"type":"text","text":"List the kiwi files"}])"));
  EXPECT_EQ((*messages)[1].content,
            Json::parse(R"([{"type":"tool_use","id":"call-1","name":"Bash","input":{"command":"ls kiwi"}}])"));
  const Json result = Json::parse(R"({"type":"tool_result","tool_use_id":"call-1","content":"kiwi.txt"})");
  EXPECT_EQ((*messages)[2].content, Json::array({result}));
  EXPECT_EQ((*messages)[2].tool_use_result, result);
  EXPECT_EQ((*messages)[2].type, "user");

  // The common loader joins the result to its call, so three messages become two and the second
  // holds the call followed by its result. The match shows in "call-1" standing on both.
  auto folded = commands::multi_provider::load_provider_messages(ctx, "codebuddy", at("-w-buddy/tools.jsonl"));
  ASSERT_TRUE(folded) << folded.error();
  ASSERT_EQ(folded->size(), 2u);
  ASSERT_EQ((*folded)[1].content->size(), 2u);
  EXPECT_EQ((*(*folded)[1].content)[1]["tool_use_id"], "call-1");
}

TEST_F(CodeBuddyStore, SessionListCountsRecordsAndPicksTitles) {
  auto ctx = home_.context();
  auto rows = load_sessions(ctx, at("-w-buddy"));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // Newest first.
  const auto& titles = (*rows)[0];
  const auto& tools = (*rows)[1];
  EXPECT_EQ(titles.file_path, at("-w-buddy/titles.jsonl"));
  EXPECT_EQ(titles.session_id, titles.file_path);
  // The skipRun records are not counted, and the only "sessionId" stands on one.
  EXPECT_EQ(titles.message_count, 2u);
  // The listing ignores the id on the skipped record and falls back to the file name without its
  // extension.
  EXPECT_EQ(titles.actual_session_id, "titles");
  EXPECT_EQ(titles.first_message_time, "2025-04-02T09:00:03Z");
  EXPECT_EQ(titles.last_modified, "2025-04-02T09:00:05.250+00:00");
  EXPECT_FALSE(titles.has_tool_use);
  EXPECT_EQ(records::to_json(titles)["summary"], "");
  EXPECT_EQ(titles.entrypoint, "cli");
  EXPECT_EQ(titles.project_name, "-w-buddy");

  EXPECT_EQ(tools.message_count, 3u);
  EXPECT_EQ(tools.actual_session_id, "cb-tools");
  EXPECT_TRUE(tools.has_tool_use);
  EXPECT_EQ(tools.summary, "List the kiwi files");
  EXPECT_EQ(tools.last_message_time, "2025-04-01T09:00:02Z");

  // The load keeps the plain skipRun message, with the id read from it.
  auto messages = load_messages(ctx, at("-w-buddy/titles.jsonl"));
  ASSERT_TRUE(messages) << messages.error();
  // The load returns three messages where the listing counted two, so the two numbers need not
  // agree for one file.
  ASSERT_EQ(messages->size(), 3u);
  EXPECT_EQ((*messages)[0].content, Json::parse(R"([{"type":"text","text":"Hello"}])"));
  for (const auto& m : *messages) EXPECT_EQ(m.session_id, "cb-titles");
}

TEST_F(CodeBuddyStore, ScanEstimatesFromSizesAndFindsTheWorkingFolder) {
  auto ctx = home_.context();
  auto rows = scan_projects(ctx);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  const auto& draft = (*rows)[0];
  EXPECT_EQ(draft.name, "draft");
  // No working folder is found for this project, so the actual path repeats the project path. The
  // name is then the part after the last hyphen of "notes-draft".
  EXPECT_EQ(draft.path, at("notes-draft"));
  EXPECT_EQ(draft.actual_path, draft.path);
  // The estimate is one message for each full 500 bytes: 1499 / 500 gives 2, and one more byte
  // would make it 3.
  EXPECT_EQ(draft.message_count, 2u);  // 1499 bytes
  EXPECT_EQ(draft.last_modified, "2025-04-03T09:00:00+00:00");
  const auto& buddy = (*rows)[1];
  EXPECT_EQ(buddy.name, "buddy");
  EXPECT_EQ(buddy.actual_path, "/w/buddy");
  EXPECT_EQ(buddy.session_count, 2u);
  // Each file is divided on its own before adding, 1 + 0. Dividing the total of 1297 bytes would
  // give 2.
  EXPECT_EQ(buddy.message_count, 1u);  // 825 / 500 + 472 / 500
  // The session listing gives its newest session the time 09:00:05.250, while the project row
  // carries the whole second.
  EXPECT_EQ(buddy.last_modified, "2025-04-02T09:00:05+00:00");
  EXPECT_EQ(buddy.provider, "codebuddy");
}

TEST_F(CodeBuddyStore, SearchHitsCarryNoProjectName) {
  auto ctx = home_.context();
  // The upper-case query finds lower-case text, so the comparison ignores case. A limit of 0,
  // below, means no hits and not an unlimited search.
  auto hits = search(ctx, "KIWI", 100);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 4u);
  for (const auto& h : *hits) EXPECT_FALSE(h.project_name);
  EXPECT_TRUE(search(ctx, "kiwi", 0)->empty());
}

// A session of the generator: messages of each role with text parts,
// image references and parts the conversion drops, hidden context, calls
// whose arguments are JSON text, a value or no JSON at all, results from
// each place the output is read from, and titles. `plain`: none of the
// searched words, so that the screen has files to pass over.
std::string generated_session(kit::fixtures::Dice& dice, int index, bool plain) {
  static const char* const kPlain[] = {"the parser", "reads lines", "the cache", "done"};
  auto words = [&] { return plain ? std::string(kPlain[dice.below(4)]) : kit::fixtures::words(dice); };
  auto at = [&]() -> Json {
    // Timestamps come as milliseconds in some records and as text in others, so one session mixes
    // both forms that the conversion accepts.
    if (dice.chance(30)) return 1743500000000 + static_cast<std::int64_t>(dice.below(100000));
    return "2025-04-0" + std::to_string(1 + dice.below(3)) + "T09:00:0" + std::to_string(dice.below(10)) + "Z";
  };
  static const char* const kRoles[] = {"user", "assistant", "system", "reviewer"};
  static const char* const kKinds[] = {"text", "input_text", "output_text"};
  static const char* const kTools[] = {"Bash", "Read", "Grep", "Edit"};
  std::vector<Json> lines;
  const std::string sid = "cb-" + std::to_string(index);
  const int turns = 2 + static_cast<int>(dice.below(5));
  for (int t = 0; t < turns; ++t) {
    // The first part is one of the three text kinds, so each message keeps some text whatever is
    // added after it.
    Json parts = Json::array({{{"type", kKinds[dice.below(3)]}, {"text", words()}}});
    if (dice.chance(20)) parts.push_back({{"type", "image_blob_ref"}, {"blob", "blob-" + std::to_string(index)}});
    // The conversion drops this part although its words stand in the file. A search that trusted
    // the raw bytes would report hits here that no message shows.
    if (dice.chance(20)) parts.push_back({{"type", "reasoning"}, {"text", words()}});
    Json m{{"type", "message"}, {"role", kRoles[dice.below(4)]}, {"content", parts}, {"timestamp", at()}};
    // The first message may lack the id, which leaves a message that is converted before any id
    // has been read.
    if (t > 0 || dice.chance(50)) m["sessionId"] = sid;
    if (dice.chance(20)) m["id"] = sid + "-m" + std::to_string(t);
    lines.push_back(m);
    if (dice.chance(15))
      lines.push_back({{"type", "message"},
                       {"role", "user"},
                       {"providerData", {{"skipRun", true}}},
                       {"content", Json::array({{{"type", "text"}, {"text", "<system-reminder>" + words()}}})}});
    const std::string call = "call-" + std::to_string(index) + "-" + std::to_string(t);
    Json fc{{"type", "function_call"}, {"callId", call}, {"timestamp", at()}};
    if (dice.chance(80)) fc["name"] = kTools[dice.below(4)];
    // Arguments given as JSON text are encoded twice in the file, once as the text and once as a
    // string of the record. The second form is encoded once, and the third yields no input, so its
    // words must not be found.
    switch (dice.below(3)) {
      case 0: fc["arguments"] = Json{{"command", words()}}.dump(); break;
      case 1: fc["arguments"] = Json{{"pattern", words()}, {"head", 3}}; break;
      default: fc["arguments"] = words(); break;  // not JSON: no input
    }
    lines.push_back(fc);
    Json fr{{"type", "function_call_result"}, {"callId", call}, {"timestamp", at()}};
    // These are the four places a result can be read from: the text of an output object, a plain
    // output, "content", and the content of "message".
    switch (dice.below(4)) {
      case 0: fr["output"] = {{"text", words()}}; break;
      case 1: fr["output"] = words(); break;
      case 2: fr["content"] = words(); break;
      default: fr["message"] = {{"content", words()}}; break;
    }
    if (dice.chance(20)) fr["status"] = "error";
    lines.push_back(fr);
    // Both fields are filled whatever the type is, so a title record holds searched words. It
    // becomes no message and must give no hit.
    if (dice.chance(20)) lines.push_back({{"type", dice.chance(50) ? "topic" : "summary"}, {"topic", words()}, {"summary", words()}});
  }
  std::string text;
  for (const auto& line : lines) text += line.dump() + "\n";
  return text;
}

// Lines whose words stand in the bytes only as escapes: once in texts,
// twice inside arguments that are JSON text (where "kiwi" stands only
// so), the Kelvin sign and "İ" as escapes and as themselves, a non-ASCII
// word escaped, a line feed escape before letters, and lines the load
// passes over or splits (a line break of two bytes, a broken line, bytes
// that are not UTF-8, two records on one line).
std::vector<std::string> escaped_session_lines(int index) {
  // The id is built from the session index, so the calls and results of different sessions keep
  // different ids in the compared output.
  const std::string call = "call-escaped-" + std::to_string(index);
  // The record is put together as raw text on purpose. Building it as a Json value and dumping it
  // would decode the escapes and write them anew, and the spellings under test would be lost.
  auto text = [](std::string_view role, std::string_view kind, std::string_view t) {
    return R"({"type":"message","role":")" + std::string(role) + R"(","content":[{"type":")" + std::string(kind) +
           R"(","text":")" + std::string(t) + R"("}],"timestamp":"2025-04-03T09:00:00Z"})";
  };
  // The lines of the Kelvin sign and "İ" stand where (index + line) % 3
  // is 0: in the sessions of an index of 3k, "kiwi" is spelled only once
  // the bytes are decoded twice.
  const std::vector<std::string> all = {
      text("assistant", "output_text", R"(N\u0065edle and \u212aey)"),
      text("user", "input_text", R"(ne\u0065dle in the build)"),
      text("user", "text", R"(\u004e\u0045EDLE)"),
      text("user", "input_text", "the \xE2\x84\xAA" "ey to the build"),
      text("user", "input_text", R"(\u043e\u0448\u0438\u0431\u043a\u0430 found)"),
      text("assistant", "text", R"(line\nbuild and line\nneedle)"),
      text("user", "input_text", R"(\u0130D of the step)"),
      R"({"type":"function_call_result","timestamp":"2025-04-03T09:00:01Z","callId":")" + call +
          R"(","output":{"text":"n\\u0065edle\nbuild"}})",
      R"({"type":"function_call","timestamp":1743500000000,"callId":")" + call +
          R"(","name":"Bash","arguments":"{\"command\":\"echo ki\\u0077i ne\\u0065dle \\u212aey\"}"})",
      text("system", "text", "\xC4\xB0" "D given"),
      text("user", "input_text", "needle before a carriage return") + "\r",
      R"({"type":"message","role":"user","content":[{"type":"text","text":"needle in a broken line"}])",
      R"({"type":"function_call","timestamp":1743500000001,"callId":")" + call +
          R"(","arguments":"{\"pattern\":\"\\u212aIWI\",\"head\":1E2}"})",
      text("user", "input_text", "needle \xFF not UTF-8"),
      text("user", "input_text", "needle first") + text("assistant", "output_text", "ne\\u0065dle second"),
  };
  std::vector<std::string> some;
  for (std::size_t line = 0; line < all.size(); ++line)
    if ((static_cast<std::size_t>(index) + line) % 3 != 0) some.push_back(all[line]);
  return some;
}

// The search converts only the files whose bytes can give a hit: its
// answer is the one converting every file of the walk gives, for words
// that stand in the bytes only as escapes, for the texts the conversion
// writes itself, and at every limit.
TEST(CodeBuddySearch, SearchEqualsConvertingEveryFile) {
  FixtureHome home;
  // One Dice object serves all forty sessions, so an extra draw in the generator shifts the draws
  // after it. The minimum hit counts below depend on that content.
  kit::fixtures::Dice dice(29);
  for (int i = 0; i < 40; ++i) {
    std::string text = generated_session(dice, i, i % 4 == 3);
    // Sessions such as 11 are plain and get no escaped lines either, which gives the screen files
    // without the usual words. Session 3 is plain as well but does get the escaped lines.
    if (i % 3 != 2)
      for (const auto& line : escaped_session_lines(i)) text += line + "\n";
    // Deeper files are searched too.
    const fs::path folder = kProjects / ("-w-proj-" + std::to_string(i % 5)) / (i % 6 == 5 ? "sub" : "");
    home.write(folder / ("s" + std::to_string(i) + ".jsonl"), text);
  }
  // Neither a link nor a file of another name is read.
  home.write_jsonl("elsewhere/o.jsonl", {message("user", "needle kiwi outside")});
  home.link(kProjects / "-w-proj-1" / "out.jsonl", home.at("elsewhere/o.jsonl"));
  // The target is a session of the same folder, s1.jsonl, so reading this link would report the
  // same messages twice.
  home.link(kProjects / "-w-proj-1" / "in.jsonl", home.at(kProjects / "-w-proj-1" / "s1.jsonl"));
  home.write_jsonl(kProjects / "-w-proj-1" / "notes.json", {message("user", "needle kiwi in notes")});
  const auto ctx = home.context();

  // Comparing the dumped JSON covers what a message writes out, and a failure prints readable
  // text. Two conversions agree only because the converted records carry their own timestamp: a
  // missing one is filled with the current time and could differ between the runs.
  auto dumped = [](const std::vector<records::QuorelMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(records::to_json(m).dump());
    return out;
  };
  // This is the plain version of the search: it converts whatever session file it meets, with no
  // look at the raw bytes first. It has to stay free of shortcuts, or both sides could miss the
  // same hit.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    std::error_code ec;
    // The order of directory entries is unspecified, yet limits such as 1 and 7 keep just the
    // first hits. The results can match only if the search meets the files in the same order as
    // this walk.
    for (fs::recursive_directory_iterator it(*get_base_path(ctx), fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end && !hits.full(); it.increment(ec)) {
      if (it->path().extension() != ".jsonl") continue;
      // Links that end in ".jsonl" reach this point too. Their load fails, and the failure passes
      // over the file without ending the walk.
      auto messages = load_messages(ctx, it->path().string());
      if (!messages) continue;
      for (auto& m : *messages)
        if (hits.offer(std::move(m))) break;
    }
    return dumped(std::move(hits).take());
  };
  struct {
    std::string_view query;
    std::size_t at_least;  // hits there are at all
  } cases[] = {
      {"needle", 40}, {"NEEDLE", 40}, {"build", 100}, {"key", 10}, {"kiwi", 10}, {"\xE2\x84\xAA" "IWI", 10},
      {"\xC4\xB0" "D", 10}, {"ed", 60}, {"ошибка", 20}, {"line\nneedle", 5}, {"\\u0065", 5},
      {"system-reminder", 0}, {"blob-3", 1}, {"absent-word", 0}, {"", 500},
      // Texts the conversion writes itself, which no byte need spell.
      {"tool_use", 40}, {"Tool_Result", 40}, {"unknown_tool", 5}, {"ol_res", 40}, {"TEXT", 100},
  };
  for (const auto& c : cases) {
    // The minimum is tested on the plain version, so a change in the generated data fails here and
    // is not mistaken for a fault of the search.
    EXPECT_GE(converting_all(c.query, 100000).size(), c.at_least) << c.query;
    // The limits cover no hit at all, the very first, a stop amid the hits, and a number high
    // enough to cut nothing off. The order of the hits is compared along with their content.
    for (std::uint64_t limit : {0, 1, 7, 100000}) {
      auto hits = search(ctx, c.query, limit);
      ASSERT_TRUE(hits) << hits.error();
      EXPECT_EQ(dumped(*hits), converting_all(c.query, limit)) << "query \"" << c.query << "\", limit " << limit;
    }
  }
}

// Text is returned as it stands, even when empty or no time at all. Whole numbers are milliseconds
// and may be negative, so -1000 is one second before the epoch. Floats, too large numbers, other
// types and a missing field give the current time.
TEST(CodeBuddyClock, TimestampsAsTextsMillisecondsOrNow) {
  struct Case {
    const char* record;
    const char* want;  // nullptr: the current time
  } cases[] = {
      {R"({"timestamp":"not a time"})", "not a time"},
      {R"({"timestamp":""})", ""},
      {R"({"timestamp":0})", "1970-01-01T00:00:00+00:00"},
      {R"({"timestamp":123})", "1970-01-01T00:00:00.123+00:00"},
      {R"({"timestamp":-1000})", "1969-12-31T23:59:59+00:00"},
      {R"({"timestamp":1.5e12})", nullptr},
      {R"({"timestamp":18446744073709551615})", nullptr},
      {R"({"timestamp":true})", nullptr},
      {R"({})", nullptr},
  };
  for (const auto& c : cases) {
    // The clock is read before and after the call, so the result must lie between the two. The
    // first 19 characters run to the seconds, and in this form text order is also time order; the
    // varying fraction is left out.
    const std::string before = kit::now_text();
    const std::string got = record_timestamp(Json::parse(c.record));
    const std::string after = kit::now_text();
    if (c.want) {
      EXPECT_EQ(got, c.want) << c.record;
    } else {
      EXPECT_GE(got.substr(0, 19), before.substr(0, 19)) << c.record;
      EXPECT_LE(got.substr(0, 19), after.substr(0, 19)) << c.record;
    }
  }
}

// Text parts are rebuilt with type and text alone, so "annotations" and "id" vanish, while image
// references keep their fields. A text that is no string becomes empty and the part stays; an
// unknown kind or a non-object is dropped.
TEST(CodeBuddyContent, PartsBecomePlainTextOrImageReferences) {
  struct Case {
    const char* part;
    const char* want;  // nullptr: dropped
  } cases[] = {
      {R"({"type":"text","text":"hi"})", R"({"type":"text","text":"hi"})"},
      {R"({"type":"input_text","text":7})", R"({"type":"text","text":""})"},
      {R"({"type":"output_text","text":"a","annotations":[1],"id":"x"})", R"({"type":"text","text":"a"})"},
      {R"({"type":"image_blob_ref","blob":"b1","mime":"image/png"})", R"({"type":"image_blob_ref","blob":"b1","mime":"image/png"})"},
      {R"({"type":"tool_use","id":"t"})", nullptr},
      {R"({"text":"no type"})", nullptr},
      {R"("plain")", nullptr},
  };
  for (const auto& c : cases) {
    auto got = normalize_content_part(Json::parse(c.part));
    if (c.want)
      EXPECT_EQ(got, Json::parse(c.want)) << c.part;
    else
      EXPECT_FALSE(got) << c.part;
  }
}

TEST(CodeBuddyLoad, RecordsConvertedByKind) {
  FixtureHome home;
  // Thirteen records give ten messages. The message without a role, the topic and the one with a
  // true skipRun drop out, and they use up no number of the counter.
  home.write_jsonl(kProjects / "p" / "s.jsonl",
                   {
                       {{"type", "message"}, {"content", "no role"}},
                       message("user", "before the id"),
                       {{"type", "topic"}, {"topic", "t"}, {"sessionId", "sid"}},
                       message("system", "boot", {{"id", "own-id"}}),
                       message("reviewer", "odd role"),
                       message("user", "<command-name>x", {{"providerData", {{"skipRun", true}}}}),
                       message("user", "<command-name>y", {{"providerData", {{"skipRun", "true"}}}}),
                       {{"type", "message"}, {"role", "assistant"}, {"content", Json::array({{{"type", "tool_use"}}})}},
                       {{"type", "function_call"}, {"arguments", "not json"}},
                       {{"type", "function_call"}, {"arguments", 42}, {"callId", "c2"}, {"name", "Read"}},
                       {{"type", "function_call_result"}, {"status", "error"}, {"output", {{"other", 1}}},
                        {"content", "from content"}},
                       {{"type", "function_call_result"}, {"message", {{"content", "from message"}}}},
                       {{"type", "function_call_result"}},
                   });
  auto messages = load_messages(home.context(), home.at(kProjects / "p" / "s.jsonl").string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 10u);
  const auto& m = *messages;
  EXPECT_EQ(m[0].uuid, "codebuddy-1");
  // Ids apply from where they are read onward: this message stands before the record with "sid"
  // and stays without one, while the later system message has it.
  EXPECT_EQ(m[0].session_id, "");
  EXPECT_EQ(m[1].uuid, "own-id");
  EXPECT_EQ(m[1].type, "system");
  EXPECT_EQ(m[1].session_id, "sid");
  // The number is 3 and not 2, because the message with its own id still advanced the counter. An
  // unknown role counts as a user for the type, but the role field keeps the original word.
  EXPECT_EQ(m[2].uuid, "codebuddy-3");
  EXPECT_EQ(m[2].type, "user");
  EXPECT_EQ(m[2].role, "reviewer");
  EXPECT_EQ((*m[3].content)[0]["text"], "<command-name>y");  // only a true skipRun hides it
  EXPECT_EQ(m[4].type, "assistant");
  EXPECT_FALSE(m[4].content);  // no part survived
  EXPECT_EQ(m[5].uuid, "codebuddy-fc-6");
  // Arguments that are no JSON give a null input, and a missing id and name get placeholders. The
  // next call shows that arguments which are not text are taken over unchanged.
  EXPECT_EQ((*m[5].content)[0], Json::parse(R"({"type":"tool_use","id":"","name":"unknown_tool","input":null})"));
  EXPECT_EQ((*m[6].content)[0]["input"], 42);
  EXPECT_EQ(m[7].uuid, "codebuddy-fcr-8");
  // The output object has no "text", so the reading moves on to "content", then to the content of
  // "message", and ends with an empty text. The error flag is written only for the error status
  // and is otherwise absent.
  const Json failed = Json::parse(R"({"type":"tool_result","tool_use_id":"","content":"from content","is_error":true})");
  EXPECT_EQ((*m[7].content)[0], failed);
  EXPECT_EQ(m[7].tool_use_result, failed);
  EXPECT_EQ((*m[8].content)[0]["content"], "from message");
  EXPECT_EQ((*m[9].content)[0]["content"], "");
  EXPECT_FALSE((*m[9].content)[0].contains("is_error"));
}

TEST(CodeBuddySessions, TitlesFromRecordsOrTheFirstUserText) {
  // A title may hold exactly 100 characters. One more is cut off and replaced by "...".
  const std::string hundred(100, 'x');
  struct Case {
    const char* name;
    std::vector<Json> lines;
    std::optional<std::string> want;
  } cases[] = {
      {"exactly 100", {message("user", hundred)}, hundred},
      {"101 cut", {message("user", hundred + "y")}, hundred + "..."},
      {"tag block passed over",
       {{{"type", "message"}, {"role", "user"},
         {"content", Json::array({{{"text", "<ide>"}}, {{"text", "real"}}})}}},
       "real"},
      {"assistant text is no title", {message("assistant", "hi"), message("user", "later")}, "later"},
      {"blank topic sets nothing", {{{"type", "topic"}, {"topic", "  "}}, message("user", "u")}, "u"},
      {"topic trimmed", {message("user", "u"), {{"type", "topic"}, {"topic", " T "}}}, "T"},
      {"summary after topic wins",
       {{{"type", "summary"}, {"summary", "old"}}, {{"type", "topic"}, {"topic", "T"}},
        {{"type", "summary"}, {"summary", "S"}}, message("user", "u")},
       "S"},
      {"no title", {message("user", "<only tags>")}, std::nullopt},
  };
  // A home of its own for each case leaves one session file in the project, so row 0 is the one
  // under test. In these cases a title record beats the user text wherever it stands, and the last
  // title record wins.
  for (const auto& c : cases) {
    FixtureHome home;
    home.write_jsonl(kProjects / "p" / "s.jsonl", c.lines);
    auto rows = load_sessions(home.context(), home.at(kProjects / "p").string());
    ASSERT_TRUE(rows) << c.name << ": " << rows.error();
    ASSERT_EQ(rows->size(), 1u) << c.name;
    EXPECT_EQ((*rows)[0].summary, c.want) << c.name;
  }

  // Title records alone make no session: the listing leaves the file out, and loading it gives an
  // empty list without an error.
  FixtureHome home;
  home.write_jsonl(kProjects / "p" / "s.jsonl", {{{"type", "topic"}, {"topic", "T"}}, {{"type", "summary"}, {"summary", "S"}}});
  EXPECT_TRUE(load_sessions(home.context(), home.at(kProjects / "p").string())->empty());
  EXPECT_TRUE(load_messages(home.context(), home.at(kProjects / "p" / "s.jsonl").string())->empty());
}

TEST(CodeBuddyPaths, ChecksOfProjectAndSessionPaths) {
  FixtureHome home;
  const fs::path project = home.dir(kProjects / "p");
  home.write_jsonl(kProjects / "p" / "s.jsonl", {message("user", "hi")});
  home.write_jsonl("elsewhere/o.jsonl", {message("user", "out")});
  // The three links differ in what they lead to: a project folder, a session inside the projects
  // folder, and a session outside it. Each one gets its own error below.
  home.link(kProjects / "linked", project);
  home.link(kProjects / "p" / "in.jsonl", project / "s.jsonl");
  home.link(kProjects / "p" / "out.jsonl", home.at("elsewhere/o.jsonl"));
  auto ctx = home.context();
  const std::string projects = home.at(kProjects).string();

  EXPECT_EQ(load_sessions(ctx, "  ").error(), "project_path is required");
  // A path that does not exist gives an empty list, although it lies outside the projects folder
  // as well. The next call shows that an existing outside folder is an error.
  EXPECT_TRUE(load_sessions(ctx, home.at("nowhere").string())->empty());
  EXPECT_EQ(load_sessions(ctx, home.at("elsewhere").string()).error(),
            "Session path is outside CodeBuddy projects directory: " + home.at("elsewhere").string());
  EXPECT_EQ(load_sessions(ctx, projects + "/linked").error(),
            "Project path must not be a symlink: " + projects + "/linked");
  // Links to session files are neither listed nor read.
  auto rows = load_sessions(ctx, project.string());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
  // The place a link leads to decides the error: this target lies inside, so the link itself is
  // refused. The next one leads outside and gets the outside error, though it is a link too.
  EXPECT_EQ(load_messages(ctx, projects + "/p/in.jsonl").error(), "Session file cannot be a symlink");
  EXPECT_EQ(load_messages(ctx, projects + "/p/out.jsonl").error(),
            "Session path is outside CodeBuddy projects directory: " + projects + "/p/out.jsonl");
  EXPECT_EQ(load_messages(ctx, projects + "/p/gone.jsonl").error(), "Session file not found: " + projects + "/p/gone.jsonl");
  // A sibling whose name merely begins with the folder's name is outside.
  home.write_jsonl(".codebuddy/projects-x/s.jsonl", {message("user", "hi")});
  EXPECT_FALSE(load_messages(ctx, home.at(".codebuddy/projects-x/s.jsonl").string()));

  // Without a home directory these three calls fail, each with its own wording, so a caller cannot
  // rely on one common text.
  EXPECT_EQ(resolve_session_path(fixture_context(std::nullopt), projects).error(), "Could not find home directory");
  EXPECT_EQ(scan_projects(fixture_context(std::nullopt)).error(), "CodeBuddy projects path not found");
  EXPECT_EQ(search(fixture_context(std::nullopt), "x", 5).error(), "CodeBuddy not found");
}

TEST(CodeBuddyScan, WhatMakesAProjectAndItsWorkingFolder) {
  FixtureHome home;
  // Only links and deeper files: no project, though the search reads the deeper file.
  home.write_jsonl("elsewhere/o.jsonl", {message("user", "hi")});
  home.link(kProjects / "links-only" / "a.jsonl", home.at("elsewhere/o.jsonl"));
  // The file lies one folder too deep to make a project, but the search goes through all levels.
  // This is the one "kiwi" that the last check finds.
  home.write_jsonl(kProjects / "deep-only" / "sub" / "d.jsonl", {message("user", "deep kiwi")});
  // A POSIX absolute cwd is used; one past the tenth line (empty lines count) is not.
  home.write(kProjects / "posix-cwd" / "s.jsonl", "{\"cwd\":\" relative \"}\n{\"cwd\":\" /home/ann/repo \"}\n");
  home.write(kProjects / "late-cwd" / "s.jsonl", std::string(10, '\n') + "{\"cwd\":\"/home/ann/late\"}\n");
  // Small files add nothing to the estimate.
  home.write(kProjects / "ends-with-" / "s.jsonl", "{}\n");
  home.dir(kProjects / "no-sessions");
  auto rows = scan_projects(home.context());
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> names;
  // Name, path and estimate are joined into one string so that a single comparison checks them
  // together. Sorting is needed because the files were written just now and their times fix no
  // dependable order.
  for (const auto& r : *rows) names.push_back(r.name + "=" + r.actual_path + "#" + std::to_string(r.message_count));
  std::sort(names.begin(), names.end());
  // With a working folder the name is its last part, "repo" and not "cwd". Without one it is what
  // follows the last hyphen, which is empty for "ends-with-". The folders without direct session
  // files are missing.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "=" + home.at(kProjects / "ends-with-").string() + "#0",
                       "cwd=" + home.at(kProjects / "late-cwd").string() + "#0",
                       "repo=/home/ann/repo#0",
                   }));
  auto hits = search(home.context(), "kiwi", 10);
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->size(), 1u);
}

}  // namespace
}  // namespace lorevane::providers::codebuddy
