/*
 * Tests a reader that turns folders of numbered JSON event files into sessions, messages and
 * search hits. Each store test writes events below a fixture home and then either calls the reader
 * directly or goes through the multi-provider commands, so row order, error texts and the folding
 * of results are checked as callers get them. Conversion of a single event is tested without a
 * disk. The last test generates random event files and holds the search against a plain loop that
 * parses and converts the same files in the same order.
 */
#include "providers/openhands/openhands.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "commands/multi_provider.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::openhands {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
namespace mp = commands::multi_provider;

constexpr const char* kSessions = ".openhands/sessions";

// The googletest framework builds a new object of this class for each test, so home_ is not shared
// between tests. Paths handed to home_ are relative to its home folder.
class OpenHandsStore : public ::testing::Test {
 protected:
  // The name is taken as given, not built from a number, so that tests can also write names the
  // listing has to leave out.
  fs::path event(const std::string& session, const std::string& name, const Json& value) {
    return home_.write_json(std::string(kSessions) + "/" + session + "/events/" + name, value);
  }
  fs::path events(const std::string& session) const { return home_.at(std::string(kSessions) + "/" + session + "/events"); }
  ReaderContext ctx() const { return home_.context(); }
  FixtureHome home_;
};

// The event has neither id nor timestamp. Its message therefore takes its uuid from the position
// in the file list, and a session made only of such events takes its times from the folder.
Json message_event(std::string source, std::string text) {
  return {{"source", source}, {"action", "message"}, {"args", {{"content", text}}}};
}

TEST_F(OpenHandsStore, EventFilesAreNumberedJsonFilesInNumberOrder) {
  // A name counts when its stem is one signed integer and its extension is exactly ".json".
  // Refused here are an upper-case extension, letters, a fraction, an empty stem, a further
  // suffix, no extension, a 20-digit number beyond 64 bits, two signs and a sign alone.
  for (std::string name : {"10.json", "2.json", "-1.json", "+3.json", "007.json", "5.JSON", "a.json", "1.5.json",
                           ".json", "3.json.bak", "3", "99999999999999999999.json", "+-4.json", "-.json"})
    event("s", name, Json::object());
  // Both names below are good numbers, so only the kind of entry can exclude them: a folder and a
  // symbolic link are not event files, even when the link leads to one.
  home_.dir(std::string(kSessions) + "/s/events/4.json");
  home_.link(std::string(kSessions) + "/s/events/6.json", events("s") / "2.json");
  std::vector<std::string> names;
  for (const auto& p : list_event_files(events("s"))) names.push_back(p.filename().string());
  // The order is by value: -1, 2, 3, 7, 10. Sorted as text, "+3" would come before "-1" and "10"
  // before "2".
  EXPECT_EQ(names, (std::vector<std::string>{"-1.json", "2.json", "+3.json", "007.json", "10.json"}));
}

TEST_F(OpenHandsStore, SessionFoldersAreRealFoldersWithEvents) {
  home_.dir(std::string(kSessions) + "/good/events");
  home_.dir(std::string(kSessions) + "/none");
  home_.write(std::string(kSessions) + "/file-events/events", "x");
  home_.dir("elsewhere/events");
  // The session folder itself must not be a link, but a linked events folder inside a real session
  // folder still passes this listing. Loading the messages is stricter and refuses such a session.
  home_.link(std::string(kSessions) + "/linked", home_.at("elsewhere"));
  home_.dir(std::string(kSessions) + "/events-link");
  home_.link(std::string(kSessions) + "/events-link/events", home_.at("elsewhere/events"));
  auto ids = list_session_ids(home_.at(kSessions));
  // Sorted here because the test makes no demand on the order in which the ids are listed.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"events-link", "good"}));
}

