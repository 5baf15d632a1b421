/*
 * Pins how a conversation document, a JSON object with a history list, becomes messages, and which
 * facts can be read from it directly. The conversion tests write a history as text, pass it
 * through parsed and shown, and compare one line per message. count_messages, user_time_range and
 * first_prompt are checked on documents of their own. document_facts, which gives the same answers
 * in one call, is then compared with them and with the full conversion on drawn documents.
 */
#include "providers/kit/q_conversation.hpp"

#include <gtest/gtest.h>

#include "providers/kit/rollout_lines.hpp"

namespace lorevane::providers::kit::q_conversation {
namespace {
using records::QuorelMessage;

// Each message as "uuid type time content", the content as written JSON.
std::vector<std::string> shown(const std::vector<QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    // These fields are the same for the documents that pass through here, so they are checked once
    // and left out of the line.
    EXPECT_EQ(m.provider, "kiro");
    EXPECT_EQ(m.session_id, "s");
    EXPECT_EQ(m.role, m.type);
    EXPECT_EQ(m.model, std::nullopt);
    // A message without a time has an empty timestamp, which shows as two spaces before the
    // content. Object keys appear in alphabetical order, so the expected texts must list them that
    // way.
    out.push_back(m.uuid + " " + m.type + " " + m.timestamp + " " + m.content->dump());
  }
  return out;
}

// Wraps a bare history list into a document and converts it under the session id "s", which is why
// generated ids read s-user-0 or s-asst-0.
std::vector<std::string> parsed(const char* history) {
  return shown(parse_messages("kiro", std::string(R"({"history": )") + history + "}", "s"));
}

TEST(QConversation, UserTurnsByTheFirstVariantPresent) {
  struct Case {
    const char* name;
    const char* history;
    std::vector<std::string> messages;
  };
  // An id ends in the index of the history entry, not of the message, so skipped entries leave
  // gaps. A tool result takes its text from the first content item only: "out" is kept and the
  // second Text ignored, while a Json item gives an empty text. A result without fields still
  // yields a block with empty values.
  const std::vector<Case> cases = {
      {"prompt", R"([{"user": {"timestamp": "t0", "content": {"Prompt": {"prompt": "hi"}}}}])",
       {R"(s-user-0 user t0 [{"text":"hi","type":"text"}])"}},
      // An empty prompt decides, though results follow; a null Prompt too.
      {"empty prompt", R"([{"user": {"content": {"Prompt": {"prompt": ""}, "ToolUseResults": {"tool_use_results": [{}]}}}}])",
       {}},
      {"null prompt", R"([{"user": {"content": {"Prompt": null, "ToolUseResults": {"tool_use_results": [{}]}}}}])", {}},
      {"results", R"([{"user": {"content": {"ToolUseResults": {"tool_use_results": [
          {"tool_use_id": "t1", "content": [{"Text": "out"}, {"Text": "never read"}]},
          {"tool_use_id": "t2", "content": [{"Json": {"a": 1}}]}, {}]}}}}])",
       {R"(s-user-0 user  [{"content":"out","tool_use_id":"t1","type":"tool_result"},)"
        R"({"content":"","tool_use_id":"t2","type":"tool_result"},{"content":"","tool_use_id":"","type":"tool_result"}])"}},
      {"cancelled", R"([{"user": {"timestamp": "", "content": {"CancelledToolUses": {"prompt": "stop",
          "tool_use_results": [{"tool_use_id": "a"}, {"tool_use_id": "b"}]}}}}])",
       {R"(s-user-0 user  [{"text":"stop","type":"text"},{"content":"","tool_use_id":"a","type":"tool_result"},)"
        R"({"content":"","tool_use_id":"b","type":"tool_result"}])"}},
      {"unknown variant", R"([{"user": {"content": {"Other": {"prompt": "x"}}}}, {"user": {}}, {"user": 5}])", {}},
      // A timestamp that is no string is none; a prompt that is no string gives no block.
      {"timestamp not text", R"([{"user": {"timestamp": 17, "content": {"Prompt": {"prompt": "hi"}}}}])",
       {R"(s-user-0 user  [{"text":"hi","type":"text"}])"}},
      {"prompt not text", R"([{"user": {"content": {"Prompt": {"prompt": 5}}}}])", {}},
      {"cancelled without anything", R"([{"user": {"content": {"CancelledToolUses": {"prompt": ""}}}}])", {}},
      {"results not a list", R"([{"user": {"content": {"ToolUseResults": {"tool_use_results": {"tool_use_id": "t"}}}}}])",
       {}},
      // Entries that are no objects, or whose user side is null, still take their index.
      {"index over every entry", R"([5, null, {"user": null}, {"user": {"content": {"Prompt": {"prompt": "late"}}}}])",
       {R"(s-user-3 user  [{"text":"late","type":"text"}])"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.history), c.messages) << c.name;
}

