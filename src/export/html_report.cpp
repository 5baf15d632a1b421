/*
 * Builds an HTML page out of parsed session lines in two passes. The first feeds the lines in file
 * order to ExportHeadFacts::add, because the head states message counts and a time range that are
 * known only after the last line. The second turns each visible line into a message: block_of
 * reduces a JSON content block to plain text plus a kind, and render_export_block turns that pair
 * into markup. Text stays unescaped until that last step, where it goes through either escape_html
 * or the Markdown renderer, so nothing is escaped twice. JSON of an unexpected shape leads to a
 * placeholder or a skipped part, not an error.
 */
#include "export/html_report.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "providers/kit/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::exporter {
namespace {

// The class names here must match those written by render_export_block, render_export_message,
// token_line and render_export_html_head. The pre-wrap on .result and .code-block is what keeps
// line breaks visible, since escape_html passes line feeds through and those blocks are plain
// divs.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,-apple-system,sans-serif;max-width:800px;margin:0 auto;padding:2rem;"
    "background:#fff;color:#1a1a1a;line-height:1.6}"
    "h1{border-bottom:2px solid #e5e5e5;padding-bottom:0.5rem}"
    ".meta{color:#6b7280;font-size:0.85em;margin-bottom:1.5rem}"
    ".meta span{margin-right:1.5rem}"
    ".message{border-bottom:1px solid #e5e5e5;padding:1rem 0}"
    ".role{font-weight:700}"
    ".role.user{color:#2563eb}"
    ".role.assistant{color:#059669}"
    ".model{color:#9ca3af;font-size:0.8em;margin-left:0.5rem}"
    ".timestamp{color:#9ca3af;font-size:0.85em;margin-left:0.5rem}"
    ".content{margin-top:0.5rem;overflow-wrap:break-word;word-wrap:break-word}"
    ".content h1,.content h2,.content h3,.content h4,.content h5,.content h6{margin:0.75rem 0 0.25rem;"
    "font-size:1.1em}"
    ".content h1{font-size:1.3em}"
    ".content h2{font-size:1.15em}"
    ".content p{margin:0.4rem 0}"
    ".content ul,.content ol{margin:0.4rem 0;padding-left:1.5rem}"
    ".content li{margin:0.15rem 0}"
    ".content code{background:#f3f4f6;padding:0.15rem 0.35rem;border-radius:3px;font-size:0.9em}"
    ".content pre{background:#1e1e1e;color:#d4d4d4;padding:1rem;border-radius:6px;overflow-x:auto;"
    "margin:0.5rem 0}"
    ".content pre code{background:none;padding:0;color:inherit}"
    ".content blockquote{margin:0.5rem 0;padding:0.5rem 1rem;border-left:3px solid #d1d5db;"
    "background:#f9fafb;color:#4b5563}"
    ".content blockquote p{margin:0.2rem 0}"
    ".content a{color:#2563eb;text-decoration:underline}"
    ".content hr{border:none;border-top:1px solid #e5e5e5;margin:0.75rem 0}"
    ".content img{max-width:100%;height:auto;border-radius:4px;margin:0.5rem 0}"
    ".content table{width:100%;border-collapse:collapse;margin:0.5rem 0;font-size:0.9em}"
    ".content th,.content td{border:1px solid #d1d5db;padding:0.4rem 0.75rem;text-align:left}"
    ".content th{background:#f3f4f6;font-weight:600}"
    ".content tr:nth-child(even){background:#f9fafb}"
    ".tool{background:#f3f4f6;border-left:3px solid #6366f1;padding:0.5rem 0.75rem;margin:0.5rem 0;"
    "font-size:0.9em;font-family:ui-monospace,SFMono-Regular,monospace}"
    ".result{background:#f0fdf4;border-left:3px solid #22c55e;padding:0.5rem 0.75rem;margin:0.5rem 0;"
    "font-size:0.9em;white-space:pre-wrap}"
    ".thinking{color:#6b7280;font-style:italic}"
    ".code-block{background:#1e1e1e;color:#d4d4d4;padding:1rem;border-radius:4px;overflow-x:auto;"
    "font-family:ui-monospace,SFMono-Regular,monospace;font-size:0.9em;margin:0.5rem 0;white-space:pre-wrap}"
    ".search{color:#6366f1;font-size:0.9em}"
    ".media{color:#9ca3af;font-style:italic}"
    ".usage{color:#9ca3af;font-size:0.8em;margin-top:0.5rem}"
    "pre{background:#f5f5f5;padding:1rem;border-radius:4px;overflow-x:auto}"
    "code{font-family:ui-monospace,SFMono-Regular,monospace;font-size:0.9em}"
    "details{margin:0.5rem 0}"
    "summary{cursor:pointer;color:#6b7280;font-style:italic}"
    "@media print{body{max-width:100%;padding:1rem}.message{break-inside:avoid;page-break-inside:avoid}}";

// Nothing may run, load or be fetched from the page; inline styles and
// images that are embedded or on https are all it needs.
constexpr std::string_view kCsp =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src data: https:\">";

// Null for a missing key and also when v is not an object, so lookups can be chained over JSON of
// any shape. The pointer refers into v and is good only while v lives unchanged.
const SortedJson* member(const SortedJson& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// A value of another type counts as missing. An empty string still gives a non-null pointer;
// callers that want it treated as missing use non_empty_string.
const std::string* string_member(const SortedJson& v, std::string_view key) {
  const SortedJson* m = member(v, key);
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

// Goes by the type of the line itself, not by a role inside its message. A line without a type is
// not a user line and is therefore labelled Assistant by render_export_message.
bool is_user(const SortedJson& line) {
  const std::string* type = string_member(line, "type");
  return type && *type == "user";
}

// --- time ------------------------------------------------------------------

// Seconds since the epoch of an RFC 3339 date-time; the fraction is dropped
// and a leap second shows as the second before it.
std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
  auto at = utils::parse_rfc3339(s);
  if (!at) return std::nullopt;
  // Positions 17 and 18 hold the seconds, as in "2016-12-31T23:59:60Z", where taking 1 off gives
  // 23:59:59. The substr must come after the successful parse, since it throws on a text shorter
  // than 17 characters.
  return at->seconds - (s.substr(17, 2) == "60" ? 1 : 0);
}

// --- blocks ----------------------------------------------------------------

std::string error_prefix(const SortedJson& block) {
  // Only the JSON boolean true marks an error; a number or a string such as "true" gives no
  // prefix.
  const SortedJson* e = member(block, "is_error");
  return e && e->is_boolean() && e->get<bool>() ? "[Error] " : "";
}

// Treats an empty string like a missing one, so callers fall back to their placeholder instead of
// printing an empty label.
const std::string* non_empty_string(const SortedJson& v, std::string_view key) {
  const std::string* s = string_member(v, key);
  return s && !s->empty() ? s : nullptr;
}

// The text returned is raw and must still pass through render_export_block. No value means the
// block is left out of the message: that happens when the type is missing or not a string, when b
// is not an object, or when a text, thinking or tool use block lacks its main string.
std::optional<ExportBlock> block_of(const SortedJson& b) {
  using K = ExportBlockKind;
  const std::string* type_ptr = string_member(b, "type");
  if (!type_ptr) return std::nullopt;
  const std::string& type = *type_ptr;
  // May be null, and may be a string, array or object depending on the type, so each branch below
  // tests it before use.
  const SortedJson* content = member(b, "content");
  if (type == "text") {
    if (auto t = string_member(b, "text")) return ExportBlock{*t, K::markdown};
    return std::nullopt;
  }
  if (type == "thinking") {
    if (auto t = string_member(b, "thinking")) return ExportBlock{*t, K::thinking};
    return std::nullopt;
  }
  if (type == "redacted_thinking") return ExportBlock{"[Redacted thinking]", K::thinking};
  if (type == "tool_use" || type == "server_tool_use") {
    auto name = string_member(b, "name");
    if (!name) return std::nullopt;
    std::string text = format_tool_input(b, *name);
    // Wraps the finished call, so a tool "search" with the input q = "x" reads "[Server: search(q:
    // x)]".
    if (type == "server_tool_use") text = fmt::format("[Server: {}]", text);
    return ExportBlock{std::move(text), K::tool};
  }
  if (type == "mcp_tool_use") {
    auto server = non_empty_string(b, "server_name");
    auto tool = non_empty_string(b, "tool_name");
    // Server "fs" and tool "read" give "fs.read"; with one of them missing or empty the other
    // stands alone, and with neither the label is "unknown".
    std::string label = server && tool ? *server + "." + *tool : server ? *server : tool ? *tool : "unknown";
    return ExportBlock{fmt::format("[MCP: {}]", format_tool_input(b, label)), K::tool};
  }
  if (type == "tool_result") {
    // Only string content is quoted, cut with a limit of 500. Content in another form, such as an
    // array of blocks, shows as the placeholder.
    std::string body = content && content->is_string() ? providers::kit::cut_chars(content->get_ref<const std::string&>(), 500)
                                                        : "[Tool result]";
    return ExportBlock{error_prefix(b) + body, K::result};
  }
  if (type == "mcp_tool_result") {
    // The placeholder stays unless content is a string or an object with a string "text"; for an
    // array, string_member returns null and the placeholder is kept.
    std::string body = "[MCP result]";
    if (content && content->is_string()) body = providers::kit::cut_chars(content->get_ref<const std::string&>(), 500);
    else if (content)
      if (auto t = string_member(*content, "text")) body = providers::kit::cut_chars(*t, 500);
    return ExportBlock{error_prefix(b) + body, K::result};
  }
  if (type == "tool_search_tool_result") return ExportBlock{"[Tool search result]", K::result};
  if (type == "image") return ExportBlock{"[Image]", K::media};
  if (type == "document") {
    auto t = string_member(b, "title");
    return ExportBlock{t ? fmt::format("[Document: {}]", *t) : "[Document]", K::media};
  }
  if (type == "search_result") {
    auto t = string_member(b, "title");
    return ExportBlock{t ? fmt::format("[Search: {}]", *t) : "[Search result]", K::search};
  }
  if (type == "web_fetch_tool_result") {
    const std::string* url = content ? string_member(*content, "url") : nullptr;
    return ExportBlock{url ? fmt::format("[Web fetch: {}]", *url) : "[Web fetch result]", K::search};
  }
  if (type == "web_search_tool_result") {
    std::vector<std::string> labels;
    if (content && content->is_array()) {
      std::size_t n = 0;
      for (const auto& item : *content) {
        // Counts items looked at, not labels found: the sixth item ends the loop, and an item with
        // neither title nor url still uses up one of the five places.
        if (n++ == 5) break;
        if (auto t = string_member(item, "title")) labels.push_back(*t);
        else if (auto u = string_member(item, "url")) labels.push_back(*u);
      }
    }
    if (labels.empty()) return ExportBlock{"[Web search results]", K::search};
    return ExportBlock{fmt::format("[Web search: {}]", fmt::join(labels, ", ")), K::search};
  }
  if (type == "code_execution_tool_result" || type == "bash_code_execution_tool_result") {
    std::vector<std::string> parts;
    if (content) {
      if (auto out = non_empty_string(*content, "stdout")) parts.push_back(providers::kit::cut_chars(*out, 300));
      if (auto err = non_empty_string(*content, "stderr"))
        parts.push_back(fmt::format("[stderr] {}", providers::kit::cut_chars(*err, 200)));
    }
    // With both streams missing or empty, the type name stands in, for example
    // "[bash_code_execution_tool_result]". Otherwise stdout comes first and stderr follows on a
    // new line with its own marker.
    if (parts.empty()) return ExportBlock{fmt::format("[{}]", type), K::code_block};
    return ExportBlock{fmt::format("{}", fmt::join(parts, "\n")), K::code_block};
  }
  if (type == "text_editor_code_execution_tool_result") {
    const std::string* op = content ? string_member(*content, "operation") : nullptr;
    std::string operation = op ? *op : "unknown";
    const std::string* path = content ? non_empty_string(*content, "path") : nullptr;
    return ExportBlock{path ? fmt::format("[File {}: {}]", operation, *path) : fmt::format("[File {}]", operation),
                       K::code_block};
  }
  // A type not handled above still leaves a trace in the report. Its name comes from the log, so
  // it takes the Markdown road like other log text.
  return ExportBlock{fmt::format("[{}]", type), K::markdown};
}

std::optional<std::int64_t> token_count(const SortedJson& usage, std::string_view key) {
  const SortedJson* v = member(usage, key);
  if (!v) return std::nullopt;
  // is_number_integer is true for unsigned values too, so those are excluded here and
  // range-checked below. An unsigned value above INT64_MAX, a fraction or a string gives no count,
  // while a negative integer passes.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  return std::nullopt;
}

// Returns finished HTML, or an empty string when neither count is usable; a cost alone does not
// produce a line. One usable count is enough, giving for example "Tokens: out: 1,200".
std::string token_line(const SortedJson& line) {
  const SortedJson* message = member(line, "message");
  const SortedJson* usage = message ? member(*message, "usage") : nullptr;
  if (!usage || !usage->is_object()) return "";
  std::vector<std::string> parts;
  if (auto n = token_count(*usage, "input_tokens")) parts.push_back("in: " + format_token_count(*n));
  if (auto n = token_count(*usage, "output_tokens")) parts.push_back("out: " + format_token_count(*n));
  if (parts.empty()) return "";
  // The line's own cost wins, and the message is asked only when the line has no such key. The
  // amount shows four decimals, so 0.01234 becomes $0.0123.
  const SortedJson* cost = member(line, "costUSD");
  if (!cost) cost = member(*message, "costUSD");
  std::string cost_text;
  if (cost && cost->is_number()) cost_text = fmt::format(" \u00b7 ${:.4f}", cost->get<double>());
  return fmt::format("<div class=\"usage\">Tokens: {}{}</div>", fmt::join(parts, " / "), cost_text);
}

// --- Markdown --------------------------------------------------------------

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  // Only s is folded, and only its ASCII letters, so the prefix must be given in lower case or it
  // can never match.
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A list of what may stay, not of what is barred: a scheme not named here, a relative path such as
// "page.html" and an empty target all fail.
bool allowed_target(std::string_view url) {
  return url.starts_with('#') || url.starts_with('/') || starts_with_ci(url, "http:") ||
         starts_with_ci(url, "https:") || starts_with_ci(url, "mailto:");
}

// Changes the parsed tree in place, so it must run before rendering. Only the target is emptied;
// the node and its children stay, so the link text or image description still shows.
void empty_unsafe_targets(cmark_node* root) {
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(root), cmark_iter_free);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
    // Links and images are met on entering and again on leaving; acting on the first handles each
    // node once. Setting a URL does not alter the tree's structure, so the iterator stays valid.
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(it.get());
    auto type = cmark_node_get_type(node);
    if (type != CMARK_NODE_LINK && type != CMARK_NODE_IMAGE) continue;
    const char* url = cmark_node_get_url(node);
    if (url && !allowed_target(url)) cmark_node_set_url(node, "");
  }
}

}  // namespace

