#include "providers/antigravity/transcript.hpp"

#include <string>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/record_elements.hpp"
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

struct Step {
  Kind kind;
  std::string_view content;  // trimmed, not empty
};

// The message a line of that source and type makes, if any; `content_of`
// gives its "content" string, asked only when the kind may need it.
template <class ContentOf>
std::optional<Step> step_of(std::string_view source, std::string_view type, ContentOf&& content_of) {
  if (skipped_before_content(source, type)) return std::nullopt;
  const std::optional<std::string_view> raw = content_of();
  if (!raw) return std::nullopt;
  const std::string_view content = utils::trim_unicode_whitespace(*raw);
  if (content.empty()) return std::nullopt;
  const Kind kind = kind_of(source, type);
  if (kind == Kind::Skip) return std::nullopt;
  return Step{kind, content};
}

std::string_view string_or_empty(const Json& line, std::string_view key) {
  const std::string* s = kit::json_string_member(line, key);
  return s ? std::string_view(*s) : std::string_view();
}

// The instant a "created_at" names; none when it reads as neither form.
std::optional<utils::Instant> line_instant(std::string_view text) {
  auto at = utils::parse_rfc3339(text);
  if (!at) at = kit::parse_naive_utc(text, 'T');
  return at;
}

// That instant written in UTC.
std::optional<std::string> line_time(const Json& line) {
  const std::string* text = kit::json_string_member(line, "created_at");
  if (!text) return std::nullopt;
  auto at = line_instant(*text);
  if (!at) return std::nullopt;
  return kit::instant_text(*at);
}

// The lines of a usable transcript that may hold a step, each with its
// number among all lines; false when the transcript is not usable.
template <class OnLine>
bool for_each_transcript_line(const fs::path& path, OnLine&& on_line) {
  if (kit::is_link_by_own_metadata(path) || !kit::is_entry_kind(path, kit::EntryKind::File)) return false;
  auto bytes = kit::read_file_capped(path, kit::kMaxJsonFileBytes);
  if (!bytes || !utils::is_valid_utf8(*bytes)) return false;
  std::string_view text = *bytes;
  for (std::uint64_t number = 0; !text.empty(); ++number) {
    std::string_view line = utils::take_line(text);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (utils::trim_unicode_whitespace(line).empty()) continue;
    on_line(line, number);
  }
  return true;
}

Json text_block(std::string_view text) { return Json{{"type", "text"}, {"text", std::string(text)}}; }

}  // namespace

std::vector<QuorelMessage> parse_transcript(const fs::path& path, std::string_view conversation_id,
                                            std::string_view fallback_time) {
  std::vector<QuorelMessage> out;
  std::string now(fallback_time);
  for_each_transcript_line(path, [&](std::string_view line, std::uint64_t number) {
    auto value = kit::parse_json_text(line);
    if (!value) return;

    if (auto at = line_time(*value)) now = std::move(*at);
    const std::string_view type = string_or_empty(*value, "type");
    const auto message = step_of(string_or_empty(*value, "source"), type, [&]() -> std::optional<std::string_view> {
      const std::string* raw = kit::json_string_member(*value, "content");
      if (!raw) return std::nullopt;
      return *raw;
    });
    if (!message) return;
    const auto [kind, content] = *message;

    const std::uint64_t step = kit::json_count_at(*value, "step_index").value_or(number);
    std::string uuid = std::string(conversation_id) + "-step-" + std::to_string(step);
    const std::string role = kind == Kind::User ? "user" : "assistant";
    Json blocks = Json::array();
    if (kind == Kind::AssistantTool) blocks.push_back(kit::tool_use_block(uuid + "-tool", std::string(type), Json::object()));
    blocks.push_back(text_block(content));
    out.push_back(records::new_quorel_message(std::string(kProvider), std::move(uuid), std::string(conversation_id),
                                              now, role, role, std::move(blocks), std::nullopt));
  });
  return out;
}

TranscriptFacts transcript_facts(const fs::path& path, std::string_view fallback_time) {
  TranscriptFacts facts;
  // Only the first and the last message's times are written: until then a
  // time is kept as the instant it reads as, none standing for the
  // fallback. Every instant read has a four-digit year, so it can be written.
  std::optional<utils::Instant> now, first, last;
  auto written = [&](const std::optional<utils::Instant>& at) {
    if (!at) return std::string(fallback_time);
    return kit::instant_text(*at).value_or(std::string(fallback_time));
  };
  for_each_transcript_line(path, [&](std::string_view line, std::uint64_t) {
    kit::with_json_element(line, [&](kit::Element value) {
      if (auto text = kit::element_string_member(value, "created_at"))
        if (auto at = line_instant(*text)) now = at;
      auto string_of = [&](std::string_view key) { return kit::element_string_member(value, key); };
      const auto message = step_of(string_of("source").value_or(std::string_view()),
                                   string_of("type").value_or(std::string_view()), [&] { return string_of("content"); });
      if (!message) return;
      const auto [kind, content] = *message;
      if (facts.messages++ == 0) first = now;
      last = now;
      if (kind == Kind::AssistantTool) facts.tool_use = true;
      if (kind == Kind::User && !facts.first_user_text) facts.first_user_text = std::string(content);
    });
  });
  if (facts.messages > 0) {
    facts.first_time = written(first);
    facts.last_time = written(last);
  }
  return facts;
}

}  // namespace lorevane::providers::antigravity_cli
