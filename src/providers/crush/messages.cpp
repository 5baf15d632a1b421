/*
 * Turns rows of a Crush database into sessions and messages for the page, and searches message
 * content across the databases the walk finds. Loading strips the scheme, has the store confirm
 * and open the folder's database, then runs one prepared statement whose rows are converted one at
 * a time. Stored parts become content blocks through block_of, and a message left with no block is
 * dropped, both when loading and when searching. The converters read columns by position, so each
 * SELECT list and the indexes that read it must change together. A failure to open, prepare or
 * bind is returned as an error, while a single bad row is only skipped.
 */
#include "providers/crush/crush.hpp"
#include "providers/kit/blocks.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::crush {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelSession;

namespace {

// The subquery counts per session, so a session without messages still comes back, with 0. SQLite
// sorts NULL lowest, which puts sessions without an updated_at last under DESC.
constexpr std::string_view kSessionsSql =
    "SELECT s.id, s.title, s.created_at, s.updated_at, (SELECT COUNT(*) FROM messages m WHERE m.session_id = s.id) "
    "AS msg_cnt FROM sessions s ORDER BY s.updated_at DESC";
// The id settles the order of messages that share a created_at, so repeated loads give the same
// sequence.
constexpr std::string_view kMessagesSql =
    "SELECT id, role, parts, created_at FROM messages WHERE session_id = ?1 ORDER BY created_at, id";
// Without a pattern every row is read: the content test alone decides.
constexpr std::string_view kSearchSql =
    "SELECT id, session_id, role, parts, created_at FROM messages WHERE ?1 IS NULL OR parts LIKE ?1 ESCAPE '\\'";

std::string_view without_scheme(std::string_view path) {
  if (path.starts_with(kScheme)) path.remove_prefix(kScheme.size());
  return path;
}

// "tool" rows carry results the page shows under the user's side.
std::optional<std::string_view> message_type(std::string_view role) {
  if (role == "user" || role == "tool") return "user";
  if (role == "assistant") return "assistant";
  if (role == "system") return "system";
  return std::nullopt;
}

std::string string_or(const Json& obj, std::string_view key, std::string_view fallback) {
  const std::string* s = kit::json_string_member(obj, key);
  return s ? *s : std::string(fallback);
}

// The call's input as stored: the JSON a text holds, else the text, else
// any other value, else an empty object.
Json tool_input(const Json& data) {
  // A stored text {"path":"a"} becomes an object with that member, while a text like ls -l does
  // not parse and stays a string.
  const Json* input = kit::json_member(data, "input");
  if (!input) return Json::object();
  if (input->is_string()) {
    if (auto parsed = kit::parse_json_text(input->get_ref<const std::string&>())) return std::move(parsed).value();
  }
  return *input;
}

// Maps one stored part to the block the page shows. None means the part adds nothing, and
// convert_parts then leaves it out without touching its neighbours.
std::optional<Json> block_of(const Json& part) {
  const std::string* type = kit::json_string_member(part, "type");
  const Json* data = kit::json_member(part, "data");
  if (!type || !data) return std::nullopt;
  if (*type == "text") {
    const std::string* text = kit::json_string_member(*data, "text");
    if (!text || text->empty()) return std::nullopt;
    return Json{{"type", "text"}, {"text", *text}};
  }
  if (*type == "reasoning") {
    const std::string* thinking = kit::json_string_member(*data, "thinking");
    if (!thinking || thinking->empty()) return std::nullopt;
    // The signature member is written even when the part has none, as an empty text.
    return Json{{"type", "thinking"}, {"thinking", *thinking}, {"signature", string_or(*data, "signature", "")}};
  }
  if (*type == "tool_call")
    return kit::tool_use_block(string_or(*data, "id", ""), string_or(*data, "name", "unknown"), tool_input(*data));
  // A turn that ended in an error says so in its finish part, often its only one.
  if (*type == "finish") {
    // Other finish reasons give no block, so a message holding only such a part disappears in
    // convert_message.
    if (string_or(*data, "reason", "") != "error") return std::nullopt;
    std::string text;
    // Joins what is present, message first: "Rate limit" and "retry later" give two lines, and
    // either one alone gives a single line without a stray break.
    for (std::string_view key : {"message", "details"}) {
      const std::string said = string_or(*data, key, "");
      if (said.empty()) continue;
      if (!text.empty()) text += '\n';
      text += said;
    }
    if (text.empty()) return std::nullopt;
    return kit::error_text_block(std::move(text));
  }
  if (*type == "tool_result") {
    // Anything but a JSON true counts as no error. Unlike a text part, a result with empty content
    // is kept, so its call still has an answer.
    const Json* is_error = kit::json_member(*data, "is_error");
    return Json{{"type", "tool_result"},
                {"tool_use_id", string_or(*data, "tool_call_id", "")},
                {"content", string_or(*data, "content", "")},
                {"is_error", is_error && is_error->is_boolean() && is_error->get<bool>()}};
  }
  return std::nullopt;
}

struct OpenProject {
  kit::SqliteDb db;
  std::string project;  // without the scheme
};

// Expects the folder without its scheme, because the text is used as a path and later becomes part
// of the session paths.
Result<OpenProject> open_project(const ReaderContext& ctx, std::string_view project) {
  LRV_TRY_ASSIGN(auto path, db_path_for_project(ctx, project));
  LRV_TRY_ASSIGN(auto db, open_db(path));
  return OpenProject{std::move(db), std::string(project)};
}

struct MessageColumns {
  std::string id, role, parts;
  std::int64_t created_at = 0;
};

// id, role and parts as text, then an optional integer; none otherwise.
std::optional<MessageColumns> message_columns(const kit::SqlRow& row) {
  auto id = row.utf8_text(0);
  auto role = row.utf8_text(1);
  auto parts = row.utf8_text(2);
  auto created = kit::nullable_integer(row, 3);
  // created has two layers: an empty outer one means the column did not read and rejects the row,
  // an empty inner one is a NULL and becomes 0, which time_text shows as no time.
  if (!id || !role || !parts || !created) return std::nullopt;
  return MessageColumns{std::move(*id), std::move(*role), std::move(*parts), created->value_or(0)};
}

// "/home/u/app" gives "app"; a folder text ending in a slash has no last name and gives an empty
// one.
std::string last_name_or_empty(std::string_view folder) {
  return utils::path_to_string(fs::path(std::string(folder)).filename());
}

}  // namespace

