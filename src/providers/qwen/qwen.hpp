#pragma once
// Qwen Code: one JSONL chat per session under `<base>/projects/<p>/chats/`,
// grouped into projects by the working folder the chats record. Reads only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace simdjson::dom {
class element;
}

namespace lorevane::providers::qwen {

inline constexpr std::string_view kId = "qwen";

// `projects` in the base folder when it is a directory (links followed).
// The base is the first of QWEN_RUNTIME_DIR and QWEN_HOME that is not blank
// once trimmed, else `~/.qwen`; a variable that names a folder without
// `projects` turns the reader off rather than falling through.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
std::optional<std::string> base_path_string(const ReaderContext& ctx);

// `<projects>/<folder>/chats/*.jsonl`, one level each, links to project
// folders and to chat files left out, in listing order.
std::vector<std::filesystem::path> list_chat_files(const std::filesystem::path& projects);

struct QwenChatSummary {
  std::string session_id;
  std::optional<std::string> working_folder;
  std::optional<std::string> title;
  std::optional<std::string> first_timestamp;
  std::optional<std::string> last_timestamp;
  std::uint64_t record_count = 0;
  bool has_tool_use = false;
};

// One pass over the records of a chat; none for a chat with no id, no
// working folder and no counted record.
std::optional<QwenChatSummary> summarize_records(const std::vector<Json>& records);
std::optional<QwenChatSummary> read_chat_summary(std::string_view chat_text);

// The blocks of a record's parts, and the message of a record, read from
// the fast parser's elements (providers/kit/record_elements.hpp).
std::vector<Json> convert_parts(simdjson::dom::element parts);
// Whether a lowered query could match a text the conversion writes itself
// rather than takes from the chat's bytes (block kinds, placeholders): the
// search then parses every chat. What JSON written back makes depends on
// the chat's bytes too (kit::json_text_may_make).
bool conversion_text_may_hold(std::string_view lowered);
std::optional<records::QuorelMessage> convert_record(simdjson::dom::element record);

// Whole seconds, "+00:00"; empty when unreadable or before 1970.
std::string file_modified_rfc3339(const std::filesystem::path& path);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx);
std::vector<records::QuorelSession> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::qwen
