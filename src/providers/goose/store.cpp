// The Goose sessions database: where it lies, opening it, its projects,
// sessions and messages, and the search.
#include <fmt/format.h>

#include "providers/goose/goose.hpp"
#include "providers/goose/rows.hpp"
#include "providers/kit/env_text.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sqlite_reads.hpp"
#include "providers/kit/text.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::goose {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

// The upper bound, itself included, up to which message_time reads a stored number as seconds;
// larger numbers are taken as milliseconds.
constexpr std::int64_t kSecondsUpTo = 1'000'000'000'000;

// The working-folder key is the same expression in the scan and in the
// session list, so a project's key always finds its sessions. "{}" is the
// message count and the join it needs, or 0 and nothing where the caller
// needs no counts (the join costs a pass over the messages).
constexpr std::string_view kProjectsSql =
    "SELECT COALESCE(NULLIF(s.working_dir, ''), 'unknown') AS working_dir, COUNT(DISTINCT s.id) AS sess_cnt, "
    "{} AS msg_cnt, MAX(s.updated_at) AS last_upd FROM sessions s {}GROUP BY COALESCE(NULLIF(s.working_dir, ''), "
    "'unknown') ORDER BY last_upd DESC";
// COUNT(m.id) skips the NULL that the left join gives a session without messages. The join also
// repeats a session once per message, hence COUNT(DISTINCT s.id) beside it: two sessions with 3
// and 0 messages make 4 joined rows, counted as 2 sessions and 3 messages.
constexpr std::string_view kProjectsCount = "COUNT(m.id)";
// The trailing space is needed: the placeholder runs straight into GROUP BY.
constexpr std::string_view kProjectsJoin = "LEFT JOIN messages m ON m.session_id = s.id ";
// The counts of all sessions come from one grouped pass rather than from a
// pass per session.
constexpr std::string_view kSessionsSql =
    "SELECT s.id, s.name, s.description, s.created_at, s.updated_at, {} AS msg_cnt FROM sessions s {}WHERE "
    "COALESCE(NULLIF(s.working_dir, ''), 'unknown') = ?1 ORDER BY s.updated_at DESC";
// A session without messages has no row in the grouped subquery, so its NULL becomes 0 here.
constexpr std::string_view kSessionsCount = "COALESCE(c.n, 0)";
// The subquery holds one row per session id, so joining it cannot repeat a session in the list.
constexpr std::string_view kSessionsJoin =
    "LEFT JOIN (SELECT session_id, COUNT(*) AS n FROM messages GROUP BY session_id) c ON c.session_id = s.id ";
// "{}" is the message's own id: `message_id`, or NULL in a schema without
// that column (see message_id_sql).
constexpr std::string_view kMessagesSql =
    "SELECT id, role, content_json, created_timestamp, {} FROM messages WHERE session_id = ?1 ORDER BY id";
// The rows of many sessions, grouped by byte-equal session ids; the second
// "{}" narrows them to one working-folder key.
constexpr std::string_view kRowsBySessionSql =
    "SELECT session_id, id, role, content_json, created_timestamp, {} FROM messages {}ORDER BY session_id COLLATE "
    "BINARY, id";
// IN rather than a join, so an id that stands twice in `sessions` does not double its message
// rows. The ?1 must be bound exactly when this clause is used.
constexpr std::string_view kRowsOfKey =
    "WHERE session_id IN (SELECT s.id FROM sessions s WHERE COALESCE(NULLIF(s.working_dir, ''), 'unknown') = ?1) ";
// LIKE folds ASCII letters only and sees the stored JSON with its escapes,
// so a query it cannot be trusted with reads every row (a NULL pattern):
// the content test alone decides.
constexpr std::string_view kSearchSql =
    "SELECT s.working_dir, m.id, m.session_id, m.role, m.content_json, m.created_timestamp, {} FROM "
    "messages m JOIN sessions s ON s.id = m.session_id WHERE ?1 IS NULL OR m.content_json LIKE ?1 ESCAPE '\\'";

// A message statement for this store: later schemas dropped `message_id`,
// and without it the row id names the message, as for a NULL one.
Result<std::string> message_id_sql(kit::SqliteDb& db, std::string_view sql, std::string_view column,
                                   std::string_view rest = {}) {
  // The caller gives the column's spelling because search joins two tables and has to write
  // `m.message_id`.
  LRV_TRY_ASSIGN(const bool has, db.has_column("messages", "message_id"));
  // NULL stands in for the column so that the later columns and positions message_columns reads
  // stay the same in both schemas. A template with a single placeholder ignores `rest`.
  return fmt::format(fmt::runtime(sql), has ? column : std::string_view("NULL"), rest);
}

