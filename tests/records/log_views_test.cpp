/*
 * Checks the readers that take a few fields out of one JSON log line without building the whole
 * document. Each view has its own set of keys, so the same line may be accepted by one and refused
 * by another; the first tests pin down those differences, the kept values and the error texts. The
 * last tests go below the views to the generic reader, which is driven by a table of fields. It
 * has a streaming and a fast engine, and both must accept, refuse and return the same.
 */
#include "records/log_views.hpp"

#include <gtest/gtest.h>

#include "records/view_reader.hpp"

namespace lorevane::records {
namespace {

// `nest(3)` gives [[[1]]]. The count is that of the arrays alone, without the object around them
// in a test line.
std::string nest(int levels, std::string_view inner = "1") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Which views accept a line: quick, metadata, boundary, cwd, minimal,
// line classifier, line+uuid classifier.
struct AcceptCase {
  std::string name;
  std::string line;
  // The cases fill these by position, so the order must stay the same as in the comment above and
  // in the rows below.
  bool quick, meta, boundary, cwd, minimal, line_cls, line_uuid;
};

// A view checks the kind of the keys it keeps and only the syntax of the rest. That is why a
// string in isMeta fails the quick view but not the boundary view, and why a repeated type passes
// the cwd view, which does not keep it. A broken value fails everywhere, even under an unknown
// key.
TEST(LogViews, AcceptanceAcrossViews) {
  // 200,000 spaces inside an array make the body large without adding values. The last case cuts
  // off the final four characters, closing quote included, so its string never ends.
  const std::string big_content = R"({"type":"assistant","message":{"role":"assistant","content":[)" +
                                  std::string(200000, ' ') + R"("x"]}})";
  // Kept values may reach 127 levels, counting the line's own object: content with 126 arrays
  // passes (1 + 126) and with 127 fails. Inside message there is one more object, so 126 arrays
  // are already too many there. Skipped values have no such limit, as the 3000 levels show. A
  // missing or null type is fine only for the cwd and minimal views, which do not require one.
  const AcceptCase cases[] = {
      {"only type", R"({"type":"user"})", true, true, true, true, true, true, true},
      {"no type", R"({"sessionId":"s","cwd":"/w"})", false, false, false, true, true, false, false},
      {"null type", R"({"type":null,"cwd":"/w"})", false, false, false, true, true, false, false},
      {"sidechain null", R"({"type":"user","isSidechain":null})", true, true, true, true, true, true, true},
      {"sidechain string", R"({"type":"user","isSidechain":"true"})", false, false, false, true, true, false, false},
      {"sidechain number", R"({"type":"user","isSidechain":1})", false, false, false, true, true, false, false},
      {"isMeta string", R"({"type":"user","isMeta":"true"})", false, false, true, true, true, false, false},
      {"type in other case only", R"({"Type":"user"})", false, false, false, true, true, false, false},
      {"type twice, same value", R"({"type":"user","type":"user"})", false, false, false, true, false, false, false},
      {"escaped key matches", R"({"\u0074ype":"user"})", true, true, true, true, true, true, true},
      {"message is a string", R"({"type":"user","message":"hi"})", true, false, true, true, false, true, true},
      {"message is an array", R"({"type":"user","message":[]})", true, false, true, true, false, true, true},
      {"unknown keys of any kind", R"({"type":"user","x":{"a":[1,{"b":null}]},"y":-1.5e3,"z":true})", true, true,
       true, true, true, true, true},
      {"syntax error in a skipped value", R"({"type":"user","x":[1,,2]})", false, false, false, false, false, false,
       false},
      {"trailing spaces and line ends", "{\"type\":\"user\"} \t\r\n", true, true, true, true, true, true, true},
      {"trailing character", R"({"type":"user"} x)", false, false, false, false, false, false, false},
      {"second object", R"({"type":"user"}{"type":"user"})", false, false, false, false, false, false, false},
      {"string", R"("user")", false, false, false, false, false, false, false},
      {"number", "12", false, false, false, false, false, false, false},
      {"true", "true", false, false, false, false, false, false, false},
      {"null", "null", false, false, false, false, false, false, false},
      {"array", R"([{"type":"user"}])", false, false, false, false, false, false, false},
      {"big number in a skipped value", R"({"type":"user","x":123456789012345678901234567890})", true, true, true,
       true, true, true, true},
      {"deep skipped value", R"({"type":"user","x":)" + nest(3000) + "}", true, true, true, true, true, true, true},
      {"content 126 levels below the line", R"({"type":"user","content":)" + nest(126) + "}", true, true, true, true,
       true, true, true},
      {"content 127 levels below the line", R"({"type":"user","content":)" + nest(127) + "}", true, false, true, true,
       true, true, true},
      {"message content too deep", R"({"type":"user","message":{"content":)" + nest(126) + "}}", true, false, true,
       true, false, true, true},
      {"multi-megabyte body", big_content, true, true, true, true, true, true, true},
      {"syntax error inside a big body", big_content.substr(0, big_content.size() - 4) + ",]}}", false, false, false,
       false, false, false, false},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure, as the seven checks below do not say which line they were
    // reading.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_quick_line_classifier(c.line).ok(), c.quick);
    EXPECT_EQ(parse_session_metadata_entry(c.line).ok(), c.meta);
    EXPECT_EQ(parse_boundary_classifier(c.line).ok(), c.boundary);
    EXPECT_EQ(parse_cwd_entry(c.line).ok(), c.cwd);
    EXPECT_EQ(parse_minimal_entry(c.line).ok(), c.minimal);
    EXPECT_EQ(read_line_classifier(c.line).ok(), c.line_cls);
    EXPECT_EQ(read_line_uuid_classifier(c.line).ok(), c.line_uuid);
  }
}

TEST(LogViews, OnlyTypeLineLeavesEverythingElseAbsent) {
  auto quick = parse_quick_line_classifier(R"({"type":"user"})");
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ(quick->type, "user");
  // These are optionals, so the test is for presence: a flag filled in as false would fail here as
  // well.
  EXPECT_FALSE(quick->session_id || quick->timestamp || quick->is_sidechain || quick->is_meta || quick->entrypoint ||
               quick->custom_title || quick->ai_title);
  auto cwd = parse_cwd_entry(R"({"type":"user"})");
  ASSERT_TRUE(cwd.ok());
  EXPECT_FALSE(cwd->cwd);
  auto minimal = parse_minimal_entry(R"({"type":"user"})");
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal->type, "user");
  EXPECT_FALSE(minimal->timestamp || minimal->message);
}

// Text values keep their spaces, free-form values stay JSON, and null leaves a field absent, for
// content as well as for aiTitle.
TEST(LogViews, MetadataEntryKeepsValuesAsWritten) {
  auto e = parse_session_metadata_entry(
      R"({"cwd":"  /w x  ","type":"system","subtype":"local_command","content":null,"toolUse":{"b":1,"a":[2]},)"
      R"("toolUseResult":"boom","message":{"content":[{"type":"text","text":"h\u00e9"}],"role":"user"},)"
      R"("isSidechain":false,"customTitle":"T","aiTitle":null,"summary":"S","sessionId":"id"})");
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(e->type, "system");
  EXPECT_EQ(e->cwd, "  /w x  ");
  EXPECT_EQ(e->subtype, "local_command");
  EXPECT_FALSE(e->content);  // null content is absent, not a null value
  EXPECT_EQ(*e->tool_use, Json::parse(R"({"b":1,"a":[2]})"));
  // This field takes any kind of value, here a string where `toolUse` above holds an object.
  EXPECT_EQ(*e->tool_use_result, Json("boom"));
  ASSERT_TRUE(e->message && e->message->content);
  EXPECT_EQ((*e->message->content)[0]["text"], "h\xc3\xa9");
  // Comparing the optional with false also requires it to be present; an absent flag would not be
  // equal.
  EXPECT_EQ(e->is_sidechain, false);
  EXPECT_EQ(e->custom_title, "T");
  EXPECT_FALSE(e->ai_title);
  EXPECT_EQ(e->summary, "S");
  EXPECT_EQ(e->session_id, "id");

  auto m = parse_minimal_entry(R"({"timestamp":"t","message":{"role":"user","content":"hi","id":7}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->message->role, "user");
  EXPECT_EQ(*m->message->content, Json("hi"));
  // A wrong kind inside message fails the whole line; the message is not just left out.
  auto bad_role = parse_minimal_entry(R"({"message":{"role":3}})");
  EXPECT_FALSE(bad_role.ok());
}

// The expected texts stop before the column number, so they fix the wording and the line but not
// the exact column.
TEST(LogViews, ErrorsNameTheProblemAndThePosition) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {R"({"sessionId":"s"})", "missing field `type` at line 1 column "},
      {R"({"type":"a","type":"a"})", "duplicate field `type` at line 1 column "},
      {R"({"type":"a","isMeta":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column "},
      {R"("x")", "invalid type: string \"x\", expected struct QuickLineClassifier at line 1 column "},
      {"{\"type\":\"a\"}\n{", "line 2 column "},
  };
  for (const auto& c : cases) {
    auto r = parse_quick_line_classifier(c.line);
    ASSERT_FALSE(r.ok()) << c.line;
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }
  // A wrong kind in a nested record names the nested struct, not the view that contains it.
  auto nested = parse_session_metadata_entry(R"({"type":"a","message":"m"})");
  ASSERT_FALSE(nested.ok());
  EXPECT_NE(nested.error().find("expected struct SessionMetadataMessage"), std::string::npos) << nested.error();
}

