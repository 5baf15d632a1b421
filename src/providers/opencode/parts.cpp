/*
 * Converts the parts of one message, in their given order, into an array of content blocks.
 * convert_parts picks a converter by each part's "type", and the converters append to one shared
 * array, so a part may add no block, one, or a tool call followed by its result. Step ends also
 * add their tokens and positive costs to the ConvertedParts being built. The parts are owned here,
 * so long texts and tool inputs are moved out of them instead of copied, which leaves the parts
 * unfit for a second conversion.
 */
#include "providers/opencode/parts.hpp"

#include <array>
#include <utility>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::opencode {

namespace {

// An absent count stays absent instead of becoming 0, so merge_usage can still fill it and
// add_usage can skip it. Larger counts wrap: 4294967301, which is 2^32 + 5, is kept as 5.
std::optional<std::uint32_t> low32_count(const Json& object, std::string_view key) {
  auto n = kit::json_count_at(object, key);
  if (!n) return std::nullopt;
  return kit::low32(*n);
}

using kit::json_member;

// The member, to move out of a part the conversion owns.
Json* own_member(Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // The pointer refers into `object`. Moving from it leaves a null under the key but does not
  // remove the key, so pointers to sibling members stay valid.
  return it == object.end() ? nullptr : &*it;
}

std::string string_or(const Json& object, std::string_view key, std::string_view fallback = {}) {
  const std::string* v = kit::json_string_member(object, key);
  return v ? *v : std::string(fallback);
}

// The first `n` characters, never cutting a UTF-8 sequence.
std::string first_chars(std::string_view text, std::size_t n) {
  // `at` counts bytes and `chars` counts characters: each round takes one lead byte and then its
  // continuation bytes (10xxxxxx). For "aéb" and n = 2, `at` goes to 1, then to 2 and on to 3,
  // giving "aé" in three bytes.
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < n; ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// Members in byte order, as every reader writes its blocks.
Json text_block(std::string text) { return Json{{"text", std::move(text)}, {"type", "text"}}; }

// `text` when the part has it, else `other`; a non-empty string or nothing.
std::optional<std::string> part_text(Json& part, std::string_view other) {
  Json* v = own_member(part, "text");
  // `other` is tried only when the "text" key is missing. A "text" that is empty or not a string
  // still hides it, and the part gives no block.
  if (!v) v = own_member(part, other);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return std::move(v->get_ref<std::string&>());
}

// Pairs of the input key as read and the key as written. They apply to the input of every tool,
// whatever its name, and only to the top level of that input.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kInputKeys{{
    {"filePath", "file_path"},
    {"oldString", "old_string"},
    {"newString", "new_string"},
    {"replaceAll", "replace_all"},
    {"runInBackground", "run_in_background"},
    {"allowedDomains", "allowed_domains"},
    {"blockedDomains", "blocked_domains"},
}};

// Always adds a tool_use block, and adds a tool_result after it only for the statuses "completed",
// "error" and "cancelled". A call in another state, or without a state, therefore stands as a use
// with no result. Both blocks carry the same call_id, which is what ties them together.
void convert_tool(Json& part, Json& blocks) {
  const std::string name = tool_name(string_or(part, "tool", "unknown"));
  std::string call_id;
  // The part's own "id" stands in only when there is no "callID" member. A "callID" that is not a
  // string leaves the id empty.
  if (const Json* v = json_member(part, "callID")) {
    if (v->is_string()) call_id = v->get<std::string>();
  } else {
    call_id = string_or(part, "id");
  }
  Json* state = own_member(part, "state");
  Json* given = state ? own_member(*state, "input") : nullptr;
  // Only the value is moved out, so `state` still holds its status, output and error for the
  // result below. A missing input becomes an empty object, while an input that is not an object
  // passes through unchanged.
  Json input = given ? std::move(*given) : Json::object();
  if (input.is_object()) {
    for (const auto& [from, to] : kInputKeys) rename_input_key(input, from, to);
    // The comparison is with the converted name, so a part whose tool is "bash" comes here as
    // "Bash".
    if (name == "Bash") {
      // A command given as a list of words becomes one string: ["git", "status"] turns into "git
      // status". Words are joined by a space without quoting, and entries that are not strings are
      // skipped.
      if (auto command = input.find("command"); command != input.end() && command->is_array()) {
        std::string joined;
        for (const auto& word : *command) {
          if (!word.is_string()) continue;
          if (!joined.empty()) joined += ' ';
          joined += word.get_ref<const std::string&>();
        }
        *command = joined;
      }
    }
  }
  blocks.push_back(kit::tool_use_block(call_id, name, std::move(input)));

  // Without a state the status is empty and neither branch below runs. A status of "error" or
  // "cancelled" therefore implies that `state` is not null, which the dereference in that branch
  // relies on.
  const std::string status = state ? string_or(*state, "status") : std::string();
  Json* output = state ? own_member(*state, "output") : nullptr;
  if (status == "completed") {
    blocks.push_back(
        Json{{"content", output ? std::move(*output) : Json("")}, {"tool_use_id", call_id}, {"type", "tool_result"}});
  } else if (status == "error" || status == "cancelled") {
    std::string text = string_or(*state, "error");
    // The message is taken from the first source there is: the error text, an output string, any
    // other output as JSON text, and last a made-up line such as "Tool execution failed:
    // cancelled".
    if (text.empty()) {
      if (output && output->is_string()) text = output->get<std::string>();
      else if (output) text = output->dump();
      else text = "Tool execution failed: " + status;
    }
    blocks.push_back(
        Json{{"content", std::move(text)}, {"is_error", true}, {"tool_use_id", call_id}, {"type", "tool_result"}});
  }
}

