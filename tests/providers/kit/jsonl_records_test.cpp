#include "providers/kit/jsonl_records.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"

namespace lorevane::providers::kit {
namespace {

// The "n" of each record a line gives, -1 for a record without one.
std::vector<int> numbers_of(std::string_view line) {
  std::vector<int> out;
  for_each_line_record(line, [&](Json&& v) {
    out.push_back(v.is_object() && v.contains("n") ? v.at("n").get<int>() : -1);
    return true;
  });
  return out;
}

struct LineCase {
  const char* what;
  std::string line;
  std::vector<int> records;
};

// Lines as assistants leave them; the JSONL readers of Qwen Code, Grok, Pi
// and oh-my-pi, CodeBuddy, Kimi CLI, Kimi Code and Vibe all read them so.
const std::vector<LineCase>& line_cases() {
  static const std::vector<LineCase> cases = {
      {"one record", R"({"n":1})", {1}},
      {"two run together", R"({"n":1}{"n":2})", {1, 2}},
      {"three with white space between", "{\"n\":1}  {\"n\":2}\t{\"n\":3}\r", {1, 2, 3}},
      {"strings holding braces, quotes and backslashes",
       R"({"t":"a}\"{b","n":1}{"t":"c:\\\\","n":2}{"t":"\\\"}","n":3})", {1, 2, 3}},
      {"nested objects and arrays", R"({"n":1,"m":{"k":[{"x":1}]}}{"n":2,"m":[{}]})", {1, 2}},
      {"cut inside a string, then a record", R"({"n":0,"text":"half a wor{"n":2})", {2}},
      {"cut inside an escape", R"({"n":0,"text":"a\{"n":2})", {2}},
      {"cut after a key", R"({"n":0,"m{"n":2})", {2}},
      {"cut after a colon", R"({"n":0,"m":{"n":2})", {2}},
      {"cut inside a number", R"({"n":0,"k":12{"n":2})", {2}},
      {"cut inside a literal", R"({"n":0,"k":tr{"n":2})", {2}},
      // The nested object closed before the cut stays with the cut record.
      {"cut after a nested object", R"({"n":0,"m":{"k":1}{"n":2})", {2}},
      {"cut, then two run together", R"({"n":0,"text":"x{"n":1}{"n":2})", {1, 2}},
      // Anything else stays a skipped line.
      {"a record cut at the end", R"({"n":1}{"n":2)", {}},
      {"a broken record in the run", R"({"n":1}{"n":})", {}},
      {"a record and words", R"({"n":1} and more)", {}},
      {"words before a record", R"(note {"n":2})", {}},
      {"a closed record and words before a record", R"({"n":1}x{"n":2})", {}},
      {"an array before a record", R"([1]{"n":2})", {}},
      {"a number after a record", R"({"n":1} 5)", {}},
      {"an object cut off alone", R"({"n":1,"t":"x)", {}},
      {"unbalanced closing brace", R"({"n":1}})", {}},
  };
  return cases;
}

TEST(JsonlRecords, EachLineGivesItsCompleteRecords) {
  for (const auto& c : line_cases()) EXPECT_EQ(numbers_of(c.line), c.records) << c.what << ": " << c.line;
}

// Read through the file readers with the options each reader passes, a
// record on a line of its own keeps its place after the run-together ones.
TEST(JsonlRecords, FilesReadRecordsInOrderWithEveryReadersOptions) {
  fixtures::FixtureHome home;
  std::string text;
  std::vector<int> expected;
  int next = 100;
  for (const auto& c : line_cases()) {
    text += c.line + "\n{\"n\":" + std::to_string(next) + "}\n";
    expected.insert(expected.end(), c.records.begin(), c.records.end());
    expected.push_back(next++);
  }
  home.write("log.jsonl", text);
  const JsonlOptions options[] = {{}, {.require_utf8 = true, .trim_unicode_space = true},
                                  {.require_utf8 = false, .trim_unicode_space = true}, {.require_utf8 = false}};
  for (const auto& o : options) {
    auto values = read_jsonl_values(home.at("log.jsonl"), {}, o);
    ASSERT_TRUE(values) << values.error();
    std::vector<int> got;
    for (const auto& v : *values) got.push_back(v.contains("n") ? v.at("n").get<int>() : -1);
    EXPECT_EQ(got, expected) << "utf8 " << o.require_utf8 << ", trim " << o.trim_unicode_space;
  }

  // Asked to stop, the walk stops inside a run too.
  int seen = 0;
  for_each_json_value(R"({"n":1}{"n":2}{"n":3})", [&](Json&&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

TEST(JsonlRecords, OpenObjectPrefix) {
  struct Case {
    std::string_view text;
    std::size_t length;
  };
  const Case cases[] = {
      {R"({"a":[1,{"b":"x\u00e9\n"}],"c":null,"d":-1.5e3)", 46},
      {R"(  {"a":)", 7},
      {R"({"a":1})", 6},    // the byte that would close it
      {R"({"a":1}x)", 6},
      {R"([1])", 0},         // not an object
      {R"({"a" 1)", 5},
      {R"({"a":"\q")", 7},  // no such escape
      {R"({"a":"\u12g4")", 10},
      {R"({"a":nul!)", 8},
      {R"({"a":1,})", 7},
      {R"({"a":[1,]})", 8},
      {R"({"a":[}])", 6},
      {"{\"a\":\"\x01\"}", 6},  // a control byte inside a string
  };
  for (const auto& c : cases) EXPECT_EQ(open_object_prefix_length(c.text), c.length) << c.text;
}

}  // namespace
}  // namespace lorevane::providers::kit
