#pragma once
// Zed: agent threads kept as rows of `threads` in `<data>/zed/threads/threads.db`,
// each row one JSON document (zstd-compressed or plain). Reads only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::zed {

inline constexpr std::string_view kId = "zed";
inline constexpr std::string_view kDisplayName = "Zed";
inline constexpr std::string_view kScheme = "zed://";
// A thread document larger than this once decoded is refused: a damaged or
// hostile row must not ask for all of memory.
inline constexpr std::uint64_t kMaxThreadBytes = 512ull * 1024 * 1024;

// ---- Thread conversion

// The messages one element of a document's `messages` makes (none, one, or
// an assistant message and its tool results), appended to `out`.
void convert_thread(const Json& element, std::string_view thread_id, std::size_t position, std::string_view timestamp,
                    std::vector<records::QuorelMessage>& out);
// uuid "<thread>-<position><suffix>", blocks as its content.
records::QuorelMessage build_message(std::string_view thread_id, std::size_t position, std::string_view timestamp,
                                     std::string_view role, Json blocks, std::string_view suffix = {});
Json tool_result_block(std::string_view key, const Json& value);
std::string tool_result_text(const Json& piece);

// ---- The database

// `<data>/zed/threads/threads.db`; none without a local data folder.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// Reports the folder holding the database; available for a regular file.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);
Result<kit::SqliteDb> open_db(const ReaderContext& ctx);
// The column names of `threads`; empty when they cannot be read.
std::set<std::string> table_columns(kit::SqliteDb& db);
// The first folder of `folder_paths` when it is a non-empty text, else "unknown".
std::string project_key(const std::optional<std::string>& folder_paths);
Result<Json> decode_thread(std::string_view data_type, std::string_view data);

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::zed
