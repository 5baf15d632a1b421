/*
 * Turns the message and part rows of a session into QuorelMessage records. load_messages opens the
 * database, and query_session_messages reads the message rows first, then the parts of each, and
 * hands both to convert_message. That appends one turn and, when the turn ran tools, a second
 * record with their results. load_messages_with_subagents repeats the same path for the descendant
 * sessions and marks their records as sidechain. A row that cannot be decoded is skipped, while a
 * failure to open, prepare or bind goes back to the caller.
 */
#include <fmt/format.h>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/tool_calls.hpp"
#include "providers/zcode/zcode.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::zcode {
using records::QuorelMessage;

namespace {

// message_row reads these columns by position, so they must stay id, time_created, data. The last
// sort key settles rows that share both sequence and time.
constexpr std::string_view kMessagesSql =
    "SELECT id, time_created, data FROM message WHERE session_id = ?1 ORDER BY sequence, time_created, id";
constexpr std::string_view kPartsSql = "SELECT data FROM part WHERE message_id = ?1 ORDER BY sequence, time_created, id";
// UNION drops repeats, so a parent_id cycle ends; the last test keeps the
// session out of its own descendants.
constexpr std::string_view kDescendantsSql =
    "WITH RECURSIVE descendants(id) AS ( SELECT id FROM session WHERE parent_id = ?1 AND task_type = "
    "'subagent_child' UNION SELECT s.id FROM session s JOIN descendants d ON s.parent_id = d.id WHERE s.task_type = "
    "'subagent_child' ) SELECT id FROM descendants WHERE id != ?1";

// Integers only: 5.0 and 5e3 count as missing.
std::optional<std::int64_t> integer_member(const Json& obj, std::string_view key) {
  const Json* v = kit::json_member(obj, key);
  return v ? kit::json_integer(*v) : std::nullopt;
}

// Times sit one level down, as in {"time": {"created": 1000}}. None, for a missing object as for a
// missing key, lets the caller pick its own fallback.
std::optional<std::int64_t> time_member(const Json& message, std::string_view key) {
  const Json* time = kit::json_member(message, "time");
  return time ? integer_member(*time, key) : std::nullopt;
}

std::string time_text(std::int64_t millis) { return utils::format_iso_timestamp(millis < 0 ? 0 : millis); }

// A count clamped at 0 that keeps the low 32 bits of a wider one.
std::optional<std::uint32_t> count_member(const Json& obj, std::string_view key) {
  auto n = integer_member(obj, key);
  if (!n) return std::nullopt;
  // The clamp must come before the cast, or a negative count would wrap to a huge one. So -5 gives
  // 0, while 4294967301, which is 2^32 + 5, gives 5.
  return kit::low32(*n < 0 ? 0 : static_cast<std::uint64_t>(*n));
}

records::TokenUsage usage_of(const Json& tokens) {
  const Json* cache = kit::json_member(tokens, "cache");
  auto cache_read = cache ? count_member(*cache, "read") : std::nullopt;
  auto cache_write = cache ? count_member(*cache, "write") : std::nullopt;
  const std::uint32_t input = count_member(tokens, "input").value_or(0);
  const std::uint32_t read = cache_read.value_or(0);
  records::TokenUsage usage;
  // Cached reads are taken out of the input count, so input 1000 with read 800 gives 200. The test
  // guards the unsigned subtraction, which would wrap when read is the larger.
  usage.input_tokens = input > read ? input - read : 0;
  usage.output_tokens = count_member(tokens, "output");
  usage.cache_read_input_tokens = cache_read;
  usage.cache_creation_input_tokens = cache_write;
  usage.reasoning_tokens = count_member(tokens, "reasoning");
  return usage;
}

// Only these two words are translated; any other finish text passes through unchanged.
std::string stop_reason_of(const std::string& finish) {
  if (finish == "stop") return "end_turn";
  if (finish == "tool-calls") return "tool_use";
  return finish;
}

std::string string_or(const Json& obj, std::string_view key, std::string_view fallback) {
  const std::string* s = kit::json_string_member(obj, key);
  return s ? *s : std::string(fallback);
}

// The output of a tool as text: itself when it is text, else its compact
// JSON; empty when missing.
std::string output_text(const Json* state) {
  const Json* output = state ? kit::json_member(*state, "output") : nullptr;
  if (!output) return {};
  if (output->is_string()) return output->get<std::string>();
  return output->dump();
}

// The turn's content and its tool results, by the parts in order.
void add_part(const Json& part, Json& content, Json& results) {
  const std::string* type = kit::json_string_member(part, "type");
  if (!type) return;
  if (*type == "text" || *type == "reasoning") {
    const std::string* text = kit::json_string_member(part, "text");
    // Empty text adds no block, so a message made only of such parts ends up with no content and
    // convert_message drops it.
    if (!text || text->empty()) return;
    if (*type == "text")
      content.push_back(Json{{"type", "text"}, {"text", *text}});
    else
      content.push_back(Json{{"type", "thinking"}, {"thinking", *text}, {"signature", ""}});
    return;
  }
  if (*type != "tool") return;
  const std::string call_id = string_or(part, "callID", "");
  const Json* state = kit::json_member(part, "state");
  const Json* input = state ? kit::json_member(*state, "input") : nullptr;
  // A tool part feeds both arrays, and the shared call_id is what ties the use to its result.
  // Without a state it still gives a pair: empty input, empty output and no error.
  content.push_back(kit::tool_use_block(call_id, string_or(part, "tool", "unknown"), input ? *input : Json::object()));
  const std::string status = state ? string_or(*state, "status", "") : std::string();
  results.push_back(Json{{"type", "tool_result"},
                         {"tool_use_id", call_id},
                         {"content", output_text(state)},
                         {"is_error", status == "error" || status == "failed"}});
}

// Rows of a statement prepared already; a failed step ends them quietly.
Result<void> run_rows(kit::SqlStatement& statement, const std::vector<kit::SqlValue>& params,
                      const kit::SqlRowFn& on_row) {
  // Only a failed bind reaches the caller. When stepping fails, the rows already handed to on_row
  // stay in the caller's vector.
  LRV_TRY(statement.bind(params));
  (void)statement.rows(on_row);
  return ok();
}

struct OpenSession {
  kit::SqliteDb db;
  std::string session_id;
};

// Only the session id is kept from the path; its directory part plays no role in finding the
// messages.
Result<OpenSession> open_session(const ReaderContext& ctx, std::string_view session_path) {
  auto path = db_path(ctx);
  if (!path) return Error("Z Code db not found");
  LRV_TRY_ASSIGN(auto parsed, parse_session_path(session_path));
  LRV_TRY_ASSIGN(auto db, open_db(*path));
  return OpenSession{std::move(db), std::move(parsed.session_id)};
}

// Stricter than run_rows: a failed step or an unreadable id fails the whole call.
Result<std::vector<std::string>> descendant_ids(kit::SqliteDb& db, const std::string& session_id) {
  std::vector<std::string> ids;
  std::optional<std::string> unreadable;
  LRV_TRY_ASSIGN(auto statement, db.prepare(kDescendantsSql));
  LRV_TRY(statement.bind({session_id}));
  LRV_TRY(statement.rows([&](const kit::SqlRow& row) {
    auto id = row.utf8_text(0);
    if (!id) {
      // The callback can only stop the walk, not return an error, so the text is kept here and
      // checked once rows() is done.
      unreadable = "Invalid column type at index: 0, name: id";
      return false;
    }
    ids.push_back(std::move(*id));
    return true;
  }));
  if (unreadable) return Error(*unreadable);
  return ids;
}

}  // namespace

