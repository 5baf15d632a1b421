/*
 * Checks how recorded Kimi parts, tool calls and context records become message blocks. Inputs are
 * built by hand as JSON, and results are often compared as dumped text, whose keys come out in
 * alphabetical order, so the expected strings must list them that way. Blob images are read from a
 * folder made in a fixture home. The role cases hand converted parts and calls on to
 * build_message, the step that joins them into one message.
 */
#include "providers/kimi/code/blocks.hpp"

#include <gtest/gtest.h>

#include "providers/kit/base64.hpp"
#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kimi::code {
namespace {
namespace fs = std::filesystem;

Json image_part(const std::string& url) { return {{"type", "image_url"}, {"imageUrl", {{"url", url}}}}; }

TEST(KimiCodeBlocks, ImageAddresses) {
  kit::fixtures::FixtureHome home;
  fs::path blobs = home.dir("blobs");
  // The limit is inclusive: kMaxBlobBytes bytes are embedded whole, one byte more leaves the part
  // as recorded.
  home.write("blobs/exact", std::string(kMaxBlobBytes, 'x'));
  home.write("blobs/over", std::string(kMaxBlobBytes + 1, 'x'));
  home.write("blobs/small", "png");
  home.write("elsewhere", "png");
  // The target exists and is tiny, so being a link is all that keeps this blob from being
  // embedded.
  home.link("blobs/linked", home.at("elsewhere"));

  auto exact = convert_part(image_part("blobref:image/png;exact"), blobs);
  ASSERT_EQ(exact.value("type", ""), "image");
  EXPECT_EQ(exact["source"]["data"], kit::base64_encode(std::string(kMaxBlobBytes, 'x')));
  EXPECT_EQ(exact["source"]["media_type"], "image/png");

  EXPECT_EQ(convert_part(image_part("data:image/gif;base64,R0lG"), std::nullopt).dump(),
            R"({"source":{"data":"R0lG","media_type":"image/gif","type":"base64"},"type":"image"})");
  EXPECT_EQ(convert_part(image_part("https://example.org/a.png"), std::nullopt).dump(),
            R"({"source":{"type":"url","url":"https://example.org/a.png"},"type":"image"})");

  // Each of these stays exactly as recorded.
  for (const char* url : {"blobref:image/png;over", "blobref:image/png;linked", "blobref:image/png;missing",
                          "blobref:image/png;sm-all", "blobref:image/png", "blobref:text/html;small",
                          "data:text/html;base64,PHA+", "data:image/png;base64,not base64", "data:image/png,AAAA",
                          "ftp://example.org/a.png", "http"}) {
    // The blob folder is passed here, and "small" exists in it, so "blobref:text/html;small" is
    // turned down for its media type and not for a missing file.
    Json recorded = image_part(url);
    EXPECT_EQ(convert_part(recorded, blobs), recorded) << url;
  }
  // Without a blob folder no blob is looked at.
  EXPECT_EQ(convert_part(image_part("blobref:image/png;small"), std::nullopt), image_part("blobref:image/png;small"));
  // The same address as just above, now with the folder, so the folder alone made the difference.
  EXPECT_EQ(convert_part(image_part("blobref:image/png;small"), blobs)["source"]["data"], kit::base64_encode("png"));
}

TEST(KimiCodeBlocks, PartsAndToolCalls) {
  // A thought that is not a string gives an empty thinking block; it neither throws nor drops the
  // part.
  EXPECT_EQ(convert_part({{"type", "think"}, {"think", 3}}, std::nullopt).dump(), R"({"thinking":"","type":"thinking"})");
  Json text = {{"type", "text"}, {"text", "t"}, {"extra", 1}};
  EXPECT_EQ(convert_part(text, std::nullopt), text);

  struct Case {
    Json call;
    const char* expected;
  };
  // Arguments given as text are parsed, and text that does not parse is kept under an "input" key.
  // Arguments that are already JSON, such as [1,2], pass through unchanged. Absent fields fall
  // back to an empty id, the name "tool" and an empty input object.
  const Case cases[] = {
      {{{"id", "c1"}, {"name", "Shell"}, {"arguments", R"({"z":1,"a":2})"}},
       R"({"id":"c1","input":{"a":2,"z":1},"name":"Shell","type":"tool_use"})"},
      {{{"id", "c2"}, {"arguments", "not json"}}, R"({"id":"c2","input":{"input":"not json"},"name":"tool","type":"tool_use"})"},
      {{{"name", "Shell"}}, R"({"id":"","input":{},"name":"Shell","type":"tool_use"})"},
      {{{"id", "c3"}, {"name", "Shell"}, {"arguments", {1, 2}}}, R"({"id":"c3","input":[1,2],"name":"Shell","type":"tool_use"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_tool_call(c.call).dump(), c.expected) << c.call.dump();
}

TEST(KimiCodeBlocks, MessagesByRole) {
  // System text is delivered as a user message; the uuid is the session id joined to the index
  // passed in.
  ContextRecord system{.role = "system", .content = {Json{{"type", "text"}, {"text", "s"}}}, .time = "t"};
  auto m = build_message(system, 0, "sess");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, "user");
  EXPECT_EQ(m->role, "user");
  EXPECT_EQ(m->uuid, "sess-0");
  EXPECT_EQ(m->provider, "kimi");

  // Calls are appended after the content: two parts and one call give three blocks, with the call
  // at index 2.
  ContextRecord assistant{.role = "assistant",
                          .content = {Json{{"type", "text"}, {"text", "a"}}, Json{{"type", "thinking"}, {"thinking", "b"}}},
                          .tool_calls = {convert_tool_call({{"id", "c1"}, {"name", "Shell"}})},
                          .model = "quorel-summit-4-8"};
  m = build_message(assistant, 2, "sess");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->uuid, "sess-2");
  ASSERT_EQ(m->content->size(), 3u);
  EXPECT_EQ((*m->content)[2]["type"], "tool_use");
  EXPECT_EQ(m->model, "quorel-summit-4-8");

  // An unknown role gives no message at all.
  EXPECT_FALSE(build_message(ContextRecord{.role = "narrator"}, 1, "sess"));

  // Only a part made by tool_output_part fills the result, so a plain text part leaves content
  // null. A false is_error is left out of the block.
  ContextRecord tool{.role = "tool", .content = {Json{{"type", "text"}, {"text", "x"}}}, .is_error = false};
  EXPECT_EQ(build_message(tool, 3, "sess")->content->dump(), R"([{"content":null,"tool_use_id":"","type":"tool_result"}])");
  tool.content.push_back(tool_output_part(Json{{"k", 1}}));
  tool.tool_call_id = "c1";
  tool.is_error = true;
  EXPECT_EQ(build_message(tool, 3, "sess")->content->dump(),
            R"([{"content":{"k":1},"is_error":true,"tool_use_id":"c1","type":"tool_result"}])");
}

}  // namespace
}  // namespace lorevane::providers::kimi::code
