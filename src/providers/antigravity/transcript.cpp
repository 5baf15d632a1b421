#include "providers/antigravity/transcript.hpp"

#include <string>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::antigravity_cli {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

constexpr std::string_view kProvider = "antigravity";

enum class Kind { Skip, User, AssistantText, AssistantTool };

// The kind table's first two rows need no content; the rest are asked only
// of lines whose content is not blank.
bool skipped_before_content(std::string_view source, std::string_view type) {
  return type == "CONVERSATION_HISTORY" || source == "SYSTEM";
}

Kind kind_of(std::string_view source, std::string_view type) {
  if (source == "USER_EXPLICIT" || type == "USER_INPUT") return Kind::User;
  if (source == "MODEL") return type.empty() || type == "PLANNER_RESPONSE" ? Kind::AssistantText : Kind::AssistantTool;
  return Kind::Skip;
}

std::string_view string_or_empty(const Json& line, std::string_view key) {
  const std::string* s = kit::json_string_member(line, key);
  return s ? std::string_view(*s) : std::string_view();
}

// The instant a "created_at" names, written in UTC; none when it reads as neither form.
std::optional<std::string> line_time(const Json& line) {
  const std::string* text = kit::json_string_member(line, "created_at");
  if (!text) return std::nullopt;
  auto at = utils::parse_rfc3339(*text);
  if (!at) at = kit::parse_naive_utc(*text, 'T');
  if (!at) return std::nullopt;
  return kit::instant_text(*at);
}

Json text_block(std::string_view text) { return Json{{"type", "text"}, {"text", std::string(text)}}; }

}  // namespace

std::vector<QuorelMessage> parse_transcript(const fs::path& path, std::string_view conversation_id,
                                            std::string_view fallback_time) {
  std::vector<QuorelMessage> out;
  if (kit::is_link_by_own_metadata(path) || !kit::is_entry_kind(path, kit::EntryKind::File)) return out;
  auto bytes = kit::read_file_capped(path, kit::kMaxJsonFileBytes);
  if (!bytes || !utils::is_valid_utf8(*bytes)) return out;
  std::string_view text = *bytes;

  std::string now(fallback_time);
  std::uint64_t number = 0;
  for (; !text.empty(); ++number) {
    std::string_view line = utils::take_line(text);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (utils::trim_unicode_whitespace(line).empty()) continue;
    auto value = kit::parse_json_text(line);
    if (!value) continue;

    if (auto at = line_time(*value)) now = std::move(*at);
    const std::string_view source = string_or_empty(*value, "source");
    const std::string_view type = string_or_empty(*value, "type");
    if (skipped_before_content(source, type)) continue;
    const std::string* raw = kit::json_string_member(*value, "content");
    if (!raw) continue;
    const std::string_view content = utils::trim_unicode_whitespace(*raw);
    if (content.empty()) continue;
    const Kind kind = kind_of(source, type);
    if (kind == Kind::Skip) continue;

    const std::uint64_t step = kit::json_count_at(*value, "step_index").value_or(number);
    std::string uuid = std::string(conversation_id) + "-step-" + std::to_string(step);
    const std::string role = kind == Kind::User ? "user" : "assistant";
    Json blocks = Json::array();
    if (kind == Kind::AssistantTool) blocks.push_back(kit::tool_use_block(uuid + "-tool", std::string(type), Json::object()));
    blocks.push_back(text_block(content));
    out.push_back(records::new_quorel_message(std::string(kProvider), std::move(uuid), std::string(conversation_id),
                                              now, role, role, std::move(blocks), std::nullopt));
  }
  return out;
}

}  // namespace lorevane::providers::antigravity_cli
