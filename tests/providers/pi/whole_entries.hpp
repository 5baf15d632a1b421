/*
 * Reads session text into JSON values and turns them, in file order, into message records whose
 * parent links skip entries that yield no message. parse_entries drives the work: it takes the
 * header first, because the header's version decides whether ids and roles are rewritten before
 * anything else looks at an entry. Each entry then goes to one converter, picked by its type and
 * by whether only usage is wanted, and a converter returns nullopt when there is nothing to emit.
 * The converters share the block helpers, which bring content into one block shape, while the link
 * table inside parse_entries carries ancestry from earlier entries to later ones.
 */
#pragma once
// The reading of a Pi session as it was before entries were converted from
// the fast parser's elements: every entry's whole dynamic value, converted
// member by member. The oracle the element reading is held to.
#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "providers/kit/counts.hpp"
#include "providers/kit/images.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "records/message.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::pi::whole_entries {
constexpr auto member = kit::json_member;

// The fallback covers a missing key and a value that is not a string; a present empty string is
// returned as it is.
inline std::string string_or(const Json& obj, std::string_view key, std::string_view fallback) {
  const Json* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

// Lacks the "image/" prefix, so a block without a usable type ends as placeholder text unless a
// data URL supplies one.
constexpr std::string_view kUnknownMediaType = "unknown media type";

// Declared ahead because image_block, which comes first, falls back to it.
inline Json text_block(std::string text);

// Gives nullopt, which drops the block, only when "data" is missing or not a string. Everything
// else becomes an image block or a line of text naming the media type.
inline std::optional<Json> image_block(const Json& block) {
  const Json* data_value = member(block, "data");
  if (!data_value || !data_value->is_string()) return std::nullopt;
  std::string data = data_value->get<std::string>();
  // A present "mimeType" decides even when it is no text.
  const Json* named = member(block, "mimeType");
  if (!named) named = member(block, "mime_type");
  std::string media = named && named->is_string() ? named->get<std::string>() : std::string(kUnknownMediaType);

  if (data.starts_with("blob:")) return text_block(fmt::format("[Image attachment: {}; external OMP blob]", media));
  if (data.starts_with("data:")) {
    constexpr std::string_view kPrefix = "data:", kMarker = ";base64";
    // For "data:image/png;base64,AAAA" the comma is at 21, the marker fills 14 to 20, the media
    // type is the 9 characters from 5, and the payload starts at 22.
    const auto comma = data.find(',', kPrefix.size());
    // The length test must come before the subtraction: a comma at 5, as in "data:,x", would wrap
    // comma minus 7 to a huge offset and substr would throw.
    if (comma != std::string::npos && comma >= kPrefix.size() + kMarker.size() &&
        std::string_view(data).substr(comma - kMarker.size(), kMarker.size()) == kMarker) {
      // The type inside the URL replaces the one named by the block. It has to be cut out before
      // data is overwritten with the payload.
      media = data.substr(kPrefix.size(), comma - kMarker.size() - kPrefix.size());
      data = data.substr(comma + 1);
    }
  }
  // Only types the page shows harmlessly, with well-formed data, become images.
  if (media.starts_with("image/")) {
    // When no source comes back, control falls through to the placeholder text, so the reader
    // still sees that an image was attached.
    if (auto source = kit::inline_image_source(media, data)) {
      Json out = Json::object();
      out["source"] = std::move(*source);
      out["type"] = "image";
      return out;
    }
  }
  return text_block(fmt::format("[Image attachment: {}]", media));
}

inline Json text_block(std::string text) {
  Json out = Json::object();
  out["text"] = std::move(text);
  out["type"] = "text";
  return out;
}

// Blocks with no string "type" or an unlisted one pass through unchanged; nullopt tells
// parse_content_blocks to leave the block out.
inline std::optional<Json> convert_content_block(const Json& block) {
  const Json* type = member(block, "type");
  if (!type || !type->is_string()) return block;
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "text") {
    const Json* text = member(block, "text");
    // Dropping these keeps a rule that tool_result_content needs: a converted block of type "text"
    // has a string under "text".
    if (!text || !text->is_string()) return std::nullopt;
    return text_block(text->get<std::string>());
  }
  if (kind == "thinking") {
    Json out = Json::object();
    out["signature"] = string_or(block, "thinkingSignature", "");
    out["thinking"] = string_or(block, "thinking", "");
    out["type"] = "thinking";
    return out;
  }
  if (kind == "toolCall") {
    Json out = Json::object();
    out["id"] = string_or(block, "id", "");
    const Json* args = member(block, "arguments");
    // Arguments are copied whatever their JSON type; only a missing member turns into an empty
    // object.
    out["input"] = args ? *args : Json::object();
    out["name"] = string_or(block, "name", "unknown");
    out["type"] = "tool_use";
    return out;
  }
  if (kind == "image") return image_block(block);
  return block;
}

