// The llm prompt log: where it lies, opening it, its one project, its
// conversations, their exchanges as messages, and the search.
#include <algorithm>

#include "providers/kit/counts.hpp"
#include "providers/kit/env_text.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sqlite_reads.hpp"
#include "providers/llm/llm.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::llm {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

// The folder the tool keeps its user data in, under the roaming folder.
constexpr std::string_view kAppFolder = "io.datasette.llm";

constexpr std::string_view kConversationCountSql =
    "SELECT COUNT(DISTINCT conversation_id) FROM responses WHERE conversation_id IS NOT NULL";
constexpr std::string_view kUngroupedCountSql = "SELECT COUNT(*) FROM responses WHERE conversation_id IS NULL";
constexpr std::string_view kTotalSql = "SELECT COUNT(*) FROM responses";
constexpr std::string_view kLatestSql = "SELECT MAX(datetime_utc) FROM responses";
// Starting from `responses` with a LEFT JOIN keeps a group whose row in `conversations` is gone:
// its name is NULL and session_row falls back to the id. GROUP BY puts the rows with a NULL
// conversation_id in one group, which becomes the ungrouped session. The order compares the times
// as stored, before normalize_timestamp.
constexpr std::string_view kSessionsSql =
    "SELECT r.conversation_id, c.name, MIN(r.datetime_utc) AS first, MAX(r.datetime_utc) AS last, COUNT(*) AS cnt "
    "FROM responses r LEFT JOIN conversations c ON c.id = r.conversation_id GROUP BY r.conversation_id ORDER BY "
    "last DESC";
// The ungrouped rows need a statement of their own, since in SQL `conversation_id = ?1` is not
// true for a NULL. This one and the next feed the same row handler in load_messages, so their
// column lists must keep the same order.
constexpr std::string_view kUngroupedMessagesSql =
    "SELECT id, prompt, response, model, datetime_utc, input_tokens, output_tokens FROM responses WHERE "
    "conversation_id IS NULL ORDER BY datetime_utc, id";
constexpr std::string_view kConversationMessagesSql =
    "SELECT id, prompt, response, model, datetime_utc, input_tokens, output_tokens FROM responses WHERE "
    "conversation_id = ?1 ORDER BY datetime_utc, id";
// LIKE folds ASCII letters only, so a query it cannot be trusted with reads
// every row (a NULL pattern): the content test alone decides.
constexpr std::string_view kSearchSql =
    "SELECT id, conversation_id, prompt, response, model, datetime_utc FROM responses WHERE ?1 IS NULL OR prompt "
    "LIKE ?1 ESCAPE '\\' OR response LIKE ?1 ESCAPE '\\' ORDER BY datetime_utc DESC";

// The first column of the first row, read both ways; the caller takes the reading it wants. `ran`
// is false when the query failed, which tells a failure from a result that gives no value.
struct SingleValue {
  bool ran = false;
  std::optional<std::int64_t> integer;
  std::optional<std::string> text;
};

SingleValue single_value(kit::SqliteDb& db, std::string_view sql, std::string* error = nullptr) {
  SingleValue value;
  auto ran = db.query(sql, {}, [&](const kit::SqlRow& row) {
    value.integer = row.integer(0);
    value.text = row.utf8_text(0);
    return false;
  });
  value.ran = static_cast<bool>(ran);
  if (!ran && error) *error = ran.error();
  return value;
}

std::string text_or_empty(const std::optional<std::string>& text) { return text.value_or(""); }

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// A stored token count: a negative one is 0, one beyond 32 bits the largest.
std::optional<std::uint32_t> token_count(std::optional<std::int64_t> stored) {
  if (!stored) return std::nullopt;
  // The sign is tested before the cast: -1 cast to 64 unsigned bits would be the largest value and
  // saturate to 4294967295 instead of 0.
  return kit::saturate32(*stored < 0 ? 0 : static_cast<std::uint64_t>(*stored));
}