// Treats NULL, empty and whitespace-only text alike, which is what session_row needs to pass over
// a useless description or name.
bool blank(const std::optional<std::string>& text) {
  return !text || utils::trim_unicode_whitespace(*text).empty();
}

// The row id at `id_at`; role, content_json, created_timestamp and
// message_id from `role_at` on.
std::optional<MessageRow> message_columns(const kit::SqlRow& row, int id_at, int role_at) {
  // The two positions are separate because the statements put other columns around these:
  // load_messages reads from 0 and 1, the grouped read from 1 and 2, the search from 1 and 3. A
  // changed SELECT list must change the matching call.
  auto id = row.integer(id_at);
  auto role = row.utf8_text(role_at);
  auto content = row.utf8_text(role_at + 1);
  auto created = row.integer(role_at + 2);
  auto message_id = kit::nullable_utf8_text(row, role_at + 3);
  // One column that does not read drops the whole row. For message_id the test concerns the outer
  // optional; a stored NULL is the inner one and passes.
  if (!id || !role || !content || !created || !message_id) return std::nullopt;
  return MessageRow{*id, std::move(*role), std::move(*content), *created, std::move(*message_id)};
}

// Reads by position, in the column order of kProjectsSql. Without counts the third column is a
// literal 0, so the positions hold either way.
std::optional<QuorelProject> project_row(const kit::SqlRow& row) {
  auto key = kit::nullable_utf8_text(row, 0);
  auto sessions = row.integer(1);
  auto messages = row.integer(2);
  auto updated = kit::nullable_utf8_text(row, 3);
  // Negative counts are refused before the casts below, where -1 would turn into the largest
  // 64-bit value.
  if (!key || !sessions || !messages || !updated || *sessions < 0 || *messages < 0) return std::nullopt;
  const std::string path_key = key->value_or("").empty() ? std::string(kit::kUnknown) : **key;
  QuorelProject p;
  p.name = kit::last_component_text(path_key, path_key);
  // `path` carries the scheme and `actual_path` is the bare key. read_sessions takes the bare key,
  // so a caller holding `path` has to pass it through without_scheme first.
  p.path = std::string(kScheme) + path_key;
  p.actual_path = path_key;
  p.session_count = static_cast<std::uint64_t>(*sessions);
  p.message_count = static_cast<std::uint64_t>(*messages);
  p.last_modified = normalize_time(updated->value_or(""));
  p.provider = std::string(kId);
  p.storage_type = "sqlite";
  return p;
}

// Reads by position, in the column order of kSessionsSql; a row with an unreadable column or a
// negative count gives no session.
std::optional<QuorelSession> session_row(const kit::SqlRow& row, std::string_view project_name) {
  auto id = row.utf8_text(0);
  auto name = kit::nullable_utf8_text(row, 1);
  auto description = kit::nullable_utf8_text(row, 2);
  auto created = kit::nullable_utf8_text(row, 3);
  auto updated = kit::nullable_utf8_text(row, 4);
  auto messages = row.integer(5);
  if (!id || !name || !description || !created || !updated || !messages || *messages < 0) return std::nullopt;
  QuorelSession s;
  s.session_id = std::string(kScheme) + *id;
  // The id as stored, without the scheme: the statistics match it against the session ids of the
  // message rows.
  s.actual_session_id = *id;
  s.file_path = s.session_id;
  s.project_name = std::string(project_name);
  s.message_count = static_cast<std::uint64_t>(*messages);
  s.first_message_time = normalize_time(created->value_or(""));
  s.last_message_time = normalize_time(updated->value_or(""));
  s.last_modified = s.last_message_time;
  // The description wins, then the name, then the id. A description of two spaces with the name
  // "Fix build" gives "Fix build"; the chosen text is kept untrimmed.
  s.summary = !blank(*description) ? **description : !blank(*name) ? **name : *id;
  s.provider = std::string(kId);
  s.storage_type = "sqlite";
  return s;
}

}  // namespace

