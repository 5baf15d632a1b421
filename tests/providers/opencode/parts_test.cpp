/*
 * Checks the conversion of OpenCode's JSON parts into content blocks, token usage and cost, using
 * values in memory without any store. The small helpers for token counts, input keys and tool
 * names are tested first, then convert_parts, which returns content, usage and cost together. Last
 * comes merge_usage, which joins a message's own counts with those gathered from its parts. Much
 * of the input is malformed on purpose: a bad field or part is passed over, and the rest of the
 * value is still used.
 */
#include "providers/opencode/parts.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::opencode {
namespace {

TEST(OpenCodeTokenUsage, NonNegativeIntegersInTheirLow32Bits) {
  auto full = token_usage_from_json(
      Json::parse(R"j({"input": 1200, "output": 85, "reasoning": 0, "cache": {"read": 4000, "write": 300}})j"));
  records::TokenUsage want;
  want.input_tokens = 1200;
  want.output_tokens = 85;
  // Set to 0 and not left out, because the input states a reasoning count of 0 and a stated zero
  // must be kept.
  want.reasoning_tokens = 0;
  want.cache_read_input_tokens = 4000;
  want.cache_creation_input_tokens = 300;
  EXPECT_EQ(full, want);

  // Only values that JSON parses as integers count. 12.0 and 1e3 are whole numbers but parse as
  // floating point, so they are refused just like negatives, null and strings.
  for (const char* input : {"12.0", "-3", "null", "\"12\"", "1e3"})
    EXPECT_FALSE(token_usage_from_json(Json::parse(std::string(R"j({"input": )j") + input + "}")).input_tokens)
        << input;
  // A count above 32 bits keeps its low bits, so 2^32 + 5 becomes 5. This differs from the adding
  // up of steps, which stops at the largest value.
  EXPECT_EQ(token_usage_from_json(Json{{"input", (1ull << 32) + 5}}).input_tokens, 5u);
  // A cache that is not an object costs only the two cache counts; output is still read.
  auto number_cache = token_usage_from_json(Json::parse(R"j({"output": 2, "cache": 7})j"));
  EXPECT_EQ(number_cache.output_tokens, 2u);
  EXPECT_FALSE(number_cache.cache_read_input_tokens || number_cache.cache_creation_input_tokens);
  EXPECT_EQ(token_usage_from_json(Json::object()), records::TokenUsage{});
  EXPECT_EQ(token_usage_from_json(Json()), records::TokenUsage{});
}

TEST(OpenCodeInputKeys, MovedOnlyWhenTheNewKeyIsFree) {
  Json moved = {{"filePath", "a"}};
  rename_input_key(moved, "filePath", "file_path");
  EXPECT_EQ(moved, (Json{{"file_path", "a"}}));
  // With both keys present nothing is moved, since a move would overwrite the value already under
  // file_path. The old key then stays in the input too.
  Json both = {{"filePath", "a"}, {"file_path", "b"}};
  rename_input_key(both, "filePath", "file_path");
  EXPECT_EQ(both, (Json{{"filePath", "a"}, {"file_path", "b"}}));
}

TEST(OpenCodeToolNames, TableGrepPrefixAndUnchanged) {
  // The match is case-sensitive: read becomes Read, while READ is not known and stays. Names
  // without an entry, such as lsp, come back unchanged, so a new tool still shows under its own
  // name.
  const std::pair<const char*, const char*> cases[] = {
      {"read", "Read"},          {"bash", "Bash"},           {"call_omo_agent", "Task"},
      {"todowrite", "TodoWrite"}, {"brave-search_brave_web_search", "WebSearch"},
      {"grep_search", "Grep"},   {"Read", "Read"},           {"lsp", "lsp"},
      {"unknown", "unknown"},    {"READ", "READ"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(tool_name(from), to) << from;
}

// Missing content becomes a JSON null, so the table can write "null" for it and still tell it from
// an empty array.
Json blocks_of(const char* parts) {
  std::vector<Json> values;
  for (auto& v : Json::parse(parts)) values.push_back(v);
  auto converted = convert_parts(values);
  return converted.content.value_or(Json());
}

// A tool part gives a tool_use block and, once its status is completed, error or cancelled, a
// tool_result block with the same id. A running tool gives the first block only. The shared id is
// what ties a result to its call, so both must take it from the same field.
TEST(OpenCodeParts, EachTypeGivesItsBlocks) {
  struct Case {
    const char* name;
    const char* parts;
    const char* blocks;  // "null": no content
  };
  // Some values are worked out. The command ["ls","-la",3] becomes "ls -la", since the 3 is not a
  // string. A failed tool shows its error text, then its output if that text is empty, then a
  // fixed sentence with the status. A snapshot is cut to eight characters, not bytes:
  // "äöüßéèêëxyz" keeps all eight accented letters, which take two bytes each in UTF-8.
  const Case cases[] = {
      {"nothing", "[]", "null"},
      {"empty text, not-object parts and unknown types", R"j([{"type":"text","text":""},7,{"text":"x"},
          {"type":"snapshot","snapshot":"abc"}])j", "null"},
      {"text falls back to content only when text is absent",
       R"j([{"type":"text","content":"c"},{"type":"text","text":5,"content":"c"}])j",
       R"j([{"type":"text","text":"c"}])j"},
      {"reasoning", R"j([{"type":"reasoning","reasoning":"hm"}])j", R"j([{"type":"thinking","thinking":"hm"}])j"},
      {"bash array command and completed result",
       R"j([{"type":"tool","tool":"bash","callID":"c1","state":{"status":"completed",
           "input":{"command":["ls","-la",3]},"output":"x"}}])j",
       R"j([{"type":"tool_use","id":"c1","name":"Bash","input":{"command":"ls -la"}},
           {"type":"tool_result","tool_use_id":"c1","content":"x"}])j"},
      {"both file path keys stay; id when there is no callID",
       R"j([{"type":"tool","tool":"edit","id":"p1","state":{"status":"running",
           "input":{"filePath":"a","file_path":"b","oldString":"o"}}}])j",
       R"j([{"type":"tool_use","id":"p1","name":"Edit","input":{"filePath":"a","file_path":"b","old_string":"o"}}])j"},
      {"a callID that is no string gives an empty id; no tool is unknown",
       R"j([{"type":"tool","callID":5,"id":"p1"}])j",
       R"j([{"type":"tool_use","id":"","name":"unknown","input":{}}])j"},
      {"error with an empty error text and an object output",
       R"j([{"type":"tool","tool":"read","callID":"c","state":{"status":"error","error":"","output":{"a":1}}}])j",
       R"j([{"type":"tool_use","id":"c","name":"Read","input":{}},
           {"type":"tool_result","tool_use_id":"c","content":"{\"a\":1}","is_error":true}])j"},
      {"cancelled with nothing to say",
       R"j([{"type":"tool","tool":"read","callID":"c","state":{"status":"cancelled"}}])j",
       R"j([{"type":"tool_use","id":"c","name":"Read","input":{}},
           {"type":"tool_result","tool_use_id":"c","content":"Tool execution failed: cancelled","is_error":true}])j"},
      {"image data url takes its media type from mime",
       R"j([{"type":"file","mime":"image/jpeg","url":"data:image/png;base64,AAAA"}])j",
       R"j([{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"AAAA"}}])j"},
      {"image web address",
       R"j([{"type":"file","mime":"image/png","url":"https://example.test/a.png"},{"type":"file","mime":"image/png"}])j",
       R"j([{"type":"image","source":{"type":"url","url":"https://example.test/a.png"}}])j"},
      {"other files by name",
       R"j([{"type":"file","mime":"text/plain","filename":"a.txt"},{"type":"file","mime":"text/plain"}])j",
       R"j([{"type":"text","text":"[File] a.txt ()"}])j"},
      {"patch names split on both separators",
       R"j([{"type":"patch","files":["C:\\src\\a.txt",3,"b/c.md"]},{"type":"patch","files":[3]}])j",
       R"j([{"type":"text","text":"[Patch] a.txt, c.md"}])j"},
      {"compaction", R"j([{"type":"compaction"},{"type":"compaction","text":""}])j",
       R"j([{"type":"text","text":"[Summary] [Context compacted]"},{"type":"text","text":"[Summary] "}])j"},
      {"step finish shows its own counts",
       R"j([{"type":"step-finish","snapshot":"0123456789abcdef","cost":1,"tokens":{"input":5,"cache":{"write":2}}},
           {"type":"step-finish","snapshot":"äöüßéèêëxyz"}])j",
       R"j([{"type":"opencode_step","reason":"completed","snapshot":"01234567","cost":1.0,
            "tokens":{"input":5,"output":0,"reasoning":0,"cache_read":0,"cache_write":2}},
           {"type":"opencode_step","reason":"completed","snapshot":"äöüßéèêë","cost":0.0,
            "tokens":{"input":0,"output":0,"reasoning":0,"cache_read":0,"cache_write":0}}])j"},
  };
  // Compared member by member, whatever order the expectation is written in.
  for (const auto& c : cases) EXPECT_EQ(blocks_of(c.parts), sort_keys(Json::parse(c.blocks))) << c.name;
}

