#pragma once
// The Antigravity command-line tool's transcript of one conversation
// (".system_generated/logs/transcript_full.jsonl") as messages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

// What a session row and a project scan take of a transcript, read as
// parse_transcript reads it without making its messages.
struct TranscriptFacts {
  std::uint64_t messages = 0;
  std::string first_time;  // of the first message, and of the last
  std::string last_time;
  bool tool_use = false;                      // a command step among the messages
  std::optional<std::string> first_user_text;  // the first user message's text
};
TranscriptFacts transcript_facts(const std::filesystem::path& path, std::string_view fallback_time);

}  // namespace lorevane::providers::antigravity_cli
