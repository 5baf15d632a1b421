#pragma once
// Pi's content blocks, usage object and compaction figures in the message
// model's shapes, read from the fast parser's elements of an entry. Objects
// built here hold their keys in ascending order, as every value parsed from
// a log does. Include this header only from .cpp files: simdjson.h is heavy.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/raw_log_entry.hpp"
#include "utils/json.hpp"
#include "utils/json_fast.hpp"

namespace lorevane::providers::pi {

using utils::json_fast::Element;

// The member when it is a non-negative integer (up to 2^64 - 1).
std::optional<std::uint64_t> count_member(Element obj, std::string_view key);
// The same of a member already found.
std::optional<std::uint64_t> count_of(std::optional<Element> value);
// The member when it is a string, of a member already found.
std::optional<std::string_view> string_of(std::optional<Element> value);

// The members of `keys` (distinct), each the last one of its key as
// kit::element_member finds it, in one pass over the object: an entry's
// few keys are looked up without walking its members once for each.
template <std::size_t N>
std::array<std::optional<Element>, N> members_of(Element value, const std::array<std::string_view, N>& keys) {
  std::array<std::optional<Element>, N> found;
  simdjson::dom::object obj;
  if (value.get(obj) != simdjson::SUCCESS) return found;
  for (auto field : obj)
    for (std::size_t i = 0; i < N; ++i)
      if (field.key == keys[i]) {
        found[i] = field.value;
        break;
      }
  return found;
}

// An object of `size` members added one by one in the order they are to
// be written, each key once: without the map's search for each key.
Json object_sized(std::size_t size);
void add_member(Json& object, std::string_view key, Json value);

// The blocks of a "content" member as parse_content_blocks makes them.
Json content_blocks(std::optional<Element> content);

// The blocks of `holder`'s "content": a string is one text block, an array
// is converted element by element, anything else gives no blocks.
Json parse_content_blocks(Element holder);

// Text, thinking, tool call and image blocks converted; blocks of other
// kinds passed on unchanged; none for a text or image block it cannot use.
std::optional<Json> convert_content_block(Element block);

Json text_block(std::string text);

// A block as plain text: the text of a text block, a note for an image, the
// compact JSON of anything else; none for a text block without text.
std::optional<std::string> content_block_text(Element block);

// Counts from non-negative integers only, capped at the 32-bit maximum.
records::TokenUsage parse_usage(Element usage);

// "preTokens", "postTokens", "trigger" and "warning" of a compaction, each
// only when its source qualifies.
Json compaction_metadata(Element holder);

}  // namespace lorevane::providers::pi
