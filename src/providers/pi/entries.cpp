#include "providers/pi/entries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "providers/kit/counts.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/pi/blocks.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::pi {
namespace {
using kit::element_member;
using kit::element_member_is_true;
using kit::element_string_member;
using records::QuorelMessage;

std::string string_or_empty(Element obj, std::string_view key) {
  return std::string(element_string_member(obj, key).value_or(std::string_view()));
}

std::optional<std::string> optional_string(Element obj, std::string_view key) {
  auto s = element_string_member(obj, key);
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// An entry with the members every entry is read by, and the id and parent
// the reader reads it by: a version 1 file's entries get theirs from the
// reader, the others keep their own.
struct Entry {
  explicit Entry(Element e) : value(e) {
    static constexpr std::array<std::string_view, 5> kKeys = {"type", "id", "parentId", "timestamp", "message"};
    const auto found = members_of(e, kKeys);
    type = string_of(found[0]);
    id = string_of(found[1]);
    parent = string_of(found[2]);
    timestamp = string_of(found[3]);
    message = found[4];
  }
  Element value;
  std::optional<std::string_view> type;
  std::optional<std::string_view> id;
  std::optional<std::string_view> parent;
  std::optional<std::string_view> timestamp;
  std::optional<Element> message;
};

// The entry's non-empty id, which every message needs.
std::optional<std::string_view> usable_id(const Entry& entry) {
  return entry.id && !entry.id->empty() ? entry.id : std::nullopt;
}

// A number, or the number under "total".
std::optional<double> cost_of(Element usage) {
  auto cost = element_member(usage, "cost");
  if (!cost) return std::nullopt;
  double n = 0;
  if (auto total = element_member(*cost, "total"); total && total->is_number() && total->get(n) == simdjson::SUCCESS)
    return n;
  if (cost->is_number() && cost->get(n) == simdjson::SUCCESS) return n;
  return std::nullopt;
}

void set_usage(QuorelMessage& m, std::optional<Element> usage) {
  if (!usage) return;
  m.usage = parse_usage(*usage);
  m.cost_usd = cost_of(*usage);
}

// A line added after a line feed; nothing comes before a text's first
// non-empty line.
void join_line(std::string& out, std::string_view line) {
  if (!out.empty()) out += '\n';
  out += line;
}

std::string shell_execution_text(Element msg) {
  std::string out;
  if (auto cmd = element_string_member(msg, "command"); cmd && !cmd->empty()) join_line(out, fmt::format("$ {}", *cmd));
  if (auto output = element_string_member(msg, "output"); output && !output->empty()) join_line(out, *output);
  if (element_member_is_true(msg, "cancelled")) {
    join_line(out, "[cancelled]");
  } else if (auto code = element_member(msg, "exitCode")) {
    std::int64_t n = 0;
    if ((code->is_int64() || code->is_uint64()) && code->get(n) == simdjson::SUCCESS && n != 0)
      join_line(out, fmt::format("[exit code: {}]", n));
  }
  if (element_member_is_true(msg, "truncated")) join_line(out, "[output truncated]");
  return out;
}

// The texts of the blocks parse_content_blocks makes of `msg`, joined; none
// when one of them is no text block. Text blocks are read as they stand,
// without the blocks built first.
std::optional<std::string> joined_block_texts(Element msg) {
  auto content = element_member(msg, "content");
  std::string_view text;
  if (content && content->get(text) == simdjson::SUCCESS) return std::string(text);
  simdjson::dom::array blocks;
  if (!content || content->get(blocks) != simdjson::SUCCESS) return std::string();
  std::string out;
  for (Element element : blocks) {
    if (auto kind = element_string_member(element, "type"); kind && *kind == "text") {
      if (auto block_text = element_string_member(element, "text")) join_line(out, *block_text);
      continue;
    }
    auto block = convert_content_block(element);
    if (!block) continue;
    auto kind = block->is_object() ? block->find("type") : block->end();
    if (kind == block->end() || !kind->is_string() || *kind != "text") return std::nullopt;
    join_line(out, block->at("text").get_ref<const std::string&>());
  }
  return out;
}

// A result of text blocks only is one text.
Json tool_result_content(Element msg) {
  Json result;
  if (auto text = joined_block_texts(msg))
    result = std::move(*text);
  else
    result = parse_content_blocks(msg);
  Json block = object_sized(4);
  add_member(block, "content", std::move(result));
  add_member(block, "is_error", element_member_is_true(msg, "isError"));
  add_member(block, "tool_use_id", string_or_empty(msg, "toolCallId"));
  add_member(block, "type", "tool_result");
  Json out = Json::array();
  out.push_back(std::move(block));
  return out;
}

std::string flattened_text(Element msg) {
  auto content = element_member(msg, "content");
  if (!content) return {};
  std::string_view text;
  if (content->get(text) == simdjson::SUCCESS) return std::string(text);
  simdjson::dom::array blocks;
  if (content->get(blocks) != simdjson::SUCCESS) return {};
  std::string out;
  for (Element element : blocks)
    if (auto block = content_block_text(element)) join_line(out, *block);
  return out;
}

QuorelMessage entry_message(const Entry& entry, std::string_view id, const std::string& session_id,
                            std::string_view provider, std::string type, std::optional<std::string> role,
                            Json content) {
  return records::new_quorel_message(std::string(provider), std::string(id), session_id,
                                     std::string(entry.timestamp.value_or(std::string_view())), std::move(type),
                                     std::move(role), std::move(content), std::nullopt);
}

// The entry kinds the view turns into messages of their own.
std::optional<QuorelMessage> convert_view_entry(std::string_view type, const Entry& entry,
                                                const std::string& session_id, std::string_view provider) {
  auto id = usable_id(entry);
  if (!id) return std::nullopt;
  const Element e = entry.value;
  if (type == "compaction") {
    auto m = entry_message(entry, *id, session_id, provider, "system", "system", string_or_empty(e, "summary"));
    m.subtype = "compact_boundary";
    auto warning = element_string_member(e, "warning");
    m.level = warning && !utils::trim_unicode_whitespace(*warning).empty() ? "warning" : "info";
    m.compact_metadata = compaction_metadata(e);
    return m;
  }
  if (type == "branch_summary")
    return entry_message(entry, *id, session_id, provider, "summary", std::nullopt, string_or_empty(e, "summary"));
  if (type == "custom_message") {
    if (!element_member_is_true(e, "display")) return std::nullopt;
    auto m = entry_message(entry, *id, session_id, provider, "system", "system", parse_content_blocks(e));
    m.subtype = optional_string(e, "customType").value_or("custom_message");
    m.level = "info";
    return m;
  }
  return std::nullopt;
}

// One "message" entry; none without a message or a usable id, or for a
// custom message not marked for display. Up to version 2 a hook message
// reads as a custom one.
std::optional<QuorelMessage> convert_message(const Entry& entry, const std::string& session_id,
                                             std::string_view provider, bool legacy_roles) {
  if (!entry.message) return std::nullopt;
  const Element msg = *entry.message;
  enum { kRole, kContent, kTimestamp, kModel, kStopReason, kUsage, kErrorMessage };
  static constexpr std::array<std::string_view, 7> kKeys = {"role",       "content", "timestamp",   "model",
                                                            "stopReason", "usage",   "errorMessage"};
  const auto found = members_of(msg, kKeys);
  std::string_view role = string_of(found[kRole]).value_or("unknown");
  if (legacy_roles && role == "hookMessage" && msg.is_object()) role = "custom";
  auto id = usable_id(entry);
  if (!id) return std::nullopt;

  std::string type = "system";
  std::optional<std::string> out_role = "system";
  Json content;
  std::optional<std::string> subtype;
  bool compaction = false;
  if (role == "user") {
    type = *out_role = "user";
    content = content_blocks(found[kContent]);
  } else if (role == "assistant") {
    type = *out_role = "assistant";
    content = content_blocks(found[kContent]);
    if (auto error = string_of(found[kErrorMessage])) {
      Json block = object_sized(3);
      add_member(block, "is_error", true);
      add_member(block, "text", std::string(*error));
      add_member(block, "type", "text");
      content.push_back(std::move(block));
    }
  } else if (role == "developer") {
    content = content_blocks(found[kContent]);
    subtype = "system_prompt";
  } else if (role == "custom") {
    if (!element_member_is_true(msg, "display")) return std::nullopt;
    content = content_blocks(found[kContent]);
    subtype = optional_string(msg, "customType").value_or("custom_message");
  } else if (role == "toolResult") {
    type = *out_role = "user";
    content = tool_result_content(msg);
  } else if (role == "bashExecution") {
    content = shell_execution_text(msg);
    subtype = "bash_execution";
  } else if (role == "branchSummary") {
    type = "summary";
    out_role.reset();
    content = string_or_empty(msg, "summary");
  } else if (role == "compactionSummary") {
    content = string_or_empty(msg, "summary");
    subtype = "compact_boundary";
    compaction = true;
  } else {
    content = flattened_text(msg);
    subtype = std::string(role);
  }

  std::string timestamp;
  if (auto millis = count_of(found[kTimestamp]);
      millis && *millis <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    timestamp = utils::format_iso_timestamp(static_cast<std::int64_t>(*millis));
  else
    timestamp = entry.timestamp.value_or(std::string_view());

  auto as_string = [](std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
  };
  auto m = records::new_quorel_message(std::string(provider), std::string(*id), session_id, std::move(timestamp),
                                       std::move(type), std::move(out_role), std::move(content),
                                       as_string(string_of(found[kModel])));
  m.stop_reason = as_string(string_of(found[kStopReason]));
  m.subtype = std::move(subtype);
  if (compaction) m.compact_metadata = compaction_metadata(msg);
  set_usage(m, found[kUsage]);
  return m;
}

// An entry that carries a usage object, as a "model_usage" record.
std::optional<QuorelMessage> convert_usage_entry(const Entry& entry, const std::string& session_id,
                                                 std::string_view provider) {
  auto id = usable_id(entry);
  if (!element_member(entry.value, "usage") || !id) return std::nullopt;
  auto m = records::new_quorel_message(std::string(provider), std::string(*id), session_id,
                                       std::string(entry.timestamp.value_or(std::string_view())), "model_usage",
                                       std::nullopt, Json(), optional_string(entry.value, "model"));
  m.content.reset();
  m.stop_reason = optional_string(entry.value, "stopReason");
  set_usage(m, element_member(entry.value, "usage"));
  return m;
}

constexpr std::size_t kReservedMessages = 1 << 14;

std::size_t line_count(std::string_view text) {
  std::size_t lines = 1;
  if (text.empty()) return lines;
  for (const char* at = text.data(); const void* nl = std::memchr(at, '\n', text.data() + text.size() - at);
       at = static_cast<const char*>(nl) + 1)
    ++lines;
  return lines;
}

// The first "session" entry of a file: its id and format version.
struct Header {
  bool found = false;
  std::string session_id;
  std::uint64_t version = 1;
};

Header header_of(Element e) {
  Header h;
  h.found = true;
  h.session_id = string_or_empty(e, "id");
  if (auto v = count_member(e, "version")) h.version = *v;
  return h;
}

// The messages of a file as `header` makes them; with none given, the
// header is taken from the first entry. None when a header turns up after
// other entries, whose reading it would have changed: the caller reads the
// file again with that header, which `header` is then set to.
std::optional<std::vector<QuorelMessage>> read_entries(std::string_view text, std::string_view provider,
                                                       bool usage_only, Header& header, bool header_given) {
  std::vector<QuorelMessage> out;
  // About one message a line; a guess, so that a huge file of other entries
  // does not reserve for messages it never gives.
  out.reserve(std::min(line_count(text), kReservedMessages));
  // Entry id -> the uuid of the nearest earlier message it descends from.
  std::unordered_map<std::string, std::optional<std::string>> links;
  std::optional<std::string> previous_legacy;
  std::string legacy_id;
  std::size_t n = 0;
  bool header_late = false;
  kit::for_each_record_element(text, {.require_utf8 = false, .trim_unicode_space = true}, [&](Element value) {
    const std::size_t index = n++;
    Entry entry(value);
    const auto& type = entry.type;
    if (!header_given && !header.found && type && *type == "session") {
      header = header_of(value);
      if (index > 0) {
        header_late = true;
        return false;
      }
    }
    const bool legacy_ids = header.found && header.version <= 1;
    const bool renamed = legacy_ids && value.is_object() && !(type && (*type == "session" || *type == "title"));
    if (renamed) {
      legacy_id = fmt::format("legacy-{}", index);
      entry.id = legacy_id;
      entry.parent = previous_legacy ? std::optional<std::string_view>(*previous_legacy) : std::nullopt;
    }

    std::optional<std::string> resolved;
    if (entry.parent && !(entry.id && *entry.id == *entry.parent))
      if (auto it = links.find(std::string(*entry.parent)); it != links.end()) resolved = it->second;

    // Made in place: a message is large to move.
    std::optional<QuorelMessage> message = [&]() -> std::optional<QuorelMessage> {
      if (!type) return std::nullopt;
      if (*type == "message")
        return convert_message(entry, header.session_id, provider, header.found && header.version <= 2);
      if (!usage_only) return convert_view_entry(*type, entry, header.session_id, provider);
      if (*type == "model_usage" ||
          ((*type == "compaction" || *type == "branch_summary") && element_member(value, "usage")))
        return convert_usage_entry(entry, header.session_id, provider);
      return std::nullopt;
    }();

    if (message) {
      message->parent_uuid = std::move(resolved);
      links[message->uuid] = message->uuid;
      out.push_back(std::move(*message));
    } else if (entry.id) {
      links[std::string(*entry.id)] = std::move(resolved);
    }
    if (renamed) previous_legacy = legacy_id;
    return true;
  });
  if (header_late) return std::nullopt;
  return out;
}

}  // namespace

std::vector<QuorelMessage> parse_entries(std::string_view text, std::string_view provider, bool usage_only) {
  // Files begin with their header, so one pass almost always does.
  Header header;
  if (auto out = read_entries(text, provider, usage_only, header, false)) return std::move(*out);
  return std::move(read_entries(text, provider, usage_only, header, true)).value();
}

}  // namespace lorevane::providers::pi