TEST(OpenHandsConversion, EventsBecomeMessages) {
  struct Case {
    const char* name;
    Json event;
    std::optional<std::string> role;  // none: no message
    Json content;
  };
  // The block's id is the event's id written as JSON text: the number 7 becomes 7 as a string,
  // while a string id x keeps its quotes.
  const Json tool_use = {{"id", "7"}, {"input", {{"command", "ls"}}}, {"name", "run"}, {"type", "tool_use"}};
  // The source is compared with its case, so "User" is not the user. Content that is an empty
  // string still counts as given and stops the fallback to the top-level message; the number 1 is
  // no string and lets it through. A thought becomes a text block of its own and also stays in the
  // input. A missing cause gives an empty id, not the text null.
  for (const auto& c : std::vector<Case>{
           {"user message", message_event("user", "hi"), "user", Json::array({{{"text", "hi"}, {"type", "text"}}})},
           {"other source speaks as the assistant", message_event("User", "hi"), "assistant",
            Json::array({{{"text", "hi"}, {"type", "text"}}})},
           {"empty content gives nothing despite a top-level message",
            {{"action", "message"}, {"args", {{"content", ""}}}, {"message", "top"}}, std::nullopt, nullptr},
           {"content that is no string falls back to the top-level message",
            {{"action", "message"}, {"args", {{"content", 1}}}, {"message", "top"}}, "assistant",
            Json::array({{{"text", "top"}, {"type", "text"}}})},
           {"quiet action", {{"action", "change_agent_state"}, {"timestamp", "t"}}, std::nullopt, nullptr},
           {"tool call", {{"id", 7}, {"action", "run"}, {"args", {{"command", "ls"}}}}, "assistant",
            Json::array({tool_use})},
           {"tool call after its thought",
            {{"id", 7}, {"action", "run"}, {"args", {{"command", "ls"}, {"thought", "look"}}}}, "assistant",
            Json::array({{{"text", "look"}, {"type", "text"}},
                         {{"id", "7"}, {"input", {{"command", "ls"}, {"thought", "look"}}}, {"name", "run"},
                          {"type", "tool_use"}}})},
           {"tool call without args", {{"id", "x"}, {"action", "browse"}}, "assistant",
            Json::array({{{"id", "\"x\""}, {"input", Json::object()}, {"name", "browse"}, {"type", "tool_use"}}})},
           {"error observation", {{"observation", "error"}, {"content", {{"b", 1}, {"a", 2}}}, {"cause", "x"}},
            "user",
            Json::array({{{"content", "{\"a\":2,\"b\":1}"}, {"is_error", true}, {"tool_use_id", "\"x\""},
                          {"type", "tool_result"}}})},
           {"observation without cause or content", {{"observation", "run"}}, "user",
            Json::array({{{"content", ""}, {"is_error", false}, {"tool_use_id", ""}, {"type", "tool_result"}}})},
           {"neither action nor observation", {{"id", 1}}, std::nullopt, nullptr},
       }) {
    auto m = convert_event(sort_keys(c.event), "s", 4);  // keys sorted, as the file reader gives them
    ASSERT_EQ(m.has_value(), c.role.has_value()) << c.name;
    if (!m) continue;
    EXPECT_EQ(m->role, c.role) << c.name;
    EXPECT_EQ(m->type, *c.role) << c.name;
    // Comparing the dumps also checks the order of keys inside the blocks; sorting the expected
    // value lets the cases above list their keys freely.
    EXPECT_EQ(m->content->dump(), sort_keys(c.content).dump()) << c.name;
    EXPECT_EQ(m->provider, "openhands");
  }
  // With no id the position 4 stands in, both in the uuid and as the block's id. With an id the
  // position is ignored, and the uuid carries the id as JSON text, quotes included.
  auto without_id = convert_event({{"action", "run"}}, "s", 4);
  EXPECT_EQ(without_id->uuid, "s-4");
  EXPECT_EQ((*without_id->content)[0]["id"], "4");
  EXPECT_EQ(without_id->timestamp, "");
  EXPECT_EQ(convert_event({{"id", "e"}, {"action", "run"}, {"timestamp", "t"}}, "s", 0)->uuid, "s-\"e\"");
}