std::optional<QuorelSession> session_row(const kit::SqlRow& row, std::string_view project,
                                         std::string_view project_name) {
  auto id = row.utf8_text(0);
  auto title = kit::nullable_utf8_text(row, 1);
  auto created = kit::nullable_integer(row, 2);
  auto updated = kit::nullable_integer(row, 3);
  auto messages = row.integer(4);
  // A negative count is refused here, because the cast to unsigned below would turn it into a huge
  // number.
  if (!id || !title || !created || !updated || !messages || *messages < 0) return std::nullopt;
  QuorelSession s;
  s.session_id = std::string(kScheme) + std::string(project) + "#" + *id;
  s.actual_session_id = *id;
  s.file_path = s.session_id;
  s.project_name = std::string(project_name);
  s.message_count = static_cast<std::uint64_t>(*messages);
  s.first_message_time = time_text(*created);
  s.last_message_time = time_text(*updated);
  s.last_modified = s.last_message_time;
  // A NULL title and one of only whitespace are treated alike: the session's id stands in as the
  // summary.
  const bool blank = !*title || utils::trim_unicode_whitespace(**title).empty();
  s.summary = blank ? *id : **title;
  s.provider = std::string(kId);
  s.storage_type = "sqlite";
  return s;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  LRV_TRY_ASSIGN(auto open, open_project(ctx, without_scheme(project_path)));
  LRV_TRY_ASSIGN(auto statement, open.db.prepare(kSessionsSql));
  const std::string name = last_name_or_empty(open.project);
  std::vector<QuorelSession> sessions;
  LRV_TRY(statement.bind({}));
  // A read that fails half-way gives the rows before it.
  (void)statement.rows([&](const kit::SqlRow& row) {
    // Rows that do not read are left out, and returning true keeps the statement going to the next
    // one.
    if (auto s = session_row(row, open.project, name)) sessions.push_back(std::move(*s));
    return true;
  });
  return sessions;
}

Json convert_parts(const Json& parts) {
  Json blocks = Json::array();
  if (!parts.is_array()) return blocks;
  for (const Json& part : parts)
    if (auto block = block_of(part)) blocks.push_back(std::move(*block));
  return blocks;
}

