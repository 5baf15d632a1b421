#pragma once
// Kilo Code: the OpenCode reader on Kilo's own base folder and `kilo.db`.
// Paths come in as "kilo://…" and go to the reader in their OpenCode form;
// what the reader gives back is relabelled with the Kilo id and paths, and
// its error texts speak of Kilo Code.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/opencode/rows.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kilo {

inline constexpr std::string_view kScheme = "kilo://";

// A leading "kilo://" becomes "opencode://", and the other way; any other
// text comes back as it is.
std::string to_opencode_path(std::string_view path);
std::string to_kilo_path(std::string_view path);

// Every "OpenCode" becomes "Kilo Code", then every "opencode://" "kilo://".
std::string rewrite_error(std::string_view error);

// `path` (projects) or `session_id` and `file_path` (sessions) in their
// Kilo form, and `provider` "kilo"; every other field as it was.
records::QuorelProject relabel_project(records::QuorelProject project);
records::QuorelSession relabel_session(records::QuorelSession session);
std::vector<records::QuorelProject> relabel_projects(std::vector<records::QuorelProject> projects);
std::vector<records::QuorelSession> relabel_sessions(std::vector<records::QuorelSession> sessions);
// Only `provider` changes: a message text that holds an "opencode://" path
// keeps it.
std::vector<records::QuorelMessage> relabel_messages(std::vector<records::QuorelMessage> messages);

// The operations once the base folder is found.
Result<std::vector<records::QuorelSession>> load_sessions_in(const std::filesystem::path& base,
                                                             std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages_in(const std::filesystem::path& base,
                                                             std::string_view session_path);

// Without a Kilo base folder the scan fails with "Kilo base path not
// found", the others with "Kilo not found".
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path,
                                                          bool exclude_sidechain);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);
// Not relabelled: child sessions carry no paths. Empty without a base folder.
std::vector<opencode::OpenCodeChildSession> subagent_sessions(const ReaderContext& ctx, std::string_view project_id,
                                                              std::string_view session_id);

const ProviderParts& parts();

}  // namespace lorevane::providers::kilo
