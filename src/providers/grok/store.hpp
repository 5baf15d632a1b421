#pragma once
// Grok CLI's store: `<base>/sessions/<project>/<session>/` folders with a
// `summary.json`, a `chat_history.jsonl` and an optional `signals.json`.
// The guarded file readers, the summary of one session folder and the
// conversion of its history into messages. Read only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::grok {

Result<Json> read_json_file(const std::filesystem::path& path);
// Lines split at "\n" ("\r" before it dropped), blank ones and broken ones skipped.
Result<std::vector<Json>> read_jsonl_values(const std::filesystem::path& path);

// "Grok base path must be a non-empty absolute path", or the canonical base.
Result<std::filesystem::path> resolve_base(std::string_view base);

struct GrokSessionSummary {
  std::string id;
  std::string created_at;
  std::string updated_at;
  std::string last_modified;
  // The session's working folder, under the name the kit's project rows read.
  std::optional<std::string> working_folder;
  std::optional<std::string> title;
  std::uint64_t message_count = 0;
  bool has_tool_use = false;
};

// None for a session the lists leave out: a linked or missing folder, a
// missing, linked or broken summary or history, or no message at all.
std::optional<GrokSessionSummary> read_session_summary(const std::filesystem::path& session);
// What the summary file alone tells: none for a session the lists leave out
// whatever its history holds; `message_count` is the summary's own (0 when it
// gives none, and then the history decides), `has_tool_use` unset.
std::optional<GrokSessionSummary> read_summary_facts(const std::filesystem::path& session);
// A history's bytes as read_jsonl_values reads the file.
Result<std::vector<Json>> history_values(std::string_view bytes);

Json normalize_content(const Json* content);
bool content_is_blank(const Json& value);
std::string reasoning_text(const Json& entry);
bool entry_has_tool_use(const Json& entry);
std::uint64_t count_chat_messages(const std::vector<Json>& entries);
// Streams the history and stops at the first tool entry.
bool chat_history_has_tool_use(const std::filesystem::path& path);
// The session's context tokens go to its last assistant message.
void apply_signals(const std::filesystem::path& session, std::vector<records::QuorelMessage>& messages);

// The messages of one session folder in file order.
Result<std::vector<records::QuorelMessage>> load_messages_at(std::string_view base, std::string_view session);
// The same with the history's values read by `read_history`.
using HistoryReader = std::function<Result<std::vector<Json>>(const std::filesystem::path& history)>;
Result<std::vector<records::QuorelMessage>> load_messages_at(std::string_view base, std::string_view session,
                                                             const HistoryReader& read_history);

}  // namespace lorevane::providers::grok
