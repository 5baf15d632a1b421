#pragma once
// The conversation document the Kiro CLI and the Amazon Q CLI both keep, one
// JSON text per conversation: a `history` of entries, each with a user turn
// (a prompt, tool results, or cancelled tool uses) and an assistant turn (a
// response, or tool uses). Turned into messages here, and counted, dated and
// summarised for the session and project rows. Pure: whatever does not read
// is left out, down to nothing; no operation fails.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::kit::q_conversation {

// In history order, each entry's user message before its assistant one.
// Ids count the entries from 0, those that give no message too:
// "{session}-user-{i}", and "{session}-asst-{i}" unless the assistant turn
// has a non-empty `message_id`.
std::vector<records::QuorelMessage> parse_messages(std::string_view provider, std::string_view document,
                                                   std::string_view session_id);

// The first variant of `content` present decides (`Prompt`,
// `ToolUseResults`, `CancelledToolUses`), even when it gives no block.
std::optional<records::QuorelMessage> convert_user_turn(std::string_view provider, const Json& user,
                                                        std::string_view session_id, std::size_t index);
// `Response` before `ToolUse`; a `Response` of any value decides.
std::optional<records::QuorelMessage> convert_assistant_turn(std::string_view provider, const Json& assistant,
                                                             std::string_view session_id, std::size_t index);

// A tool-result block for each element of the object's `tool_use_results`,
// with the `Text` of its first content block only; no error flag.
void push_tool_results(std::vector<Json>& blocks, const Json& holder);

// The eleven tool names of these CLIs that have a name of the primary
// provider's, compared whole and case-sensitive; any other unchanged.
std::string map_tool_name(std::string_view name);

// How many messages `parse_messages` gives.
std::size_t count_messages(std::string_view document);
// The first and the last non-empty user timestamp, as stored.
std::pair<std::optional<std::string>, std::optional<std::string>> user_time_range(std::string_view document);
// The `prompt` of the first entry whose user content is a `Prompt` (an empty
// one counts), cut to `max_chars` characters without an ellipsis.
std::optional<std::string> first_prompt(std::string_view document, std::size_t max_chars);

// What the session and project rows take of a document, from one parse
// and without building its messages: the answers of count_messages,
// user_time_range and first_prompt together.
struct DocumentFacts {
  std::size_t message_count = 0;
  std::optional<std::string> first_user_time;
  std::optional<std::string> last_user_time;
  std::optional<std::string> first_prompt;
};
DocumentFacts document_facts(const std::string& document, std::size_t prompt_chars);

}  // namespace lorevane::providers::kit::q_conversation
