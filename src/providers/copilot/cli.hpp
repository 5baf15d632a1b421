#pragma once
// The Copilot session-state store, shared by the Copilot CLI and Copilot
// Desktop: one folder per session under `<base>/session-state/`, holding
// the event log `events.jsonl` and maybe a `workspace.yaml` whose
// `client_name` tells a desktop session from a CLI one. Reads only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::copilot_cli {

inline constexpr std::string_view kId = "copilot";
inline constexpr std::string_view kCliScheme = "copilot-cli://";
inline constexpr std::string_view kDesktopScheme = "copilot-desktop://";
// The `client_name` of a desktop session, byte for byte.
inline constexpr std::string_view kDesktopClient = "github/autopilot";
inline constexpr std::size_t kTitleChars = 200;

enum class Kind { Cli, Desktop };

std::string_view scheme_of(Kind kind);

// COPILOT_CLI_HOME when it is a directory, else ~/.copilot when it is one.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// `<base>/session-state`; "Copilot CLI not found" without a base folder.
Result<std::filesystem::path> session_state_root(const ReaderContext& ctx);

// Whether the text begins with the prefix of a WSL share ("\\wsl.localhost",
// "\\wsl$" or their "\\?\UNC" forms, each with its separator), byte for byte.
bool is_wsl_unc_path(std::string_view path);

struct CopilotWorkspaceInfo {
  std::optional<std::string> client_name;
  std::optional<std::string> name;
  bool operator==(const CopilotWorkspaceInfo&) const = default;
};

// The lines of a `workspace.yaml` as `key: value`: not parsed as YAML,
// keys and values trimmed, one pair of like quotes dropped, empty values
// ignored, the later line winning.
CopilotWorkspaceInfo parse_workspace_yaml(std::string_view text);
// The `workspace.yaml` beside an events file; both fields absent when it is
// missing, unreadable or not UTF-8.
CopilotWorkspaceInfo read_workspace_yaml(const std::filesystem::path& events_file);
bool is_desktop(const CopilotWorkspaceInfo& info);

// The messages of an event log's bytes, in event order; tool results are
// appended to the assistant message that made the call.
std::vector<records::QuorelMessage> convert_events(std::string_view bytes);
// A session path from the page: it must lie inside the session-state root
// (canonical, by components); read through its canonical path.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);

struct CopilotSessionSummary {
  std::string session_id;
  std::string first_message_time;
  std::string last_message_time;
  std::string last_modified;
  std::string path;
  std::optional<std::string> cwd;
  std::optional<std::string> title;
  std::uint64_t message_count = 0;
  bool has_tool_use = false;
  bool is_desktop = false;
  bool operator==(const CopilotSessionSummary&) const = default;
};

// One pass over the events file, kept in the context's caches while the
// file's size and time and the state of its `workspace.yaml` stay the same.
Result<CopilotSessionSummary> read_session_summary(const ReaderContext& ctx, const std::filesystem::path& events_file);

// `<session-state>/<folder>/events.jsonl` that are regular files, not
// links, in listing order; unreadable entries passed over.
std::vector<std::filesystem::path> collect_events_files(const std::filesystem::path& session_state);

std::string truncate_title(std::string_view text);

struct CopilotProjectPath {
  std::string base_path;  // "basePath"
  std::string cwd;
};

// {"basePath", "cwd"} in either order (other keys ignored) or the array of
// the two; a repeated or missing key, a value that is no string, or
// anything but white space after it is the reader's error.
Result<CopilotProjectPath> parse_project_path_json(std::string_view text);

struct ProjectPathParts {
  std::string cwd;
  std::optional<std::string> base_path;
  Kind kind = Kind::Cli;
  bool operator==(const ProjectPathParts&) const = default;
};

// The scheme of the kind and the working directory, or the compact JSON of
// CopilotProjectPath when a base folder is given.
std::string format_project_path(std::string_view cwd, const std::optional<std::string>& base_path, Kind kind);
// No scheme: CLI. "Invalid Copilot project path: " and the reader's text
// for a malformed JSON form.
Result<ProjectPathParts> parse_project_path(std::string_view text);

// One row per working directory ("unknown" for none), newest first;
// labelled scans name their projects by the JSON form.
std::vector<records::QuorelProject> build_project_rows(const std::vector<CopilotSessionSummary>& summaries,
                                                       std::string_view base, const std::optional<std::string>& label,
                                                       Kind kind);
// The session row of a summary of that kind and working directory that
// holds messages; none otherwise.
std::optional<records::QuorelSession> session_source_kind(const CopilotSessionSummary& summary, std::string_view cwd,
                                                          Kind kind);

std::optional<ProviderInfo> detect_cli(const ReaderContext& ctx);
std::optional<ProviderInfo> detect_desktop(const ReaderContext& ctx);

// The projects of one kind in the store under `base`; never fails.
std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx, const std::filesystem::path& base,
                                                  const std::optional<std::string>& label, Kind kind);
// The projects of both kinds, the store's sessions read once for the two.
struct ProjectsByKind {
  std::vector<records::QuorelProject> cli;
  std::vector<records::QuorelProject> desktop;
};
ProjectsByKind scan_projects_by_kind(const ReaderContext& ctx, const std::filesystem::path& base,
                                     const std::optional<std::string>& label);
// The sessions of one project path; a JSON base folder is read only when it
// is the local base folder.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
// The lists of several project paths, each as load_sessions gives it, each
// store listed once for all.
std::vector<Result<std::vector<records::QuorelSession>>> load_sessions_of(
    const ReaderContext& ctx, std::span<const std::string_view> project_paths);
// Hits among the sessions of one kind, in walk and message order, at most
// `limit`; never fails.
std::vector<records::QuorelMessage> search(const std::filesystem::path& base, std::string_view query,
                                           std::uint64_t limit, Kind kind);
// Both kinds' hits, each list as search gives it, the store walked once.
struct HitsByKind {
  std::vector<records::QuorelMessage> cli;
  std::vector<records::QuorelMessage> desktop;
};
HitsByKind search_by_kind(const std::filesystem::path& base, std::string_view query, std::uint64_t limit);

}  // namespace lorevane::providers::copilot_cli