constexpr std::array<std::string_view, 4> kImageDataPrefixes{
    "data:image/png;base64,", "data:image/jpeg;base64,", "data:image/gif;base64,", "data:image/webp;base64,"};

void convert_file(const Json& part, Json& blocks) {
  const std::string filename = string_or(part, "filename");
  const std::string url = string_or(part, "url");
  const std::string mime = string_or(part, "mime");
  if (mime.starts_with("image/")) {
    // Only these four data URL forms become inline base64 sources, with the prefix cut off:
    // "data:image/png;base64,AAAA" gives the data "AAAA".
    for (std::string_view prefix : kImageDataPrefixes) {
      if (!url.starts_with(prefix)) continue;
      blocks.push_back(Json{{"source", {{"data", url.substr(prefix.size())}, {"media_type", mime}, {"type", "base64"}}},
                            {"type", "image"}});
      return;
    }
    // Any other image URL, a data URL of another image type included, is passed on whole as a
    // "url" source. An image without a URL gives no block.
    if (!url.empty()) blocks.push_back(Json{{"source", {{"type", "url"}, {"url", url}}}, {"type", "image"}});
    return;
  }
  if (!filename.empty()) blocks.push_back(text_block("[File] " + filename + " (" + url + ")"));
}

void convert_patch(const Json& part, Json& blocks) {
  const Json* files = json_member(part, "files");
  if (!files || !files->is_array()) return;
  std::string joined;
  // Set by the first string entry, whatever text it adds, so the separator and the final block do
  // not depend on `joined` being non-empty. The files ["a.cpp", 3, "b.cpp"] give "[Patch] a.cpp,
  // b.cpp".
  bool any = false;
  for (const auto& file : *files) {
    if (!file.is_string()) continue;
    const auto& path = file.get_ref<const std::string&>();
    if (any) joined += ", ";
    joined += kit::last_component_text(path, path);
    any = true;
  }
  if (any) blocks.push_back(text_block("[Patch] " + joined));
}

// Sums the steps of one message, where merge_usage chooses between two values. A field absent from
// a step leaves the total as it was, and a field absent from the total starts at the step's value:
// absent, 50 and 20 give 70. Only the five fields that token_usage_from_json fills are summed.
void add_usage(std::optional<records::TokenUsage>& total, const records::TokenUsage& step) {
  if (!total) {
    total = step;
    return;
  }
  auto add = [](std::optional<std::uint32_t>& into, const std::optional<std::uint32_t>& more) {
    // The sum stops at the 32-bit maximum, so a long message cannot wrap round to a small total.
    if (more) into = into ? kit::saturating_add32(*into, *more) : *more;
  };
  add(total->input_tokens, step.input_tokens);
  add(total->output_tokens, step.output_tokens);
  add(total->cache_creation_input_tokens, step.cache_creation_input_tokens);
  add(total->cache_read_input_tokens, step.cache_read_input_tokens);
  add(total->reasoning_tokens, step.reasoning_tokens);
}

void convert_step_finish(const Json& part, Json& blocks, ConvertedParts& out) {
  const Json* cost_value = json_member(part, "cost");
  const double cost = cost_value && cost_value->is_number() ? cost_value->get<double>() : 0.0;
  records::TokenUsage step;
  if (const Json* tokens = json_member(part, "tokens")) {
    step = token_usage_from_json(*tokens);
    // Any "tokens" member makes out.usage present, even one that yields no counts. The block below
    // writes absent counts as 0, but out.usage keeps them absent.
    add_usage(out.usage, step);
  }
  const std::string snapshot = first_chars(string_or(part, "snapshot"), 8);
  blocks.push_back(Json{{"cost", cost},
                        {"reason", string_or(part, "reason", "completed")},
                        {"snapshot", snapshot},
                        {"tokens",
                         {{"cache_read", step.cache_read_input_tokens.value_or(0)},
                          {"cache_write", step.cache_creation_input_tokens.value_or(0)},
                          {"input", step.input_tokens.value_or(0)},
                          {"output", step.output_tokens.value_or(0)},
                          {"reasoning", step.reasoning_tokens.value_or(0)}}},
                        {"type", "opencode_step"}});
  // Steps without a positive cost leave out.cost untouched, so a message with only free steps has
  // no cost instead of 0. Costs of 0.25, 0 and 0.5 give 0.75.
  if (cost > 0) out.cost = out.cost.value_or(0.0) + cost;
}

}  // namespace

