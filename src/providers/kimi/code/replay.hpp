#pragma once
// Kimi Code: replay of a session's event log (`agents/main/wire.jsonl`) into
// the context that stands at its end, and that context as messages.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kimi/code/blocks.hpp"
#include "providers/kit/json_files.hpp"
#include "records/message.hpp"

namespace lorevane::providers::kimi::code {

// The text given to a tool call whose result was never recorded.
inline constexpr std::string_view kInterruptedResult =
    "Tool execution was interrupted before its result was recorded. Do not assume the tool completed "
    "successfully.";

// What a compaction's summary text is given before it.
inline constexpr std::string_view kCompactionHeading = "[Compacted context summary]\n\n";

// Whether a text the conversion writes of its own (alone, or the heading
// joined with the log's text) could hold the lower-cased query: a search
// then replays every log whatever its bytes say.
bool conversion_text_may_hold(std::string_view lowered);

// Never fails: a missing log, a link or an unreadable one gives no messages.
// `initial_time` stands until the first line with a valid "time".
std::vector<records::QuorelMessage> parse_event_log(const std::filesystem::path& log,
                                                    const std::optional<std::filesystem::path>& blob_dir,
                                                    const std::string& session_id, const std::string& initial_time);

// The log's bytes read into `buffer`, after the checks parse_event_log
// makes; none for a link, a file that is not regular or a failed read.
std::optional<std::string_view> read_event_log(const std::filesystem::path& log, kit::ReadBuffer& buffer);
// parse_event_log of the bytes of a log read already.
std::vector<records::QuorelMessage> parse_event_text(std::string_view text,
                                                     const std::optional<std::filesystem::path>& blob_dir,
                                                     const std::string& session_id, const std::string& initial_time);

}  // namespace lorevane::providers::kimi::code
