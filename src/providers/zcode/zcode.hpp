#pragma once
// Z Code keeps every session in one SQLite database, `cli/db/db.sqlite`
// below its base folder, with the tables `session`, `message` and `part`.
// A project is one working directory (`session.directory`) of the sessions
// that are listed: neither sub-agent children nor archived, and with at
// least one message. Projects go by "zcode://<directory>", sessions by
// "zcode://<directory>#<id>"; the scheme may be left off. Every operation
// opens its own read-only connection and closes it before it returns.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::zcode {

inline constexpr std::string_view kId = "zcode";
inline constexpr std::string_view kDisplayName = "Z Code";
inline constexpr std::string_view kScheme = "zcode://";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::zcode";
inline constexpr std::string_view kEnvHome = "ZCODE_HOME";

// ZCODE_HOME when it is set, not empty and UTF-8 (a relative value joined
// onto the current folder; none when that cannot be read), else ~/.zcode.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// `cli/db/db.sqlite` below the base folder, only when it is a regular file
// and not a link.
std::optional<std::filesystem::path> db_path(const ReaderContext& ctx);
Result<kit::SqliteDb> open_db(const std::filesystem::path& path);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
// Newest first by `last_modified`; empty without a database.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// In the database's order; empty without a database.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);

struct SessionPath {
  std::string directory;
  std::string session_id;
  bool operator==(const SessionPath&) const = default;
};
// Split at the first "#"; the text after it may itself hold "#".
Result<SessionPath> parse_session_path(std::string_view session_path);

// The row readers of the queries: none for a row whose columns do not read
// with the query's types (text columns as UTF-8).
std::optional<records::QuorelProject> project_row(const kit::SqlRow& row);
// None as well for a session without messages.
std::optional<records::QuorelSession> session_row(const kit::SqlRow& row, std::string_view directory,
                                                  std::string_view project_name);
struct MessageRow {
  std::string id;
  std::int64_t time_created = 0;
  std::string data;
};
std::optional<MessageRow> message_row(const kit::SqlRow& row);
std::optional<Json> part_data_row(const kit::SqlRow& row);
struct SearchRow {
  std::string id;
  std::string directory;
};
std::optional<SearchRow> search_row(const kit::SqlRow& row);

// The records of one stored message with its parts appended to `out`: the
// turn, then a user record carrying its tool results when it called tools.
void convert_message(std::vector<records::QuorelMessage>& out, std::string_view session_id,
                     std::string_view message_id, std::int64_t fallback_time, const Json& message,
                     const std::vector<Json>& parts);

// The records of one session id, in stored order, on an open connection.
Result<std::vector<records::QuorelMessage>> query_session_messages(kit::SqliteDb& db, std::string_view session_id);
// The message view: the session's own records.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// The statistics' view: the session's own records, then those of every
// sub-agent session below it, marked as sidechain.
Result<std::vector<records::QuorelMessage>> load_messages_with_subagents(const ReaderContext& ctx,
                                                                         std::string_view session_path);

// Hits in candidate-session order, then record order; at most `limit`.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::zcode