TEST(QConversation, AssistantTurnsResponseBeforeToolUse) {
  struct Case {
    const char* name;
    const char* history;
    std::vector<std::string> messages;
  };
  // A message_id that is a non-empty string becomes the uuid; otherwise the id is built from the
  // session and the entry's index. Within a tool use, a missing name becomes "unknown" and missing
  // args become an empty object, while args that are present keep their value and type, null
  // included.
  const std::vector<Case> cases = {
      // An assistant-only entry keeps its index; the next user turn takes the next.
      {"response then prompt",
       R"([{"assistant": {"Response": {"message_id": "", "content": "hello"}}},
           {"user": {"timestamp": "t1", "content": {"Prompt": {"prompt": "again"}}},
            "assistant": {"Response": {"message_id": "m-9", "content": "ok"}}}])",
       {R"(s-asst-0 assistant  [{"text":"hello","type":"text"}])", R"(s-user-1 user t1 [{"text":"again","type":"text"}])",
        R"(m-9 assistant  [{"text":"ok","type":"text"}])"}},
      // A null Response decides, though a ToolUse is there.
      {"null response", R"([{"assistant": {"Response": null, "ToolUse": {"content": "x"}}}])", {}},
      {"tool uses",
       R"([{"assistant": {"ToolUse": {"content": "", "tool_uses": [
           {"id": "t1", "name": "execute_bash", "args": {"command": "ls"}},
           {"id": "t2", "name": "my_tool", "args": [1]}, {"args": "text"}, {}]}}}])",
       {R"(s-asst-0 assistant  [{"id":"t1","input":{"command":"ls"},"name":"Bash","type":"tool_use"},)"
        R"({"id":"t2","input":[1],"name":"my_tool","type":"tool_use"},{"id":"","input":"text","name":"unknown","type":"tool_use"},)"
        R"({"id":"","input":{},"name":"unknown","type":"tool_use"}])"}},
      {"tool use with text", R"([{"assistant": {"ToolUse": {"message_id": "m1", "content": "Let me look.", "tool_uses": []}}}])",
       {R"(m1 assistant  [{"text":"Let me look.","type":"text"}])"}},
      {"empty", R"([{"assistant": {"ToolUse": {"content": ""}}}, {"assistant": {}}])", {}},
      // Arguments of any JSON type are copied, null too; a message id that is no text is none.
      {"null args and a numeric message id",
       R"([{"assistant": {"ToolUse": {"message_id": 4, "tool_uses": [{"id": "t", "name": "read_file", "args": null}]}}}])",
       {R"(s-asst-0 assistant  [{"id":"t","input":null,"name":"Read","type":"tool_use"}])"}},
      {"tool uses not a list", R"([{"assistant": {"ToolUse": {"content": "Looking.", "tool_uses": {"id": "t"}}}}])",
       {R"(s-asst-0 assistant  [{"text":"Looking.","type":"text"}])"}},
      {"empty response", R"([{"assistant": {"Response": {"message_id": "m", "content": ""}}}])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.history), c.messages) << c.name;
}

TEST(QConversation, ToolNamesMappedWholeAndCaseSensitive) {
  // The last rows guard the exactness of the match: a capital letter or a trailing space leaves
  // the name as stored, and a name outside the table passes through unchanged.
  const std::pair<const char*, const char*> names[] = {
      {"grep", "Grep"},           {"read_file", "Read"},       {"file_read", "Read"},       {"web_fetch", "WebFetch"},
      {"write_file", "Write"},    {"file_write", "Write"},     {"web_search", "WebSearch"}, {"create_file", "Write"},
      {"execute_bash", "Bash"},   {"search_files", "Grep"},    {"list_directory", "Glob"},  {"Execute_bash", "Execute_bash"},
      {"execute_bash ", "execute_bash "}, {"unknown", "unknown"}};
  for (const auto& [stored, shown_name] : names) EXPECT_EQ(map_tool_name(stored), shown_name) << stored;
}

