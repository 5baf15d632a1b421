#pragma once
// The Amazon Q CLI keeps one conversation per project folder in one SQLite
// database, `amazon-q/data.sqlite3` in the local data folder, table
// `conversations`: the folder's path as `key`, the conversation document
// as JSON text in `value`, and no times but the document's own. A project
// and its one session both go by "amazonq://<folder>"; the scheme may be
// left off. Only read; every operation opens its own connection and closes
// it before it returns.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::amazon_q {

inline constexpr std::string_view kId = "amazonq";
inline constexpr std::string_view kDisplayName = "Amazon Q CLI";
inline constexpr std::string_view kScheme = "amazonq://";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::amazon_q";

// `amazon-q/data.sqlite3` in the local data folder, there or not.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// Refuses a database path that is no regular file before opening it.
Result<kit::SqliteDb> open_db(const ReaderContext& ctx);
// The database file's last write in whole seconds, "+00:00"; empty when it
// cannot be read or lies before 1970.
std::string database_modified_time(const ReaderContext& ctx);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
// None for a document that gives no message.
std::optional<records::QuorelProject> project_from_row(std::string_view key, const std::string& document,
                                                       std::string_view database_time);
// In the store's order; the documents are read side by side.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// The folder's one conversation; none for a key without a row, with a NULL
// value, or whose document gives no message.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// Row by row in the store's order; at most `limit`.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::amazon_q
