/*
 * Feeds small JSON values and strings to the helpers that interpret ForgeCode messages, and
 * compares what they return. The helpers sort a message into text, tool or image, normalize its
 * role, read a field as text, gather conversation ids and attach extra data. No database or
 * fixture home is involved, and the tests share no state. Many cases are odd shapes, such as null
 * members, bare strings and wrong types, because these pin down the fallbacks.
 */
#include "providers/forgecode/messages.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::forgecode {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(ForgecodeMessageKind, WrapperThenCapitalMembersThenType) {
  struct Case {
    const char* message;
    MessageKind kind;
    const char* payload;  // the payload's JSON; "*" the whole message
  };
  // Text wins over tool and tool over image, whatever else is present. A key counts even when its
  // value is null, so {"tool":null,"image":{}} is a tool message with a null payload.
  const Case cases[] = {
      {R"({"message":{"text":{"a":1},"tool":{"b":2}}})", MessageKind::Text, R"({"a":1})"},
      {R"({"message":{"tool":null,"image":{}}})", MessageKind::Tool, "null"},
      {R"({"message":{"image":"x"}})", MessageKind::Image, R"("x")"},
      // A wrapper without the three keys hands over to the message's own members.
      {R"({"message":{"other":1},"Tool":{"name":"Read"}})", MessageKind::Tool, R"({"name":"Read"})"},
      {R"({"message":"plain","Image":7})", MessageKind::Image, "7"},
      {R"({"Text":"hi","Tool":{}})", MessageKind::Text, R"("hi")"},
      {R"({"type":"TOOL","name":"Read"})", MessageKind::Tool, "*"},
      {R"({"type":"Image"})", MessageKind::Image, "*"},
      {R"({"type":"assistant"})", MessageKind::Text, "*"},
      {R"({"type":3})", MessageKind::Text, "*"},
      {R"({"message":{"other":1}})", MessageKind::Text, "*"},
      {R"("a bare string")", MessageKind::Text, "*"},
      {"[1]", MessageKind::Text, "*"},
  };
  for (const auto& c : cases) {
    const Json message = parse(c.message);
    const auto [kind, payload] = message_kind(message);
    EXPECT_EQ(kind, c.kind) << c.message;
    // Compares addresses: the payload points at the message itself, not at a copy, so the message
    // must outlive it.
    if (std::string_view(c.payload) == "*")
      EXPECT_EQ(payload, &message) << c.message;
    else
      EXPECT_EQ(*payload, parse(c.payload)) << c.message;
  }
}

TEST(ForgecodeRole, TrimmedAsciiLowerWithToolAndBlankAsUser) {
  struct Case {
    std::optional<std::string> role;
    const char* want;
  };
  // The ideographic space and the no-break space are trimmed like ASCII blanks. Only the exact
  // word "tool" turns into "user", after trimming and lowering; "tools" stays.
  const Case cases[] = {
      {std::nullopt, "user"},
      {"", "user"},
      {" \t\u3000", "user"},
      {"Assistant", "assistant"},
      {"\u00a0 SYSTEM \n", "system"},
      {"Tool", "user"},
      {" tool ", "user"},
      {"tools", "tools"},
      {"developer", "developer"},
      // Only ASCII letters are lowered.
      {"\u00c9diteur", "\u00c9diteur"},
      {"AUTH\u00c9", "auth\u00c9"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_role(c.role), c.want) << c.role.value_or("<none>");
}

TEST(ForgecodeFirstStringField, StringsAndNumbersInKeyOrder) {
  struct Case {
    const char* value;
    std::optional<std::string> want;
  };
  // The first asked key holding a string or number wins, and an empty string counts as found.
  // Booleans, nulls and arrays are passed over, and "c" is never asked for. 18446744073709551615
  // is the largest unsigned 64-bit value and must keep all its digits.
  const Case cases[] = {
      {R"({"a":true,"b":7})", "7"},
      {R"({"a":"","b":"later"})", ""},
      {R"({"a":null,"b":[1],"c":"x"})", std::nullopt},
      {R"({"b":-12})", "-12"},
      {R"({"b":18446744073709551615})", "18446744073709551615"},
      {R"({"a":1.5})", "1.5"},
      {R"({"a":0.1})", "0.1"},
      {R"({"a":2.0})", "2.0"},
      {R"({"a":1e300})", "1e300"},
      {R"({})", std::nullopt},
      {R"(["a","b"])", std::nullopt},
      {R"("a")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_string_field(parse(c.value), {"a", "b"}), c.want) << c.value;
}

TEST(ForgecodeConversationIds, IdKeysOnlyNonBlankOncePerTextInByteOrder) {
  std::set<std::string> ids;
  // The number 42 becomes "42", the second c1 merges in the set, and the blank entry is dropped.
  // c2 is reached through an object nested in the array, while c3 sits under a key that is not
  // read.
  collect_conversation_ids(
      parse(R"({"id":"c1","conversation_id":42,"conversationId":["c1"," ",{"id":"c2"}],"other":"c3"})"), ids);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), (std::vector<std::string>{"42", "c1", "c2"}));

  ids.clear();
  // Elements of a top-level array count as ids without any key. " c4 " keeps its blanks and so
  // sorts first, since a space is below the digits in byte order.
  collect_conversation_ids(parse(R"([" c4 ", true, null, 1.5, [{"conversationId":"c5"}], ""])"), ids);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), (std::vector<std::string>{" c4 ", "1.5", "c5"}));
}

TEST(ForgecodeMessageData, ObjectGainsKeysInByteOrderAndOtherValuesAreReplaced) {
  auto message = records::new_quorel_message("forgecode", "u", "s", "", "user", "user", Json("x"), std::nullopt);
  set_message_data(message, "forgecodeMetrics", Json{{"n", 1}});
  // Added second but dumped first: the names part at "Mes" and "Met", and s sorts before t.
  set_message_data(message, "forgecodeMessageMetadata", Json{{"m", 1}});
  EXPECT_EQ(message.data->dump(), R"({"forgecodeMessageMetadata":{"m":1},"forgecodeMetrics":{"n":1}})");
  // Setting a key again replaces its whole value and leaves the other key alone.
  set_message_data(message, "forgecodeMetrics", Json(2));
  EXPECT_EQ(message.data->dump(), R"({"forgecodeMessageMetadata":{"m":1},"forgecodeMetrics":2})");

  // Data that is not an object cannot hold keys, so the string is dropped and a new object takes
  // its place.
  message.data = Json("a string");
  set_message_data(message, "forgecodeMetrics", Json{{"n", 1}});
  EXPECT_EQ(message.data->dump(), R"({"forgecodeMetrics":{"n":1}})");
}

}  // namespace
}  // namespace lorevane::providers::forgecode
