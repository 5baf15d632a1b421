// Gemini content parts as the page's content blocks, and its tool names.
#include <array>
#include <utility>

#include <fmt/format.h>

#include "providers/gemini/gemini.hpp"
#include "providers/gemini/internal.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/json_text.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/siphash.hpp"

namespace lorevane::providers::gemini {

namespace {

using kit::json_member;
using kit::json_string_member;

Json base64_source(std::string media_type, std::string data) {
  return Json{{"data", std::move(data)}, {"media_type", std::move(media_type)}, {"type", "base64"}};
}

// Names match exactly, case included, so each spelling needs its own row. The array length must
// grow with the rows: an extra row without it does not compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kToolNames{{
    {"read_file", "Read"},
    {"ReadFile", "Read"},
    {"write_file", "Write"},
    {"WriteFile", "Write"},
    {"create_file", "Write"},
    {"edit_file", "Edit"},
    {"EditFile", "Edit"},
    {"run_command", "Bash"},
    {"execute_command", "Bash"},
    {"shell", "Bash"},
    {"grep", "Grep"},
    {"search_files", "Grep"},
    {"list_dir", "Glob"},
    {"list_directory", "Glob"},
    {"web_fetch", "WebFetch"},
    {"web_search", "WebSearch"},
}};

}  // namespace

// A linear search where the first equal row wins. A name without a row comes back unchanged, so
// unknown tools still show under their own name.
std::string tool_display_name(std::string_view name) {
  for (const auto& [from, to] : kToolNames)
    if (from == name) return std::string(to);
  return std::string(name);
}

// The id comes only from the name and arguments, so reading the same chat again gives the same id,
// and two equal calls without ids share one.
std::string derived_call_id(std::string_view name, const Json& args) {
  utils::SipHasher13 h(0, 0);
  h.write(name);
  // The byte 0xFF never occurs in UTF-8, so it marks where the name ends: "ab" with "c" cannot
  // feed the same bytes as "a" with "bc".
  h.write_byte(0xFF);
  h.write(kit::sorted_compact_json(args));
  h.write_byte(0xFF);
  return fmt::format("fc_{}_{:x}", name, h.finish());
}

// Takes the whole part, not its `functionResponse` member. A missing level or an `output` that is
// not a string gives none, which convert_part turns into empty content.
std::optional<std::string> function_response_output(const Json& v) {
  const Json* response = json_member(v, "functionResponse");
  const Json* body = response ? json_member(*response, "response") : nullptr;
  const std::string* output = body ? json_string_member(*body, "output") : nullptr;
  if (!output) return std::nullopt;
  return *output;
}

// The first member that matches decides and the rest are ignored: a part with both `text` and
// `functionCall` becomes a text block only.
std::optional<Json> convert_part(const Json& part) {
  if (const std::string* text = json_string_member(part, "text")) {
    const Json* thought = json_member(part, "thought");
    // Only the boolean true makes a thinking block; a `thought` of 1 or "true" leaves plain text.
    if (thought && thought->is_boolean() && thought->get<bool>()) return Json{{"thinking", *text}, {"type", "thinking"}};
    return text_block(*text);
  }
  if (const Json* inline_data = json_member(part, "inlineData")) {
    std::string mime = string_or(*inline_data, "mimeType", "");
    // Only "image/" exactly so written makes a picture; the page still
    // draws only the raster types it can show safely.
    const bool image = mime.size() >= 6 && mime.starts_with("image/");
    // `mime` is moved away here, so `image` has to be worked out before this line.
    return Json{{"source", base64_source(std::move(mime), string_or(*inline_data, "data", ""))},
                {"type", image ? "image" : "document"}};
  }
  // A file given by URI is a document whatever its type, even "image/png".
  if (const Json* file = json_member(part, "fileData")) {
    return Json{{"source", Json{{"media_type", string_or(*file, "mimeType", "")},
                                {"type", "url"},
                                {"url", string_or(*file, "fileUri", "")}}},
                {"type", "document"}};
  }
  if (const Json* call = json_member(part, "functionCall")) {
    const std::string name = string_or(*call, "name", kit::kUnknown);
    const Json* args_member = json_member(*call, "args");
    // Missing arguments count as {}, so both forms derive the same id.
    Json args = args_member ? *args_member : Json::object();
    const std::string* id = json_string_member(*call, "id");
    // The id uses the raw name, not the displayed one, and must be derived before `args` is moved
    // into the block.
    std::string block_id = id ? *id : derived_call_id(name, args);
    return kit::tool_use_block(std::move(block_id), tool_display_name(name), std::move(args));
  }
  if (const Json* response = json_member(part, "functionResponse")) {
    const std::string* id = json_string_member(*response, "id");
    std::string tool_use_id = id ? *id : "fc_" + string_or(*response, "name", kit::kUnknown);
    return Json{{"content", function_response_output(part).value_or("")},
                {"tool_use_id", std::move(tool_use_id)},
                {"type", "tool_result"}};
  }
  if (const Json* code = json_member(part, "executableCode")) {
    return text_block("```" + string_or(*code, "language", "python") + "\n" + string_or(*code, "code", "") + "\n```");
  }
  if (const Json* result = json_member(part, "codeExecutionResult")) {
    // An outcome "OK" with output "3" reads "[Code Execution: OK]", then "3" on the next line.
    return text_block("[Code Execution: " + string_or(*result, "outcome", "UNKNOWN") + "]\n" +
                      string_or(*result, "output", ""));
  }
  if (part.is_string()) return text_block(part.get<std::string>());
  return std::nullopt;
}

}  // namespace lorevane::providers::gemini
