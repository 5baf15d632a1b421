#pragma once
// Continue and PearAI share one session format: one JSON file per session
// directly inside a "sessions" folder, naming its id, title, workspace and
// chat history. There is no store of projects; sessions are grouped by
// their workspace text. Messages carry no time of their own and take the
// file's. Every operation takes the variant that says which assistant;
// nothing is kept between calls.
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
#include "utils/result.hpp"

namespace lorevane::providers::continue_format {

struct ContinueVariant {
  std::string_view id;
  std::string_view display_name;
  std::string_view folder;      // the data folder below the home
  std::string_view uri_scheme;  // project paths: the scheme and the workspace text
  std::string_view env_var;     // names the data folder; empty: none
};

inline constexpr ContinueVariant kContinue{"continue", "Continue", ".continue", "continue://", "CONTINUE_GLOBAL_DIR"};
inline constexpr ContinueVariant kPearai{"pearai", "PearAI", ".pearai", "pearai://", ""};

// The data folder's "sessions" as formed: the variable trimmed when it holds
// more than white space, else below the home; none without a home.
std::optional<std::filesystem::path> sessions_folder(const ReaderContext& ctx, const ContinueVariant& variant);
// That folder when it is a directory (links followed).
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx, const ContinueVariant& variant);

// The session files directly inside `folder`, in listing order: regular
// files (not links) whose extension is exactly "json", "sessions.json" (the
// assistant's index) left out.
std::vector<std::filesystem::path> list_session_files(const std::filesystem::path& folder);

// The file's time in whole seconds; empty when unreadable or before 1970.
std::string modified_time_text(const std::filesystem::path& path);

struct ParsedContinueSession {
  std::string session_id;
  std::vector<records::QuorelMessage> messages;
  std::optional<std::string> title;  // as stored, when it holds more than white space
  std::optional<std::string> workspace_directory;
  std::optional<std::string> first_user_text;
  bool has_tool_use = false;
};

// None for a text that is not one JSON object. Items without a message, or
// whose role is not user, assistant or system, are dropped and not counted;
// an assistant's `toolCalls` are tool-use blocks after its content, and a
// "tool" item's output is the result inside the message of the call it
// answers (by `toolCallId`).
std::optional<ParsedContinueSession> parse_session_file(std::string_view text, std::string_view provider_id,
                                                        std::string_view fallback_id, std::string_view modified);

// What a scan or a session list takes of a session file: what
// parse_session_file gives, its messages only counted, read without
// converting them.
struct ContinueSessionFacts {
  std::string session_id;
  std::size_t message_count = 0;
  std::optional<std::string> title;
  std::optional<std::string> workspace_directory;
  std::optional<std::string> first_user_text;
  bool has_tool_use = false;
};
// Parsed where it lies when the string has room past its end for the parser
// (as read_file_capped leaves).
std::optional<ContinueSessionFacts> session_facts(const std::string& text, std::string_view fallback_id);

std::optional<ProviderInfo> detect(const ReaderContext& ctx, const ContinueVariant& variant);
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx, const ContinueVariant& variant);
Result<std::vector<records::QuorelProject>> scan_continue_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_pearai_projects(const ReaderContext& ctx);
// `project_path` with or without the scheme; "unknown" selects the sessions
// without a workspace.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, const ContinueVariant& variant,
                                                          std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, const ContinueVariant& variant,
                                                          std::string_view session_path);
// Content only, in listing order, stopping once `limit` hits are found.
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, const ContinueVariant& variant,
                                           std::string_view query, std::uint64_t limit);

const ProviderParts& continue_parts();
const ProviderParts& pearai_parts();

}  // namespace lorevane::providers::continue_format
