#pragma once
// Open Interpreter: rollout files in the Codex format below its base folder's
// `sessions` and `archived_sessions`, grouped into projects by the working
// folder they name. The rollouts are read by the reader kit; this reader
// chooses the files, checks a session path before reading it and labels
// what comes back as its own. Reads only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::openinterpreter {

inline constexpr std::string_view kId = "openinterpreter";
inline constexpr std::string_view kProjectScheme = "openinterpreter://";

// INTERPRETER_HOME trimmed, when it is valid UTF-8 and not blank: then the
// only candidate, kept when it exists (links followed). Else
// ~/.openinterpreter when it exists.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// The base folder as text, invalid UTF-8 replaced.
std::optional<std::string> base_path_string(const ReaderContext& ctx);

// `sessions` then `archived_sessions`, those that are folders (links followed).
std::vector<std::filesystem::path> session_dirs(const ReaderContext& ctx);
// The rollouts of the session folders, in walk order.
std::vector<std::filesystem::path> list_rollout_files(const ReaderContext& ctx);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// `project_path` is "openinterpreter://<cwd>" or the cwd itself.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::openinterpreter