TEST_F(OpenHandsStore, SessionRowsTitlesAndTimes) {
  const std::string hundred(100, 'h');
  // A quiet event gives no message, yet its timestamp is the session's first time. The user
  // message in file 1 has none, so the last time comes from file 2.
  event("long", "0.json", {{"action", "change_agent_state"}, {"timestamp", "2025-03-01T00:00:00Z"}});
  event("long", "1.json", message_event("user", hundred));
  event("long", "2.json", {{"action", "run"}, {"timestamp", "2025-03-01T00:00:09Z"}});
  // This file can't be parsed but is still counted: the row's message count of 4 is the number of
  // event files 0 to 3, not of messages.
  home_.write(std::string(kSessions) + "/long/events/3.json", "broken");
  // A title of nothing but spaces counts as no title, so the summary falls back to the first user
  // message, cut from 100 characters to 80 plus an ellipsis.
  home_.write_json(std::string(kSessions) + "/long/metadata.json", {{"title", "  "}});
  event("blank", "0.json", message_event("user", "  \n "));
  // The first user message decides even when it is blank: the summary stays empty and does not
  // move on to "later".
  event("blank", "1.json", message_event("user", "later"));
  // No event here has a timestamp, so the row's time is this folder time, 2025-03-04T05:06:07 in
  // UTC. It is set after the events are written because creating the events folder inside would
  // change it again.
  home_.set_mtime(std::string(kSessions) + "/blank", 1741064767);
  // The key alone marks tool use: this observation is null and is the session's only event, yet
  // the row reports a tool use.
  event("titled", "0.json", {{"observation", nullptr}, {"timestamp", "2025-02-01T00:00:00Z"}});
  home_.write_json(std::string(kSessions) + "/titled/metadata.json", {{"title", " Kept as stored "}});
  // A session without event files gives no row below, but the project scan still counts it.
  home_.dir(std::string(kSessions) + "/empty/events");

  // The project path "anything" filters nothing: the sessions of the store belong to one workspace
  // and come back whatever path is asked for.
  auto rows = mp::load_provider_sessions(ctx(), "openhands", "anything", false);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  // Rows come newest first: 4 March from the folder time, then 1 March and 1 February from
  // timestamps.
  const auto& blank = (*rows)[0];
  EXPECT_EQ(blank.session_id, "openhands://blank");
  EXPECT_EQ(blank.first_message_time, "2025-03-04T05:06:07+00:00");
  EXPECT_EQ(blank.summary, "");
  EXPECT_FALSE(blank.has_tool_use);
  const auto& long_row = (*rows)[1];
  EXPECT_EQ(long_row.summary, std::string(80, 'h') + "\u2026");
  EXPECT_EQ(long_row.message_count, 4u);
  EXPECT_EQ(long_row.first_message_time, "2025-03-01T00:00:00Z");
  EXPECT_EQ(long_row.last_modified, "2025-03-01T00:00:09Z");
  EXPECT_TRUE(long_row.has_tool_use);
  const auto& titled = (*rows)[2];
  EXPECT_EQ(titled.summary, " Kept as stored ");
  EXPECT_TRUE(titled.has_tool_use);
  EXPECT_EQ(titled.storage_type, "json");

  // Creating files left folder times of the moment, so all four are set back first. Then the empty
  // session is made the newest, which shows that the project's time comes from the folders and
  // includes sessions without events.
  for (const char* s : {"long", "blank", "titled", "empty"}) home_.set_mtime(std::string(kSessions) + "/" + s, 1741000000);
  home_.set_mtime(std::string(kSessions) + "/empty", 1741064767);
  auto projects = scan_projects(ctx());
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].path, "openhands://__workspace__");
  EXPECT_EQ(projects[0].session_count, 4u);
  // Event files again, not messages: 4 in long with the broken one, 2 in blank, 1 in titled and 0
  // in empty.
  EXPECT_EQ(projects[0].message_count, 7u);
  EXPECT_EQ(projects[0].last_modified, "2025-03-04T05:06:07+00:00");
  EXPECT_TRUE(detect(ctx())->is_available);
}

