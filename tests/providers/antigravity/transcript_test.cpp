/*
 * Checks how parse_transcript turns a file of JSON lines into messages. A line's source and type
 * decide whether it becomes a message and whose it is, while its position and the times seen so
 * far supply the id and timestamp where the line has none of its own. The table test compares
 * these through brief, the next test looks at the content blocks, and the last at files that must
 * give no messages.
 */
#include "providers/antigravity/transcript.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::antigravity_cli {
namespace {

using kit::fixtures::FixtureHome;

// "uuid timestamp type", one per message.
std::vector<std::string> brief(const std::vector<records::QuorelMessage>& messages) {
  // An empty timestamp leaves two spaces in a row, which is why one expected string below reads
  // "c-step-0  assistant".
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid + " " + m.timestamp + " " + m.type);
  return out;
}

TEST(ParseTranscript, LineKindsTimesAndStepNumbers) {
  // The number in an id is step_index when that is a non-negative integer, otherwise the
  // zero-based position of the line, with blank and broken lines counted. So step_index 1.0 on the
  // third line gives c-step-2, and a repeated 7 gives the same id twice.
  const struct {
    const char* name;
    std::string text;
    // Stands in as the timestamp until a line brings a readable time. From then on that time
    // carries over to lines without one: after a SYSTEM line at 10:00:00.5, the undated user line
    // gets 10:00:00.500.
    std::string fallback;
    // Type USER_INPUT outranks the source, so even a MODEL line becomes a user message, with
    // SYSTEM as the exception that gives none.
    std::vector<std::string> messages;
  } cases[] = {
      {"offset time moves to UTC",
       R"({"source":"USER_EXPLICIT","content":"a","created_at":"2025-03-01T10:00:00+02:00"})" "\n",
       "", {"c-step-0 2025-03-01T08:00:00+00:00 user"}},
      {"a time without offset is UTC; three fraction digits",
       R"({"source":"USER_EXPLICIT","content":"a","created_at":"2025-03-01T10:00:00.5"})" "\n",
       "", {"c-step-0 2025-03-01T10:00:00.500+00:00 user"}},
      {"six fraction digits",
       R"({"source":"USER_EXPLICIT","content":"a","created_at":"2025-03-01T10:00:00.123456Z"})" "\n",
       "", {"c-step-0 2025-03-01T10:00:00.123456+00:00 user"}},
      {"a SYSTEM line moves the time for the lines after it; blank lines are numbered",
       R"({"source":"SYSTEM","content":"s","created_at":"2025-03-01T10:00:00.5"})" "\n\n"
       R"({"source":"USER_EXPLICIT","content":"hi"})" "\n",
       "F", {"c-step-2 2025-03-01T10:00:00.500+00:00 user"}},
      {"before any time the fallback, then an unreadable time keeps the current one",
       R"({"source":"MODEL","content":"a"})" "\n"
       R"({"source":"MODEL","content":"b","created_at":"yesterday"})" "\n",
       "F", {"c-step-0 F assistant", "c-step-1 F assistant"}},
      {"an empty fallback gives empty times", R"({"source":"MODEL","content":"a"})", "",
       {"c-step-0  assistant"}},
      {"broken and blank lines count; CRLF ends; the last line needs no break",
       "not json\r\n   \r\n" R"({"source":"MODEL","type":"PLANNER_RESPONSE","content":"x"})",
       "F", {"c-step-2 F assistant"}},
      {"step_index wins; floats and negatives do not; repeats stay",
       R"({"source":"MODEL","content":"a","step_index":7})" "\n"
       R"({"source":"MODEL","content":"b","step_index":7})" "\n"
       R"({"source":"MODEL","content":"c","step_index":1.0})" "\n"
       R"({"source":"MODEL","content":"d","step_index":-1})" "\n",
       "F", {"c-step-7 F assistant", "c-step-7 F assistant", "c-step-2 F assistant", "c-step-3 F assistant"}},
      {"skipped kinds, blank content and other sources give nothing",
       R"({"source":"MODEL","type":"CONVERSATION_HISTORY","content":"h"})" "\n"
       R"({"source":"SYSTEM","type":"USER_INPUT","content":"u"})" "\n"
       R"({"source":"MODEL","content":"   "})" "\n"
       R"({"source":"MODEL","content":5})" "\n"
       R"({"source":"MODEL"})" "\n"
       R"({"source":"TOOL","type":"run_command","content":"t"})" "\n"
       R"(["source","MODEL"])" "\n",
       "F", {}},
      {"USER_INPUT from any source but SYSTEM, including none, is a user message",
       R"({"type":"USER_INPUT","content":"u"})" "\n" R"({"source":"MODEL","type":"USER_INPUT","content":"v"})",
       "F", {"c-step-0 F user", "c-step-1 F user"}},
  };
  for (const auto& c : cases) {
    // A new home for each case, so t.jsonl is not shared between them.
    FixtureHome home;
    const auto path = home.write("t.jsonl", c.text);
    EXPECT_EQ(brief(parse_transcript(path, "c", c.fallback)), c.messages) << c.name;
  }
}

