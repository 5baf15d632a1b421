/*
 * Feeds whole session texts, one JSON record a line, to parse_entries and checks the ids, parent
 * links, kinds and contents of the messages that come out. The header's version decides whether
 * old records are migrated, and parent links are resolved against messages that were really given
 * out, so the order of the lines matters in these tests. The last argument of parse_entries
 * chooses between messages for display and usage records for statistics. The texts are built in
 * memory, so nothing here depends on files.
 */
#include "providers/pi/entries.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::pi {
namespace {
using records::QuorelMessage;

// Each record gets a line feed, the last one too, so a record's place in the list, counted from 0,
// is the number in its legacy id.
std::string lines(std::initializer_list<const char*> ls) {
  std::string out;
  for (const char* l : ls) out += std::string(l) + "\n";
  return out;
}

std::vector<QuorelMessage> view(const std::string& text) { return parse_entries(text, "pi", false); }

// An absent parent reads as null, so links can be compared as plain strings.
std::string parent(const QuorelMessage& m) { return m.parent_uuid.value_or("null"); }

TEST(PiEntries, NothingFromBlankBrokenOrNonObjectLines) {
  // Blank lines, a torn object, an array and a bare string are each passed over without an error.
  EXPECT_TRUE(view("\n  \r\n{broken\n[1,2]\n\"x\"\n").empty());
}

TEST(PiEntries, VersionOneFilesGetLegacyIdsInAChain) {
  // The header is record 0 and the title record 1, so the messages become legacy-2 and legacy-3.
  // The title takes a number but gives no message, which is why the chain starts at legacy-2 with
  // no parent.
  auto out = view(lines({R"({"type":"session","id":"s1","version":1})", R"({"type":"title","title":"T"})",
                         R"({"type":"message","message":{"role":"user","content":"a"}})",
                         R"({"type":"message","message":{"role":"assistant","content":"b"}})"}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].uuid, "legacy-2");
  EXPECT_EQ(parent(out[0]), "null");
  EXPECT_EQ(out[1].uuid, "legacy-3");
  EXPECT_EQ(parent(out[1]), "legacy-2");
  EXPECT_EQ(out[0].session_id, "s1");
  EXPECT_EQ(out[0].provider, "pi");
}

TEST(PiEntries, VersionsThatAreNoIntegersCountAsOne) {
  // 3.0 is a real and "3" a string, so both headers are handled as version 1 and the message gets
  // an id made from its place. Read as version 3, the record would have no id and give nothing.
  for (const char* header : {R"({"type":"session","version":3.0})", R"({"type":"session","version":"3"})"}) {
    auto out = view(lines({header, R"({"type":"message","message":{"role":"user","content":"a"}})"}));
    ASSERT_EQ(out.size(), 1u) << header;
    EXPECT_EQ(out[0].uuid, "legacy-1");
  }
  // No header: no migration, so entries without ids give nothing.
  EXPECT_TRUE(view(lines({R"({"type":"message","message":{"role":"user","content":"a"}})"})).empty());
}

TEST(PiEntries, HookMessagesBecomeCustomUpToVersionTwo) {
  // The same record is read under two headers, so only the version can explain the different
  // subtype: from version 3 on, the role's own name is kept.
  const char* hook = R"({"type":"message","id":"h","message":{"role":"hookMessage","display":true,"content":"x"}})";
  auto v2 = view(lines({R"({"type":"session","version":2})", hook}));
  ASSERT_EQ(v2.size(), 1u);
  EXPECT_EQ(v2[0].subtype, "custom_message");
  auto v3 = view(lines({R"({"type":"session","version":3})", hook}));
  ASSERT_EQ(v3.size(), 1u);
  EXPECT_EQ(v3[0].subtype, "hookMessage");
  EXPECT_EQ(v3[0].content, Json("x"));
}

TEST(PiEntries, ParentsResolveToTheNearestEarlierMessage) {
  // T gives no message, so B passes through it to T's parent A, and F passes through the hidden X
  // to B. C names itself and D names E, which comes later; both end without a parent, so a link
  // always leads backwards and cannot form a loop.
  auto out = view(lines({
      R"({"type":"session","version":3})",
      R"({"type":"message","id":"A","message":{"role":"user","content":"a"}})",
      R"({"type":"title","id":"T","parentId":"A"})",
      R"({"type":"message","id":"B","parentId":"T","message":{"role":"assistant","content":"b"}})",
      R"({"type":"message","id":"C","parentId":"C","message":{"role":"user","content":"c"}})",
      R"({"type":"message","id":"D","parentId":"E","message":{"role":"user","content":"d"}})",
      R"({"type":"message","id":"E","parentId":"A","message":{"role":"user","content":"e"}})",
      R"({"type":"custom_message","id":"X","parentId":"B","display":false})",
      R"({"type":"message","id":"F","parentId":"X","message":{"role":"user","content":"f"}})",
  }));
  // Nine records, less the header, the title and the hidden custom message.
  ASSERT_EQ(out.size(), 6u);
  std::vector<std::string> got;
  for (const auto& m : out) got.push_back(m.uuid + "<" + parent(m));
  EXPECT_EQ(got, (std::vector<std::string>{"A<null", "B<A", "C<null", "D<null", "E<A", "F<B"}));
}

TEST(PiEntries, MessagesByRole) {
  auto out = view(lines({
      R"({"type":"session","id":"s","version":3})",
      R"({"type":"message","id":"t1","message":{"role":"toolResult","toolCallId":"c","content":[]}})",
      R"({"type":"message","id":"t2","message":{"role":"toolResult","toolCallId":"c","isError":true,"content":[{"type":"text","text":"x"},{"type":"image","data":"AAAA","mimeType":"image/png"}]}})",
      R"({"type":"message","id":"b1","message":{"role":"bashExecution","command":"ls","output":"","exitCode":2,"truncated":true}})",
      R"({"type":"message","id":"b2","message":{"role":"bashExecution","command":"ls","output":"out","exitCode":2,"cancelled":true}})",
      R"({"type":"message","id":"b3","message":{"role":"bashExecution","command":"ls","exitCode":0}})",
      R"({"type":"message","id":"e1","message":{"role":"assistant","content":"x","errorMessage":""}})",
      R"({"type":"message","id":"ts","timestamp":"entry","message":{"role":"user","content":"x","timestamp":1700000000123}})",
      R"({"type":"message","id":"d1","message":{"role":"developer","content":"p"}})",
      R"({"type":"message","id":"cs","message":{"role":"compactionSummary","summary":"s","tokensBefore":9}})",
      R"({"type":"message","id":"o1","message":{"content":[{"type":"text","text":"a"},{"type":"x"}]}})",
  }));
  ASSERT_EQ(out.size(), 10u);
  // An empty list becomes an empty string, and an absent isError reads as false.
  EXPECT_EQ(out[0].content->dump(), R"([{"content":"","is_error":false,"tool_use_id":"c","type":"tool_result"}])");
  EXPECT_EQ(out[0].type, "user");
  // An image stands beside the text, so the result cannot be one string and the list of blocks is
  // kept.
  EXPECT_TRUE((*out[1].content)[0]["content"].is_array());
  EXPECT_EQ((*out[1].content)[0]["is_error"], true);
  // Empty output adds no blank line; the exit code and the truncation each add a line of their
  // own.
  EXPECT_EQ(out[2].content, Json("$ ls\n[exit code: 2]\n[output truncated]"));
  EXPECT_EQ(out[2].subtype, "bash_execution");
  // The record also has exitCode 2, but cancelled takes its place.
  EXPECT_EQ(out[3].content, Json("$ ls\nout\n[cancelled]"));
  // Exit code 0 adds no line.
  EXPECT_EQ(out[4].content, Json("$ ls"));
  // An errorMessage counts by being there, even when empty, and its block stands last.
  EXPECT_EQ(out[5].content->back().dump(), R"({"is_error":true,"text":"","type":"text"})");
  // The message's own time in milliseconds wins over the entry's text: 1700000000 seconds give
  // 22:13:20, and the remaining 123 the fraction.
  EXPECT_EQ(out[6].timestamp, "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(out[7].subtype, "system_prompt");
  EXPECT_EQ(out[8].subtype, "compact_boundary");
  // A summary that comes as a message has no level, unlike a compaction record, which gets info.
  EXPECT_FALSE(out[8].level);
  EXPECT_EQ(out[8].compact_metadata->dump(), R"({"preTokens":9})");
  // Without a role the subtype is unknown, and the blocks are joined by a line feed, those that
  // are not text as JSON.
  EXPECT_EQ(out[9].subtype, "unknown");
  EXPECT_EQ(out[9].content, Json("a\n{\"type\":\"x\"}"));
}

TEST(PiEntries, ViewAndStatisticsModes) {
  const std::string text = lines({
      R"({"type":"session","id":"s","version":3})",
      R"({"type":"compaction","id":"c1","summary":"sum","warning":"   "})",
      R"({"type":"compaction","id":"c2","usage":{"cost":0.25}})",
      R"({"type":"model_usage","id":"u1","model":"quorel-summit-4-8","usage":{"input":3,"cost":{"total":3}}})",
      R"({"type":"branch_summary","id":"b1","summary":"x","usage":{"cost":{"input":1}}})",
      R"({"type":"custom_message","id":"m1","display":true,"content":"shown"})",
  });
  auto shown = parse_entries(text, "ompi", false);
  // c1, c2, b1 and m1 are shown; u1 holds only usage and gives nothing in this mode.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].level, "info");
  // The blank warning is dropped, yet the metadata stays as an empty object.
  EXPECT_EQ(shown[0].compact_metadata->dump(), "{}");
  EXPECT_EQ(shown[2].type, "summary");
  EXPECT_EQ(shown[3].subtype, "custom_message");
  EXPECT_EQ(shown[3].provider, "ompi");

  auto stats = parse_entries(text, "ompi", true);
  // Only c2, u1 and b1 carry a usage; the others fall out.
  ASSERT_EQ(stats.size(), 3u);
  for (const auto& m : stats) {
    EXPECT_EQ(m.type, "model_usage");
    EXPECT_FALSE(m.content);
  }
  // The cost may be a number or an object with a total. b1's cost has only an input part, so it
  // stays without a cost and is not counted as 0.
  EXPECT_EQ(stats[0].cost_usd, 0.25);
  EXPECT_EQ(stats[1].cost_usd, 3.0);
  EXPECT_EQ(stats[1].usage->input_tokens, 3u);
  EXPECT_EQ(stats[1].model, "quorel-summit-4-8");
  EXPECT_FALSE(stats[2].cost_usd);
}

}  // namespace
}  // namespace lorevane::providers::pi
