#pragma once
// The Antigravity command-line tool's transcript of one conversation
// (".system_generated/logs/transcript_full.jsonl") as messages.
#include <filesystem>
#include <string_view>
#include <vector>

#include "records/message.hpp"

namespace lorevane::providers::antigravity_cli {

// Messages in transcript order. Every line is numbered from 0, blank and
// broken ones too; a message's uuid is "<id>-step-<step_index or line
// number>". Each parsed line's "created_at" (RFC 3339, else a date-time
// without offset taken as UTC) becomes the time of it and the lines after
// it, skipped kinds included; before the first, the fallback. A missing,
// linked, over-large or non-UTF-8 transcript gives no messages.
std::vector<records::QuorelMessage> parse_transcript(const std::filesystem::path& path,
                                                     std::string_view conversation_id,
                                                     std::string_view fallback_time);

}  // namespace lorevane::providers::antigravity_cli
