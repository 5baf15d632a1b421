/*
 * Reads the project list, session list and messages out of the conversation database. The listing
 * calls open a connection through `open_db`, run a fixed statement and turn rows into records,
 * leaving out a row with an unusable column instead of failing. `load_messages` looks up a single
 * conversation and reports an error when it gets no document. Paths handed out carry the scheme,
 * and `without_scheme` takes it off again before a path is used as a key.
 */
#include "providers/kiro/kiro.hpp"

#include "providers/kit/q_conversation.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/sqlite_reads.hpp"
#include "providers/kit/text.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::kiro {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::size_t kSummaryChars = 100;

// `scan_projects` reads these columns by position, so their order must stay. MAX skips NULL times,
// so one undated conversation does not cost its project the row.
constexpr std::string_view kProjectsSql =
    "SELECT key, COUNT(*) as cnt, MAX(updated_at) as last_upd\n"
    "             FROM conversations_v2 GROUP BY key ORDER BY last_upd DESC";
constexpr std::string_view kSessionsSql =
    "SELECT conversation_id, value, created_at, updated_at\n"
    "             FROM conversations_v2 WHERE key = ?1 ORDER BY updated_at DESC";
// A project's documents are sorted by time whole: past SQLite's default
// cache (2 MiB) its sorter writes them to a temporary file and reads them
// back. Up to this size they are sorted in memory, in the same order.
constexpr std::string_view kSortInMemorySql = "PRAGMA cache_size = -65536";
constexpr std::string_view kMessagesSql = "SELECT value FROM conversations_v2 WHERE conversation_id = ?1";

std::string_view without_scheme(std::string_view path) {
  if (path.starts_with(kScheme)) path.remove_prefix(kScheme.size());
  return path;
}

// An integer that is not negative (times, counts).
std::optional<std::int64_t> non_negative(const kit::SqlRow& row, int column) {
  // Zero passes; a column that gives no integer is treated like a negative one.
  auto n = row.integer(column);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

// What a session row takes of a document: read from its parse without
// building the whole value.
struct DocumentFacts {
  // Counts history entries, not turns: an entry holding both a user and an assistant part adds
  // one.
  std::uint64_t entries = 0;
  bool tool_use = false;
  std::optional<std::string> summary;
};

// None without a `history` array. The summary is the first entry's typed
// prompt; later entries are not looked at.
std::optional<DocumentFacts> document_facts(std::string_view document) {
  std::optional<DocumentFacts> out;
  kit::with_json_element(document, [&](kit::Element root) {
    auto history = kit::element_member(root, "history");
    simdjson::dom::array entries;
    // Leaves `out` unset, which is how the caller tells a missing history from an empty one; an
    // empty array still yields facts with zero entries.
    if (!history || history->get(entries) != simdjson::SUCCESS) return;
    DocumentFacts facts;
    for (kit::Element entry : entries) {
      // Counts the entry and tests for the first one in the same step: the old value is 0 only on
      // the first pass.
      if (facts.entries++ == 0) {
        // Follows user, content, Prompt, prompt; a missing step leaves the summary unset and the
        // entry still counts.
        auto user = kit::element_member(entry, "user");
        auto content = user ? kit::element_member(*user, "content") : std::nullopt;
        auto prompt = content ? kit::element_member(*content, "Prompt") : std::nullopt;
        if (auto text = prompt ? kit::element_string_member(*prompt, "prompt") : std::nullopt)
          facts.summary = kit::cut_chars(*text, kSummaryChars, std::string_view{});
      }
      // One tool use settles the flag, but the loop runs on because the remaining entries must be
      // counted.
      if (auto assistant = kit::element_member(entry, "assistant"); assistant && kit::element_member(*assistant, "ToolUse"))
        facts.tool_use = true;
    }
    out = std::move(facts);
  });
  return out;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto data = data_home(ctx);
  if (!data) return std::nullopt;
  return *data / "kiro-cli" / "data.sqlite3";
}

Result<kit::SqliteDb> open_db(const ReaderContext& ctx) {
  return kit::open_store(get_base_path(ctx), {.missing = "Kiro CLI not found", .failed_prefix = "Failed to open Kiro DB: "},
                         kLogTarget);
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto path = get_base_path(ctx);
  // The folder above the database is what gets reported, so a path without a parent is no use
  // here.
  if (!path || !path->has_parent_path()) return std::nullopt;
  std::error_code ec;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::to_valid_utf8(path->parent_path().string()),
                      fs::is_regular_file(*path, ec)};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  std::vector<QuorelProject> projects;
  LRV_TRY(kit::read_rows(db, kProjectsSql, {}, [&](const kit::SqlRow& row) {
    auto key = row.utf8_text(0);
    auto count = non_negative(row, 1);
    auto latest = non_negative(row, 2);
    // Returning true moves on to the next row; false would end the listing early.
    if (!key || !count || !latest) return true;
    QuorelProject p;
    p.name = kit::last_component_text(*key, "");
    p.path = std::string(kScheme) + *key;
    p.actual_path = *key;
    p.session_count = static_cast<std::uint64_t>(*count);
    // The statement counts rows without reading documents, so the number of messages is not known
    // here and stays 0.
    p.message_count = 0;
    p.last_modified = utils::format_iso_timestamp(*latest);
    p.provider = std::string(kId);
    p.storage_type = "sqlite";
    projects.push_back(std::move(p));
    return true;
  }));
  return projects;
}

