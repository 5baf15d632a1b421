/*
 * Converts parsed log elements into the JSON blocks, token counts and compaction figures that
 * messages carry. content_blocks takes a string or an array and sends each array element through
 * convert_content_block, which picks the shape by "type"; content_block_text gives plain text
 * instead. Keys are written in ascending order by hand, so the order of the add_member calls
 * matters. A member that is missing or of the wrong kind leads to a fallback, an absent value or a
 * dropped block, not to an error.
 */
#include "providers/pi/blocks.hpp"

#include <fmt/format.h>

#include "providers/kit/counts.hpp"
#include "providers/kit/images.hpp"
#include "providers/kit/record_elements.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::pi {
namespace {
using kit::element_member;
using kit::element_string_member;

std::string string_or(Element obj, std::string_view key, std::string_view fallback) {
  return std::string(element_string_member(obj, key).value_or(fallback));
}

constexpr std::string_view kUnknownMediaType = "unknown media type";

std::optional<Json> image_block(Element block) {
  auto data_value = element_string_member(block, "data");
  if (!data_value) return std::nullopt;
  std::string_view data = *data_value;
  // A present "mimeType" decides even when it is no text.
  auto named = element_member(block, "mimeType");
  if (!named) named = element_member(block, "mime_type");
  std::string_view named_text;
  // With "mimeType": 5 beside "mime_type": "image/png" the type is unknown, and the block ends as
  // a note unless a data URL below names its type.
  std::string media(named && named->get(named_text) == simdjson::SUCCESS ? named_text : kUnknownMediaType);

  if (data.starts_with("blob:")) return text_block(fmt::format("[Image attachment: {}; external OMP blob]", media));
  if (data.starts_with("data:")) {
    constexpr std::string_view kPrefix = "data:", kMarker = ";base64";
    const auto comma = data.find(',', kPrefix.size());
    // The comma must be at 12 or later, 5 for the prefix and 7 for the marker, or the subtraction
    // below would reach back into the prefix or wrap around.
    if (comma != std::string_view::npos && comma >= kPrefix.size() + kMarker.size() &&
        data.substr(comma - kMarker.size(), kMarker.size()) == kMarker) {
      // In "data:image/png;base64,AAAA" the comma is at 21, so the type is the 9 characters from
      // 5, "image/png", and the data is "AAAA". The URL's own type replaces the named one.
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
  // Data that did not become an image still leaves a note, so the block does not vanish from the
  // message.
  return text_block(fmt::format("[Image attachment: {}]", media));
}

}  // namespace

std::optional<std::uint64_t> count_of(std::optional<Element> value) {
  std::uint64_t n = 0;
  // The kind test keeps out fractions and text; a negative integer passes it but fails the read
  // into an unsigned number.
  if (!value || (!value->is_int64() && !value->is_uint64()) || value->get(n) != simdjson::SUCCESS) return std::nullopt;
  return n;
}

std::optional<std::uint64_t> count_member(Element obj, std::string_view key) {
  return count_of(element_member(obj, key));
}

std::optional<std::string_view> string_of(std::optional<Element> value) {
  std::string_view text;
  if (!value || value->get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

Json object_sized(std::size_t size) {
  Json out(Json::value_t::object);
  out.get_ref<Json::object_t&>().reserve(size);
  return out;
}

void add_member(Json& object, std::string_view key, Json value) {
  // Neither order nor repeats are checked here; the caller keeps both right.
  object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

Json text_block(std::string text) {
  Json out = object_sized(2);
  add_member(out, "text", std::move(text));
  add_member(out, "type", "text");
  return out;
}

std::optional<Json> convert_content_block(Element block) {
  auto type = element_string_member(block, "type");
  if (!type) return utils::json_fast::to_json(block);
  const std::string_view kind = *type;
  if (kind == "text") {
    auto text = element_string_member(block, "text");
    if (!text) return std::nullopt;
    return text_block(std::string(*text));
  }
  if (kind == "thinking") {
    Json out = object_sized(3);
    add_member(out, "signature", string_or(block, "thinkingSignature", ""));
    add_member(out, "thinking", string_or(block, "thinking", ""));
    add_member(out, "type", "thinking");
    return out;
  }
  if (kind == "toolCall") {
    Json out = object_sized(4);
    add_member(out, "id", string_or(block, "id", ""));
    auto args = element_member(block, "arguments");
    // Missing arguments become an empty object, while present ones are copied whatever their kind.
    add_member(out, "input", args ? utils::json_fast::to_json(*args) : Json::object());
    add_member(out, "name", string_or(block, "name", "unknown"));
    add_member(out, "type", "tool_use");
    return out;
  }
  if (kind == "image") return image_block(block);
  return utils::json_fast::to_json(block);
}

Json parse_content_blocks(Element holder) { return content_blocks(element_member(holder, "content")); }

Json content_blocks(std::optional<Element> content) {
  Json out = Json::array();
  if (!content) return out;
  std::string_view text;
  simdjson::dom::array blocks;
  // An empty string still gives one text block, with empty text.
  if (content->get(text) == simdjson::SUCCESS) {
    out.push_back(text_block(std::string(text)));
  } else if (content->get(blocks) == simdjson::SUCCESS) {
    // The size is an upper bound: elements that convert to nothing are left out, so a block's
    // position can differ from the log's.
    out.get_ref<Json::array_t&>().reserve(blocks.size());
    for (Element element : blocks)
      if (auto block = convert_content_block(element)) out.push_back(std::move(*block));
  }
  return out;
}

std::optional<std::string> content_block_text(Element block) {
  if (auto type = element_string_member(block, "type")) {
    if (*type == "image") return fmt::format("[Image attachment: {}]", string_or(block, "mimeType", kUnknownMediaType));
    if (*type == "text") {
      auto text = element_string_member(block, "text");
      if (!text) return std::nullopt;
      return std::string(*text);
    }
  }
  // Thinking and tool call blocks end here too, as raw JSON with the log's own key names.
  return utils::json_fast::to_json(block).dump();
}

records::TokenUsage parse_usage(Element usage) {
  records::TokenUsage out;
  auto count = [&](std::string_view key) -> std::optional<std::uint32_t> {
    auto n = count_member(usage, key);
    if (!n) return std::nullopt;
    // 5000000000 is stored as 4294967295; a missing or unusable count stays empty and does not
    // become 0.
    return kit::saturate32(*n);
  };
  out.input_tokens = count("input");
  out.output_tokens = count("output");
  out.cache_creation_input_tokens = count("cacheWrite");
  out.cache_read_input_tokens = count("cacheRead");
  out.reasoning_tokens = count("reasoning");
  return out;
}

Json compaction_metadata(Element holder) {
  Json out = Json::object();
  // "postTokens" sorts before "preTokens", hence the later figure first.
  if (auto after = count_member(holder, "tokensAfter")) out["postTokens"] = *after;
  if (auto before = count_member(holder, "tokensBefore")) out["preTokens"] = *before;
  if (auto method = element_string_member(holder, "method")) out["trigger"] = std::string(*method);
  if (auto warning = element_string_member(holder, "warning")) {
    auto trimmed = utils::trim_unicode_whitespace(*warning);
    // A warning of white space only is dropped, the same test by which convert_view_entry chooses
    // the "warning" level.
    if (!trimmed.empty()) out["warning"] = std::string(trimmed);
  }
  return out;
}

}  // namespace lorevane::providers::pi
