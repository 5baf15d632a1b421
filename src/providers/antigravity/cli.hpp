#pragma once
// The Antigravity command-line tool's store (~/.gemini/antigravity-cli): its
// prompt history, one brain folder per conversation, and the sessions,
// projects, messages and search hits made of them. Read only; every call
// reads the history and the transcripts again. A folder or file of the store
// that is itself a link counts as missing.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/project_rows.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::antigravity_cli {

// Project paths: this, then the workspace text.
inline constexpr std::string_view kProjectScheme = "antigravity-cli://";
// The workspace of a conversation the history does not place.
inline constexpr std::string_view kUnknownWorkspace = "unknown";

struct AntigravityCliHistoryEntry {
  std::optional<std::string> display;    // trimmed, not empty
  std::optional<std::uint64_t> timestamp;  // milliseconds since 1970
  std::optional<std::string> workspace;  // trimmed, not empty
};
// By conversation id; the first line of an id makes its entry.
using CliHistory = std::unordered_map<std::string, AntigravityCliHistoryEntry>;

struct AntigravityCliBrainDir {
  std::string id;              // the folder name, made valid UTF-8
  std::filesystem::path path;  // as listed
};

struct AntigravityCliSession {
  std::string id;
  std::filesystem::path path;
  std::string workspace;  // "unknown" when the history names none
  std::vector<records::QuorelMessage> messages;  // never empty
  std::optional<std::string> title;
};

// What the project scan counts of one workspace, keyed by its text. Keys
// are kept in byte order, so rows with equal times come out alike on every
// call.
using CliProjectTotals = std::map<std::string, kit::SessionTotals>;

// ~/.gemini/antigravity-cli whether it exists or not; none without a home.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// The folder is usable and holds a history file or a listed brain folder.
bool is_available(const ReaderContext& ctx);

// Empty when the file is missing, a link, unreadable, larger than the
// readers' cap or not UTF-8; blank, broken and id-less lines are passed over.
CliHistory load_history(const std::filesystem::path& cli_dir);
// brain/* folders (not links) whose transcript is usable, sorted by id bytes.
std::vector<AntigravityCliBrainDir> list_brain_dirs(const std::filesystem::path& cli_dir);
std::filesystem::path transcript_path(const std::filesystem::path& conversation_dir);

// The time of messages before the first line that carries one: the
// history's time in whole seconds ("Z"), else the transcript's file time,
// else "".
std::string fallback_time(const CliHistory& history, std::string_view id, const std::filesystem::path& transcript);

// None when the transcript yields no message. The title is the history's
// display, else the first text of the first user message, cut to 200
// characters and "...".
std::optional<AntigravityCliSession> build_session(const CliHistory& history, const AntigravityCliBrainDir& dir);
records::QuorelSession session_row(AntigravityCliSession session);
// "Antigravity CLI" for "unknown", else the workspace's last component
// (either separator), else the whole text.
std::string project_display_name(std::string_view workspace);

// The sessions of the folders, in order, that yield one.
std::vector<AntigravityCliSession> collect_cli_sessions(const CliHistory& history,
                                                        std::vector<AntigravityCliBrainDir> dirs);
// The rows of the sessions whose workspace is `workspace` byte for byte, in order.
std::vector<records::QuorelSession> collect_cli_session_rows(std::vector<AntigravityCliSession> sessions,
                                                             std::string_view workspace);
// One row per workspace, in the map's order.
std::vector<records::QuorelProject> collect_cli_project_rows(CliProjectTotals totals);
records::QuorelProject cli_project_row(std::string_view workspace, kit::SessionTotals totals);

// Newest first by time text (stable); empty without a usable folder.
std::vector<records::QuorelSession> load_sessions(const ReaderContext& ctx, std::string_view workspace);
std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx);

// The canonical folder of a session path that lies in (or is) the brain
// folder: absolute, a folder and not a link, then resolved, then contained.
Result<std::filesystem::path> resolve_session_dir(const std::filesystem::path& cli_dir, std::string_view session_path);
bool is_cli_session_path(const ReaderContext& ctx, std::string_view session_path);
// A folder whose transcript is missing gives no messages, not an error.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// Hits in brain-folder and message order, each named by its project,
// stopping at `limit` (none for 0).
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);

}  // namespace lorevane::providers::antigravity_cli
