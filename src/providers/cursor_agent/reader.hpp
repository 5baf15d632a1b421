#pragma once
// Cursor Agent's transcripts: JSON Lines files two levels below each
// project folder's `agent-transcripts`, one project folder per working
// folder (named in its dash-encoded form) under ~/.cursor/projects. Reads
// only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::cursor_agent {

inline constexpr std::string_view kId = "cursor-agent";
// Larger transcripts are left out of lists and the search.
inline constexpr std::uint64_t kMaxTranscriptBytes = 64ull * 1024 * 1024;

// The base folder when it is a directory.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

// The words of a user text: inside its first <user_query> (to its
// </user_query>, else the end) when it has one, markup tags dropped (an
// unclosed "<" drops the rest), white space collapsed to single spaces.
std::string unwrap_user_query(std::string_view text);

// A line whose content is a non-empty list of parts each "redacted" or a
// text part of "[REDACTED]".
bool is_redacted_line(const Json& line);

// The message of a user or assistant line, uuid "<session>-<index>"; none
// when its parts contribute no text.
std::optional<records::QuorelMessage> line_to_message(const Json& line, std::string_view session_id,
                                                      std::string_view timestamp, std::uint64_t index);

// Fails with "Cursor projects path not found", "Failed to resolve Cursor
// base: ", "Failed to resolve session path: " or "Path is outside the
// Cursor projects root: " and the path as given.
Result<void> ensure_inside_projects_root(const ReaderContext& ctx, std::string_view path);

// Whole seconds, "+00:00"; now for the epoch, empty when unreadable.
std::string file_time_text(const std::filesystem::path& path);

// The real folders directly in the base folder, and the transcripts of one
// project folder, in listing order.
std::vector<std::filesystem::path> list_project_dirs(const std::filesystem::path& base);
std::vector<std::filesystem::path> list_transcripts(const std::filesystem::path& project_dir);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);

}  // namespace lorevane::providers::cursor_agent