records::TokenUsage token_usage_from_json(const Json& tokens) {
  records::TokenUsage usage;
  if (!tokens.is_object()) return usage;
  usage.input_tokens = low32_count(tokens, "input");
  usage.output_tokens = low32_count(tokens, "output");
  usage.reasoning_tokens = low32_count(tokens, "reasoning");
  if (const Json* cache = json_member(tokens, "cache"); cache && cache->is_object()) {
    usage.cache_read_input_tokens = low32_count(*cache, "read");
    usage.cache_creation_input_tokens = low32_count(*cache, "write");
  }
  return usage;
}

std::optional<records::TokenUsage> merge_usage(std::optional<records::TokenUsage> own,
                                               const std::optional<records::TokenUsage>& fallback) {
  if (!own) return fallback;
  if (!fallback) return own;
  // Presence decides, not size: an own count of 0 is kept even when the fallback has 120.
  auto take = [](auto& into, const auto& other) {
    if (!into) into = other;
  };
  take(own->input_tokens, fallback->input_tokens);
  take(own->output_tokens, fallback->output_tokens);
  take(own->cache_creation_input_tokens, fallback->cache_creation_input_tokens);
  take(own->cache_read_input_tokens, fallback->cache_read_input_tokens);
  take(own->cache_creation, fallback->cache_creation);
  take(own->cache_creation_input_tokens_5m, fallback->cache_creation_input_tokens_5m);
  take(own->cache_creation_input_tokens_1h, fallback->cache_creation_input_tokens_1h);
  take(own->reasoning_tokens, fallback->reasoning_tokens);
  take(own->service_tier, fallback->service_tier);
  return own;
}

void rename_input_key(Json& object, std::string_view from, std::string_view to) {
  if (!object.is_object() || object.contains(to)) return;
  auto it = object.find(from);
  if (it == object.end()) return;
  // The value is moved out before the erase, which destroys the element and invalidates `it`.
  Json value = std::move(*it);
  object.erase(it);
  object[std::string(to)] = std::move(value);
}

std::string tool_name(std::string_view tool) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kNames{{
      {"read", "Read"},
      {"write", "Write"},
      {"edit", "Edit"},
      {"bash", "Bash"},
      {"grep", "Grep"},
      {"glob", "Glob"},
      {"task", "Task"},
      {"call_omo_agent", "Task"},
      {"todowrite", "TodoWrite"},
      {"webfetch", "WebFetch"},
      {"web_search", "WebSearch"},
      {"websearch_web_search_exa", "WebSearch"},
      {"websearch_exa_web_search_exa", "WebSearch"},
      {"brave-search_brave_web_search", "WebSearch"},
  }};
  // Exact, case-sensitive matches come first, then the "grep_" prefix. Any other name is returned
  // unchanged, so a tool unknown to the table keeps its own name.
  for (const auto& [from, to] : kNames)
    if (tool == from) return std::string(to);
  if (tool.starts_with("grep_")) return "Grep";
  return std::string(tool);
}

ConvertedParts convert_parts(std::vector<Json> parts) {
  ConvertedParts out;
  Json blocks = Json::array();
  for (Json& part : parts) {
    const Json* type = json_member(part, "type");
    // A part without a string "type" is skipped, and so is one whose type matches no branch below.
    // Neither ends the conversion of the remaining parts.
    if (!type || !type->is_string()) continue;
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "text") {
      if (auto text = part_text(part, "content")) blocks.push_back(text_block(std::move(*text)));
    } else if (kind == "reasoning") {
      if (auto text = part_text(part, "reasoning"))
        blocks.push_back(Json{{"thinking", std::move(*text)}, {"type", "thinking"}});
    } else if (kind == "tool") {
      convert_tool(part, blocks);
    } else if (kind == "file") {
      convert_file(part, blocks);
    } else if (kind == "patch") {
      convert_patch(part, blocks);
    } else if (kind == "compaction") {
      blocks.push_back(text_block("[Summary] " + string_or(part, "text", "[Context compacted]")));
    } else if (kind == "step-finish") {
      convert_step_finish(part, blocks, out);
    }
  }
  // With no blocks the content stays absent, so callers never get an empty array. A step end
  // always adds a block, so usage or cost is never present without content.
  if (!blocks.empty()) out.content = std::move(blocks);
  return out;
}

std::optional<Json> part_data_row(const kit::SqlRow& row, int column) {
  auto data = row.text(column);
  if (!data) return std::nullopt;
  auto value = kit::parse_json_text(*data);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

}  // namespace lorevane::providers::opencode
