#pragma once
// An OpenCode message carries no content of its own: its parts do (text,
// reasoning, tool calls with their state, files, patches, compaction
// summaries, step ends). These turn the parts of one message into content
// blocks in the primary provider's vocabulary, and gather the token usage
// and the cost its step ends record.
#include <optional>
#include <string_view>
#include <vector>

#include "providers/kit/sqlite.hpp"
#include "records/raw_log_entry.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::opencode {

// A "tokens" object: input, output, reasoning, cache.read and cache.write,
// each only from a non-negative JSON integer, kept in its low 32 bits. A
// value that is no object gives a usage with every field absent.
records::TokenUsage token_usage_from_json(const Json& tokens);

// Field by field, `own`'s value first, else `fallback`'s.
std::optional<records::TokenUsage> merge_usage(std::optional<records::TokenUsage> own,
                                               const std::optional<records::TokenUsage>& fallback);

struct ConvertedParts {
  std::optional<Json> content;  // a non-empty array of blocks
  std::optional<records::TokenUsage> usage;
  std::optional<double> cost;   // the sum of the positive step costs
};

// Moves `from` to `to` when the object has `from` and lacks `to`.
void rename_input_key(Json& object, std::string_view from, std::string_view to);

// The primary provider's name of an OpenCode tool.
std::string tool_name(std::string_view opencode_tool);

// The parts are taken: their texts move into the blocks.
ConvertedParts convert_parts(std::vector<Json> parts);

// The part's `data` (at `column`) parsed; none when it is no text or no JSON.
std::optional<Json> part_data_row(const kit::SqlRow& row, int column = 0);

}  // namespace lorevane::providers::opencode
