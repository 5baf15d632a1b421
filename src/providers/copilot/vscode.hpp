#pragma once
// Copilot chats of VS Code, VS Code Insiders and VSCodium: one file per
// chat in `<user data>/workspaceStorage/<workspace>/chatSessions/`, either a
// whole JSON document or a mutation log (a snapshot, then set, append and
// delete operations). One project per workspace that holds chats. The
// messages carry the provider "copilot". Reads only; nothing is cached.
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

namespace lorevane::providers::vscode {

inline constexpr std::string_view kId = "copilot";
inline constexpr std::string_view kScheme = "vscode://";
// Array indexes above this are refused, and a log may pad no more than
// this many elements in all, so a small file cannot ask for gigabytes.
inline constexpr std::uint64_t kMaxIndex = 1'000'000;
inline constexpr std::uint64_t kPaddingBudget = 1'000'000;

// --- One session file ---------------------------------------------------------

// The operations of a mutation log after its snapshot line, applied to
// `state` in order; `padded` counts the elements padding has added so far.
void apply_operation(Json& state, const Json& operation, std::uint64_t& padded);
// A whole document for the extension "json" in any case, else a mutation
// log replayed from its snapshot.
Result<Json> parse_session_file(const std::filesystem::path& path);
std::optional<std::string> request_user_text(const Json& request);
std::vector<records::QuorelMessage> convert_session(const Json& session);

struct VscodeSessionSummary {
  std::string session_id;
  std::optional<std::string> title;
  std::uint64_t message_count = 0;
  std::uint64_t created_ms = 0;
  std::uint64_t last_ms = 0;
  bool has_tool_use = false;
  bool operator==(const VscodeSessionSummary&) const = default;
};

VscodeSessionSummary summarize_session(const Json& session);
// None when the file cannot be read.
std::optional<VscodeSessionSummary> read_session_summary(const std::filesystem::path& path);

// --- Editions and workspaces --------------------------------------------------

struct UserDataDir {
  std::filesystem::path path;
  std::string label;
};

// `<config>/<edition>/User` of "Code", "Code - Insiders" and "VSCodium"
// that are directories, in that order.
std::vector<UserDataDir> user_data_dirs(const ReaderContext& ctx);
std::vector<std::filesystem::path> workspace_storage_roots(const ReaderContext& ctx);
bool is_under_workspace_storage(const std::filesystem::path& canonical,
                                const std::vector<std::filesystem::path>& roots);
// A VS Code server's workspace storage inside a WSL share, by its text.
bool is_wsl_vscode_server_path(std::string_view path);

// The file URI of `folder` (else `workspace`) as a path text: "/c:/x" loses
// its first slash, then percent escapes are decoded unless that gives bytes
// that are not UTF-8.
std::optional<std::string> workspace_folder_from_uri(std::string_view uri);
std::optional<std::string> read_workspace_folder(const std::filesystem::path& workspace_json);

bool has_session_extension(const std::filesystem::path& path);
// The chat files of one folder, sorted; "a.json" beside "a.jsonl" dropped.
Result<std::vector<std::filesystem::path>> list_session_files(const std::filesystem::path& chat_sessions);

Result<std::optional<records::QuorelProject>> scan_workspace_dir(const std::filesystem::path& dir,
                                                                 const std::optional<std::string>& label);
Result<std::vector<records::QuorelProject>> scan_user_data_dir(const std::filesystem::path& dir,
                                                               const std::optional<std::string>& label);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);
Result<std::vector<records::QuorelMessage>> search_user_data_dir(const std::filesystem::path& dir,
                                                                 std::string_view query, std::uint64_t limit);

}  // namespace lorevane::providers::vscode
