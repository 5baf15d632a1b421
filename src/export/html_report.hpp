#pragma once
// The standalone HTML report of one session: every visible log line as a
// message with its blocks, Markdown rendered to HTML. The page is inert: it
// runs no script, loads nothing from elsewhere and links only to web and
// mail addresses.
#include <cstdint>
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
// At most `n` Unicode scalar values, then "..." when cut.
std::string truncate_chars(std::string_view text, std::size_t n);
std::string format_tool_input(const SortedJson& block, std::string_view name);

// CommonMark with tables, strikethrough, autolinks and task lists; soft
// breaks become hard ones, raw HTML is omitted and link or image targets
// other than http, https, mailto, "#..." and "/..." are emptied.
std::string render_markdown(std::string_view text);

}  // namespace lorevane::exporter