TEST(QConversation, CountsTimesAndFirstPrompt) {
  // The empty result list and the empty prompt give no message, so three remain: the answer "a"
  // and the prompts "later" and "x". The time t1 belongs to the turn with the empty prompt, so
  // times are taken from user turns whether or not they become messages. The empty timestamp at
  // the end is passed over, which leaves t2 as the last.
  const std::string doc = R"({"history": [
      {"user": {"content": {"ToolUseResults": {"tool_use_results": []}}}},
      {"user": {"timestamp": "t1", "content": {"Prompt": {"prompt": ""}}}, "assistant": {"Response": {"content": "a"}}},
      {"user": {"timestamp": "t2", "content": {"Prompt": {"prompt": "later"}}}},
      {"user": {"timestamp": "", "content": {"Prompt": {"prompt": "x"}}}}]})";
  EXPECT_EQ(count_messages(doc), 3u);
  EXPECT_EQ(count_messages(doc), parse_messages("kiro", doc, "s").size());
  EXPECT_EQ(user_time_range(doc), (std::pair<std::optional<std::string>, std::optional<std::string>>{"t1", "t2"}));
  // The first Prompt decides, an empty one too.
  EXPECT_EQ(first_prompt(doc, 100), "");

  // A lone time is both first and last. Without a Prompt the first prompt is nullopt, which
  // callers can tell from the empty text of an empty prompt.
  const std::string one = R"({"history": [{"user": {"timestamp": "t5"}}, {"user": {}}]})";
  EXPECT_EQ(user_time_range(one), (std::pair<std::optional<std::string>, std::optional<std::string>>{"t5", "t5"}));
  EXPECT_EQ(first_prompt(one, 100), std::nullopt);

  std::string long_prompt;
  // Alternates one-byte and two-byte characters to show that the limit counts characters: 100 of
  // them take 50 + 100 = 150 bytes, whereas a limit in bytes would stop after 67 characters.
  for (int i = 0; i < 150; ++i) long_prompt += i % 2 ? "\xc3\xa4" : "a";
  const std::string cut = first_prompt(R"({"history": [{"user": {"content": {"Prompt": {"prompt": ")" + long_prompt +
                                           R"("}}}}]})",
                                       100)
                              .value();
  EXPECT_EQ(cut, long_prompt.substr(0, 150));  // 50 one-byte and 50 two-byte characters

  // Entries without a Prompt, or whose prompt is no text, are passed over;
  // a shorter prompt is whole, and a limit of 0 leaves nothing of it.
  const std::string later = R"({"history": [{"user": {"content": {"ToolUseResults": {}}}}, {"assistant": {}},
      {"user": {"content": {"Prompt": {"prompt": 7}}}}, {"user": {"content": {"Prompt": {"prompt": "second"}}}}]})";
  // The limit of 6 equals the length of "second" and must not cut it; 5 is the first that does.
  EXPECT_EQ(first_prompt(later, 100), "second");
  EXPECT_EQ(first_prompt(later, 6), "second");
  EXPECT_EQ(first_prompt(later, 5), "secon");
  EXPECT_EQ(first_prompt(later, 0), "");
  // The last time is searched from the end down to the first one only.
  const std::string times = R"({"history": [{"user": {"timestamp": ""}}, {"user": {"timestamp": "t1"}},
      {"user": {"timestamp": "t2"}}, {"user": {"timestamp": 9}}, {"assistant": {}}]})";
  EXPECT_EQ(user_time_range(times), (std::pair<std::optional<std::string>, std::optional<std::string>>{"t1", "t2"}));

  // Text that is no JSON, a missing history, a history that is no list and an empty list must all
  // give the same empty answers, without an error.
  for (const char* bad : {"not json", "{}", R"({"history": {}})", R"({"history": []})"}) {
    EXPECT_TRUE(parse_messages("kiro", bad, "s").empty()) << bad;
    EXPECT_EQ(count_messages(bad), 0u) << bad;
    EXPECT_EQ(user_time_range(bad).first, std::nullopt) << bad;
    EXPECT_EQ(first_prompt(bad, 100), std::nullopt) << bad;
  }
}