std::optional<QuorelSession> session_from_row(const ConversationRow& row, std::string_view project_name) {
  auto facts = document_facts(row.value);
  if (!facts) return std::nullopt;
  QuorelSession s;
  s.session_id = std::string(kScheme) + row.conversation_id;
  s.file_path = s.session_id;
  s.actual_session_id = row.conversation_id;
  s.project_name = std::string(project_name);
  s.message_count = facts->entries;
  // Both times come from the row's columns, in milliseconds, not from the document.
  s.first_message_time = utils::format_iso_timestamp(row.created_at);
  s.last_message_time = utils::format_iso_timestamp(row.updated_at);
  s.last_modified = s.last_message_time;
  s.has_tool_use = facts->tool_use;
  s.has_errors = false;
  s.is_renamed = false;
  s.summary = std::move(facts->summary);
  s.provider = std::string(kId);
  s.storage_type = "sqlite";
  return s;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  // The `key` column is compared with the bare folder, so the scheme has to go first.
  const std::string key(without_scheme(project_path));
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  // Only the sort's room: a store that refuses it is listed as before.
  (void)db.query(kSortInMemorySql, {}, [](const kit::SqlRow&) { return true; });
  const std::string project_name = kit::last_component_text(key, "");
  std::vector<QuorelSession> sessions;
  LRV_TRY(kit::read_rows(db, kSessionsSql, {key}, [&](const kit::SqlRow& row) {
    auto id = row.utf8_text(0);
    auto value = row.utf8_text(1);
    auto created = non_negative(row, 2);
    auto updated = non_negative(row, 3);
    if (!id || !value || !created || !updated) return true;
    // Documents without a history are dropped here though `scan_projects` counted their rows, so
    // this list can be shorter than the project's `session_count`.
    if (auto s = session_from_row({std::move(*id), std::move(*value), *created, *updated}, project_name))
      sessions.push_back(std::move(*s));
    return true;
  }));
  return sessions;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const std::string id(without_scheme(session_path));
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  auto value = kit::first_row_text(db, kMessagesSql, {id});
  // Two levels to check: the outer result holds a failed lookup, the inner optional is empty for a
  // NULL document, reported as a wrong type in column 0.
  if (!value) return Error("Conversation not found: " + value.error());
  if (!*value) return Error("Conversation not found: " + kit::invalid_column_type(kit::SqlType::Null, 0));
  return kit::q_conversation::parse_messages(kId, **value, id);
}

}  // namespace lorevane::providers::kiro