std::optional<QuorelMessage> convert_message(std::string_view session_id, std::string_view message_id,
                                             std::string_view role, std::string_view parts_text,
                                             std::int64_t created_at) {
  auto type = message_type(role);
  if (!type) return std::nullopt;
  auto parts = kit::parse_json_text(parts_text);
  if (!parts || !parts->is_array()) return std::nullopt;
  Json blocks = convert_parts(*parts);
  if (blocks.empty()) return std::nullopt;
  // A message without an id gets one from its session and its stored role, not the mapped type:
  // session "s1" and role "tool" give "s1-tool".
  std::string uuid = message_id.empty() ? std::string(session_id) + "-" + std::string(role) : std::string(message_id);
  return records::new_quorel_message(std::string(kId), std::move(uuid), std::string(session_id), time_text(created_at),
                                     std::string(*type), std::string(*type), std::move(blocks), std::nullopt);
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  std::string_view rest = without_scheme(session_path);
  // Splits at the last '#', since a folder name may hold one too: "/home/u/c#app#abc" is session
  // "abc" in "/home/u/c#app". This relies on session ids having no '#'.
  const auto hash = rest.rfind('#');
  if (hash == std::string_view::npos) return Error("Invalid Crush session path: " + std::string(session_path));
  const std::string session_id(rest.substr(hash + 1));
  LRV_TRY_ASSIGN(auto open, open_project(ctx, rest.substr(0, hash)));
  LRV_TRY_ASSIGN(auto statement, open.db.prepare(kMessagesSql));
  LRV_TRY(statement.bind({session_id}));
  std::vector<QuorelMessage> out;
  (void)statement.rows([&](const kit::SqlRow& row) {
    auto m = message_columns(row);
    if (!m) return true;
    if (auto message = convert_message(session_id, m->id, m->role, m->parts, m->created_at))
      out.push_back(std::move(*message));
    return true;
  });
  return out;
}

namespace {

// The search's statement run over one database; its failures are the
// database's, which the search passes over.
Result<void> search_db(const fs::path& path, const kit::SqlValue& pattern, kit::SearchHits& hits) {
  // The folder is needed only for the project name given with each hit; a path too short to have
  // one is passed over without an error.
  auto folder = project_dir_of(path);
  if (!folder) return ok();
  const std::string name = last_name_or_empty(*folder);
  LRV_TRY_ASSIGN(auto db, open_db(path));
  LRV_TRY_ASSIGN(auto statement, db.prepare(kSearchSql));
  LRV_TRY(statement.bind({pattern}));
  (void)statement.rows([&](const kit::SqlRow& row) {
    // The search query puts id before session_id and has five columns, so message_columns, made
    // for the four of kMessagesSql, cannot read these rows.
    auto session_id = row.utf8_text(1);
    auto id = row.utf8_text(0);
    auto role = row.utf8_text(2);
    auto parts = row.utf8_text(3);
    auto created = kit::nullable_integer(row, 4);
    if (!session_id || !id || !role || !parts || !created) return true;
    auto m = convert_message(*session_id, *id, *role, *parts, created->value_or(0));
    // LIKE looks at the raw JSON of parts and only narrows the rows; offer decides on the
    // converted message. A true from it ends the reading of this database, while a row that does
    // not convert lets it go on.
    return !(m && hits.offer(std::move(*m), name));
  });
  return ok();
}

}  // namespace

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  if (query.empty() || limit == 0) return {};
  // Stays NULL when the query gives no LIKE pattern, which makes the statement's "?1 IS NULL"
  // branch pass all rows.
  kit::SqlValue pattern = nullptr;
  if (auto like = kit::like_contains_pattern(query)) pattern = std::move(*like);
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // One SearchHits is shared by all databases, so the limit holds for the whole search, and
  // databases earlier in path order fill it first.
  for (const fs::path& path : find_projects(ctx, kMaxDatabases)) {
    if (hits.full()) break;
    if (auto searched = search_db(path, pattern, hits); !searched)
      utils::log::warn(kLogTarget, "Skipping unreadable Crush database during search {}: {}", path.string(),
                       searched.error());
  }
  return std::move(hits).take();
}

}  // namespace lorevane::providers::crush