// A document of drawn turns, written as text so that keys can repeat and
// numbers can be too large: each turn shape the conversion tells apart.
std::string drawn_document(fixtures::Dice& dice) {
  // Several turns have a time but no message, such as t-empty-prompt and t-no-results, so a reader
  // that took times only from messages would disagree. The turn with repeated keys gives a
  // different time and prompt depending on which occurrence is read.
  const char* users[] = {
      R"({"content":{"Prompt":{"prompt":"fix it"}}})",
      R"({"content":{"Prompt":{"prompt":""}},"timestamp":"t-empty-prompt"})",
      R"({"content":{"Prompt":{"prompt":7}}})",
      R"({"content":{"Prompt":null,"ToolUseResults":{"tool_use_results":[{}]}}})",
      R"({"content":{"ToolUseResults":{"tool_use_results":[]}},"timestamp":"t-no-results"})",
      R"({"content":{"ToolUseResults":{"tool_use_results":[{"tool_use_id":"u"}]}}})",
      R"({"content":{"ToolUseResults":{"tool_use_results":{}}}})",
      R"({"content":{"CancelledToolUses":{"prompt":"","tool_use_results":[1]}}})",
      R"({"content":{"CancelledToolUses":{"prompt":"stop"}}})",
      R"({"content":{"CancelledToolUses":{}}})",
      R"({"content":{"Other":{"prompt":"x"}}})",
      R"({"content":"Prompt"})",
      R"({"timestamp":""})",
      R"({"timestamp":9,"content":{"Prompt":{"prompt":"numbered"}}})",
      R"({"timestamp":"t-first","timestamp":"t-repeated","content":{"Prompt":{"prompt":"once"},"Prompt":{"prompt":""}}})",
      R"({"timestamp":"t-big","n":1e400,"content":{"Prompt":{"prompt":"big number"}}})",
      R"("not an object")",
  };
  // In the second shape the empty Response decides although the ToolUse has text, so no message
  // results. In the one with two Responses the count depends on which occurrence is read.
  const char* assistants[] = {
      R"({"Response":{"content":"done"}})",
      R"({"Response":{"content":""},"ToolUse":{"content":"used"}})",
      R"({"Response":7})",
      R"({"ToolUse":{"content":"","tool_uses":[{"name":"grep"}]}})",
      R"({"ToolUse":{"tool_uses":[]}})",
      R"({"ToolUse":{"tool_uses":{}}})",
      R"({"Other":{"content":"x"}})",
      R"({"Response":{"content":"first"},"Response":{"content":""}})",
      R"([])",
  };
  std::string history;
  const std::size_t entries = dice.below(7);
  for (std::size_t i = 0; i < entries; ++i) {
    std::string entry;
    // Either side may be left out, so entries with only a user, only an assistant or neither occur
    // as well.
    if (dice.chance(80)) entry += std::string(R"("user":)") + users[dice.below(std::size(users))];
    if (dice.chance(70))
      entry += std::string(entry.empty() ? "" : ",") + R"("assistant":)" + assistants[dice.below(std::size(assistants))];
    // Deep nesting under a key that is neither user nor assistant: it adds nothing to the facts,
    // but the parser still has to get past it.
    if (dice.chance(10)) entry += std::string(entry.empty() ? "" : ",") + R"("deep":)" + std::string(300, '[') +
                                  std::string(300, ']');
    // A bare 3 replaces the whole entry now and then, giving a history item that is no object.
    history += std::string(history.empty() ? "" : ",") + (dice.chance(5) ? "3" : "{" + entry + "}");
  }
  // The first two cases repeat the history key, with the filled list last and then first, so the
  // answer depends on which occurrence is read. The third leaves out the closing brace, which
  // makes the text invalid JSON. The remaining draws give a well-formed document.
  switch (dice.below(8)) {
    case 0: return R"({"history":{},"history":[)" + history + "]}";
    case 1: return R"({"history":[)" + history + R"(],"history":[]})";
    case 2: return R"({"history":[)" + history + "]";
    default: return R"({"history":[)" + history + "]}";
  }
}

TEST(QConversation, DocumentFactsEqualConvertingTheDocument) {
  fixtures::Dice dice(11);
  std::size_t counted = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string doc = drawn_document(dice);
    // The limit of 3 is short enough to cut the drawn prompts, "fix it" to "fix", so the cutting
    // is compared too. It must equal the limit given to first_prompt below.
    const auto facts = document_facts(doc, 3);
    counted += facts.message_count;
    EXPECT_EQ(facts.message_count, count_messages(doc)) << doc;
    // Compares with the real conversion as well, so that two counters sharing one mistake would
    // not pass.
    EXPECT_EQ(facts.message_count, parse_messages("amazonq", doc, "s").size()) << doc;
    // Compared as optionals, so a document without any user time must give nullopt on both sides,
    // not an empty text.
    const auto [first, last] = user_time_range(doc);
    EXPECT_EQ(facts.first_user_time, first) << doc;
    EXPECT_EQ(facts.last_user_time, last) << doc;
    EXPECT_EQ(facts.first_prompt, first_prompt(doc, 3)) << doc;
  }
  // Keeps the comparison from passing on empty documents alone: the 400 draws must give more than
  // one message each on average.
  EXPECT_GT(counted, 400u);
}

}  // namespace
}  // namespace lorevane::providers::kit::q_conversation