// Keys may come in any order, and unknown ones such as "x" are skipped.
TEST(LogViews, FastClassifiersReadTheirKeys) {
  auto c = read_line_uuid_classifier(
      R"({"uuid":"u1","type":"system","subtype":"compact_boundary","isMeta":true,"isSidechain":false,"x":[1]})");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->type, "system");
  EXPECT_EQ(c->subtype, "compact_boundary");
  EXPECT_EQ(c->is_meta, true);
  EXPECT_EQ(c->is_sidechain, false);
  EXPECT_EQ(c->uuid, "u1");
  auto dup = read_line_classifier(R"({"type":"a","isMeta":true,"isMeta":true})");
  ASSERT_FALSE(dup.ok());
  // Compared as a whole, unlike the quick view's errors above, because this reader adds no
  // position. Repeating a key is an error even when both values are the same.
  EXPECT_EQ(dup.error(), "duplicate field `isMeta`");
}

// The input here is a whole file, so line breaks between the keys and one at the end must be
// accepted.
TEST(LogViews, SubagentMetaReadsAWholeFile) {
  auto m = parse_subagent_meta("{\n  \"toolUseId\": \"toolu_1\",\n  \"agentType\": \"x\"\n}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->tool_use_id, "toolu_1");
  EXPECT_FALSE(parse_subagent_meta("{\"toolUseId\": 5}").ok());
}

// The streaming and the fast engine must agree on every input, kept values
// included, so a pass gives the same answer whichever engine it uses.
TEST(ViewReader, BothEnginesAgree) {
  using view::Field;
  using view::Kind;
  // The third value marks a field as required; left out, the field is optional.
  static constexpr Field inner_fields[] = {{"n", Kind::unsigned_int, true}};
  // Has to be static: the fields below keep its address, and a constexpr object may only hold the
  // address of something with static storage.
  static constexpr view::Spec inner{"struct Inner", inner_fields};
  // Values are read back by index into this table, so the order matters: the checks at the end use
  // 7 for "l" and 8 for "m".
  static constexpr Field fields[] = {{"t", Kind::text, true},          {"f", Kind::flag},
                                     {"x", Kind::number},              {"u", Kind::unsigned_int},
                                     {"d", Kind::dynamic},             {"r", Kind::record},
                                     {"o", Kind::nested, false, &inner}, {"l", Kind::nested_list, false, &inner},
                                     {"m", Kind::nested_map, false, &inner}, {"s", Kind::text_list},
                                     {"v", Kind::text_map}};
  static constexpr view::Spec spec{"struct Outer", fields};
  // No expected result is given for a line, since only agreement counts; a new line needs nothing
  // but its text. The set goes to the edges: the largest unsigned 64-bit number, negative and
  // fractional ones, repeated keys at several levels, null for each kind of container, and nesting
  // on both sides of the depth limit.
  const std::string lines[] = {
      R"({"t":"a"})",
      R"({"t":"a","f":true,"x":2,"u":18446744073709551615,"d":{"k":1,"k":2},"r":{"a":[1]}})",
      R"({"t":"a","u":-1})",
      R"({"t":"a","u":1.5})",
      R"({"t":"a","u":1e2})",
      R"({"t":"a","x":"1"})",
      R"({"t":"a","r":{"k":1,"k":2}})",
      R"({"t":"a","o":{"n":1}})",
      R"({"t":"a","o":{}})",
      R"({"t":"a","o":[1]})",
      R"({"t":"a","l":[{"n":1},{"n":2}]})",
      R"({"t":"a","l":[{"n":1},null]})",
      R"({"t":"a","l":{}})",
      R"({"t":"a","m":{"p":{"n":1},"p":{"n":2}}})",
      R"({"t":"a","m":{"p":3}})",
      R"({"t":"a","m":null,"o":null,"l":null,"d":null})",
      R"({"t":null})",
      R"({"t":"a","d":)" + nest(126) + "}",
      R"({"t":"a","d":)" + nest(127) + "}",
      R"({"t":"a","l":[{"n":1,"z":)" + nest(124) + "}]}",
      R"({"t":"a","l":[{"n":1,"z":)" + nest(200) + "}]}",
      R"({"t":"a","zz":)" + nest(2000) + "}",
      R"({"t":"a","s":["x","y"],"v":{"K":"1","A":"","K":"2"}})",
      R"({"t":"a","s":[],"v":{},"m":null})",
      R"({"t":"a","s":null,"v":null})",
      R"({"t":"a","s":["x",1]})",
      R"({"t":"a","s":[["x"]]})",
      R"({"t":"a","s":{"x":"y"}})",
      R"({"t":"a","v":{"K":{"x":"y"}}})",
      R"({"t":"a","v":["x"]})",
      R"({"t":"a","v":"x"})",
  };
  for (const auto& line : lines) {
    auto slow = view::read_text(line, spec);
    auto fast = view::read_fast(line, spec);
    // Prints the error of the engine that refused the line. The line is cut to 80 characters
    // because the nested ones run to thousands.
    ASSERT_EQ(slow.ok(), fast.ok()) << line.substr(0, 80) << "\n" << (slow.ok() ? fast.error() : slow.error());
    if (!slow.ok()) {
      // Same message; only the streaming engine adds the position.
      EXPECT_EQ(slow.error().substr(0, slow.error().find(" at line ")), fast.error()) << line.substr(0, 80);
      // A refused line has no values to compare.
      continue;
    }
    // Each accessor is called for every field whatever its kind, so the engines must also agree on
    // what they return for a field of another kind.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      EXPECT_EQ(slow->has(i), fast->has(i)) << line << " field " << fields[i].key;
      EXPECT_EQ(slow->json(i), fast->json(i)) << line << " field " << fields[i].key;
      EXPECT_EQ(slow->unsigned_int(i), fast->unsigned_int(i)) << line;
    }
    if (auto* s = slow->list(7)) {
      ASSERT_NE(fast->list(7), nullptr);
      EXPECT_EQ(s->items.size(), fast->list(7)->items.size());
    }
    // Repeated keys matter here: with "p" given twice, the key lists must match and the last item
    // must hold the second value, 2. `back()` needs at least one item, so a line added with "m"
    // must give it an entry or null.
    if (auto* s = slow->list(8)) {
      ASSERT_NE(fast->list(8), nullptr);
      EXPECT_EQ(s->keys, fast->list(8)->keys);
      EXPECT_EQ(s->items.back().unsigned_int(0), fast->list(8)->items.back().unsigned_int(0));
    }
  }
}

