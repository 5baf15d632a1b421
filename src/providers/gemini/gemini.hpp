#pragma once
// Gemini CLI: one chat file per session under `<base>/tmp/<projectHash>/chats/`,
// in a JSON or a JSONL format told apart by content. Reads only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/listing.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::gemini {

inline constexpr std::string_view kId = "gemini";
inline constexpr std::string_view kDisplayName = "Gemini CLI";
inline constexpr std::string_view kScheme = "gemini://";

// GEMINI_HOME when it is valid UTF-8 and names a folder (links followed),
// else ~/.gemini whether it is there or not; none without a home.
inline constexpr BaseFolderRule kBaseFolder{{"GEMINI_HOME"}, ".gemini", BaseFolderRule::Check::Directory,
                                            BaseFolderRule::Missing::TryHome, /*check_home=*/false,
                                            /*env_utf8=*/true};

// ---- The store and its chat files

std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// Available when `<base>/tmp` is a folder (links followed).
std::optional<ProviderInfo> detect(const ReaderContext& ctx);

// The canonical form of `path_text`, which must lie inside the canonical
// `<base>/tmp` by whole components (tmp itself passes). Touches no file
// but to resolve it.
Result<std::filesystem::path> resolve_session_path(const ReaderContext& ctx, std::string_view path_text);

// Not a link by the listing's own kind, a regular file once links are
// followed, a UTF-8 name beginning "session-", extension json or jsonl in
// any ASCII case.
bool is_chat_file(const kit::ListedEntry& entry);

struct GeminiChat {
  Json root = Json::object();  // the header keys (a JSON chat's `messages` left empty)
  std::vector<Json> messages;  // raw message records in file order
};

// One JSON object whose `messages` is an array, else one JSON value per
// line (set, rewind, header and message records; a message record whose
// id came before replaces the earlier one in its place); none for a text
// without a single JSON object.
std::optional<GeminiChat> read_chat_file(std::string_view text);

// What the project scan and the session list need of one chat.
struct ChatSummary {
  std::string session_id;
  std::string kind = "main";
  std::string start_time;
  std::string last_updated;
  std::optional<std::string> summary;
  std::uint64_t message_count = 0;
  bool has_tool_calls = false;

  bool is_subagent() const { return kind == "subagent"; }
};

ChatSummary summarize_chat(const GeminiChat& chat);
// summarize_chat of read_chat_file(text), read without building the records.
std::optional<ChatSummary> summarize_chat_text(std::string_view text);
// None when the file does not read as UTF-8 text or holds no chat.
std::optional<ChatSummary> read_chat_summary(const std::filesystem::path& file);

// ---- Projects and sessions

Result<std::vector<records::QuorelProject>> scan_tmp_folder(const std::filesystem::path& base);
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// `project_path` with or without the scheme; sub-agent chats are never listed.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);

// ---- Content parts and tool names

// The name the page shows for a Gemini tool; unknown names pass unchanged.
std::string tool_display_name(std::string_view name);
// "fc_<name>_<hex>" for a call without an id: SipHash-1-3 (key 0) over the
// raw name, 0xFF, the sorted compact JSON of the arguments, 0xFF.
std::string derived_call_id(std::string_view name, const Json& args);
// One part as one content block; none for a part of no known kind.
std::optional<Json> convert_part(const Json& part);

// ---- Messages

// The text at functionResponse.response.output, when all three are there
// and the last is a string.
std::optional<std::string> function_response_output(const Json& v);
std::optional<Json> convert_user_content(const Json* content);
records::QuorelMessage convert_assistant_message(const Json& record, std::string id, std::string session_id,
                                                 std::string timestamp);
// None for a record whose `type` is not one of user, gemini, info, warning, error.
std::optional<records::QuorelMessage> convert_message(const Json& record, const std::string& session_id);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);

// ---- Search

// Raw records of main chats holding the query in some text value, converted;
// at most `limit` (0: none).
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::gemini
