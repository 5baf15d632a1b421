/*
 * Pins how an aider history text turns into messages. parse_history cuts the text into sections at
 * its start headers, section_messages turns the content of one section into user, tool output and
 * assistant messages, and parse_session_path splits a session path into file and index. Most tests
 * are tables of input and wanted result, run in a loop that prints the case on failure. The block
 * tables compare the short strings built by shape, so ids, times and roles are checked in a test
 * of their own. Inputs are literals; no history file is read.
 */
#include "providers/aider/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/json.hpp"

namespace lorevane::providers::aider {
namespace {

using records::QuorelMessage;

// "<type>:<text>" with "/tool_output" after a tool block's type.
std::string shape(const QuorelMessage& m) {
  std::string out = m.type;
  if (m.subtype) out += "/" + *m.subtype;
  out += ":";
  // Reads the first content block alone, so further blocks would go unseen here. With at, a
  // missing block or text key throws and fails the test.
  out += m.content->at(0).at("text").get<std::string>();
  return out;
}

// The session id and the empty time are fillers, since neither shows in a shape.
std::vector<std::string> shapes(std::string_view content) {
  std::vector<std::string> out;
  for (const auto& m : section_messages(content, "aider-session-0", "")) out.push_back(shape(m));
  return out;
}

struct SectionWant {
  std::string content;
  std::optional<std::string> started_at;
  std::optional<std::string> title;
};

// A header closes the section before it and gives its time to the lines after it. A section needs
// at least one line, though a blank one will do: a leading line feed makes a first section with
// empty content, while a text that begins with a header has none before it.
TEST(AiderHistory, SplitsTheFileIntoSectionsAtHeaders) {
  using S = std::vector<HistorySection>;
  struct Case {
    const char* name;
    std::string text;
    // Wanted sections as content, start time and title. For the last two, nullopt means no header
    // or no user line, and an empty string means there was one with nothing after its blank.
    S want;
  };
  const Case cases[] = {
      {"empty text", "", {}},
      {"no header: one section without a time", "#### hi\nanswer\n", {{"#### hi\nanswer", std::nullopt, "hi"}}},
      {"blank line before the first header",
       "\n# aider chat started at 2024-05-01 12:34:56\n#### go\n",
       {{"", std::nullopt, std::nullopt}, {"#### go", "2024-05-01T12:34:56Z", "go"}}},
      {"file begins with a header", "# aider chat started at 2024-05-01 12:34:56\nx\n",
       {{"x", "2024-05-01T12:34:56Z", std::nullopt}}},
      {"two headers in a row: the later time wins",
       "# aider chat started at 2024-01-01 00:00:00\n# aider chat started at 2024-02-02 00:00:00\n#### b\n",
       {{"#### b", "2024-02-02T00:00:00Z", "b"}}},
      {"a header as the last line gives no section",
       "#### a\n# aider chat started at 2024-02-02 00:00:00\n", {{"#### a", std::nullopt, "a"}}},
      {"header followed by one blank line", "# aider chat started at 2024-03-03 01:02:03\n\n",
       {{"", "2024-03-03T01:02:03Z", std::nullopt}}},
      {"empty time text is present but empty", "# aider chat started at \nx", {{"x", "", std::nullopt}}},
      {"header needs its blank and no indent",
       "#aider chat started at 2024-01-01 00:00:00\n # aider chat started at 2024-01-01 00:00:00\n",
       {{"#aider chat started at 2024-01-01 00:00:00\n # aider chat started at 2024-01-01 00:00:00", std::nullopt,
         std::nullopt}}},
      {"title is the first user line, even blank or shorter",
       "#### \n#### a much longer second input\n", {{"#### \n#### a much longer second input", std::nullopt, ""}}},
      {"four hashes without a blank are no user line", "####x\n#### y\n", {{"####x\n#### y", std::nullopt, "y"}}},
      {"a carriage return not before a line feed stays", "a\rb\n#### t\r", {{"a\rb\n#### t\r", std::nullopt, "t\r"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_history(c.text), c.want) << c.name;
  }
}

TEST(AiderHistory, CrlfLineEndsReadLikeLineFeeds) {
  const std::string lf =
      "# aider chat started at 2024-05-01 12:34:56\n#### q\n> out\n> more\n\nanswer\n# aider chat started at x\n#### r\n";
  std::string crlf;
  // Derives the second text from the first, so the two differ in nothing but their line ends.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto a = parse_history(lf);
  const auto b = parse_history(crlf);
  // Two empty lists would be equal too, so the size is settled before the comparison.
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(shapes(b[0].content), shapes(a[0].content));
}

// Counted in bytes, the first 10 are the date and 11 to 18 the time. The byte between them may be
// a blank, T or underscore, and an offset is dropped without being applied: 12:34:56+02:00 stays
// 12:34:56Z. Text under 19 bytes, such as one with a single seconds digit, comes back unchanged.
TEST(AiderHistory, StartTimeCopiesDateAndTimeAndDropsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"2024-05-01 12:34:56.789", "2024-05-01T12:34:56Z"},
      {"2024-05-01T12:34:56", "2024-05-01T12:34:56Z"},
      {"2024-05-01_12:34:56+02:00", "2024-05-01T12:34:56Z"},
      {"today", "today"},
      {"2024-05-01 12:34:5", "2024-05-01 12:34:5"},
      {"", ""},
      // Cuts that would split a character keep the text whole.
      {"2024-05-0\xc3\xa9 12:34:56", "2024-05-0\xc3\xa9 12:34:56"},
      {"2024-05-01\xc3\xa9" "12:34:56", "2024-05-01\xc3\xa9" "12:34:56"},
      {"2024-05-01 12:34:5\xc3\xa9", "2024-05-01 12:34:5\xc3\xa9"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(section_start_time(in), want) << in;
}

TEST(AiderMessages, BlocksByLineKind) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string content;
    V want;
  };
  // A user line is a message by itself, adjacent tool lines join into one, and answer lines join
  // across blank lines. A block that trims to nothing gives no message.
  const Case cases[] = {
      {"user, tool output, answer", "#### fix it\n> a\n> b\nDone.\n```py\nx = 1\n```",
       {"user:fix it", "system/tool_output:a\nb", "assistant:Done.\n```py\nx = 1\n```"}},
      {"a blank line splits tool output", "> a\n\n> b", {"system/tool_output:a", "system/tool_output:b"}},
      {"consecutive user lines stay apart", "#### one\n#### two", {"user:one", "user:two"}},
      {"a lone > and >x are answer text", ">\n>x\n# Heading", {"assistant:>\n>x\n# Heading"}},
      {"blank user payload and blank lines vanish", "#### \n\n\n#### q\n\n", {"user:q"}},
      {"text is trimmed of Unicode white space", "####  \xe3\x80\x80hi\xc2\xa0\n", {"user:hi"}},
      {"an answer ends at the next user line", "one\n\ntwo\n#### next\nthree",
       {"assistant:one\n\ntwo", "user:next", "assistant:three"}},
      {"empty content", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shapes(c.content), c.want) << c.name;
}

TEST(AiderMessages, FieldsOfTheConvertedMessages) {
  const auto messages = section_messages("#### q\n\n> out\nanswer", "aider-session-3", "2024-05-01T12:34:56Z");
  ASSERT_EQ(messages.size(), 3u);
  const char* uuids[] = {"aider-1", "aider-2", "aider-3"};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    EXPECT_EQ(m.uuid, uuids[i]);  // no gap for the empty block after the user line
    EXPECT_EQ(m.session_id, "aider-session-3");
    EXPECT_EQ(m.timestamp, "2024-05-01T12:34:56Z");
    EXPECT_EQ(m.provider, "aider");
    // These optionals must all be unset; one with a value makes the whole condition true and fails
    // the check.
    EXPECT_FALSE(m.model || m.parent_uuid || m.usage || m.project_name);
  }
  EXPECT_EQ(messages[0].role, "user");
  // Tool output has no role; its type and subtype tell it apart.
  EXPECT_EQ(messages[1].role, std::nullopt);
  EXPECT_EQ(messages[1].type, "system");
  EXPECT_EQ(messages[2].role, "assistant");
  EXPECT_EQ(messages[2].subtype, std::nullopt);
  // Comparing the serialised text also rules out a second block or an extra key.
  EXPECT_EQ(records::to_json(messages[2]).at("content").dump(), R"([{"text":"answer","type":"text"}])");
}

TEST(AiderMessages, PushMessageRaisesTheCounterOnlyForAMessage) {
  std::vector<QuorelMessage> out;
  // A start other than zero shows the order: the counter is raised first and then used, so 7 gives
  // the uuid aider-8.
  std::uint64_t counter = 7;
  push_message(BlockKind::Assistant, " \n\t", "s", "t", counter, out);
  EXPECT_EQ(counter, 7u);
  EXPECT_TRUE(out.empty());
  push_message(BlockKind::Tool, " x ", "s", "t", counter, out);
  EXPECT_EQ(counter, 8u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].uuid, "aider-8");
  EXPECT_EQ(out[0].subtype, "tool_output");
}

// The path is split at its last #, so a # in a folder name stays in the file. The prefix is
// optional but matched by case. An index may have a plus sign or leading zeros and goes up to 2^64
// - 1; one more is an error, not a wrap to 0.
TEST(AiderSessionPath, ParsesFileAndIndex) {
  struct Case {
    std::string text;
    std::string file;  // empty: an error
    std::uint64_t index = 0;
    std::string error;
  };
  const Case cases[] = {
      {"aider:///w/app/.aider.chat.history.md#2", "/w/app/.aider.chat.history.md", 2, ""},
      {"/w/app/.aider.chat.history.md#0", "/w/app/.aider.chat.history.md", 0, ""},
      {"aider:///w/a#b/.aider.chat.history.md#1", "/w/a#b/.aider.chat.history.md", 1, ""},
      {"aider:///w/x.md#+3", "/w/x.md", 3, ""},
      {"aider:///w/x.md#007", "/w/x.md", 7, ""},
      {"aider:///w/x.md#18446744073709551615", "/w/x.md", 18446744073709551615ull, ""},
      {"aider:///w/x.md", "", 0, "Invalid session path: aider:///w/x.md"},
      {"aider:///w/x.md#", "", 0, "Invalid session index: "},
      {"aider:///w/x.md#-1", "", 0, "Invalid session index: -1"},
      {"aider:///w/x.md#+", "", 0, "Invalid session index: +"},
      {"aider:///w/x.md#1a", "", 0, "Invalid session index: 1a"},
      {"aider:///w/x.md#18446744073709551616", "", 0, "Invalid session index: 18446744073709551616"},
      {"aider://notes.md#0", "", 0, "Session path must be absolute"},
      {"AIDER:///w/x.md#0", "", 0, "Session path must be absolute"},
  };
  for (const auto& c : cases) {
    auto got = parse_session_path(c.text);
    if (c.file.empty()) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.error) << c.text;
    } else {
      // The streamed part is evaluated only when the assertion fails, so error() is not called on
      // a good result.
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(got->history_file, c.file) << c.text;
      EXPECT_EQ(got->index, c.index) << c.text;
    }
  }
}

}  // namespace
}  // namespace lorevane::providers::aider
