/*
 * Serves projects, sessions, messages and search hits out of a table that holds one JSON document
 * per folder. Listings reduce a document to a count, user times and a first prompt through
 * document_facts, while message loading and search convert it in full through parse_messages.
 * Incoming paths lose their scheme to become the row's key, and the listed records carry the
 * scheme again, so a listed path can be handed back. Where a document has no user time, the write
 * time of the database file takes its place.
 */
#include "providers/amazon_q/amazon_q.hpp"

#include "providers/kit/parallel.hpp"
#include "providers/kit/q_conversation.hpp"
#include "providers/kit/sqlite_reads.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::amazon_q {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;
namespace q = kit::q_conversation;

namespace {

constexpr std::size_t kSummaryChars = 100;
// Documents read side by side in a scan, at most so many rows or bytes of
// them held at once.
constexpr std::size_t kReadThreads = 8;
// Whichever limit is reached first ends a batch. The bytes are tested after a row is added, so a
// batch can pass 64 MiB by part of its last document: two documents of 40 MiB are taken together
// at 80 MiB.
constexpr std::size_t kBatchRows = 256;
constexpr std::size_t kBatchBytes = std::size_t{64} << 20;

constexpr std::string_view kProjectsSql = "SELECT key, value FROM conversations";
constexpr std::string_view kValueSql = "SELECT value FROM conversations WHERE key = ?1";
// The pattern only narrows the rows; the content test decides. A query LIKE
// cannot be trusted with gets "%", which every stored text matches.
constexpr std::string_view kSearchSql = "SELECT key, value FROM conversations WHERE value LIKE ?1 ESCAPE '\\'";

std::string_view without_scheme(std::string_view path) {
  if (path.starts_with(kScheme)) path.remove_prefix(kScheme.size());
  return path;
}

bool is_file(const fs::path& path) {
  // With an error code the test does not throw; a path that cannot be examined counts as no file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto data = data_home(ctx);
  if (!data) return std::nullopt;
  return *data / "amazon-q" / "data.sqlite3";
}

Result<kit::SqliteDb> open_db(const ReaderContext& ctx) {
  return kit::open_store(get_base_path(ctx),
                         {.missing = "Amazon Q CLI not found",
                          .not_a_file = "Amazon Q CLI database not found",
                          .failed_prefix = "Failed to open Amazon Q DB: "},
                         kLogTarget);
}

std::string database_modified_time(const ReaderContext& ctx) {
  auto path = get_base_path(ctx);
  return path ? kit::file_mtime_seconds_text(*path) : std::string();
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto path = get_base_path(ctx);
  // Only a missing data folder gives no entry. A missing database still gives one, marked
  // unavailable, and the path shown is the folder around the database file.
  if (!path) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::to_valid_utf8(path->parent_path().string()),
                      is_file(*path)};
}