// Makes one side of an exchange. Both sides come from one row, so the suffix keeps their ids
// apart: row "abc" gives "abc-user" and "abc-asst". The model goes with the response alone.
QuorelMessage exchange_message(std::string_view id, std::string_view session_id, const std::string& timestamp,
                               bool user, const std::string& text, const std::optional<std::string>& model) {
  Json content = Json::array({Json{{"text", text}, {"type", "text"}}});
  const std::string role = user ? "user" : "assistant";
  return records::new_quorel_message(std::string(kId), std::string(id) + (user ? "-user" : "-asst"),
                                     std::string(session_id), timestamp, role, role, std::move(content),
                                     user ? std::nullopt : model);
}

// In the nullable reads the outer optional is empty when the column could not be read, the inner
// one when it is NULL. A NULL gets a fallback below; an unreadable column, or a missing or
// negative count, leaves the session out.
std::optional<QuorelSession> session_row(const kit::SqlRow& row) {
  auto conversation = kit::nullable_utf8_text(row, 0);
  auto name = kit::nullable_utf8_text(row, 1);
  auto first = kit::nullable_utf8_text(row, 2);
  auto last = kit::nullable_utf8_text(row, 3);
  auto count = row.integer(4);
  if (!conversation || !name || !first || !last || !count || *count < 0) return std::nullopt;
  const std::string id = conversation->value_or(std::string(kUngroupedId));
  QuorelSession s;
  s.session_id = std::string(kScheme) + id;
  s.actual_session_id = id;
  s.file_path = s.session_id;
  s.project_name = "llm";
  // A row counts as a prompt and a response, so 3 rows give 6. load_messages leaves out an empty
  // side and may return fewer.
  s.message_count = 2 * static_cast<std::uint64_t>(*count);
  s.first_message_time = normalize_timestamp(text_or_empty(*first));
  s.last_message_time = normalize_timestamp(text_or_empty(*last));
  s.last_modified = s.last_message_time;
  // The ungrouped group joins to no conversation and so has no name. A name of whitespace alone
  // counts as none; any other is kept untrimmed.
  if (!*conversation)
    s.summary = std::string(kUngroupedTitle);
  else if (*name && !utils::trim_unicode_whitespace(**name).empty())
    s.summary = **name;
  else
    s.summary = id;
  s.provider = std::string(kId);
  s.storage_type = "sqlite";
  return s;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  if (auto folder = kit::trimmed_env_text(ctx, "LLM_USER_PATH")) return fs::path(*folder) / "logs.db";
  auto roaming = config_home(ctx);
  if (!roaming) return std::nullopt;
  return *roaming / kAppFolder / "logs.db";
}

Result<kit::SqliteDb> open_db(const ReaderContext& ctx) {
  return kit::open_store(get_base_path(ctx), {.missing = "llm logs DB not found", .failed_prefix = "Failed to open llm DB: "},
                         kLogTarget);
}

// With D for the date, "D 10:20:30" becomes "DT10:20:30Z", "DT10:20:30+02:00" stays as it is, and
// a bare "D" gets no zone because it has no time.
std::string normalize_timestamp(std::string_view stored) {
  std::string text(utils::trim_unicode_whitespace(stored));
  for (char& c : text)
    if (c == ' ') c = 'T';
  if (text.empty() || text.back() == 'Z') return text;
  const auto t = text.find('T');
  if (t == std::string::npos) return text;
  // Looking only after the "T" keeps the hyphens of the date from passing for a zone offset.
  if (text.find_first_of("+-", t + 1) != std::string::npos) return text;
  return text + "Z";
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto path = get_base_path(ctx);
  if (!path || !kit::is_entry_kind(*path, kit::EntryKind::File)) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(path->parent_path()), true};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  // A failure of either of these counts is taken as 0, and one of the latest time as an empty
  // text; of the four queries only the total fails the scan.
  const auto conversations = single_value(db, kConversationCountSql).integer.value_or(0);
  const auto ungrouped = single_value(db, kUngroupedCountSql).integer.value_or(0);
  std::string error;
  const auto total = single_value(db, kTotalSql, &error);
  if (!total.ran) return Error(error);
  const std::string latest = normalize_timestamp(text_or_empty(single_value(db, kLatestSql).text));
  std::vector<QuorelProject> projects;
  if (total.integer.value_or(0) <= 0) return projects;
  QuorelProject p;
  p.name = "llm";
  p.path = std::string(kProjectPath);
  p.actual_path = "llm";
  // The ungrouped rows together make one session: 3 conversations and 5 ungrouped rows give 4. The
  // max keeps a negative number from turning huge in the cast.
  p.session_count = static_cast<std::uint64_t>(std::max<std::int64_t>(conversations, 0)) + (ungrouped > 0 ? 1 : 0);
  p.message_count = 2 * static_cast<std::uint64_t>(*total.integer);
  p.last_modified = latest;
  p.provider = std::string(kId);
  p.storage_type = "sqlite";
  projects.push_back(std::move(p));
  return projects;
}

