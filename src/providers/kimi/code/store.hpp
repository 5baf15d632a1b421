#pragma once
// Kimi Code: the store under KIMI_CODE_HOME (else ~/.kimi-code) —
// `sessions/wd_*/session_*` folders with a `state.json` and an event log —
// as project rows, session rows, messages and search hits. Read only.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kimi::code {

std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
bool detect(const ReaderContext& ctx);
std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx);
// `workspace` is the project path less "kimi-code://".
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view workspace);
bool is_session_path(const ReaderContext& ctx, std::string_view session);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session);
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::size_t limit);

// The steps of the operations above.
std::optional<std::filesystem::path> sessions_root(const std::filesystem::path& base);
std::vector<std::filesystem::path> list_workspace_dirs(const std::filesystem::path& root);
std::vector<std::filesystem::path> list_session_dirs(const std::filesystem::path& workspace);
std::map<std::string, std::string> read_workspace_roots(const std::filesystem::path& root);
std::optional<Json> read_session_state(const std::filesystem::path& session);
// The session folder joined with the names; none when a link is on the way.
std::optional<std::filesystem::path> agent_file_path(const std::filesystem::path& session, std::string_view a,
                                                     std::string_view b, std::string_view c);
// `kind` is "workspace" or "session"; the canonical path inside the sessions root.
Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& base, std::string_view path,
                                                 std::string_view kind);
std::string session_start_time(const std::optional<Json>& state, const std::filesystem::path& log);

struct KimiCodeSessionSummary {
  std::string id;
  std::filesystem::path folder;
  std::string first_time;
  std::string last_time;
  std::vector<records::QuorelMessage> messages;
  std::string entry_point;
  std::optional<std::string> title;
};

// None without an event log, an id or messages. Opens no image blob.
std::optional<KimiCodeSessionSummary> read_session_summary(const std::filesystem::path& session);
records::QuorelSession build_session_row(const KimiCodeSessionSummary& summary);
std::optional<std::string> first_state_cwd(const std::vector<std::filesystem::path>& sessions);

}  // namespace lorevane::providers::kimi::code
