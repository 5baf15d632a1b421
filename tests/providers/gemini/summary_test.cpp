// A chat's summary read without building its records, held to the summary of
// the full reading, and the scan and session lists made from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "providers/gemini/chats.hpp"
#include "providers/gemini/gemini.hpp"
#include "providers/gemini/internal.hpp"
#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::gemini {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::Dice;

// Puts a summary on one line, so that two compare as texts and a failure prints both sides. No
// summary at all reads "none", and a chat without a summary text gets a marker of its own in that
// place, which an empty text does not.
std::string shown(const std::optional<ChatSummary>& s) {
  if (!s) return "none";
  return s->session_id + "|" + s->kind + "|" + s->start_time + "|" + s->last_updated + "|" +
         s->summary.value_or("<none>") + "|" + std::to_string(s->message_count) + "|" +
         (s->has_tool_calls ? "tools" : "no tools");
}

// The answer the quick summary is held to: the chat is read into its records and summarised from
// them. A text that read_chat_file refuses gives "none", so the quick path has to refuse the same
// texts.
std::string full_reading(std::string_view text) {
  auto chat = read_chat_file(text);
  return shown(chat ? std::optional<ChatSummary>(summarize_chat(*chat)) : std::nullopt);
}

// Arrays within arrays: nested(2) gives "[[1]]".
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(GeminiSummary, EqualsTheFullReadingOnGeneratedChats) {
  Dice dice(17);
  for (int i = 0; i < 120; ++i) {
    const std::string text = fixtures::generated_chat(dice, i, fixtures::escaped_records(i));
    // Without this, chats that neither reading takes would pass, since "none" equals "none".
    ASSERT_NE(full_reading(text), "none") << i;
    EXPECT_EQ(shown(summarize_chat_text(text)), full_reading(text)) << text;
  }
}

// Texts the fast parse takes otherwise than the full reading, or not at all.
TEST(GeminiSummary, EqualsTheFullReadingOnOddShapes) {
  const std::string header = R"({"sessionId":"s","projectHash":"p","startTime":"t0"})";
  // Far deeper than the 505 levels that the cases place just below the limit; a parser that calls
  // itself once a level could run out of stack here.
  const std::string deep = nested(100000);
  struct Case {
    const char* name;
    std::string text;
  };
  // No expected value is written down: each text goes through both readings, and a change that
  // alters both alike passes. Line ends stand in ordinary literals beside the raw ones, because a
  // raw literal would keep \n as a backslash and an n.
  for (const auto& c : std::vector<Case>{
           {"one line with messages, then blank lines", R"({"sessionId":"s","messages":[{"id":"a"},5]})" "\n\n \n"},
           {"JSON whose messages is no array", R"({"sessionId":"s","messages":{"id":"a"}})"},
           {"JSON whose second messages is no array", R"({"messages":[{"id":"a"}],"messages":5})"},
           {"JSON whose second messages is the array", R"({"messages":5,"messages":[{"id":"a"},{"id":"b"}]})"},
           {"repeated header keys keep the last", R"({"sessionId":"a","sessionId":7,"summary":"x","summary":"y","messages":[]})"},
           {"tool calls given twice", R"({"messages":[{"id":"a","toolCalls":[1],"toolCalls":[]},{"id":"b","toolCalls":{}}]})"},
           {"JSON holding a number no double holds", R"({"sessionId":"s","messages":[{"id":"a","n":1e400}]})"},
           {"JSON holding an integer past 64 bits", R"({"sessionId":"s","messages":[{"id":"a","n":18446744073709551617}]})"},
           {"JSON with a byte-order mark", "\xEF\xBB\xBF" R"({"sessionId":"s","messages":[{"id":"a"}]})"},
           {"a pretty JSON chat cut short", "{\n  \"sessionId\": \"s\",\n  \"messages\": [\n    {\"id\": \"a\"},\n"},
           {"a JSON chat nested past the limit", R"({"messages":[{"id":"a","deep":)" + deep + "}]}"},
           {"a JSON chat nested just below the limit", R"({"messages":[{"id":"a","deep":)" + nested(505) + "}]}"},
           {"JSONL, CRLF, padded and blank lines",
            "\n\n" + header + "\r\n\xE3\x80\x80" R"({"id":"m1","toolCalls":[1]})" "\xC2\xA0\r\n\n" R"(  {"id":"m2"} )" "\n"},
           {"JSONL whose first line is no value", "{\n" + header + "\n" R"({"id":"m1"})" "\n"},
           {"JSONL whose first line is an array", "[1]\n" + header + "\n" R"({"id":"m1"})" "\n"},
           {"two records on one line", header + "\n" R"({"id":"m1"}{"id":"m2","toolCalls":[1]})" "\n"},
           {"a record with a number no double holds", header + "\n" R"({"id":"m1","n":1e400,"toolCalls":[2]})" "\n"},
           {"a header with an integer past 64 bits", R"({"sessionId":"s","projectHash":"p","n":18446744073709551617,"kind":"subagent"})" "\n" R"({"id":"m1"})" "\n"},
           {"a record nested past the limit is no record", header + "\n" R"({"id":"m1","deep":)" + nested(600) + "}\n" R"({"id":"m2"})" "\n"},
           {"a line nested 100,000 deep", header + "\n" + deep + "\n" R"({"id":"m2"})" "\n"},
           {"a record nested just below the limit", header + "\n" R"({"id":"m1","deep":)" + nested(505) + "}\n"},
           {"the set record's keys, last one kept", header + "\n" R"({"$set":{"kind":"subagent","kind":"main","lastUpdated":"t9"}})" "\n"},
           {"a set record whose last $set is no object", header + "\n" R"({"$set":{"summary":"x"},"$set":5,"id":"m1"})" "\n"},
           {"a set record with a number value", header + "\n" R"({"$set":{"summary":5}})" "\n"},
           {"a rewind with an id", header + "\n" R"({"$rewindTo":null,"id":"m1"})" "\n"},
           {"a header needs both texts", R"({"sessionId":"s","projectHash":1,"id":"m"})" "\n" R"({"id":"n"})" "\n"},
           {"a message's last id counts", header + "\n" R"({"id":"m1","id":5})" "\n" R"({"id":7,"id":"m2"})" "\n"},
           {"a rewritten message loses its calls", header + "\n" R"({"id":"m1","toolCalls":[1]})" "\n" R"({"id":"m1"})" "\n"},
           {"a rewritten message gains its calls", header + "\n" R"({"id":"m1"})" "\n" R"({"id":"m1","toolCalls":[1]})" "\n"},
           {"broken and non-object lines", "nope\n[1]\n" R"({"id":"m"})" "\n\"text\"\n{\"id\":\n"},
           {"only an array and a text", "[1,2]\n\"text\"\n"},
           {"an empty object", "{}"},
           {"an object without messages, then lines", "{\"x\":1}\n\n"},
           {"nothing", ""},
           {"white space", " \n\t\r\n"},
       })
    EXPECT_EQ(shown(summarize_chat_text(c.text)), full_reading(c.text)) << c.name;
}

