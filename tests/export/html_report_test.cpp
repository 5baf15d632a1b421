/*
 * Feeds markdown, JSON blocks and session lines to the HTML renderer and checks the markup that
 * comes back. The tests work outwards: markdown and small formatters first, then single blocks,
 * then one message, and last the whole page with its header counts and time range. Many checks
 * only search for a fragment, so the markup around it may change, while the message shape test
 * compares one message in full. Timestamps are shown in local time, so the fixture fixes the time
 * zone before each test.
 */
#include "export/html_report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace lorevane::exporter {
namespace {

SortedJson parse(std::string_view text) { return SortedJson::parse(text); }

// Local time is UTC in these tests so times read as written.
class HtmlReport : public ::testing::Test {
 protected:
  // The 1 replaces a TZ already set in the environment, and tzset makes the C library take up the
  // new value.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(HtmlReport, UnsafeLinksAndRawHtmlNeverReachThePage) {
  struct Case {
    const char* markdown;
    const char* must_hold;
    const char* must_not_hold;
  };
  const Case cases[] = {
      {"[x](javascript:alert(1))", "<a href=\"\">x</a>", "javascript:"},
      {"[x](JavaScript:alert(1))", "<a href=\"\">", "avaScript:"},
      {"[x](vbscript:msgbox)", "<a href=\"\">", "vbscript:"},
      {"[x](file:///etc/passwd)", "<a href=\"\">", "file:"},
      {"![i](data:text/html;base64,PHNjcmlwdD4=)", "src=\"\"", "data:"},
      {"<script>alert(1)</script>", "<!-- raw HTML omitted -->", "<script"},
      {"hi <img src=x onerror=alert(1)> there", "<!-- raw HTML omitted -->", "onerror"},
      {"[ok](https://example.com/a)", "<a href=\"https://example.com/a\">ok</a>", "href=\"\""},
      {"[m](mailto:a@b.c) [h](#top) [r](/abs)", "href=\"#top\"", "href=\"\""},
      {"see www.example.com now", "<a href=\"http://www.example.com\">", "href=\"\""},
  };
  for (const auto& c : cases) {
    std::string html = render_markdown(c.markdown);
    EXPECT_NE(html.find(c.must_hold), std::string::npos) << c.markdown << " -> " << html;
    EXPECT_EQ(html.find(c.must_not_hold), std::string::npos) << c.markdown << " -> " << html;
  }
}

TEST_F(HtmlReport, MarkdownExtensionsAndHardBreaks) {
  // One input covers five features: a single line break kept as a hard break, which plain markdown
  // would treat as a space, then strikethrough, a task list and a table.
  std::string html = render_markdown("a\nb\n\n~~gone~~\n\n- [x] done\n\n| h |\n|---|\n| c |\n");
  EXPECT_NE(html.find("a<br />\nb"), std::string::npos) << html;
  EXPECT_NE(html.find("<del>gone</del>"), std::string::npos) << html;
  EXPECT_NE(html.find("type=\"checkbox\""), std::string::npos) << html;
  EXPECT_NE(html.find("<td>c</td>"), std::string::npos) << html;
}

TEST_F(HtmlReport, SmallFormatters) {
  // The single quote is left as it is, so escaped text may stand in an attribute only between
  // double quotes.
  EXPECT_EQ(escape_html("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
  EXPECT_EQ(format_token_count(1234567), "1,234,567");
  EXPECT_EQ(format_token_count(-1234), "-1,234");
  EXPECT_EQ(format_token_count(999), "999");
  // The smallest 64-bit value has no positive counterpart in the same type, so the digits cannot
  // be had by simply negating it.
  EXPECT_EQ(format_token_count(INT64_MIN), "-9,223,372,036,854,775,808");
  // The result is a pair of date and time, with the fraction of a second dropped.
  EXPECT_EQ(format_export_timestamp("2025-03-04T05:06:07.123Z"), std::make_pair(std::string("2025-03-04"),
                                                                                 std::string("05:06:07")));
  // Half past eleven at night, two hours behind UTC, is 01:30 on the next day, so the date moves
  // on to the 5th.
  EXPECT_EQ(format_export_timestamp("2025-03-04T23:30:00-02:00").first, "2025-03-05");
  // Text that is not a timestamp comes back unchanged in both halves. The next check does the same
  // for 30 February, which has the right form but is no real date.
  EXPECT_EQ(format_export_timestamp("yesterday"), std::make_pair(std::string("yesterday"), std::string("yesterday")));
  EXPECT_EQ(format_export_timestamp("2025-02-30T00:00:00Z").first, "2025-02-30T00:00:00Z");
}

TEST_F(HtmlReport, ToolInputListsScalarsInKeyOrder) {
  // The keys are written out of order to show the sorting. The object, the array and the null are
  // left out; the string, the number and the boolean stay.
  auto block = parse(R"({"input":{"z":true,"a":"x","n":1.5,"o":{},"l":[],"nil":null}})");
  EXPECT_EQ(format_tool_input(block, "Run"), "Run(a: x, n: 1.5, z: true)");
  // With no scalar to list, the parentheses go as well.
  EXPECT_EQ(format_tool_input(parse(R"({"input":{"o":{}}})"), "Run"), "Run");
}

TEST_F(HtmlReport, BlocksByType) {
  struct Case {
    const char* block;
    const char* html;
  };
  // Several rows show the fallback for missing data: a tool result whose text entry holds no text
  // becomes "[Tool result]", and an empty tool name becomes "unknown". In the web search row a url
  // stands in for a missing title, the empty entry adds nothing, and F, the sixth entry, is not
  // listed.
  const Case cases[] = {
      {R"({"type":"thinking","thinking":"a<b"})",
       "<details><summary class=\"thinking\">Thinking</summary><p class=\"thinking\">a&lt;b</p></details>"},
      {R"({"type":"redacted_thinking"})", "<p class=\"thinking\">[Redacted thinking]</p>"},
      {R"({"type":"tool_use","name":"Bash","input":{"command":"ls"}})", "<div class=\"tool\">Bash(command: ls)</div>"},
      {R"({"type":"server_tool_use","name":"web"})", "<div class=\"tool\">[Server: web]</div>"},
      {R"({"type":"mcp_tool_use","server_name":"s","tool_name":"t"})", "<div class=\"tool\">[MCP: s.t]</div>"},
      {R"({"type":"mcp_tool_use","tool_name":""})", "<div class=\"tool\">[MCP: unknown]</div>"},
      {R"({"type":"tool_result","content":[{"type":"text"}],"is_error":true})",
       "<div class=\"result\">[Error] [Tool result]</div>"},
      {R"({"type":"tool_result","content":"ok"})", "<div class=\"result\">ok</div>"},
      {R"({"type":"mcp_tool_result","content":{"text":"t"}})", "<div class=\"result\">t</div>"},
      {R"({"type":"document","title":"D"})", "<p class=\"media\">[Document: D]</p>"},
      {R"({"type":"web_search_tool_result","content":[{"title":"A"},{"url":"u"},{},{"title":"C"},{"title":"D"},{"title":"F"}]})",
       "<p class=\"search\">[Web search: A, u, C, D]</p>"},
      {R"({"type":"web_search_tool_result","content":"x"})", "<p class=\"search\">[Web search results]</p>"},
      {R"({"type":"bash_code_execution_tool_result","content":{"stdout":"o","stderr":"e"}})",
       "<div class=\"code-block\">o\n[stderr] e</div>"},
      {R"({"type":"code_execution_tool_result","content":{}})",
       "<div class=\"code-block\">[code_execution_tool_result]</div>"},
      {R"({"type":"text_editor_code_execution_tool_result","content":{"operation":"view","path":"/a"}})",
       "<div class=\"code-block\">[File view: /a]</div>"},
      {R"({"type":"mystery"})", "<p>[mystery]</p>"},
  };
  for (const auto& c : cases) {
    // Each block is wrapped in an assistant line, so it passes through the same call as a real
    // message and not through a block function of its own.
    auto line = parse(std::string(R"({"type":"assistant","message":{"content":[)") + c.block + "]}}");
    std::string html = render_export_message(line);
    EXPECT_NE(html.find(c.html), std::string::npos) << c.block << " -> " << html;
  }
  // Blocks missing the field they show give nothing.
  auto line = parse(R"({"type":"assistant","message":{"content":[{"type":"text"},{"type":"tool_use"},3]}})");
  // The content element is still written, only empty. The 3, which is not an object, must be
  // passed over as well.
  EXPECT_NE(render_export_message(line).find("<div class=\"content\"></div>"), std::string::npos);
}

TEST_F(HtmlReport, TokenLineAndCost) {
  // The extra text follows the type field directly, so each caller starts it with a comma.
  auto with = [](std::string_view extra) {
    return render_export_message(parse(std::string(R"({"type":"assistant")") + std::string(extra) + "}"));
  };
  // The cost is shown with four decimals, so 0.5 becomes $0.5000, and the counts get thousands
  // separators.
  EXPECT_NE(with(R"(,"costUSD":0.5,"message":{"usage":{"input_tokens":1234567,"output_tokens":89}})")
                .find("<div class=\"usage\">Tokens: in: 1,234,567 / out: 89 \u00b7 $0.5000</div>"),
            std::string::npos);
  // The line's own cost decides even when it is not a number.
  EXPECT_NE(with(R"(,"costUSD":"x","message":{"costUSD":1,"usage":{"output_tokens":2}})")
                .find("<div class=\"usage\">Tokens: out: 2</div>"),
            std::string::npos);
  // A count of 1.5 is not a whole number and is ignored. With no count left there is no usage
  // line, even though a cost is given.
  EXPECT_EQ(with(R"(,"message":{"costUSD":1,"usage":{"input_tokens":1.5}})").find("usage"), std::string::npos);
  // A user line never shows tokens or a model.
  auto user = render_export_message(
      parse(R"({"type":"user","message":{"model":"m","usage":{"input_tokens":1},"content":"hi"}})"));
  EXPECT_EQ(user.find("Tokens"), std::string::npos);
  EXPECT_EQ(user.find("class=\"model\""), std::string::npos);
}

TEST_F(HtmlReport, MessageShape) {
  auto line = parse(R"({"type":"assistant","timestamp":"2025-01-02T03:04:05Z","message":{"model":"m<1>","content":"*hi*"}})");
  // Compared whole, line breaks included. The model name is escaped, the content goes through
  // markdown, and the timestamp shows its time without the date.
  EXPECT_EQ(render_export_message(line),
            "<div class=\"message\">\n<span class=\"role assistant\">Assistant</span><span class=\"model\">m&lt;1&gt;"
            "</span>\n<span class=\"timestamp\">03:04:05</span>\n<div class=\"content\"><p><em>hi</em></p>\n</div>\n\n"
            "</div>");
}

TEST_F(HtmlReport, PageCountsRangeAndHiddenLines) {
  // Three of these six lines are shown: the first user line, the custom title and the assistant
  // line. The summary, the sidechain and the system line are hidden.
  std::vector<SortedJson> lines = {
      parse(R"({"type":"summary","summary":"s"})"),
      parse(R"({"type":"user","timestamp":"2025-01-01T10:00:00Z","message":{"content":"<b>x</b>"}})"),
      parse(R"({"type":"user","isSidechain":true,"message":{"content":"sidechain-text"}})"),
      parse(R"({"type":"system","content":"system-text"})"),
      parse(R"({"type":"custom-title","customTitle":"t"})"),
      parse(R"({"type":"assistant","timestamp":"2025-01-02T11:00:00Z","message":{"content":"a"}})"),
  };
  std::string html = render_export_html(lines, "T \"q\" <b>");
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"));
  EXPECT_TRUE(html.ends_with("</div>\n</body>\n</html>"));
  // Under this policy a browser runs no script in the page; inline styles and images from data: or
  // https: are the only exceptions.
  EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                      "'unsafe-inline'; img-src data: https:\">"),
            std::string::npos);
  EXPECT_NE(html.find("<title>Session: T &quot;q&quot; &lt;b&gt;</title>"), std::string::npos);
  // The two timestamps fall on different days, so the date is written on both sides of the range.
  EXPECT_NE(html.find("<span>2025-01-01 10:00:00 ~ 2025-01-02 11:00:00</span>"), std::string::npos);
  // The custom-title line shows as an Assistant message but is counted in neither number.
  EXPECT_NE(html.find("<span>1 user / 1 assistant messages</span>"), std::string::npos);
  std::size_t shown = 0;
  for (auto at = html.find("<div class=\"message\">"); at != std::string::npos;
       at = html.find("<div class=\"message\">", at + 1))
    ++shown;
  // One more than the 1 user and 1 assistant in the header, because of the custom title.
  EXPECT_EQ(shown, 3u);
  EXPECT_EQ(html.find("sidechain-text"), std::string::npos);
  EXPECT_EQ(html.find("system-text"), std::string::npos);
  EXPECT_EQ(html.find("<b>x"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);

  // One day: the date once; one line: its time twice; no timestamp: no range.
  auto one = render_export_html({parse(R"({"type":"user","timestamp":"2025-01-01T10:00:00Z"})")}, "x");
  EXPECT_NE(one.find("<span>2025-01-01 10:00:00 ~ 10:00:00</span>"), std::string::npos);
  auto bad = render_export_html({parse(R"({"type":"user","timestamp":"soon"})")}, "x");
  // An unreadable timestamp stands for both date and time, so the start reads "soon soon". The end
  // has the same date and shows the time alone.
  EXPECT_NE(bad.find("<span>soon soon ~ soon</span>"), std::string::npos);
  auto none = render_export_html({parse(R"({"type":"summary"})")}, "x");
  // The summary line gives neither a message nor a time, so the range is empty, both counts are 0
  // and the body closes right after the header.
  EXPECT_NE(none.find("<span></span>\n<span>0 user / 0 assistant messages</span>\n</div>\n\n</body>"),
            std::string::npos);
}

}  // namespace
}  // namespace lorevane::exporter
