#pragma once
// The standalone HTML report of one session: every visible log line as a
// message with its blocks, Markdown rendered to HTML. The page is inert: it
// runs no script, loads nothing from elsewhere and links only to web and
// mail addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/json.hpp"

namespace lorevane::exporter {

enum class ExportBlockKind { markdown, thinking, tool, result, media, search, code_block };

struct ExportBlock {
  std::string text;
  ExportBlockKind kind;
};

// What the report's head says, gathered one line at a time so the messages
// can be written out on a second pass without holding the session.
struct ExportHeadFacts {
  std::size_t visible = 0, users = 0, assistants = 0;
  std::optional<std::string> first_timestamp;  // of the first visible line
  std::optional<std::string> last_timestamp;   // of the last visible line
  void add(const SortedJson& line);
};
// Everything before the first message; messages follow, each but the first
// after a line feed, then `kExportHtmlTail`.
std::string render_export_html_head(const ExportHeadFacts& facts, std::string_view title);
inline constexpr std::string_view kExportHtmlTail = "\n</body>\n</html>";

// Line values keep their keys sorted, so tool inputs list in byte order.
std::string render_export_html(const std::vector<SortedJson>& lines, std::string_view title);
std::string render_export_message(const SortedJson& line);
std::string render_export_block(const ExportBlock& block);

// Shown unless a sidechain line or one of the bookkeeping types.
bool is_visible_in_export(const SortedJson& line);

// & < > " only; single quotes and control characters stay.
std::string escape_html(std::string_view text);
// Local date "%Y-%m-%d" and time "%H:%M:%S" of an RFC 3339 text; a text
// that does not parse is both parts unchanged.
std::pair<std::string, std::string> format_export_timestamp(std::string_view text);
std::string format_token_count(std::int64_t n);
std::string format_tool_input(const SortedJson& block, std::string_view name);

// CommonMark with tables, strikethrough, autolinks and task lists; soft
// breaks become hard ones, raw HTML is omitted and link or image targets
// other than http, https, mailto, "#..." and "/..." are emptied.
std::string render_markdown(std::string_view text);

}  // namespace lorevane::exporter