// GoogleTest makes a new fixture object for each test, and with it a new home_.
class GeminiSummaryStore : public ::testing::Test {
 protected:
  fs::path tmp() const { return home_.at(".gemini/tmp"); }
  kit::fixtures::FixtureHome home_;
};

// Rows made from the quick summaries equal those the full reading gives.
TEST_F(GeminiSummaryStore, ScanAndSessionListsEqualTheFullReading) {
  Dice dice(23);
  // i % 4 picks the project and i % 3 the format, so p0 to p3 get 15 chats each, in both formats:
  // p0 starts with session-0.json, session-4.json and session-8.jsonl.
  for (int i = 0; i < 60; ++i)
    home_.write(".gemini/tmp/p" + std::to_string(i % 4) + "/chats/session-" + std::to_string(i) +
                    (i % 3 == 2 ? ".jsonl" : ".json"),
                fixtures::generated_chat(dice, i, fixtures::escaped_records(i)));
  home_.write(".gemini/tmp/p1/chats/session-deep.jsonl", R"({"id":"a","n":1e400})" "\n" + nested(100000) + "\n");
  // The byte after the JSON is not valid UTF-8. Whatever the full reading makes of this file, the
  // scan and the list must do likewise.
  home_.write(".gemini/tmp/p2/chats/session-bad.json", "{\"messages\":[]}\xff");
  // The one chat of this project is a subagent's, so its count stays 0 below: it must give no scan
  // row and an empty session list.
  home_.write(".gemini/tmp/agents/chats/session-sub.json", R"({"kind":"subagent","messages":[{"id":"a"}]})");

  auto scanned = scan_projects(home_.context());
  ASSERT_TRUE(scanned) << scanned.error();
  std::vector<std::string> rows, want_rows;
  for (const auto& p : *scanned)
    rows.push_back(p.name + " " + std::to_string(p.session_count) + " " + std::to_string(p.message_count) + " " +
                   p.last_modified);
  // The wanted scan rows are built in the order of this listing, so the last comparison holds the
  // scan to that order too.
  const auto projects = kit::list_entries(tmp()).value();
  for (const auto& project : projects) {
    std::vector<std::string> sessions, want_sessions;
    auto files = chat_files(kit::list_entries(project.path / "chats").value());
    // Descending names, compared as text and not as numbers: in p1, session-9.json comes before
    // session-57.json.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    std::uint64_t count = 0, messages = 0;
    std::string newest;
    for (const auto& file : files) {
      auto text = read_text(file);
      // A file that does not read, gives no chat or belongs to a subagent is passed over before
      // the counting, so it adds no session, no messages and no time.
      if (!text) continue;
      auto chat = read_chat_file(*text);
      if (!chat) continue;
      const ChatSummary s = summarize_chat(*chat);
      if (s.is_subagent()) continue;
      ++count;
      messages += s.message_count;
      // Times compare as texts, and the empty start gives way to a time that is not empty.
      newest = std::max(newest, s.last_updated);
      want_sessions.push_back(file.string() + " " + shown(s));
    }
    if (count > 0)
      want_rows.push_back(project.path.filename().string() + " " + std::to_string(count) + " " +
                          std::to_string(messages) + " " + newest);
    auto listed = load_sessions(home_.context(), "gemini://" + project.path.string());
    ASSERT_TRUE(listed) << listed.error();
    // The rows are given the kind "main" here, so a line equals the wanted one only if the chat's
    // own kind is "main". The first and last message times must be the chat's start and update
    // times.
    for (const auto& r : *listed)
      sessions.push_back(r.file_path + " " +
                         shown(ChatSummary{r.actual_session_id, "main", r.first_message_time, r.last_message_time,
                                           r.summary, r.message_count, r.has_tool_use}));
    EXPECT_EQ(sessions, want_sessions) << project.path;
  }
  EXPECT_EQ(rows, want_rows);
  // These are p0 to p3. The number also keeps two empty lists from passing as equal.
  EXPECT_EQ(rows.size(), 4u);
}

}  // namespace
}  // namespace lorevane::providers::gemini
