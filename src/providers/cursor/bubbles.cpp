/*
 * Turns one stored bubble record into one message whose content is a JSON array of typed blocks.
 * The kind given by the caller picks the branch: a user bubble gives text and image blocks, an
 * assistant bubble gives either a tool call with its optional result or a single text or thinking
 * block. Members that are absent fall back to defaults, and a bubble that yields no block yields
 * no message. The calls share nothing but the constant table of tool names.
 */
#include "providers/cursor/bubbles.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "providers/cursor/store.hpp"
#include "providers/kit/images.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::cursor {

namespace {

// The size is written out, so a new pair needs a higher number: more initializers than the size do
// not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kToolNames{{
    {"read_file", "Read"},
    {"view_file", "Read"},
    {"edit_file", "Write"},
    {"create_file", "Write"},
    {"write_to_file", "Write"},
    {"list_dir", "Glob"},
    {"list_directory", "Glob"},
    {"grep_search", "Grep"},
    {"search_files", "Grep"},
    {"codebase_search", "Grep"},
    {"web_search", "WebSearch"},
    {"web_fetch", "WebFetch"},
    {"fetch_url", "WebFetch"},
    {"run_terminal_cmd", "Bash"},
    {"execute_command", "Bash"},
}};

std::string string_or(const Json& obj, std::string_view key, std::string_view fallback) {
  const std::string* s = kit::json_string_member(obj, key);
  return s ? *s : std::string(fallback);
}

// Milliseconds of a JSON number: the fraction dropped, negatives and values
// from 2^63 on as 0.
std::int64_t number_millis(const Json& v) {
  // This test comes first because is_number_integer also holds for unsigned values, and reading
  // one above 2^63 - 1 as signed would give a negative number.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return std::max<std::int64_t>(v.get<std::int64_t>(), 0);
  const double d = v.get<double>();
  // The negated comparison catches NaN as well, and the upper bound keeps out values whose cast to
  // a signed 64-bit integer would be undefined.
  if (!(d > 0) || d >= 9223372036854775808.0) return 0;
  return static_cast<std::int64_t>(d);
}

// Two passes: a non-empty string in either member beats a number in either, and within a pass
// `createdAt` goes first. A numeric `createdAt` beside a string `timestamp` therefore returns the
// string, as stored and unparsed.
std::string bubble_timestamp(const Json& bubble) {
  const Json* created = kit::json_member(bubble, "createdAt");
  const Json* stamp = kit::json_member(bubble, "timestamp");
  for (const Json* source : {created, stamp})
    if (source && source->is_string() && !source->get_ref<const std::string&>().empty())
      return source->get<std::string>();
  for (const Json* source : {created, stamp}) {
    if (!source || !source->is_number()) continue;
    // A number that formats to the empty text does not end the search; the other member still gets
    // its turn.
    if (std::string text = utils::format_iso_timestamp(number_millis(*source)); !text.empty()) return text;
  }
  return {};
}

// The key serves twice, as the type and as the member holding the text: "thinking" gives {"type":
// "thinking", "thinking": text}.
Json text_block(std::string_view key, const std::string& text) { return Json{{"type", key}, {key, text}}; }

// An image block of a data address "data:image/...,<data>"; none for an
// address of another shape or an image the page cannot show.
std::optional<Json> image_block(const Json& element) {
  if (!element.is_string()) return std::nullopt;
  std::string_view url = element.get_ref<const std::string&>();
  const auto comma = url.find(',');
  if (url.size() < 11 || !url.starts_with("data:image/") || comma == std::string_view::npos) return std::nullopt;
  std::string_view media_type = "image/png";
  // A missing semicolon is npos, the largest value, so it fails the comparison just as one behind
  // the comma does, and the default stays. In "data:image/jpeg;base64,AAAA" the semicolon is at
  // 15, and substr(5, 10) is "image/jpeg".
  if (const auto semicolon = url.find(';'); semicolon < comma) media_type = url.substr(5, semicolon - 5);
  auto source = kit::inline_image_source(media_type, url.substr(comma + 1));
  if (!source) return std::nullopt;
  return Json{{"type", "image"}, {"source", std::move(*source)}};
}

// Arguments that do not parse become an empty object, so the tool call itself is still shown.
Json tool_input(const std::string& raw_args) {
  auto parsed = kit::parse_json_text(raw_args);
  return parsed ? std::move(parsed).value() : Json::object();
}

}  // namespace

// The result views either the constant table or the caller's own text, so for an unmapped name it
// must not outlive the argument.
std::string_view map_tool_name(std::string_view name) {
  for (const auto& [from, to] : kToolNames)
    if (from == name) return to;
  return name;
}

std::optional<records::QuorelMessage> convert_bubble(const Json& bubble, std::uint64_t kind,
                                                     std::string_view composer_id) {
  // Callers pass 0 for a record or header without a usable kind, and this turns it away.
  if (kind != kUserBubble && kind != kAssistantBubble) return std::nullopt;
  const std::string text = string_or(bubble, "text", "");
  const std::string bubble_id = string_or(bubble, "bubbleId", kit::kUnknown);
  Json content = Json::array();

  if (kind == kUserBubble) {
    if (!text.empty()) content.push_back(text_block("text", text));
    if (const Json* images = kit::json_member(bubble, "images"); images && images->is_array())
      for (const Json& element : *images)
        if (auto block = image_block(element)) content.push_back(std::move(*block));
  } else if (const Json* tool = kit::json_member(bubble, "toolFormerData")) {
    // Present with any value, null included: the bubble is a tool call.
    const std::string call_id = string_or(*tool, "toolCallId", bubble_id);
    // Held in a local because the mapped name may be a view into it.
    const std::string name = string_or(*tool, "name", kit::kUnknown);
    content.push_back(Json{{"type", "tool_use"},
                           {"id", call_id},
                           {"name", map_tool_name(name)},
                           {"input", tool_input(string_or(*tool, "rawArgs", "{}"))}});
    // In a tool bubble the text is the call's output. It becomes a second block of the same
    // message, tied to the call by the shared id.
    if (!text.empty()) {
      const std::string status = string_or(*tool, "status", "completed");
      content.push_back(Json{{"type", "tool_result"},
                             {"tool_use_id", call_id},
                             {"content", text},
                             {"is_error", status == "error" || status == "rejected"}});
    }
  } else if (!text.empty()) {
    // Only a boolean true counts; a 1 or a "true" leaves the block plain text.
    const Json* thought = kit::json_member(bubble, "isThought");
    const bool thinking = thought && thought->is_boolean() && thought->get<bool>();
    content.push_back(text_block(thinking ? "thinking" : "text", text));
  }
  // A tool bubble has its call block by now, so this ends only user bubbles without text or usable
  // image and assistant bubbles without text.
  if (content.empty()) return std::nullopt;

  const bool user = kind == kUserBubble;
  const char* type = user ? "user" : "assistant";
  return records::new_quorel_message(std::string(kId), bubble_id, std::string(composer_id), bubble_timestamp(bubble),
                                     type, std::string(type), std::move(content),
                                     user ? std::nullopt : std::optional<std::string>("cursor"));
}

}  // namespace lorevane::providers::cursor