// Gives the database file itself, not its folder. The candidates are tried in the order they are
// added and the first existing file wins, so a variable that is set but leads to no database does
// not stop the later places from being tried.
std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  std::vector<fs::path> candidates;
  if (auto root = kit::trimmed_env_text(ctx, "GOOSE_PATH_ROOT"))
    candidates.push_back(fs::path(*root) / "data/sessions/sessions.db");
  if (auto data = kit::trimmed_env_text(ctx, "XDG_DATA_HOME"))
    candidates.push_back(fs::path(*data) / "goose/sessions/sessions.db");
  if (ctx.home) candidates.push_back(*ctx.home / ".local/share/goose/sessions/sessions.db");
  if (auto roaming = config_home(ctx)) candidates.push_back(*roaming / "Block/goose/data/sessions/sessions.db");
  for (const fs::path& candidate : candidates)
    if (kit::is_entry_kind(candidate, kit::EntryKind::File)) return candidate;
  return std::nullopt;
}

Result<kit::SqliteDb> open_db(const ReaderContext& ctx) {
  return kit::open_store(get_base_path(ctx), {.missing = "Goose sessions DB not found", .failed_prefix = "Failed to open Goose DB: "},
                         kLogTarget);
}

// Turns "2024-05-01 10:20:30" into "2024-05-01T10:20:30Z". Text that already has a 'T', or has no
// space, such as a bare date or an empty string, comes back merely trimmed.
std::string normalize_time(std::string_view stored) {
  std::string_view text = utils::trim_unicode_whitespace(stored);
  if (text.find('T') != std::string_view::npos) return std::string(text);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, space)) + "T" + std::string(text.substr(space + 1)) + "Z";
}

std::string message_time(std::int64_t created_timestamp) {
  // Zero and negative values count as no time and give an empty string.
  if (created_timestamp <= 0) return {};
  // 1700000000 is multiplied to 1700000000000, while 1700000000000 goes through as it is. Only
  // values up to kSecondsUpTo are multiplied, so the product stays at or below 10^15 and cannot
  // overflow.
  return utils::format_iso_timestamp(created_timestamp > kSecondsUpTo ? created_timestamp : created_timestamp * 1000);
}

// The shared last step of the load, the search and the statistics, so they agree on which rows are
// messages. Rows refused here are still counted by the SQL, so a session's message_count can
// exceed the number of messages loaded.
std::optional<QuorelMessage> message_from_row(std::string_view session_id, std::int64_t row_id, std::string_view role,
                                              std::string_view content_json, std::int64_t created_timestamp,
                                              const std::optional<std::string>& message_id) {
  if (role != "user" && role != "assistant" && role != "system") return std::nullopt;
  auto parts = kit::parse_json_text(content_json);
  if (!parts || !parts->is_array()) return std::nullopt;
  Json blocks = Json::array();
  for (const Json& part : *parts)
    if (auto block = convert_content(part)) blocks.push_back(std::move(*block));
  // Parts that convert_content gives nothing for are dropped one by one; a message goes only when
  // no block is left.
  if (blocks.empty()) return std::nullopt;
  // An empty message_id is treated like NULL. Row 42 of session "abc" is then named "abc-42",
  // which stays the same from read to read as long as the row keeps its id.
  std::string uuid = message_id && !message_id->empty() ? *message_id
                                                        : std::string(session_id) + "-" + std::to_string(row_id);
  return records::new_quorel_message(std::string(kId), std::move(uuid), std::string(session_id),
                                     message_time(created_timestamp), std::string(role), std::string(role),
                                     std::move(blocks), std::nullopt);
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto path = get_base_path(ctx);
  if (!path) return std::nullopt;
  // The provider is reported by the folder that holds the database, since get_base_path returns
  // the file.
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(path->parent_path()), true};
}

// A path without the scheme passes unchanged. The result is a view into the caller's text and must
// not outlive it.
std::string_view without_scheme(std::string_view path) {
  if (path.starts_with(kScheme)) path.remove_prefix(kScheme.size());
  return path;
}

std::optional<QuorelMessage> message_of(std::string_view session_id, const MessageRow& row) {
  return message_from_row(session_id, row.id, row.role, row.content_json, row.created_timestamp, row.message_id);
}

Result<std::vector<QuorelProject>> read_projects(kit::SqliteDb& db, Counts counts) {
  const bool with = counts == Counts::With;
  const std::string sql =
      fmt::format(fmt::runtime(kProjectsSql), with ? kProjectsCount : "0", with ? kProjectsJoin : "");
  std::vector<QuorelProject> projects;
  LRV_TRY(kit::read_rows(db, sql, {}, [&](const kit::SqlRow& row) {
    // A row that does not convert is skipped, and returning true carries on with the next one;
    // only a failure of the read itself becomes an error.
    if (auto p = project_row(row)) projects.push_back(std::move(*p));
    return true;
  }));
  return projects;
}

