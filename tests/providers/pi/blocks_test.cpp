/*
 * Pins down how single JSON blocks, block lists, usage counts and compaction figures are turned
 * into the message model. Each case is a raw JSON text that goes through kit::with_json_element,
 * so the converters work on a parser element and not on a Json value; the result is dumped back to
 * text, or read as a struct, and compared. Expected texts list their keys in alphabetical order
 * whatever order the input had, so a new case must be written sorted. The helpers share no state,
 * and the tests can run in any order.
 */
#include "providers/pi/blocks.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "providers/kit/record_elements.hpp"

namespace lorevane::providers::pi {
namespace {

// What `read` gives of the element of `text`.
template <class T>
T read(const char* text, const std::function<T(Element)>& reading) {
  // The element is used only inside the callback, and the result is carried out through `out`.
  // When with_json_element returns false, the expectation names the text and `out` is returned as
  // it stands, so the caller's own comparison still runs.
  T out{};
  EXPECT_TRUE(kit::with_json_element(text, [&](Element e) { out = reading(e); })) << text;
  return out;
}

std::string dumped(const char* holder, Json (*reading)(Element)) {
  return read<std::string>(holder, [&](Element e) { return reading(e).dump(); });
}

std::string converted(const char* block) {
  return read<std::string>(block, [](Element e) {
    auto out = convert_content_block(e);
    // A dumped JSON string would carry quotes, so the bare word none cannot be mistaken for a
    // converted block.
    return out ? out->dump() : "none";
  });
}

TEST(PiContentBlocks, EachKindInTheMessageModelsShape) {
  struct Case {
    const char* block;
    // The dumped block, or none for a block that is dropped.
    const char* want;
  };
  // Absent members are treated by kind: a thinking block gets empty strings and a toolCall the
  // name unknown, but a text block without text gives nothing. Arguments given as a string stay a
  // string and are not parsed. Among the images, a mimeType of 5 still hides the usable mime_type
  // beside it, so the type ends up unknown.
  const Case cases[] = {
      {R"({"type":"text","text":"hi","extra":1})", R"({"text":"hi","type":"text"})"},
      {R"({"type":"text"})", "none"},
      {R"({"type":"thinking","thinking":"t","thinkingSignature":"s"})",
       R"({"signature":"s","thinking":"t","type":"thinking"})"},
      {R"({"type":"thinking"})", R"({"signature":"","thinking":"","type":"thinking"})"},
      {R"({"type":"toolCall"})", R"({"id":"","input":{},"name":"unknown","type":"tool_use"})"},
      {R"({"type":"toolCall","id":"c1","name":"Read","arguments":"{\"a\":1}"})",
       R"({"id":"c1","input":"{\"a\":1}","name":"Read","type":"tool_use"})"},
      {R"({"type":"toolResult","x":1})", R"({"type":"toolResult","x":1})"},
      {R"(7)", "7"},
      // Images: the data address's type wins; what the page cannot show safely is a note.
      {R"({"type":"image","data":"data:image/png;base64,AAAA","mimeType":"application/octet-stream"})",
       R"({"source":{"data":"AAAA","media_type":"image/png","type":"base64"},"type":"image"})"},
      {R"({"type":"image","data":"AAAA","mime_type":"image/jpeg"})",
       R"({"source":{"data":"AAAA","media_type":"image/jpeg","type":"base64"},"type":"image"})"},
      {R"({"type":"image","data":"data:AAAA,BBBB"})", R"({"text":"[Image attachment: unknown media type]","type":"text"})"},
      {R"({"type":"image","data":"blob:x","mimeType":"image/png"})",
       R"({"text":"[Image attachment: image/png; external OMP blob]","type":"text"})"},
      {R"({"type":"image","data":"AAAA","mimeType":5,"mime_type":"image/png"})",
       R"({"text":"[Image attachment: unknown media type]","type":"text"})"},
      {R"({"type":"image","data":5,"mimeType":"image/png"})", "none"},
      {R"({"type":"image","data":"AAAA","mimeType":"image/svg+xml"})",
       R"({"text":"[Image attachment: image/svg+xml]","type":"text"})"},
      {R"({"type":"image","data":"data:image/png;base64,<b>","mimeType":"image/png"})",
       R"({"text":"[Image attachment: image/png]","type":"text"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted(c.block), c.want) << c.block;
}

TEST(PiContentBlocks, ContentOfAHolder) {
  // An empty string still makes one block with an empty text, while an object or absent content
  // makes an empty array.
  EXPECT_EQ(dumped(R"({"content":""})", parse_content_blocks), R"([{"text":"","type":"text"}])");
  EXPECT_EQ(dumped(R"({"content":{"type":"text","text":"x"}})", parse_content_blocks), "[]");
  EXPECT_EQ(dumped(R"({})", parse_content_blocks), "[]");
  // The block without text converts to nothing and is left out, so the list can be shorter than
  // its input.
  EXPECT_EQ(dumped(R"({"content":[{"type":"text"},{"type":"text","text":"a"}]})", parse_content_blocks),
            R"([{"text":"a","type":"text"}])");
}

TEST(PiContentBlocks, FlattenedToText) {
  auto text = [](const char* block) {
    return read<std::string>(block, [](Element e) { return content_block_text(e).value_or("none"); });
  };
  // The text form does not take mime_type: convert_content_block reads image/jpeg from the same
  // members, but here the type is unknown.
  EXPECT_EQ(text(R"({"type":"image","mime_type":"image/jpeg","data":"AAAA"})"), "[Image attachment: unknown media type]");
  // The note needs only the type, not the data.
  EXPECT_EQ(text(R"({"type":"image","mimeType":"image/gif"})"), "[Image attachment: image/gif]");
  EXPECT_EQ(text(R"({"type":"text","text":"a"})"), "a");
  EXPECT_EQ(text(R"({"type":"text"})"), "none");
  // A kind with no text form of its own is written out as its whole JSON.
  EXPECT_EQ(text(R"({"x":1,"type":"toolResult"})"), R"({"type":"toolResult","x":1})");
}

TEST(PiUsage, CountsSaturateAndOnlyIntegersCount) {
  auto usage = [](const char* text) { return read<records::TokenUsage>(text, parse_usage); };
  // 5000000000 does not fit 32 bits and stops at 4294967295; wrapping would give 705032704. The
  // negative number, the real and the quoted digit do not count.
  auto u = usage(R"({"input":5000000000,"output":-3,"cacheRead":2.5,"reasoning":7,"cacheWrite":"1"})");
  EXPECT_EQ(u.input_tokens, 4294967295u);
  EXPECT_EQ(u.reasoning_tokens, 7u);
  EXPECT_FALSE(u.output_tokens || u.cache_read_input_tokens || u.cache_creation_input_tokens);
  // A usage that is not an object equals a default one instead of failing.
  EXPECT_EQ(usage(R"("x")"), records::TokenUsage{});
}

TEST(PiCompaction, FiguresOnlyFromQualifyingSources) {
  // A warning of blanks is dropped and one with text is trimmed; a negative tokensBefore leaves
  // preTokens out instead of writing 0.
  EXPECT_EQ(dumped(R"({"tokensBefore":1000,"method":"auto","warning":"  "})", compaction_metadata),
            R"({"preTokens":1000,"trigger":"auto"})");
  EXPECT_EQ(dumped(R"({"tokensAfter":5,"tokensBefore":-1,"warning":" w "})", compaction_metadata),
            R"({"postTokens":5,"warning":"w"})");
  EXPECT_EQ(dumped("{}", compaction_metadata), "{}");
}

}  // namespace
}  // namespace lorevane::providers::pi