TEST(OpenCodeParts, StepUsageSumsAndPositiveCosts) {
  // Returns the whole conversion, where blocks_of keeps only the content.
  auto parts = [](const char* text) {
    std::vector<Json> values;
    for (auto& v : Json::parse(text)) values.push_back(v);
    return convert_parts(values);
  };
  // Input adds up to 10 + 5 = 15, and output comes from the second step alone. Only positive costs
  // are added: counting the -1 would give -0.5 instead of 0.5.
  auto two = parts(R"j([{"type":"step-finish","tokens":{"input":10},"cost":0.5},
                       {"type":"step-finish","tokens":{"input":5,"output":2},"cost":0},
                       {"type":"step-finish","cost":-1}])j");
  ASSERT_TRUE(two.usage);
  EXPECT_EQ(two.usage->input_tokens, 15u);
  EXPECT_EQ(two.usage->output_tokens, 2u);
  // No step states a reasoning count, so the sum has none either.
  EXPECT_FALSE(two.usage->reasoning_tokens);
  EXPECT_EQ(two.cost, 0.5);

  // 4294967295 is the largest 32-bit value. Adding 1 must stay there; plain unsigned arithmetic
  // would wrap to 0.
  auto saturated = parts(R"j([{"type":"step-finish","tokens":{"input":4294967295}},
                             {"type":"step-finish","tokens":{"input":1}}])j");
  EXPECT_EQ(saturated.usage->input_tokens, 4294967295u);
  EXPECT_FALSE(saturated.cost);

  // Steps without a tokens key make no usage, and zero costs make no cost, so a message can tell
  // "not stated" from a sum.
  auto none = parts(R"j([{"type":"step-finish","cost":0},{"type":"step-finish","cost":0}])j");
  EXPECT_FALSE(none.usage);
  EXPECT_FALSE(none.cost);
  // Tokens that are no object still make a usage, every field absent.
  auto empty = parts(R"j([{"type":"step-finish","tokens":null}])j");
  EXPECT_EQ(empty.usage, records::TokenUsage{});
}

TEST(OpenCodeUsageMerge, OwnFieldsFirst) {
  // Both sides set input, only own sets output and only parts sets the cache read count, which
  // covers each way a field can be filled.
  records::TokenUsage own;
  own.input_tokens = 1;
  own.output_tokens = 2;
  records::TokenUsage parts;
  parts.input_tokens = 9;
  parts.cache_read_input_tokens = 3;
  auto merged = merge_usage(own, parts);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->input_tokens, 1u);
  EXPECT_EQ(merged->output_tokens, 2u);
  EXPECT_EQ(merged->cache_read_input_tokens, 3u);
  // With one side missing the other comes back as it is; with both missing the result stays empty
  // and does not turn into a usage without fields.
  EXPECT_EQ(merge_usage(std::nullopt, parts), parts);
  EXPECT_EQ(merge_usage(own, std::nullopt), own);
  EXPECT_EQ(merge_usage(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace lorevane::providers::opencode
