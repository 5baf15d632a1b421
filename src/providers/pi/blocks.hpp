#pragma once
// Pi's content blocks, usage object and compaction figures in the message
// model's shapes. Objects built here hold their keys in ascending order, as
// every value parsed from a log does.
#include <optional>
#include <string>

#include "records/raw_log_entry.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::pi {

// The blocks of `holder`'s "content": a string is one text block, an array
// is converted element by element, anything else gives no blocks.
Json parse_content_blocks(const Json& holder);

// Text, thinking, tool call and image blocks converted; blocks of other
// kinds passed on unchanged; none for a text or image block it cannot use.
std::optional<Json> convert_content_block(const Json& block);

Json text_block(std::string text);

// A block as plain text: the text of a text block, a note for an image, the
// compact JSON of anything else; none for a text block without text.
std::optional<std::string> content_block_text(const Json& block);

// Counts from non-negative integers only, capped at the 32-bit maximum.
records::TokenUsage parse_usage(const Json& usage);

// "preTokens", "postTokens", "trigger" and "warning" of a compaction, each
// only when its source qualifies.
Json compaction_metadata(const Json& holder);

}  // namespace lorevane::providers::pi
