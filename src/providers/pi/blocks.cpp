#include "providers/pi/blocks.hpp"

#include <fmt/format.h>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/images.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::pi {
namespace {
constexpr auto member = kit::json_member;

std::string string_or(const Json& obj, std::string_view key, std::string_view fallback) {
  const Json* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

constexpr std::string_view kUnknownMediaType = "unknown media type";

std::optional<Json> image_block(const Json& block) {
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
    const auto comma = data.find(',', kPrefix.size());
    if (comma != std::string::npos && comma >= kPrefix.size() + kMarker.size() &&
        std::string_view(data).substr(comma - kMarker.size(), kMarker.size()) == kMarker) {
      media = data.substr(kPrefix.size(), comma - kMarker.size() - kPrefix.size());
      data = data.substr(comma + 1);
    }
  }
  // Only types the page shows harmlessly, with well-formed data, become images.
  if (media.starts_with("image/")) {
    if (auto source = kit::inline_image_source(media, data)) {
      Json out = Json::object();
      out["source"] = std::move(*source);
      out["type"] = "image";
      return out;
    }
  }
  return text_block(fmt::format("[Image attachment: {}]", media));
}

}  // namespace

Json text_block(std::string text) {
  Json out = Json::object();
  out["text"] = std::move(text);
  out["type"] = "text";
  return out;
}

std::optional<Json> convert_content_block(const Json& block) {
  const Json* type = member(block, "type");
  if (!type || !type->is_string()) return block;
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "text") {
    const Json* text = member(block, "text");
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
    out["input"] = args ? *args : Json::object();
    out["name"] = string_or(block, "name", "unknown");
    out["type"] = "tool_use";
    return out;
  }
  if (kind == "image") return image_block(block);
  return block;
}

Json parse_content_blocks(const Json& holder) {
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

std::optional<std::string> content_block_text(const Json& block) {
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

records::TokenUsage parse_usage(const Json& usage) {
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

Json compaction_metadata(const Json& holder) {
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

}  // namespace lorevane::providers::pi
