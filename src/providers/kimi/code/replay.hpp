#pragma once
// Kimi Code: replay of a session's event log (`agents/main/wire.jsonl`) into
// the context that stands at its end, and that context as messages.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "providers/kimi/code/blocks.hpp"
#include "records/message.hpp"

namespace lorevane::providers::kimi::code {

// The text given to a tool call whose result was never recorded.
inline constexpr std::string_view kInterruptedResult =
    "Tool execution was interrupted before its result was recorded. Do not assume the tool completed "
    "successfully.";

// Never fails: a missing log, a link or an unreadable one gives no messages.
// `initial_time` stands until the first line with a valid "time".
std::vector<records::QuorelMessage> parse_event_log(const std::filesystem::path& log,
                                                    const std::optional<std::filesystem::path>& blob_dir,
                                                    const std::string& session_id, const std::string& initial_time);

}  // namespace lorevane::providers::kimi::code