// Always returns an array. A plain string "hi" becomes one text block, even if the string is
// empty, and content of any other type gives an empty array.
inline Json parse_content_blocks(const Json& holder) {
  Json out = Json::array();
  const Json* content = member(holder, "content");
  if (!content) return out;
  if (content->is_string()) {
    out.push_back(text_block(content->get<std::string>()));
  } else if (content->is_array()) {
    for (const auto& element : *content)
      if (auto block = convert_content_block(element)) out.push_back(std::move(*block));
  }
  return out;
}

// The plain-text counterpart of convert_content_block, used where the result must be a single
// string. Kinds other than image and text are kept as JSON with sorted keys, so the member order
// in the source does not show.
inline std::optional<std::string> content_block_text(const Json& block) {
  const Json* type = member(block, "type");
  if (type && type->is_string()) {
    if (*type == "image") return fmt::format("[Image attachment: {}]", string_or(block, "mimeType", kUnknownMediaType));
    if (*type == "text") {
      const Json* text = member(block, "text");
      if (!text || !text->is_string()) return std::nullopt;
      return text->get<std::string>();
    }
  }
  return sort_keys(block).dump();
}

// A count that cannot be read stays nullopt instead of zero, so unknown and none remain distinct.
inline records::TokenUsage parse_usage(const Json& usage) {
  records::TokenUsage out;
  auto count = [&](std::string_view key) -> std::optional<std::uint32_t> {
    auto n = kit::json_count_at(usage, key);
    if (!n) return std::nullopt;
    return kit::saturate32(*n);
  };
  out.input_tokens = count("input");
  out.output_tokens = count("output");
  out.cache_creation_input_tokens = count("cacheWrite");
  out.cache_read_input_tokens = count("cacheRead");
  out.reasoning_tokens = count("reasoning");
  return out;
}

// Takes either a compaction entry or a compactionSummary message. Members that are absent or of
// the wrong type are left out, so the result may be an empty object.
inline Json compaction_metadata(const Json& holder) {
  Json out = Json::object();
  if (auto after = kit::json_count_at(holder, "tokensAfter")) out["postTokens"] = *after;
  if (auto before = kit::json_count_at(holder, "tokensBefore")) out["preTokens"] = *before;
  if (const Json* method = member(holder, "method"); method && method->is_string()) out["trigger"] = *method;
  if (const Json* warning = member(holder, "warning"); warning && warning->is_string()) {
    auto trimmed = utils::trim_unicode_whitespace(warning->get_ref<const std::string&>());
    if (!trimmed.empty()) out["warning"] = std::string(trimmed);
  }
  return out;
}

// The result points into the object instead of copying, so adding members to that object may
// invalidate it.
constexpr auto string_at = kit::json_string_member;

using records::QuorelMessage;

inline std::string string_or_empty(const Json& obj, std::string_view key) {
  const std::string* s = string_at(obj, key);
  return s ? *s : std::string();
}