// The key must equal the grouping expression of the scan. "unknown" therefore finds the sessions
// whose working_dir is NULL or empty, together with those that store that very word.
Result<std::vector<QuorelSession>> read_sessions(kit::SqliteDb& db, std::string_view key, Counts counts) {
  const bool with = counts == Counts::With;
  const std::string sql =
      fmt::format(fmt::runtime(kSessionsSql), with ? kSessionsCount : "0", with ? kSessionsJoin : "");
  const std::string project_name = kit::last_component_text(key, "");
  std::vector<QuorelSession> sessions;
  LRV_TRY(kit::read_rows(db, sql, {std::string(key)}, [&](const kit::SqlRow& row) {
    if (auto s = session_row(row, project_name)) sessions.push_back(std::move(*s));
    return true;
  }));
  return sessions;
}

Result<void> read_rows_by_session(kit::SqliteDb& db, const std::optional<std::string>& key,
                                  const SessionRowsFn& on_session) {
  LRV_TRY_ASSIGN(const std::string sql,
                 message_id_sql(db, kRowsBySessionSql, "message_id", key ? kRowsOfKey : std::string_view()));
  std::vector<kit::SqlValue> params;
  // Bound only with a key, matching the statement, which has no ?1 without one.
  if (key) params.emplace_back(*key);
  std::optional<std::string> current;
  std::vector<MessageRow> rows;
  LRV_TRY(kit::read_rows(db, sql, params, [&](const kit::SqlRow& row) {
    auto session_id = row.utf8_text(0);
    auto m = message_columns(row, 1, 2);
    // Skipped before the ids are compared, so an unreadable row neither opens nor closes a
    // session. A session with no readable row gets no call at all.
    if (!session_id || !m) return true;
    // A new id closes the session before it, which works because the statement sorts equal ids
    // next to each other. For the ids a, a, b, the call for a comes when b is read, and the call
    // for b after the loop.
    if (current != session_id) {
      if (current) on_session(std::move(*current), std::move(rows));
      current = std::move(session_id);
      // The rows were moved out above; clearing puts the vector back into a known empty state for
      // the next session.
      rows.clear();
    }
    rows.push_back(std::move(*m));
    return true;
  }));
  // No further row follows the last session to close it, so it is handed over here. A failed read
  // returns before this point: sessions already handed over stay with the caller, and the one in
  // progress is lost.
  if (current) on_session(std::move(*current), std::move(rows));
  return ok();
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  return read_projects(db, Counts::With);
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  return read_sessions(db, without_scheme(project_path), Counts::With);
}

// An id the table does not know gives an empty list, not an error. The messages come in row id
// order.
Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const std::string session_id(without_scheme(session_path));
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  LRV_TRY_ASSIGN(const std::string sql, message_id_sql(db, kMessagesSql, "message_id"));
  std::vector<QuorelMessage> out;
  LRV_TRY(kit::read_rows(db, sql, {session_id}, [&](const kit::SqlRow& row) {
    auto m = message_columns(row, 0, 1);
    if (!m) return true;
    if (auto message = message_of(session_id, *m)) out.push_back(std::move(*message));
    return true;
  }));
  return out;
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  // Answered before the database is opened, so these cases succeed even where there is none.
  if (query.empty() || limit == 0) return std::vector<QuorelMessage>{};
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  LRV_TRY_ASSIGN(const std::string sql, message_id_sql(db, kSearchSql, "m.message_id"));
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // LIKE over the stored JSON merely narrows the rows; the hit is decided by `offer` on the
  // converted message.
  LRV_TRY(kit::read_rows(db, sql, {kit::like_contains_param(query)}, [&](const kit::SqlRow& row) {
    auto working_dir = kit::nullable_utf8_text(row, 0);
    auto session_id = row.utf8_text(2);
    auto m = message_columns(row, 1, 3);
    if (!working_dir || !session_id || !m) return true;
    auto message = message_of(*session_id, *m);
    if (!message) return true;
    const std::string folder = working_dir->value_or("");
    // `offer` returning true means no more hits are wanted, and the negation then ends the read
    // early.
    return !hits.offer(std::move(*message), kit::last_component_text(folder, folder));
  }));
  return std::move(hits).take();
}

}  // namespace lorevane::providers::goose
