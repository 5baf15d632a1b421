#pragma once
// Kimi CLI: a session folder's `context.jsonl` as messages, and the search
// over every session of the store. Each message carries the session's one
// time: its first wire timestamp, else the context file's modification time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kimi {

// A record's `content` (absent: nullptr) as an array of content blocks.
Json content_to_blocks(const Json* content);
// A "think" part becomes a thinking block; any other element is copied.
Json convert_content_part(const Json& part);

// Whether a block kind the conversion writes of its own could hold the
// lower-cased query: the search then converts every session whatever its
// bytes say. What content written back as JSON text makes depends on the
// session's bytes too (kit::json_text_may_make).
bool cli_conversion_text_may_hold(std::string_view lowered);

// `session` is the `file_path` of a Kimi CLI session row.
Result<std::vector<records::QuorelMessage>> load_cli_messages(const std::filesystem::path& base,
                                                              std::string_view session);

// Hits in project, session and message order; stops once `limit` hits are
// in, so a limit of 0 still gives the first hit.
Result<std::vector<records::QuorelMessage>> search_cli(const std::filesystem::path& base, std::string_view query,
                                                       std::uint64_t limit);

}  // namespace lorevane::providers::kimi