std::optional<QuorelProject> project_from_row(std::string_view key, const std::string& document,
                                              std::string_view database_time) {
  auto facts = q::document_facts(document, kSummaryChars);
  const std::size_t count = facts.message_count;
  if (count == 0) return std::nullopt;
  // A reference into the local facts, so the move below takes the text out of them without a copy.
  auto& last = facts.last_user_time;
  QuorelProject p;
  p.name = kit::last_component_text(key, key);
  p.path = std::string(kScheme) + std::string(key);
  p.actual_path = std::string(key);
  p.session_count = 1;
  p.message_count = count;
  p.last_modified = last ? std::move(*last) : std::string(database_time);
  p.provider = std::string(kId);
  p.storage_type = "sqlite";
  return p;
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  // Read once before the rows, so all projects of a scan that need the fallback share the same
  // time.
  const std::string database_time = database_modified_time(ctx);
  struct Row {
    std::string key;
    std::string document;
  };
  std::vector<Row> rows;
  std::size_t held = 0;
  std::vector<QuorelProject> projects;
  // The rows read so far, their documents side by side; the projects keep
  // the store's order.
  auto take_rows = [&] {
    auto read = kit::parallel_map(
        rows, [&](const Row& r) { return project_from_row(r.key, r.document, database_time); }, kReadThreads);
    // The outer layer is the outcome of the parallel call, the inner one the project itself. A row
    // lacking either is left out and the scan goes on.
    for (auto& p : read)
      if (p && *p) projects.push_back(std::move(**p));
    // Both the rows and the byte count start afresh; rows left here would be turned into projects
    // a second time by the next batch.
    rows.clear();
    held = 0;
  };
  LRV_TRY(kit::read_rows(db, kProjectsSql, {}, [&](const kit::SqlRow& row) {
    auto key = row.utf8_text(0);
    auto value = row.utf8_text(1);
    if (!key || !value) return true;
    held += value->size();
    rows.push_back({std::move(*key), std::move(*value)});
    // A large store is not held whole.
    if (rows.size() == kBatchRows || held >= kBatchBytes) take_rows();
    return true;
  }));
  // Takes what the last full batch left over: of 300 small rows, 256 are taken inside the loop and
  // 44 here.
  take_rows();
  return projects;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  const std::string key(without_scheme(project_path));
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  // Two layers come back: the outer one fails when there is no row or the read breaks, the inner
  // one is empty when the row's value is NULL.
  auto value = kit::first_row_text(db, kValueSql, {key});
  if (!value) {
    // A folder without a conversation is an empty project, not a failure.
    if (value.error() == kit::kNoRows) return std::vector<QuorelSession>{};
    return Error("Failed to load Amazon Q conversation: " + value.error());
  }
  if (!*value) return std::vector<QuorelSession>{};
  const std::string& document = **value;
  auto facts = q::document_facts(document, kSummaryChars);
  const std::size_t count = facts.message_count;
  if (count == 0) return std::vector<QuorelSession>{};
  auto& first = facts.first_user_time;
  auto& last = facts.last_user_time;
  const std::string database_time = database_modified_time(ctx);

  QuorelSession s;
  s.session_id = std::string(kScheme) + key;
  s.file_path = s.session_id;
  s.actual_session_id = key;
  s.project_name = kit::last_component_text(key, "");
  s.message_count = count;
  // Each end falls back on its own, so a document without user times gets the database time at
  // both ends.
  s.first_message_time = first.value_or(database_time);
  s.last_message_time = last.value_or(database_time);
  s.last_modified = s.last_message_time;
  s.summary = std::move(facts.first_prompt);
  s.has_tool_use = false;
  s.has_errors = false;
  s.is_renamed = false;
  s.provider = std::string(kId);
  s.storage_type = "sqlite";
  return std::vector<QuorelSession>{std::move(s)};
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const std::string key(without_scheme(session_path));
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  auto value = kit::first_row_text(db, kValueSql, {key});
  // Unlike load_sessions, a missing row is an error here, and so is a NULL value, because the
  // caller asked for one particular conversation.
  if (!value) return Error("Conversation not found: " + value.error());
  if (!*value) return Error("Conversation not found: " + kit::invalid_column_type(kit::SqlType::Null, 0));
  return q::parse_messages(kId, **value, key);
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  if (query.empty() || limit == 0) return std::vector<QuorelMessage>{};
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  const std::string pattern = kit::like_contains_pattern(query).value_or("%");
  // A failing step ends the search with the hits found before it.
  LRV_TRY(kit::read_rows(db, kSearchSql, {pattern}, [&](const kit::SqlRow& row) {
    auto key = row.utf8_text(0);
    auto value = row.utf8_text(1);
    if (!key || !value) return true;
    const std::string project_name = kit::last_component_text(*key, "");
    // A true offer means no further hit is wanted, and the false returned to the row reader then
    // stops it, so later documents are neither read nor parsed.
    for (auto& m : q::parse_messages(kId, *value, *key))
      if (hits.offer(std::move(m), project_name)) return false;
    return true;
  }));
  return std::move(hits).take();
}

}  // namespace lorevane::providers::amazon_q
