#pragma once
// CodeBuddy Code: JSONL session logs under ~/.codebuddy/projects/<project>/.
// The log is read three ways with their own counts: the project scan samples
// a few lines and estimates messages from file sizes, the session list
// counts records, and the message load converts them.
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

namespace lorevane::providers::codebuddy {

inline constexpr std::string_view kId = "codebuddy";
inline constexpr BaseFolderRule kBaseFolder{{}, ".codebuddy/projects", BaseFolderRule::Check::None};

// The projects folder when it is a directory (links followed).
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
std::optional<ProviderInfo> detect(const ReaderContext& ctx);

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

// Whether `path` (resolved when it exists) lies inside the projects folder.
Result<void> resolve_session_path(const ReaderContext& ctx, std::string_view path);

// A record's "timestamp": a string as is, an integer as epoch milliseconds,
// anything else the current time.
std::string record_timestamp(const Json& record);

// One element of a message's "content": text kinds become plain text parts,
// image references are kept whole, anything else is dropped.
std::optional<Json> normalize_content_part(const Json& part);

const ProviderParts& parts();

}  // namespace lorevane::providers::codebuddy