TEST(ParseTranscript, BlocksOfTextAndToolSteps) {
  FixtureHome home;
  // The three lines differ in what makes a tool step: a MODEL line with a tool type, a MODEL line
  // without a type, and a user line whose type "X" must not count as a tool.
  const auto path = home.write("t.jsonl", R"({"source":"MODEL","type":"run_command","content":"  ls  "})" "\n"
                                          R"({"source":"MODEL","content":"plan"})" "\n"
                                          R"({"source":"USER_EXPLICIT","type":"X","content":"go"})" "\n");
  const auto messages = parse_transcript(path, "abc", "T");
  ASSERT_EQ(messages.size(), 3u);
  // The tool block comes ahead of the text and takes its id from the message's own step. Its input
  // is an empty object, since the command appears as text, trimmed from "  ls  " to "ls".
  EXPECT_EQ(*messages[0].content, Json::parse(R"([{"id":"abc-step-0-tool","input":{},"name":"run_command",
                                                   "type":"tool_use"},{"type":"text","text":"ls"}])"));
  EXPECT_EQ(*messages[1].content, Json::parse(R"([{"type":"text","text":"plan"}])"));
  EXPECT_EQ(*messages[2].content, Json::parse(R"([{"type":"text","text":"go"}])"));
  for (const auto& m : messages) {
    EXPECT_EQ(m.provider, "antigravity");
    EXPECT_EQ(m.session_id, "abc");
    // Role and type hold the same value, "user" or "assistant".
    EXPECT_EQ(m.role, m.type);
    EXPECT_FALSE(m.model);
  }
}

TEST(ParseTranscript, UnreadableTranscriptsGiveNothing) {
  FixtureHome home;
  // A line known to give one message, as the last check confirms, so an empty result comes from
  // the file and not from its content.
  const std::string line = R"({"source":"MODEL","content":"a"})";
  home.write("real.jsonl", line);
  home.link("linked.jsonl", home.at("real.jsonl"));
  // The first line is valid, yet the bad bytes after it void the whole file, so no partial result
  // is returned.
  home.write("bad-utf8.jsonl", line + "\n" + std::string("\xff\xfe") + "\n");
  home.dir("folder.jsonl");
  // Opening a FIFO for reading normally blocks until a writer appears, so a parser that did not
  // rule it out beforehand could hang this test.
  home.fifo("fifo.jsonl");
  for (const char* name : {"missing.jsonl", "linked.jsonl", "bad-utf8.jsonl", "folder.jsonl", "fifo.jsonl"})
    EXPECT_TRUE(parse_transcript(home.at(name), "c", "F").empty()) << name;
  EXPECT_EQ(parse_transcript(home.at("real.jsonl"), "c", "F").size(), 1u);
}

}  // namespace
}  // namespace lorevane::providers::antigravity_cli