// A present empty string counts as a value: an empty "customType" gives an empty subtype, not the
// "custom_message" default.
inline std::optional<std::string> optional_string(const Json& obj, std::string_view key) {
  const std::string* s = string_at(obj, key);
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Only the JSON boolean true counts; the string "true" and the number 1 do not.
inline bool is_true(const Json& obj, std::string_view key) {
  const Json* v = member(obj, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The entry's non-empty string id, which every message needs.
inline const std::string* usable_id(const Json& entry) {
  const std::string* id = string_at(entry, "id");
  return id && !id->empty() ? id : nullptr;
}

// A number, or the number under "total".
inline std::optional<double> cost_of(const Json& usage) {
  // An object without a numeric "total" gives nullopt; its parts are not added up.
  const Json* cost = member(usage, "cost");
  if (!cost) return std::nullopt;
  if (const Json* total = member(*cost, "total"); total && total->is_number()) return total->get<double>();
  if (cost->is_number()) return cost->get<double>();
  return std::nullopt;
}

inline void set_usage(QuorelMessage& m, const Json& holder) {
  const Json* usage = member(holder, "usage");
  if (!usage) return;
  m.usage = parse_usage(*usage);
  m.cost_usd = cost_of(*usage);
}

// The separator depends on the text so far, not on the position, so leading empty lines vanish:
// {"", "a"} gives "a", while {"a", "", "b"} keeps its blank line.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// Command "ls x", output "no" and exit code 2 give three lines: "$ ls x", "no" and "[exit code:
// 2]". Empty parts add no line.
inline std::string shell_execution_text(const Json& msg) {
  std::vector<std::string> lines;
  if (const std::string* cmd = string_at(msg, "command"); cmd && !cmd->empty()) lines.push_back("$ " + *cmd);
  if (const std::string* output = string_at(msg, "output"); output && !output->empty()) lines.push_back(*output);
  // Cancellation takes precedence, so an exit code recorded beside it is not shown.
  if (is_true(msg, "cancelled")) {
    lines.emplace_back("[cancelled]");
  } else if (const Json* code = member(msg, "exitCode")) {
    if (auto n = kit::json_integer(*code); n && *n != 0) lines.push_back(fmt::format("[exit code: {}]", *n));
  }
  if (is_true(msg, "truncated")) lines.emplace_back("[output truncated]");
  return joined(lines);
}

// Wraps the converted blocks in a single tool_result block. If all of them are text they collapse
// into one string, otherwise the array is kept. No blocks at all also counts as all text and gives
// an empty string.
inline Json tool_result_content(const Json& msg) {
  const Json call_id = string_or_empty(msg, "toolCallId");
  const Json* flag = member(msg, "isError");
  const bool is_error = flag && flag->is_boolean() && flag->get<bool>();
  Json blocks = parse_content_blocks(msg);
  bool all_text = true;
  for (const auto& b : blocks) {
    const std::string* kind = string_at(b, "type");
    all_text = all_text && kind && *kind == "text";
  }
  Json result;
  if (all_text) {
    std::vector<std::string> texts;
    // at() and get() cannot throw here, because convert_content_block lets a "text" block through
    // only with a string in it.
    for (const auto& b : blocks) texts.push_back(b.at("text").get<std::string>());
    result = joined(texts);
  } else {
    result = std::move(blocks);
  }
  Json block = Json::object();
  block["content"] = std::move(result);
  block["is_error"] = is_error;
  block["tool_use_id"] = call_id;
  block["type"] = "tool_result";
  return Json::array({std::move(block)});
}

// Used for roles convert_message does not know. Content that is neither string nor array gives an
// empty string.
inline std::string flattened_text(const Json& msg) {
  const Json* content = member(msg, "content");
  if (!content) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  std::vector<std::string> texts;
  for (const auto& element : *content)
    if (auto text = content_block_text(element)) texts.push_back(std::move(*text));
  return joined(texts);
}

// Shared by the kinds that carry no model; the timestamp is the entry's own text, without
// conversion.
inline QuorelMessage entry_message(const Json& entry, const std::string& id, const std::string& session_id,
                            std::string_view provider, std::string type, std::optional<std::string> role,
                            Json content) {
  return records::new_quorel_message(std::string(provider), id, session_id, string_or_empty(entry, "timestamp"),
                                     std::move(type), std::move(role), std::move(content), std::nullopt);
}

// The entry kinds the view turns into messages of their own.
inline std::optional<QuorelMessage> convert_view_entry(const std::string& type, const Json& entry,
                                                const std::string& session_id, std::string_view provider) {
  const std::string* id = usable_id(entry);
  if (!id) return std::nullopt;
  if (type == "compaction") {
    auto m = entry_message(entry, *id, session_id, provider, "system", "system", string_or_empty(entry, "summary"));
    m.subtype = "compact_boundary";
    const std::string* warning = string_at(entry, "warning");
    // Uses the same trimming as compaction_metadata, so level "warning" appears exactly when the
    // metadata holds a warning.
    m.level = warning && !utils::trim_unicode_whitespace(*warning).empty() ? "warning" : "info";
    m.compact_metadata = compaction_metadata(entry);
    return m;
  }
  if (type == "branch_summary")
    return entry_message(entry, *id, session_id, provider, "summary", std::nullopt, string_or_empty(entry, "summary"));
  if (type == "custom_message") {
    // A hidden entry yields no message, but parse_entries still records its link, so its
    // descendants stay attached to an earlier message.
    if (!is_true(entry, "display")) return std::nullopt;
    auto m = entry_message(entry, *id, session_id, provider, "system", "system", parse_content_blocks(entry));
    m.subtype = optional_string(entry, "customType").value_or("custom_message");
    m.level = "info";
    return m;
  }
  return std::nullopt;
}

// found separates a session without a header from one whose header has no usable version. Both
// leave version at 1, but only the second gets the legacy rewrites.
struct Header {
  bool found = false;
  std::string session_id;
  std::uint64_t version = 1;
};

// The first "session" entry wins, wherever it stands, and later ones are ignored. Without one the
// session id stays empty.
inline Header read_header(const std::vector<Json>& entries) {
  Header h;
  for (const auto& e : entries) {
    const std::string* type = string_at(e, "type");
    if (!type || *type != "session") continue;
    h.found = true;
    h.session_id = string_or_empty(e, "id");
    if (const Json* v = member(e, "version"))
      if (auto n = kit::json_count(*v)) h.version = *n;
    break;
  }
  return h;
}

// The role picks type, role, content and subtype, starting from "system" defaults that several
// branches leave alone. Gives nullopt without a message or a usable id, and for custom messages
// not marked for display.
inline std::optional<QuorelMessage> convert_message(const Json& entry, const std::string& session_id,
                                             std::string_view provider) {
  const Json* msg_value = member(entry, "message");
  if (!msg_value) return std::nullopt;
  const Json& msg = *msg_value;
  const std::string role = optional_string(msg, "role").value_or("unknown");
  const std::string* id = usable_id(entry);
  if (!id) return std::nullopt;

  std::string type = "system";
  std::optional<std::string> out_role = "system";
  Json content;
  std::optional<std::string> subtype;
  bool compaction = false;
  if (role == "user") {
    type = *out_role = "user";
    content = parse_content_blocks(msg);
  } else if (role == "assistant") {
    type = *out_role = "assistant";
    content = parse_content_blocks(msg);
    // The error goes after whatever content the reply already had, so partial output is kept and
    // comes first.
    if (const std::string* error = string_at(msg, "errorMessage")) {
      Json block = Json::object();
      block["is_error"] = true;
      block["text"] = *error;
      block["type"] = "text";
      content.push_back(std::move(block));
    }
  } else if (role == "developer") {
    content = parse_content_blocks(msg);
    subtype = "system_prompt";
  } else if (role == "custom") {
    if (!is_true(msg, "display")) return std::nullopt;
    content = parse_content_blocks(msg);
    subtype = optional_string(msg, "customType").value_or("custom_message");
  } else if (role == "toolResult") {
    type = *out_role = "user";
    content = tool_result_content(msg);
  } else if (role == "bashExecution") {
    content = shell_execution_text(msg);
    subtype = "bash_execution";
  } else if (role == "branchSummary") {
    type = "summary";
    // Summaries carry no role, matching what convert_view_entry builds for a branch_summary entry.
    out_role.reset();
    content = string_or_empty(msg, "summary");
  } else if (role == "compactionSummary") {
    content = string_or_empty(msg, "summary");
    subtype = "compact_boundary";
    compaction = true;
  } else {
    content = flattened_text(msg);
    // Keeps the unrecognised role visible; a message with no role at all gets "unknown".
    subtype = role;
  }

  // The message's own milliseconds win over the entry's timestamp text. The bound is checked
  // before the cast because a larger count would not fit a signed 64-bit value; such a count falls
  // back to the text.
  std::string timestamp;
  if (auto millis = kit::json_count_at(msg, "timestamp");
      millis && *millis <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    timestamp = utils::format_iso_timestamp(static_cast<std::int64_t>(*millis));
  else
    timestamp = string_or_empty(entry, "timestamp");

  auto m = records::new_quorel_message(std::string(provider), *id, session_id, std::move(timestamp), std::move(type),
                                       std::move(out_role), std::move(content), optional_string(msg, "model"));
  // Provisional: parse_entries replaces it with the nearest ancestor that became a message.
  m.parent_uuid = optional_string(entry, "parentId");
  m.stop_reason = optional_string(msg, "stopReason");
  m.subtype = std::move(subtype);
  if (compaction) m.compact_metadata = compaction_metadata(msg);
  set_usage(m, msg);
  return m;
}

// Reached only in usage-only mode, for entries that are not messages but report token usage.
inline std::optional<QuorelMessage> convert_usage_entry(const Json& entry, const std::string& session_id,
                                                 std::string_view provider) {
  const std::string* id = usable_id(entry);
  if (!member(entry, "usage") || !id) return std::nullopt;
  auto m = records::new_quorel_message(std::string(provider), *id, session_id, string_or_empty(entry, "timestamp"),
                                       "model_usage", std::nullopt, Json(), optional_string(entry, "model"));
  // The constructor call needs a content value, so it is cleared afterwards to leave the content
  // absent instead of JSON null.
  m.content.reset();
  m.parent_uuid = optional_string(entry, "parentId");
  m.stop_reason = optional_string(entry, "stopReason");
  set_usage(m, entry);
  return m;
}

// With usage_only, convert_usage_entry takes the place of convert_view_entry; entries of type
// "message" are converted in both modes.
inline std::vector<QuorelMessage> parse_entries(std::string_view text, std::string_view provider, bool usage_only) {
  std::vector<Json> entries = kit::json_values(text, {.require_utf8 = false, .trim_unicode_space = true});

  const Header header = read_header(entries);
  // Version 1 gets new ids and renamed roles, version 2 only the roles, version 3 and later
  // neither. found is tested because version defaults to 1 even without a header.
  const bool legacy_ids = header.found && header.version <= 1;
  const bool legacy_roles = header.found && header.version <= 2;

  std::vector<QuorelMessage> out;
  // Entry id -> the uuid of the nearest earlier message it descends from.
  std::unordered_map<std::string, std::optional<std::string>> links;
  std::optional<std::string> previous_legacy;
  for (std::size_t n = 0; n < entries.size(); ++n) {
    Json& entry = entries[n];
    const std::string* type = string_at(entry, "type");
    if (legacy_ids && entry.is_object() && !(type && (*type == "session" || *type == "title"))) {
      // Numbered by position among all values, so skipped entries leave gaps: session, message,
      // title, message gives "legacy-1" and "legacy-3", the latter with parent "legacy-1". The
      // first has a null parent.
      std::string id = fmt::format("legacy-{}", n);
      entry["parentId"] = previous_legacy ? Json(*previous_legacy) : Json(nullptr);
      entry["id"] = id;
      previous_legacy = std::move(id);
      type = string_at(entry, "type");  // the object may have moved its members
    }
    if (legacy_roles && type && *type == "message") {
      auto it = entry.find("message");
      if (it != entry.end() && it->is_object()) {
        auto role = it->find("role");
        // Renamed before conversion so that convert_message takes its "custom" branch, with the
        // display check, instead of the unknown-role one.
        if (role != it->end() && *role == "hookMessage") *role = "custom";
      }
    }

    // Read after the rewrite above, so legacy entries are linked through their generated ids.
    const std::string* id = string_at(entry, "id");
    const std::string* parent = string_at(entry, "parentId");
    std::optional<std::string> resolved;
    // Without the self-reference test, a repeated id naming itself as parent would find the
    // earlier entry and become its own parent. A parent that only appears later is not found and
    // leaves the link empty.
    if (parent && !(id && *id == *parent))
      if (auto it = links.find(*parent); it != links.end()) resolved = it->second;

    std::optional<QuorelMessage> message;
    if (type) {
      if (*type == "message") {
        message = convert_message(entry, header.session_id, provider);
      } else if (usage_only) {
        if (*type == "model_usage" || ((*type == "compaction" || *type == "branch_summary") && member(entry, "usage")))
          message = convert_usage_entry(entry, header.session_id, provider);
      } else {
        message = convert_view_entry(*type, entry, header.session_id, provider);
      }
    }

    if (message) {
      message->parent_uuid = resolved;
      // Must run before the message is moved into out. A later entry with the same id overwrites
      // the link.
      links[message->uuid] = message->uuid;
      out.push_back(std::move(*message));
    } else if (id) {
      // Passes the ancestor on: if message a has a hidden child b, and message c names b as
      // parent, b maps to a and c gets a as its parent.
      links[*id] = resolved;
    }
  }
  return out;
}

}  // namespace lorevane::providers::pi::whole_entries