// The project path is not looked at, since the log has one project. A row that session_row refuses
// is passed over and the rest still load; a failed query fails the whole call.
Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view) {
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  std::vector<QuorelSession> sessions;
  LRV_TRY(kit::read_rows(db, kSessionsSql, {}, [&](const kit::SqlRow& row) {
    if (auto s = session_row(row)) sessions.push_back(std::move(*s));
    return true;
  }));
  return sessions;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  std::string_view id = session_path;
  if (id.starts_with(kScheme)) id.remove_prefix(kScheme.size());
  const std::string session_id(id);
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  const bool ungrouped = session_id == kUngroupedId;
  std::vector<QuorelMessage> out;
  auto on_row = [&](const kit::SqlRow& row) {
    auto row_id = row.utf8_text(0);
    auto prompt = kit::nullable_utf8_text(row, 1);
    auto response = kit::nullable_utf8_text(row, 2);
    auto model = kit::nullable_utf8_text(row, 3);
    auto time = kit::nullable_utf8_text(row, 4);
    auto input = kit::nullable_integer(row, 5);
    auto output = kit::nullable_integer(row, 6);
    if (!row_id || !prompt || !response || !model || !time || !input || !output) return true;
    const std::string timestamp = normalize_timestamp(text_or_empty(*time));
    if (has_text(*prompt)) out.push_back(exchange_message(*row_id, session_id, timestamp, true, **prompt, *model));
    if (has_text(*response)) {
      QuorelMessage answer = exchange_message(*row_id, session_id, timestamp, false, **response, *model);
      // Usage goes on the response alone, and only when at least one count is stored. With a NULL
      // input and 12 output tokens, input_tokens stays empty, not 0.
      if (*input || *output) {
        records::TokenUsage usage;
        usage.input_tokens = token_count(*input);
        usage.output_tokens = token_count(*output);
        answer.usage = usage;
      }
      out.push_back(std::move(answer));
    }
    return true;
  };
  LRV_TRY(ungrouped ? kit::read_rows(db, kUngroupedMessagesSql, {}, on_row)
                    : kit::read_rows(db, kConversationMessagesSql, {session_id}, on_row));
  return out;
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  // Comes before open_db, so an empty query or a zero limit gives an empty result even where the
  // database cannot be opened.
  if (query.empty() || limit == 0) return std::vector<QuorelMessage>{};
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // The pattern only narrows the rows read; `hits` is offered the prompt and the response
  // separately, since a row may match by one side alone. Rows come newest first, so the limit
  // drops the oldest. The statement selects no token counts, so these messages carry no usage.
  LRV_TRY(kit::read_rows(db, kSearchSql, {kit::like_contains_param(query)}, [&](const kit::SqlRow& row) {
    auto row_id = row.utf8_text(0);
    auto conversation = kit::nullable_utf8_text(row, 1);
    auto prompt = kit::nullable_utf8_text(row, 2);
    auto response = kit::nullable_utf8_text(row, 3);
    auto model = kit::nullable_utf8_text(row, 4);
    auto time = kit::nullable_utf8_text(row, 5);
    if (!row_id || !conversation || !prompt || !response || !model || !time) return true;
    const std::string session_id = conversation->value_or(std::string(kUngroupedId));
    const std::string timestamp = normalize_timestamp(text_or_empty(*time));
    // The limit may be reached between the prompt and the response.
    if (has_text(*prompt) &&
        hits.offer(exchange_message(*row_id, session_id, timestamp, true, **prompt, *model), "llm"))
      return false;
    if (has_text(*response) &&
        hits.offer(exchange_message(*row_id, session_id, timestamp, false, **response, *model), "llm"))
      return false;
    return true;
  }));
  return std::move(hits).take();
}

}  // namespace lorevane::providers::llm