// ExportHeadFacts::add and render_export_html both ask this, which keeps the head's facts and the
// printed messages in step. A line that is not an object, or has no string type, counts as
// visible. The sidechain test comes first, so it hides a line whatever its type.
bool is_visible_in_export(const SortedJson& line) {
  if (!line.is_object()) return true;
  const SortedJson* side = member(line, "isSidechain");
  if (side && side->is_boolean() && side->get<bool>()) return false;
  const std::string* type = string_member(line, "type");
  if (!type) return true;
  for (std::string_view hidden :
       {"system", "summary", "ai-title", "progress", "queue-operation", "file-history-snapshot"})
    if (*type == hidden) return false;
  return true;
}

// Works byte by byte, which leaves UTF-8 intact because bytes of multi-byte characters never equal
// these ASCII ones. Text that is already escaped is escaped again ("&lt;" becomes "&amp;lt;"), so
// apply it exactly once.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An unparsable text comes back as it was in the log, so callers must escape both parts before
// putting them in the page. The local time is that of the machine doing the export.
std::pair<std::string, std::string> format_export_timestamp(std::string_view text) {
  auto secs = parse_rfc3339(text);
  std::tm tm{};
  std::time_t t = secs ? static_cast<std::time_t>(*secs) : 0;
  // The zero given to t above is never converted: a failed parse ends the test before localtime_r
  // is called.
  if (!secs || !::localtime_r(&t, &tm)) return {std::string(text), std::string(text)};
  char date[64], time[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  std::strftime(time, sizeof time, "%H:%M:%S", &tm);
  return {date, time};
}

std::string format_token_count(std::int64_t n) {
  // Through the unsigned magnitude so the most negative value has one.
  std::uint64_t mag = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits = std::to_string(mag);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three. For 1234567 that is at i =
    // 1 (6 left) and i = 4 (3 left), giving "1,234,567"; i > 0 prevents a leading comma in "123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Lists only booleans, numbers and strings; nulls, arrays and nested objects are dropped. With
// name "Read" and input {"limit": 5, "opts": {}, "path": "/a"} the result is "Read(limit: 5, path:
// /a)". When nothing is left to list, the name stands without parentheses.
std::string format_tool_input(const SortedJson& block, std::string_view name) {
  std::vector<std::string> pieces;
  const SortedJson* input = member(block, "input");
  if (input && input->is_object()) {
    for (const auto& [key, value] : input->items()) {
      if (value.is_boolean()) pieces.push_back(fmt::format("{}: {}", key, value.get<bool>()));
      else if (value.is_number()) pieces.push_back(fmt::format("{}: {}", key, value.dump()));
      else if (value.is_string())
        pieces.push_back(fmt::format("{}: {}", key, providers::kit::cut_chars(value.get_ref<const std::string&>(), 120)));
    }
  }
  if (pieces.empty()) return std::string(name);
  return fmt::format("{}({})", name, fmt::join(pieces, ", "));
}

std::string render_markdown(std::string_view text) {
  // The extensions must be registered before the lookups below, which otherwise return null and
  // leave tables and the rest unparsed without any error.
  cmark_gfm_core_extensions_ensure_registered();
  const int options = CMARK_OPT_HARDBREAKS;  // no CMARK_OPT_UNSAFE: raw HTML is omitted
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(options), cmark_parser_free);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  cmark_parser_feed(parser.get(), text.data(), text.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()), cmark_node_free);
  // Runs after the parser has finished, so links made by the autolink extension are checked as
  // well, and before rendering, which copies the targets into the HTML.
  empty_unsafe_targets(doc.get());
  // The extension list belongs to the parser, so the parser must still be alive here. Being
  // declared before doc, it is also destroyed after it.
  char* html = cmark_render_html(doc.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  std::string out(html ? html : "");
  // The rendered buffer is the caller's to release; it was copied into out first.
  std::free(html);
  return out;
}

// The one place where block text becomes markup. Markdown text must arrive unescaped because cmark
// escapes it itself; the other kinds go through escape_html, so a new kind needs the same.
std::string render_export_block(const ExportBlock& block) {
  using K = ExportBlockKind;
  switch (block.kind) {
    case K::markdown: return render_markdown(block.text);
    case K::thinking:
      return fmt::format("<details><summary class=\"thinking\">Thinking</summary><p class=\"thinking\">{}</p></details>",
                         escape_html(block.text));
    case K::tool: return fmt::format("<div class=\"tool\">{}</div>", escape_html(block.text));
    case K::result: return fmt::format("<div class=\"result\">{}</div>", escape_html(block.text));
    case K::media: return fmt::format("<p class=\"media\">{}</p>", escape_html(block.text));
    case K::search: return fmt::format("<p class=\"search\">{}</p>", escape_html(block.text));
    case K::code_block: return fmt::format("<div class=\"code-block\">{}</div>", escape_html(block.text));
  }
  // Reached only by a value outside the enumerators. Having no default in the switch lets the
  // compiler warn when a new kind is not handled.
  return "";
}

// Does not check visibility; the caller must skip hidden lines. A line without a message still
// yields a message frame with empty content.
std::string render_export_message(const SortedJson& line) {
  const bool user = is_user(line);
  std::string time_text;
  // Takes the time part only; dates appear in the head. An unparsable timestamp arrives here as
  // raw log text, hence the escaping.
  if (auto ts = string_member(line, "timestamp")) time_text = escape_html(format_export_timestamp(*ts).second);
  const SortedJson* message = member(line, "message");
  std::string model;
  if (!user && message)
    if (auto m = string_member(*message, "model"))
      model = fmt::format("<span class=\"model\">{}</span>", escape_html(*m));

  std::vector<std::string> blocks;
  if (const SortedJson* content = message ? member(*message, "content") : nullptr) {
    // Content is either one string, treated as a single Markdown block, or an array of typed
    // blocks. Other forms leave the message body empty.
    if (content->is_string()) {
      blocks.push_back(render_export_block({content->get<std::string>(), ExportBlockKind::markdown}));
    } else if (content->is_array()) {
      for (const auto& b : *content)
        if (auto block = block_of(b)) blocks.push_back(render_export_block(*block));
    }
  }
  // The model, the blocks and the token line are HTML already and the time is escaped, so they go
  // in as they are. User lines get neither a model nor a token line.
  return fmt::format(
      "<div class=\"message\">\n<span class=\"role {}\">{}</span>{}\n<span class=\"timestamp\">{}</span>\n"
      "<div class=\"content\">{}</div>\n{}\n</div>",
      user ? "user" : "assistant", user ? "User" : "Assistant", model, time_text, fmt::join(blocks, "\n"),
      user ? "" : token_line(line));
}

// Call it for lines in file order, since the first and last timestamps depend on it. A visible
// line of another type raises only the visible count.
void ExportHeadFacts::add(const SortedJson& line) {
  if (!is_visible_in_export(line)) return;
  const std::string* type = string_member(line, "type");
  if (type && *type == "user") ++users;
  else if (type && *type == "assistant") ++assistants;
  const std::string* ts = string_member(line, "timestamp");
  // Overwritten even when this line has no timestamp, so the value belongs to the last visible
  // line and not to the last one that had a time.
  last_timestamp = ts ? std::optional<std::string>(*ts) : std::nullopt;
  // True for the first visible line alone, and it must follow the assignment above, whose value it
  // copies. If that line has no timestamp, later lines do not fill it in.
  if (visible++ == 0) first_timestamp = last_timestamp;
}

std::string render_export_html_head(const ExportHeadFacts& facts, std::string_view title) {
  std::string range;
  if (facts.first_timestamp) {
    auto [d1, t1] = format_export_timestamp(*facts.first_timestamp);
    if (facts.last_timestamp) {
      auto [d2, t2] = format_export_timestamp(*facts.last_timestamp);
      // On one day the date is given once, as in "2024-05-01 10:00:00 ~ 11:30:00"; otherwise both
      // ends carry their date. Without a first timestamp the range stays empty, even if a last one
      // exists.
      range = d2 == d1 ? fmt::format("{} {} ~ {}", d1, t1, t2) : fmt::format("{} {} ~ {} {}", d1, t1, d2, t2);
    } else {
      range = fmt::format("{} {}", d1, t1);
    }
  }
  const std::string t = escape_html(title);
  // The policy precedes the style element because a policy in a meta tag governs only what follows
  // it. The style sheet is passed as an argument, so its braces are not read as format fields.
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n{}\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>Session: {}</title>\n"
      "<style>{}</style>\n</head>\n<body>\n<h1>Session: {}</h1>\n<div class=\"meta\">\n<span>{}</span>\n"
      "<span>{} user / {} assistant messages</span>\n</div>\n",
      kCsp, t, kStyle, t, escape_html(range), facts.users, facts.assistants);
}

// The in-memory form of the head, messages and tail sequence; a caller that writes the parts
// itself must keep the same order and separators. With no visible line, the result is the head
// followed directly by the tail.
std::string render_export_html(const std::vector<SortedJson>& lines, std::string_view title) {
  ExportHeadFacts facts;
  for (const auto& l : lines) facts.add(l);
  std::string out = render_export_html_head(facts, title);
  bool first = true;
  for (const auto& l : lines) {
    if (!is_visible_in_export(l)) continue;
    // A flag and not the index decides on the separator, since hidden lines may come before the
    // first visible one.
    if (!first) out += '\n';
    first = false;
    out += render_export_message(l);
  }
  out += kExportHtmlTail;
  return out;
}

}  // namespace lorevane::exporter