std::optional<Json> part_data_row(const kit::SqlRow& row) {
  auto data = row.utf8_text(0);
  if (!data) return std::nullopt;
  auto parsed = kit::parse_json_text(*data);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

void convert_message(std::vector<QuorelMessage>& out, std::string_view session_id, std::string_view message_id,
                     std::int64_t fallback_time, const Json& message, const std::vector<Json>& parts) {
  const Json* role_value = kit::json_member(message, "role");
  // A missing or non-text role counts as user, but any other named role drops the message.
  std::string role = "user";
  if (role_value && role_value->is_string()) {
    role = role_value->get<std::string>();
    if (role != "user" && role != "assistant") return;
  }
  const bool assistant = role == "assistant";
  const auto created = time_member(message, "created");
  const auto completed = time_member(message, "completed");

  Json content = Json::array();
  Json results = Json::array();
  for (const Json& part : parts) add_part(part, content, results);
  if (content.empty() && results.empty()) return;

  const std::string* model = kit::json_string_member(message, "modelID");
  QuorelMessage turn = records::new_quorel_message(std::string(kId), std::string(message_id), std::string(session_id),
                                                   time_text(created.value_or(fallback_time)), role, role,
                                                   std::move(content), model ? std::optional(*model) : std::nullopt);
  if (const std::string* parent = kit::json_string_member(message, "parentID")) turn.parent_uuid = *parent;
  if (assistant) {
    if (const Json* tokens = kit::json_member(message, "tokens")) turn.usage = usage_of(*tokens);
    if (const std::string* finish = kit::json_string_member(message, "finish")) turn.stop_reason = stop_reason_of(*finish);
    if (completed) {
      // Without a created time the start equals the end and the duration is 0. With created 1000
      // and completed 3500 it is 2500; an end before the start also gives 0.
      const std::int64_t start = created.value_or(*completed);
      // Unsigned arithmetic: the difference of two int64 values fits.
      turn.duration_ms =
          *completed > start ? static_cast<std::uint64_t>(*completed) - static_cast<std::uint64_t>(start) : 0;
    }
  }
  // The turn goes in before its results, which name it as their parent.
  out.push_back(std::move(turn));

  if (results.empty()) return;
  // Results become a user record of their own: message "m1" is followed by "m1-results" with
  // parent "m1". It is stamped with the completion time, or the row's time when there is none.
  QuorelMessage tool_results = records::new_quorel_message(
      std::string(kId), std::string(message_id) + "-results", std::string(session_id),
      time_text(completed.value_or(fallback_time)), "user", "user", std::move(results), std::nullopt);
  tool_results.parent_uuid = std::string(message_id);
  out.push_back(std::move(tool_results));
}

Result<std::vector<QuorelMessage>> query_session_messages(kit::SqliteDb& db, std::string_view session_id) {
  // Message rows are collected in full, and their statement is closed by the inner block, before
  // the parts are queried.
  std::vector<MessageRow> rows;
  {
    LRV_TRY_ASSIGN(auto statement, db.prepare(kMessagesSql));
    LRV_TRY(run_rows(statement, {std::string(session_id)}, [&](const kit::SqlRow& row) {
      if (auto m = message_row(row)) rows.push_back(std::move(*m));
      return true;
    }));
  }
  // Prepared once and bound again with each message's id.
  LRV_TRY_ASSIGN(auto parts_statement, db.prepare(kPartsSql));
  std::vector<QuorelMessage> out;
  std::vector<Json> parts;
  for (const MessageRow& row : rows) {
    auto message = kit::parse_json_text(row.data);
    if (!message) continue;
    // The vector is reused, so without this the parts of earlier messages would show up in later
    // ones.
    parts.clear();
    LRV_TRY(run_rows(parts_statement, {row.id}, [&](const kit::SqlRow& part_row) {
      if (auto part = part_data_row(part_row)) parts.push_back(std::move(*part));
      return true;
    }));
    convert_message(out, session_id, row.id, row.time_created, *message, parts);
  }
  return out;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(auto open, open_session(ctx, session_path));
  return query_session_messages(open.db, open.session_id);
}

Result<std::vector<QuorelMessage>> load_messages_with_subagents(const ReaderContext& ctx,
                                                                std::string_view session_path) {
  LRV_TRY_ASSIGN(auto open, open_session(ctx, session_path));
  LRV_TRY_ASSIGN(auto out, query_session_messages(open.db, open.session_id));
  // kDescendantsSql names parent_id, so it cannot be prepared on a database whose session table
  // lacks that column. Such a database gives just the session's own records.
  LRV_TRY_ASSIGN(bool linked, open.db.has_column("session", "parent_id"));
  if (!linked) return out;
  LRV_TRY_ASSIGN(auto children, descendant_ids(open.db, open.session_id));
  for (const std::string& child : children) {
    LRV_TRY_ASSIGN(auto records, query_session_messages(open.db, child));
    for (auto& m : records) {
      // Descendants' records follow the session's own, one session after another, not merged by
      // time. They keep their own session id, so this flag is what marks them as side work.
      m.is_sidechain = true;
      out.push_back(std::move(m));
    }
  }
  return out;
}

}  // namespace lorevane::providers::zcode
