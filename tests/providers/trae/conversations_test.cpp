/*
 * Follows stored conversations from raw JSON to what is shown. A store yields candidates, a
 * candidate yields an id, a title and its entries, and entries yield a role and a text, from which
 * the session row and the messages are built. Most cases pin down precedence: which of several
 * keys wins, and whether a key with an unusable value ends the search or lets the next one be
 * tried. Inputs given as JSON text go through the same parser as the store.
 */
#include <gtest/gtest.h>

#include "providers/kit/json_files.hpp"
#include "trae_fixture.hpp"

namespace lorevane::providers::trae {
namespace {
using testing::conversation_ids;
using testing::said;
using testing::uuids;

// Parsed as the store is, so that object members come in the reader's order.
Json parsed(std::string_view text) {
  auto v = kit::parse_json_text(text);
  // A typing mistake in a case's JSON throws and fails the test, so it cannot pass for an input
  // that gives nothing.
  if (!v) throw std::runtime_error(v.error());
  return std::move(v).value();
}

TEST(TraeConversations, TheStoreShapesThatHoldThem) {
  struct Case {
    const char* name;
    const char* store;
    // In the order they are found, since the comparison is of whole lists.
    std::vector<std::string> ids;
  };
  // A one-element messages array is the least that makes a candidate count. Names sort by byte, so
  // "B" comes before "a". A key that holds no array is passed over, but the first one that does is
  // final: "list":[1,2] gives nothing, and "sessions" is not tried.
  const Case cases[] = {
      {"an array: its elements", R"([{"id":"x","messages":[1]},{"id":"y","messages":[2]}])", {"x", "y"}},
      {"a string under list gives way to the array under sessions",
       R"({"list":"x","sessions":[{"id":"s","messages":[1]}]})", {"s"}},
      {"an object under sessions: its values by ascending name",
       R"({"sessions":{"b":{"id":"b","messages":[1]},"a":{"id":"a","messages":[1]},"B":{"id":"B","messages":[1]}}})",
       {"B", "a", "b"}},
      {"the first array decides even when it holds none",
       R"({"list":[1,2],"sessions":[{"id":"s","messages":[1]}]})", {}},
      {"conversations, then entries", R"({"entries":[{"id":"e","messages":[1]}],"conversations":5})", {"e"}},
      {"not one of the names", R"({"chats":[{"id":"c","messages":[1]}]})", {}},
      {"a text", R"("sessions")", {}},
      {"candidates that are no conversation are passed over",
       R"([3,{"id":"x","messages":[1]},{"id":"y"},{"id":"z","messages":[1]}])", {"x", "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(conversation_ids(extract_conversations(parsed(c.store))), c.ids) << c.name;
}

TEST(TraeConversations, IdTitleAndMessagesOfOneCandidate) {
  struct Case {
    const char* name;
    const char* candidate;
    // Empty when the candidate is no conversation.
    std::optional<TraeConversation> want;
  };
  // The keys follow two different rules. For the id and the title, the first key present decides
  // even if its value is no text: "id":1 rejects the candidate despite a good sessionId. For the
  // messages, a value that is no array lets the next key be tried, but an empty array is final and
  // rejects the candidate.
  const Case cases[] = {
      {"not an object", R"(["id","x"])", std::nullopt},
      {"a number id decides though sessionId is a text", R"({"id":1,"sessionId":"s","messages":[1]})", std::nullopt},
      {"sessionId without id", R"({"sessionId":"s","messages":[1]})", TraeConversation{"s", std::nullopt, {1}}},
      {"key last", R"({"key":"k","bubbles":[2]})", TraeConversation{"k", std::nullopt, {2}}},
      {"an empty id counts", R"({"id":"","messages":[1]})", TraeConversation{"", std::nullopt, {1}}},
      {"no id", R"({"messages":[1]})", std::nullopt},
      {"an empty messages array is final", R"({"id":"x","messages":[],"history":[1]})", std::nullopt},
      {"messages that are no array give way to history", R"({"id":"x","messages":"m","history":[1,2]})",
       TraeConversation{"x", std::nullopt, {1, 2}}},
      {"no array of messages", R"({"id":"x","messages":{"a":1}})", std::nullopt},
      {"title before name", R"({"id":"x","name":"n","title":"t","list":[1]})", TraeConversation{"x", "t", {1}}},
      {"a title that is no text is no title though name is", R"({"id":"x","title":7,"name":"n","list":[1]})",
       TraeConversation{"x", std::nullopt, {1}}},
      {"name without title", R"({"id":"x","name":"n","conversation":[{"a":1}]})",
       TraeConversation{"x", "n", {Json{{"a", 1}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_conversation(parsed(c.candidate)), c.want) << c.name;
}

TEST(TraeText, ValueTextOfEachKindOfNode) {
  struct Case {
    const char* node;
    std::optional<std::string> want;
  };
  // Only null gives no text; an empty string stays an empty text. For an object, the summary
  // inside data is tried first, then summary, content and text, and values that are no strings are
  // passed over. If none fits, the node is written as compact JSON, with keys in ascending order:
  // text, b, a come out as a, b, text.
  const Case cases[] = {
      {"null", std::nullopt},
      {R"("as is")", "as is"},
      {R"("")", ""},
      {R"({"data":{"summary":"ds"},"summary":"s","content":"c"})", "ds"},
      {R"({"data":{"summary":1},"summary":"s","content":"c"})", "s"},
      {R"({"summary":2,"content":"c","text":"t"})", "c"},
      {R"({"content":null,"text":"t"})", "t"},
      {R"({"text":3,"b":[1, 2.5],"a":true})", R"({"a":true,"b":[1,2.5],"text":3})"},
      {R"([{"type":"text","text":"blk"}])", R"([{"text":"blk","type":"text"}])"},
      {"42", "42"},
      {"-1.5", "-1.5"},
      {"false", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_text(parsed(c.node)), c.want) << c.node;
}

TEST(TraeText, TextOfAMessageEntry) {
  struct Case {
    const char* name;
    const char* entry;
    std::optional<std::string> want;
  };
  // Unlike the value's own text above, an empty text here lets the next key be tried. In the plan
  // items case "head" comes first, then the first item gives its thought, result summary and text
  // in that fixed order; its empty toolName is left out. The item "odd" is no object and gives
  // nothing, and the last adds "c2", all joined by line breaks.
  const Case cases[] = {
      {"content", R"({"content":"c","text":"t"})", "c"},
      {"an empty content gives way to text", R"({"content":"","text":"t"})", "t"},
      {"a null content gives way too", R"({"content":null,"prompt":"p"})", "p"},
      {"response last", R"({"response":"r"})", "r"},
      {"blocks as compact JSON", R"({"content":[{"type":"text","text":"blk"}]})", R"([{"text":"blk","type":"text"}])"},
      {"an object by its text", R"({"message":{"text":"inner"}})", "inner"},
      {"a number", R"({"body":5})", "5"},
      {"plan items, every non-empty member, in order",
       R"({"content":"head","agentTaskContent":{"guideline":{"planItems":[
            {"text":"t1","thought":"th1","toolName":"","result":{"summary":"r1"}},
            "odd",
            {"content":"c2"}]}}})",
       "head\nth1\nr1\nt1\nc2"},
      {"plan items alone", R"({"agentTaskContent":{"guideline":{"planItems":[{"toolName":"grep"}]}}})", "grep"},
      {"plan items that are no array", R"({"agentTaskContent":{"guideline":{"planItems":{"toolName":"x"}}}})",
       std::nullopt},
      {"nothing to say", R"({"content":"","role":"user"})", std::nullopt},
      {"not an object", R"("text")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_content_text(parsed(c.entry)), c.want) << c.name;
}

TEST(TraeText, RolesMapExactly) {
  struct Case {
    const char* entry;
    std::optional<std::string> want;
  };
  // No trimming and no folding of case: "ai" and "model" become "assistant", but "Assistant" and "
  // user" map to nothing. An entry without a mapped role gives no message later on.
  const Case cases[] = {
      {R"({"role":"user"})", "user"},         {R"({"role":"assistant"})", "assistant"},
      {R"({"role":"ai"})", "assistant"},      {R"({"role":"model"})", "assistant"},
      {R"({"role":"Assistant"})", std::nullopt}, {R"({"role":"system"})", std::nullopt},
      {R"({"role":"tool"})", std::nullopt},   {R"({"role":" user"})", std::nullopt},
      {R"({"role":1})", std::nullopt},        {R"({"content":"x"})", std::nullopt},
      {R"(["role","user"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(map_role(parsed(c.entry)), c.want) << c.entry;
}

TEST(TraeSessions, TheSummaryTitleFirstUserTextOrId) {
  // Exactly at the limit for a summary, so one more character tips it over.
  const std::string eighty(80, 'w');
  struct Case {
    const char* name;
    std::optional<std::string> title;
    Json entries;
    std::string want;
  };
  // A title that is not blank is kept as stored, spaces included. U+3000 is a space outside ASCII,
  // so blankness is judged by characters. Among the entries, an assistant's text, an empty user
  // text, a plain string and the role "User" are passed over, and in the text found runs of white
  // space shrink to one space. Length counts characters: 78 letters and two "é" are 80 characters
  // but 82 bytes, and stay whole.
  const Case cases[] = {
      {"the title as stored", std::string(" Fix it "), Json::array({said("user", "hello")}), " Fix it "},
      {"a blank title gives way to the first user text", std::string(" \t\u3000"),
       Json::array({said("assistant", "first"), Json{{"role", "user"}, {"content", ""}}, "odd",
                    said("User", "capital"), said("user", "line one\n\n  line   two ")}),
       "line one line two"},
      {"no user text: the id", std::nullopt, Json::array({said("assistant", "hi"), said("system", "s")}), "c-1"},
      {"80 characters kept whole", std::nullopt, Json::array({said("user", eighty)}), eighty},
      {"81 cut to 80 and an ellipsis", std::nullopt, Json::array({said("user", eighty + "é")}), eighty + "\u2026"},
      {"characters, not bytes", std::nullopt, Json::array({said("user", std::string(78, 'w') + "éé")}),
       std::string(78, 'w') + "éé"},
  };
  for (const auto& c : cases) {
    // The cases keep entries as one JSON array, which is copied into the vector that a
    // conversation holds.
    std::vector<Json> entries(c.entries.begin(), c.entries.end());
    auto s = conversation_to_session({"c-1", c.title, entries}, "w1", "app");
    EXPECT_EQ(s.summary, c.want) << c.name;
  }
}

// The row is compared as a whole, so a field not set here must also have its default value in the
// result.
TEST(TraeSessions, RowOfAConversation) {
  // The entries that give no message still count.
  const TraeConversation c{"a#1", std::nullopt, {said("system", "s"), said("user", "hi"), Json(3)}};
  records::QuorelSession want;
  // The "w1" and the conversation's id are joined by "#". This id has a "#" of its own, which is
  // kept as it is, so here the first one is the separator.
  want.session_id = "trae://w1#a#1";
  want.actual_session_id = "a#1";
  want.file_path = want.session_id;
  want.project_name = "app";
  // All three entries, although only the user's would become a message.
  want.message_count = 3;
  want.summary = "hi";
  want.provider = "trae";
  want.storage_type = "sqlite";
  EXPECT_EQ(conversation_to_session(c, "w1", "app"), want);
}

TEST(TraeMessages, EntriesWithARoleAndTextKeepTheirPositions) {
  // Positions 0 to 7. Dropped are 1 and 2 for their roles, 3 for its capital, 4 for its empty text
  // and 6 because it is no object; 0, 5 and 7 remain.
  const TraeConversation c{"conv", std::nullopt,
                           {said("user", "q"), said("system", "s"), said("tool", "t"), said("Assistant", "A"),
                            Json{{"role", "assistant"}, {"content", ""}}, said("model", "m"), "odd",
                            Json{{"role", "ai"}, {"text", "ai text"}}}};
  const auto messages = conversation_to_messages(c);
  // The number in a uuid is the entry's position in the conversation and not in the result, so it
  // does not shift when entries before it give no message.
  EXPECT_EQ(uuids(messages), (std::vector<std::string>{"conv-0", "conv-5", "conv-7"}));
  // Stops the test before the third message is used.
  ASSERT_EQ(messages.size(), 3u);
  const auto& m = messages[2];
  EXPECT_EQ(m.session_id, "conv");
  EXPECT_EQ(m.type, "assistant");
  EXPECT_EQ(m.role, "assistant");
  // The entry carries no time, so the message has an empty one and none is made up.
  EXPECT_EQ(m.timestamp, "");
  EXPECT_EQ(m.provider, "trae");
  EXPECT_EQ(m.model, std::nullopt);
  EXPECT_EQ(m.usage, std::nullopt);
  EXPECT_EQ(m.project_name, std::nullopt);
  // Written in the order the message builds it.
  EXPECT_EQ(m.content, Json::parse(R"([{"type":"text","text":"ai text"}])"));
  EXPECT_EQ(messages[0].type, "user");
}

}  // namespace
}  // namespace lorevane::providers::trae
