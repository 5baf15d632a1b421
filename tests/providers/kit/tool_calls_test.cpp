/*
 * Feeds tool calls of several shapes to function_call_block and compares the resulting tool_use
 * block as text. The rows cover where name and arguments are found, and what stands in when a part
 * is missing or has the wrong type.
 */
#include "providers/kit/tool_calls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorevane::providers::kit {
namespace {

TEST(KitToolCalls, FunctionCallShapes) {
  struct Case {
    const char* name;
    const char* call;
    const char* block;
  };
  // Argument text that parses is used as parsed, even an array like [1,2]; text that does not is
  // wrapped as {"input": text}. A null name inside the function still hides the call's own name
  // and gives "tool"; only an absent key lets "Fallback" through.
  for (const auto& c : std::vector<Case>{
           {"arguments as the JSON text of an object", R"({"id":"a","function":{"name":"Shell","arguments":"{\"b\":1,\"a\":2}"}})",
            R"({"id":"a","input":{"a":2,"b":1},"name":"Shell","type":"tool_use"})"},
           {"arguments that are no JSON", R"({"id":"a","function":{"name":"Shell","arguments":"ls -la"}})",
            R"({"id":"a","input":{"input":"ls -la"},"name":"Shell","type":"tool_use"})"},
           {"an argument object passes unchanged", R"({"id":"b","function":{"name":"Edit","arguments":{"path":"x"}}})",
            R"({"id":"b","input":{"path":"x"},"name":"Edit","type":"tool_use"})"},
           {"name and arguments on the call, an id that is no string", R"({"id":7,"name":"Direct","arguments":"[1,2]"})",
            R"({"id":"","input":[1,2],"name":"Direct","type":"tool_use"})"},
           {"the function's name key wins even when it is no string",
            R"({"name":"Own","function":{"name":null},"arguments":"{}"})",
            R"({"id":"","input":{},"name":"tool","type":"tool_use"})"},
           {"a function without a name falls to the call's", R"({"id":"e","name":"Fallback","function":{"arguments":"{}"}})",
            R"({"id":"e","input":{},"name":"Fallback","type":"tool_use"})"},
           {"neither function nor name nor arguments", R"({"id":"f"})",
            R"({"id":"f","input":null,"name":"tool","type":"tool_use"})"},
       }) {
    // Comparing dumps makes key order count: keys come out sorted, so arguments written b, a
    // appear as a, b.
    EXPECT_EQ(function_call_block(Json::parse(c.call)).dump(), c.block) << c.name;
  }
}

}  // namespace
}  // namespace lorevane::providers::kit