// Reads a text whose top level is a map from free names to records of one shape. Repeated names
// are neither merged nor refused: `keys` and `items` run in parallel in the written order, so
// index 2 is the second "b".
TEST(ViewReader, AWholeTextAsAMapOfRecords) {
  using view::Field;
  using view::Kind;
  static constexpr Field inner[] = {{"id", Kind::text, true}};
  static constexpr view::Spec item{"struct Item", inner};
  auto r = view::read_text_map(R"({"b":{"id":"1"},"a":{"id":"2"},"b":{"id":"3"}})", item);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->keys, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(r->items[2].text(0), "3");
  EXPECT_EQ(view::read_text_map("[]", item).error(), "invalid type: sequence, expected a map at line 1 column 1");
  EXPECT_EQ(view::read_text_map("1", item).error(), "invalid type: integer `1`, expected a map at line 1 column 1");
  // Columns count from 1. The number stands at column 6 and the error points to 7, the brace after
  // it. In the next check column 7 is the brace that closes the inner object, where it becomes
  // certain that `id` is missing.
  EXPECT_EQ(view::read_text_map(R"({"a":1})", item).error(),
            "invalid type: integer `1`, expected struct Item at line 1 column 7");
  EXPECT_EQ(view::read_text_map(R"({"a":{}})", item).error(), "missing field `id` at line 1 column 7");
}

}  // namespace
}  // namespace lorevane::records