TEST_F(OpenHandsStore, MessageLoadRefusesIdsAndFoldersOutsideTheStore) {
  event("s", "10.json", message_event("agent", "ten"));
  event("s", "2.json", message_event("agent", "two"));
  event("s", "-1.json", message_event("user", "minus one"));
  home_.dir(std::string(kSessions) + "/empty/events");
  // This link leads to a good session in the same store and is refused all the same, so what
  // counts is that it is a link, not where it leads.
  home_.link(std::string(kSessions) + "/alias", home_.at(std::string(kSessions) + "/s"));
  home_.dir("elsewhere/events");
  home_.dir(std::string(kSessions) + "/escape");
  home_.link(std::string(kSessions) + "/escape/events", home_.at("elsewhere/events"));

  // The id is accepted with or without its scheme, and the messages follow the numbers in the file
  // names, not the order of writing.
  for (std::string path : {"openhands://s", "s"}) {
    auto got = load_messages(ctx(), path);
    ASSERT_TRUE(got) << got.error();
    std::vector<std::string> texts;
    for (const auto& m : *got) texts.push_back((*m.content)[0]["text"]);
    EXPECT_EQ(texts, (std::vector<std::string>{"minus one", "two", "ten"}));
  }
  // A session that exists but has no events loads as an empty list, not as an error.
  EXPECT_TRUE(load_messages(ctx(), "empty")->empty());
  struct Case {
    std::string path;
    std::string error;
  };
  // The first five ids fail on their form: parent steps, nothing at all, a Windows path, a space.
  // The last three are well formed and fail on what the disk holds. The error text repeats the id
  // without its scheme.
  for (const auto& c : std::vector<Case>{
           {"openhands://../x", "Invalid OpenHands session id: ../x"},
           {"openhands://", "Invalid OpenHands session id: "},
           {"..", "Invalid OpenHands session id: .."},
           {"C:\\Users\\me\\.openhands\\sessions\\s", "Invalid OpenHands session id: C:\\Users\\me\\.openhands\\sessions\\s"},
           {"a b", "Invalid OpenHands session id: a b"},
           {"alias", "OpenHands session not found: alias"},
           {"escape", "OpenHands session not found: escape"},
           {"missing", "OpenHands session not found: missing"},
       }) {
    auto got = mp::load_provider_messages(ctx(), "openhands", c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error);
  }
  // The fixture's root, taken as the home folder, has no sessions folder. That is reported as
  // such, before the question whether the session exists.
  EXPECT_EQ(load_messages(fixture_context(home_.root()), "s").error(), "OpenHands sessions path not found");
}

// The observation's cause 5 names the call's id 5, and both turn into the same id text. The result
// block therefore joins the assistant message after its call, and no second message is left.
TEST_F(OpenHandsStore, ResultsFoldIntoTheirCallsThroughTheCommands) {
  event("s", "0.json", {{"id", 5}, {"action", "run"}, {"args", {{"command", "ls"}}}});
  event("s", "1.json", {{"id", 6}, {"observation", "run"}, {"content", "a.txt"}, {"cause", 5}});
  auto got = mp::load_provider_messages(ctx(), "openhands", "openhands://s");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  const Json& blocks = *(*got)[0].content;
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1]["type"], "tool_result");
  EXPECT_EQ(blocks[1]["tool_use_id"], blocks[0]["id"]);
}

TEST_F(OpenHandsStore, SearchTestsTheLimitBeforeEachEventFile) {
  event("s", "0.json", message_event("user", "Find the heron"));
  event("s", "1.json", {{"action", "run"}, {"args", {{"command", "ls"}}}});
  event("s", "2.json", {{"action", "change_agent_state"}});
  event("s", "3.json", {{"observation", "run"}, {"content", "HERON.txt"}});
  auto hits = search(ctx(), "Heron", 10);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].project_name, "OpenHands");
  // The uuid ends in 3 because the position counts event files, including the one at 2 that gives
  // no message.
  EXPECT_EQ(hits[1].uuid, "s-3");
  // An empty query matches each converted message: three, since the state change converts to
  // nothing.
  EXPECT_EQ(search(ctx(), "", 10).size(), 3u);
  // Only the call is found. The result block has a key named tool_use_id, so keys of blocks are
  // not part of the searched text.
  EXPECT_EQ(search(ctx(), "tool_use", 10).size(), 1u);
  EXPECT_EQ(search(ctx(), "heron", 1).size(), 1u);
  EXPECT_TRUE(search(ctx(), "heron", 0).empty());
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched word
  // is not replaced again. The searched word must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The bytes of one generated event file. Words are spelled plainly or, in
