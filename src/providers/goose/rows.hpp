#pragma once
// The reads of the Goose database that the reader's operations and its
// statistics share, each on a connection the caller opened. The messages
// table may have no index on its session column: a read per session then
// costs a pass over the whole table, so everything that needs the messages
// of many sessions reads them in one pass.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/sqlite.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::goose {

// A project path or session path with its "goose://" taken off.
std::string_view without_scheme(std::string_view path);

// One row of `messages` as stored.
struct MessageRow {
  std::int64_t id = 0;
  std::string role, content_json;
  std::int64_t created_timestamp = 0;
  std::optional<std::string> message_id;
};

// The row's message (message_from_row).
std::optional<records::QuorelMessage> message_of(std::string_view session_id, const MessageRow& row);

// Whether the rows carry their message counts; rows read without them count 0.
enum class Counts : bool { Without, With };

// The scan's projects, most recently updated first.
Result<std::vector<records::QuorelProject>> read_projects(kit::SqliteDb& db, Counts counts);
// The sessions of one working-folder key, most recently updated first.
Result<std::vector<records::QuorelSession>> read_sessions(kit::SqliteDb& db, std::string_view key, Counts counts);

// The rows of every session (of the sessions of one working-folder key,
// when given) from one pass over the table, one session at a time in the
// byte order of their ids, each session's rows in row order. Rows that do
// not read are left out, as a session's own load leaves them out.
using SessionRowsFn = std::function<void(std::string session_id, std::vector<MessageRow> rows)>;
Result<void> read_rows_by_session(kit::SqliteDb& db, const std::optional<std::string>& key,
                                  const SessionRowsFn& on_session);

}  // namespace lorevane::providers::goose
