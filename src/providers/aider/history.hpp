#pragma once
// The chat history file of Aider: Markdown written one run after another.
// A run opens with "# aider chat started at <time>"; user inputs are lines
// beginning "#### ", command and tool output lines beginning "> ", and
// everything else is the model's answer. Each run is one section (a session
// everywhere else); this side cuts the text and touches no file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::aider {

inline constexpr std::string_view kId = "aider";
inline constexpr std::string_view kScheme = "aider://";
inline constexpr std::string_view kHistoryFileName = ".aider.chat.history.md";

struct HistorySection {
  std::string content;                    // lines after the header, joined by "\n"
  std::optional<std::string> started_at;  // absent before the first header
  std::optional<std::string> title;       // payload of the first user line, untrimmed
  bool operator==(const HistorySection&) const = default;
};

// Lines end at "\n" or "\r\n"; a final empty remainder is no line.
std::vector<std::string_view> history_lines(std::string_view text);

bool is_user_line(std::string_view line);

// Sections in file order; a header with no lines after it gives none.
std::vector<HistorySection> parse_history(std::string_view text);

// "2024-05-01 12:34:56.789" -> "2024-05-01T12:34:56Z"; shorter texts, and
// texts the byte cut would split inside a character, stay as they are.
std::string section_start_time(std::string_view time_text);

enum class BlockKind { User, Assistant, Tool };

// Appends the message of a block unless its trimmed text is empty; raises
// `counter` only for an appended message.
void push_message(BlockKind kind, std::string_view text, const std::string& session_id, const std::string& timestamp,
                  std::uint64_t& counter, std::vector<records::QuorelMessage>& out);

// The messages of one section's content, every one at `timestamp`.
std::vector<records::QuorelMessage> section_messages(std::string_view content, const std::string& session_id,
                                                     const std::string& timestamp);

// "aider-session-<index>", the id every message of a section carries.
std::string section_session_id(std::uint64_t index);

struct SessionPath {
  std::string history_file;
  std::uint64_t index = 0;
};

// "aider://<history file>#<index>", the scheme optional, split at the last "#".
Result<SessionPath> parse_session_path(std::string_view text);

}  // namespace lorevane::providers::aider