// escaped files, only as JSON escapes (twice inside an output that is JSON
// text); ids, causes and outputs written back as JSON hold numbers such as
// 1E2 and control characters the bytes give as \u escapes.
std::string event_file_text(kit::fixtures::Dice& dice, int number, bool with_words, bool escaped) {
  // Sessions without words get one of two fixed phrases that hold none of the searched words,
  // which leaves files for the search to pass over.
  auto text = [&] {
    if (!with_words) return std::string(dice.chance(50) ? "the parser reads lines" : "done");
    std::string t = kit::fixtures::words(dice);
    // The Kelvin sign lower-cases to a plain k, three bytes becoming one, so comparing bytes alone
    // would miss "key" here. The literals are split because a \x escape takes in all hex digits
    // that follow, and the e and the D would become part of it.
    if (dice.chance(15)) t += dice.chance(50) ? " \xE2\x84\xAA" "ey" : " \xC4\xB0" "D";  // Kelvin sign, dotted I
    if (dice.chance(30)) t += "\nnext line";
    return t;
  };
  // Placeholders the bytes then spell as numbers of another form.
  constexpr std::int64_t kHundred = 918273645;
  // Event numbers run from -9 to 78, so replacing these nine digits in the finished bytes can't
  // touch one of them.
  constexpr std::int64_t kTwentyFive = 918273646;
  auto some_id = [&]() -> Json {
    switch (dice.below(5)) {
      case 0: return number;
      case 1: return "e" + std::to_string(number);
      case 2: return kHundred;
      case 3: return "x\ttail";
      default: return nullptr;  // no id: the position stands in
    }
  };
  Json event = Json::object();
  // Starting from 10 keeps the seconds at two digits and below 60.
  if (dice.chance(80)) event["timestamp"] = "2025-03-01T00:00:" + std::to_string(10 + dice.below(50)) + "Z";
  switch (dice.below(9)) {
    case 0:
    case 1:
      event["source"] = dice.chance(60) ? "user" : "agent";
      event["action"] = "message";
      if (dice.chance(80)) event["args"] = {{"content", text()}};
      else event["message"] = text();
      break;
    // A state change converts to no message, so its words stand in the bytes but must not give a
    // hit.
    case 2:
      event["action"] = dice.chance(50) ? "change_agent_state" : "system";
      event["args"] = {{"content", text()}};
      break;
    case 3:
    case 4: {
      event["action"] = dice.chance(50) ? "run" : "browse";
      Json args = {{"command", text()}, {"timeout", kHundred}};
      if (dice.chance(50)) args["thought"] = dice.chance(20) ? std::string() : text();
      if (dice.chance(80)) event["args"] = std::move(args);
      break;
    }
    case 5:
    case 6:
      event["observation"] = dice.chance(30) ? "error" : "run";
      if (dice.chance(90)) event["content"] = text();
      if (dice.chance(80)) event["cause"] = dice.chance(70) ? Json(number - 1) : Json(kTwentyFive);
      break;
    case 7:
      event["observation"] = "run";
      if (dice.chance(50)) {
        // Content that is an object becomes JSON text in the message, which is where the queries
        // for "log" with its quotes and colon, and for 100.0, find their hits.
        event["content"] = {{"log", text()}, {"code", kHundred}, {"lines", {1, 2}}};
      } else {
        // JSON text inside the output string: its escapes are escaped again.
        std::string inner = Json{{"out", text() + " needle"}}.dump();
        if (escaped) inner = replaced(replaced(inner, "needle", "n\\u0065edle"), "build", "bu\\u0069ld");
        event["content"] = inner;
      }
      event["cause"] = "e" + std::to_string(number - 1);
      break;
    // An array instead of an object, an object cut off in its middle, and a string with a byte
    // UTF-8 does not allow. They return early and so skip the respelling below, and each holds the
    // plain word needle in its bytes.
    default:
      switch (dice.below(3)) {
        case 0: return Json::array({"needle", text()}).dump();
        case 1: return "{\"action\":\"message\",\"args\":{\"content\":\"needle " + text();
        default: return "{\"action\":\"message\",\"args\":{\"content\":\"needle \xFF\"},\"source\":\"user\"}";
      }
  }
  if (dice.chance(75)) event["id"] = some_id();
  if (event.contains("id") && event["id"].is_null()) event.erase("id");
  std::string bytes = dice.chance(50) ? event.dump() : event.dump(2);
  // The respelling is done on the text because a parsed value does not keep how its number was
  // written: 1E2 and 2.5E1 would be dumped as 100.0 and 25.0.
  bytes = replaced(replaced(bytes, std::to_string(kHundred), "1E2"), std::to_string(kTwentyFive), "2.5E1");
  bytes = replaced(replaced(bytes, "\\n", "\\u000a"), "\\t", "\\u0009");
  if (escaped) {
    // Each pair spells one letter or more as its own code point, so the parsed value stays the
    // same and only the bytes change. Upper and lower case need separate entries because the
    // replacement compares exactly.
    for (auto [from, to] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"needle", "n\\u0065edle"},
             {"Needle", "\\u004eeedle"},
             {"build", "bu\\u0069ld"},
             {"BUILD", "\\u0042UILD"},
             {"\xE2\x84\xAA", "\\u212A"},
             {"\xC4\xB0", "\\u0130"},
             {"ошибка", "\\u043e\\u0448\\u0438\\u0431\\u043a\\u0430"}})
      bytes = replaced(bytes, from, to);
  }
  return bytes;
}

// The search parses only the event files whose bytes can give a hit: its
// answer is the one parsing every file gives, for words that stand in the
// bytes only as escapes, for texts the conversion writes itself and for
// JSON it writes back.
TEST_F(OpenHandsStore, SearchEqualsConvertingEveryEventFile) {
  // The fixed seed gives the same files on each run, so a mismatch can be repeated.
  kit::fixtures::Dice dice(71);
  for (int s = 0; s < 14; ++s) {
    const std::string session = "session-" + std::to_string(s);
    for (int n = 0; n < 30; ++n) {
      // Numbers with gaps and signs, so that positions and numbers differ.
      const int number = n * 3 - 9;
      // Sessions 3, 7 and 11 have no words; of the others, 1, 4, 10 and 13 are written with
      // escapes.
      const bool with_words = s % 4 != 3;
      home_.write(std::string(kSessions) + "/" + session + "/events/" + std::to_string(number) + ".json",
                  event_file_text(dice, number, with_words, with_words && s % 3 == 1));
    }
  }
  const fs::path base = home_.at(kSessions);
  // Every event file of the walk parsed and converted, the limit tested
  // before each file.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    for (const auto& id : list_session_ids(base)) {
      const auto files = list_event_files(base / id / "events");
      // The position advances past files that can't be read or give no message, because it becomes
      // the id of events without one. Once the limit is reached, the remaining sessions are still
      // visited but no file of theirs is read.
      for (std::uint64_t position = 0; position < files.size() && !hits.full(); ++position) {
        auto event = kit::read_json_file(files[position]);
        if (!event) continue;
        if (auto m = convert_event(*event, id, position)) hits.offer(std::move(*m), "OpenHands");
      }
    }
    return std::move(hits).take();
  };
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 20}, {"NEEDLE", 20}, {"build", 100}, {"key", 10}, {"\xE2\x84\xAA" "EY", 10}, {"\xC4\xB0" "D", 10},
      {"ошибка", 50}, {"n\\u0065edle", 3}, {"absent-word", 0}, {"", 300},
      // Texts the conversion writes itself: block kinds, positions for ids.
      {"tool_use", 50}, {"TOOL_RESULT", 50}, {"ext", 100}, {"17", 1},
      // JSON written back: quoted ids, joined members, numbers, escapes.
      {"\"e", 20}, {"\"log\":", 5}, {"100.0", 10}, {"25.0", 10}, {"nnext", 1}, {"ttail", 5},
  };
  // The limits 1 and 7 can stop the walk partway, while 100000 can't be reached by 420 files that
  // give at most one message each.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000}, [&](std::string_view q, std::uint64_t limit) { return search(ctx(), q, limit); },
      converting_all);
}

}  // namespace
}  // namespace lorevane::providers::openhands
