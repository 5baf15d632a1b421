// The Zed threads database: where it lies, opening it, the column probe,
// thread documents, projects, sessions, messages and the search.
#include <algorithm>
#include <map>

#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/zstd.hpp"
#include "providers/zed/zed.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::zed {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kLogTarget = "lorevane_lib::providers::zed";

// Lets callers pass a path with or without the scheme. At most one prefix is removed.
std::string_view without_scheme(std::string_view text) {
  if (text.starts_with(kScheme)) text.remove_prefix(kScheme.size());
  return text;
}

// The optional columns stand as NULL under their own name on older tables.
std::string column_or_null(const std::set<std::string>& columns, const std::string& name) {
  // Because the column keeps its place in the SELECT, the row callbacks can use fixed indexes
  // whatever the table's age. The name goes into the SQL unquoted, so it must be a fixed column
  // name and not input.
  return columns.contains(name) ? name : "NULL AS " + name;
}

std::optional<std::string> optional_text(const kit::SqlRow& row, int column) {
  return row.text(column);
}

// A column that must be NULL or text: false for any other storage class.
bool text_or_null(const kit::SqlRow& row, int column) {
  // Separates a NULL, which the callers replace with a default, from a value of the wrong type,
  // which makes them drop the row or refuse it.
  return row.is_null(column) || row.type(column) == kit::SqlType::Text;
}

// Every message the document's `messages` makes, in order.
std::vector<QuorelMessage> thread_messages(const Json& document, std::string_view thread_id,
                                           std::string_view timestamp) {
  std::vector<QuorelMessage> out;
  const Json* messages = kit::json_member(document, "messages");
  if (!messages || !messages->is_array()) return out;
  // The index counts elements that yield no message too. load_messages and search both come
  // through here, so a search hit has the same uuid as that message in the loaded thread. All
  // messages share the thread's one timestamp.
  for (std::size_t i = 0; i < messages->size(); ++i) convert_thread((*messages)[i], thread_id, i, timestamp, out);
  return out;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto data = data_home(ctx);
  if (!data) return std::nullopt;
  return *data / "zed" / "threads" / "threads.db";
}

// A missing database file still gives an info, marked as not available. None is returned only when
// there is no data folder.
std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto db = get_base_path(ctx);
  if (!db) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(db->parent_path()),
                      kit::is_entry_kind(*db, kit::EntryKind::File)};
}

// A missing database is an error here, not an empty result, and the scan, load and search
// functions pass that error on.
Result<kit::SqliteDb> open_db(const ReaderContext& ctx) {
  auto path = get_base_path(ctx);
  if (!path) return Error("Zed threads DB not found");
  if (!kit::is_entry_kind(*path, kit::EntryKind::File)) return Error("Zed threads database not found");
  auto db = kit::SqliteDb::open_read_only(*path, kit::kBusyTimeout, kLogTarget);
  if (!db) return Error("Failed to open Zed DB: " + db.error());
  return std::move(db).value();
}

// A failed probe is not reported. column_or_null then selects NULL for the optional columns, so
// the threads are still listed, but under the "unknown" project.
std::set<std::string> table_columns(kit::SqliteDb& db) {
  auto names = db.table_columns("threads");
  if (!names) return {};
  return {names->begin(), names->end()};
}

// `["/a/b","/c"]` gives "/a/b"; NULL, broken JSON, `[]`, `[""]` and `[5]` all give kUnknown.
// scan_projects and load_sessions both rely on this function, which is what makes a project's
// sessions match the group it was counted in.
std::string project_key(const std::optional<std::string>& folder_paths) {
  if (folder_paths) {
    auto parsed = kit::parse_json_text(*folder_paths);
    if (parsed && parsed->is_array() && !parsed->empty()) {
      const Json& first = parsed->front();
      if (first.is_string() && !first.get_ref<const std::string&>().empty()) return first.get<std::string>();
    }
  }
  return std::string(kit::kUnknown);
}

namespace {

// A row's document as JSON text: `data` itself, or its zstd decoding kept
// in `decoded`.
Result<std::string_view> thread_text(std::string_view data_type, std::string_view data, std::string& decoded) {
  // Any type other than "zstd" is taken as plain text. The view returned points into `data` here
  // and into `decoded` below, so both must outlive it, and a later call with the same buffer ends
  // the earlier view.
  if (data_type != "zstd") return data;
  // The limit caps the decoded size, since a small compressed row can expand to a very large text.
  auto unpacked = kit::zstd_decode(data, kMaxThreadBytes);
  if (!unpacked) return Error("Failed to zstd-decode Zed thread: " + unpacked.error());
  decoded = std::move(unpacked).value();
  return std::string_view(decoded);
}

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a document's text spells: block kinds, the stand-in
// name of a call and of an image, each a string of its own; the line feed
// between a result's pieces; pieces of other kinds written back as JSON
// text (the screen's written-back test).
bool conversion_text_may_hold(std::string_view lowered) {
  // These must cover the fixed texts that convert.cpp puts into blocks. If a new one is added
  // there but not here, the screen may skip a document whose only hit is that text. The query
  // "tool", for example, lies within "tool_use".
  constexpr std::string_view kOwnTexts[] = {"text",        "thinking", "redacted_thinking", "tool_use",
                                            "tool_result", "[image]",  kit::kUnknown};
  constexpr std::string_view kAround[] = {"\n"};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered) || kit::some_text_meets(kAround, lowered);
}

}  // namespace

Result<Json> decode_thread(std::string_view data_type, std::string_view data) {
  std::string decoded;
  // `text` may point into `decoded`, which is therefore declared outside the call and lives until
  // parsing is done.
  LRV_TRY_ASSIGN(const std::string_view text, thread_text(data_type, data, decoded));
  auto parsed = kit::parse_json_text(text);
  if (!parsed) return Error("Failed to parse Zed thread JSON: " + parsed.error());
  return std::move(parsed).value();
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  const auto columns = table_columns(db);
  std::map<std::string, kit::SessionTotals> groups;
  auto read = db.query("SELECT " + column_or_null(columns, "folder_paths") + ", updated_at FROM threads", {},
                       [&](const kit::SqlRow& row) {
                         // Returning true moves on to the next row, so one row with a wrong column
                         // type is left out without ending the scan.
                         if (!text_or_null(row, 0) || !text_or_null(row, 1)) return true;
                         // A NULL `updated_at` is counted as an empty text, so the thread still
                         // belongs to its project.
                         groups[project_key(optional_text(row, 0))].add(0, optional_text(row, 1).value_or(""));
                         return true;
                       });
  // A read that fails partway still returns the groups collected so far; the error is reported
  // only when there are none.
  if (!read && groups.empty()) return Error(read.error());
  std::vector<QuorelProject> rows;
  for (auto& [key, totals] : groups) {
    // The whole key serves as the name when its last component is empty.
    std::string name = kit::last_component_text(key, key);
    rows.push_back(kit::project_row({.name = name.empty() ? key : std::move(name),
                                     .path = std::string(kScheme) + key,
                                     .actual_path = key},
                                    std::move(totals), {.provider = kId, .storage_type = "sqlite"}));
  }
  // Ties keep the keys' byte order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const QuorelProject& a, const QuorelProject& b) { return a.last_modified > b.last_modified; });
  return rows;
}

// The project of a row comes from parsing the JSON in `folder_paths`, so the query reads all
// threads and the callback filters them. The order is the database's own, by `updated_at`
// descending, which in SQLite puts NULL last.
Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  const std::string wanted(without_scheme(project_path));
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  const auto columns = table_columns(db);
  const std::string project_name = kit::last_component_text(wanted, "");
  std::vector<QuorelSession> rows;
  auto read = db.query(
      "SELECT id, summary, " + column_or_null(columns, "folder_paths") + ", " + column_or_null(columns, "created_at") +
          ", updated_at FROM threads ORDER BY updated_at DESC",
      {}, [&](const kit::SqlRow& row) {
        auto id = row.text(0);
        if (!id) return true;
        // Columns 1 to 4 are the summary, folders, creation time and update time. A change to the
        // SELECT list must be matched here and in the indexes below.
        for (int c = 1; c <= 4; ++c)
          if (!text_or_null(row, c)) return true;
        if (project_key(row.text(2)) != wanted) return true;
        QuorelSession s;
        // The scheme added here is the one load_messages takes off again, so this value can be
        // passed to it as the session path.
        s.session_id = std::string(kScheme) + *id;
        s.actual_session_id = *id;
        s.file_path = s.session_id;
        s.project_name = project_name;
        s.first_message_time = row.text(3).value_or("");
        s.last_message_time = row.text(4).value_or("");
        s.last_modified = s.last_message_time;
        auto summary = row.text(1);
        // A summary that is missing or only whitespace gives way to the thread id. Trimming serves
        // the test alone; a summary that passes is stored with its outer spaces.
        s.summary = summary && !utils::trim_unicode_whitespace(*summary).empty() ? *summary : *id;
        s.provider = std::string(kId);
        s.storage_type = "sqlite";
        rows.push_back(std::move(s));
        return true;
      });
  // As with the projects, sessions read before a failure are returned, and only an empty list
  // turns into an error.
  if (!read && rows.empty()) return Error(read.error());
  return rows;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const std::string id(without_scheme(session_path));
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  std::optional<std::string> data_type, data, updated_at;
  // Two flags tell a missing thread from one whose row has unusable columns, so each gets its own
  // message below.
  bool found = false, readable = false;
  auto read = db.query("SELECT data_type, data, updated_at FROM threads WHERE id = ?1", {id},
                       [&](const kit::SqlRow& row) {
                         found = true;
                         data_type = row.text(0);
                         data = row.blob(1);
                         updated_at = row.text(2);
                         // The type and the data are required, but `updated_at` may be NULL, and
                         // the messages then carry an empty timestamp.
                         readable = data_type && data && text_or_null(row, 2);
                         // Returning false ends the query after the first row.
                         return false;
                       });
  if (!read) return Error("Thread not found: " + read.error());
  if (!found) return Error("Thread not found: no thread with that id");
  if (!readable) return Error("Thread not found: the thread's row cannot be read");
  LRV_TRY_ASSIGN(auto document, decode_thread(*data_type, *data));
  return thread_messages(document, id, updated_at.value_or(""));
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  std::vector<QuorelMessage> hits;
  // Answered before the database is opened, so an empty query or a limit of 0 succeeds even where
  // no database exists. It also means the limit is at least 1 from here on.
  if (query.empty() || limit == 0) return hits;
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  // Lowered once for the whole search; the screen and the final comparison both use this form.
  const std::string needle = utils::to_lower_unicode(query);
  // The flag is true when the conversion itself could write the needle, a case in which the
  // document's raw text alone cannot rule out a hit.
  const auto screen = kit::TextScreen::build(needle, conversion_text_may_hold(needle));
  // Declared outside the callback so that its storage can be reused from row to row. Each decoding
  // replaces the text of the one before.
  std::string decoded;
  bool full = false;
  auto read = db.query("SELECT id, data_type, data, updated_at FROM threads", {}, [&](const kit::SqlRow& row) {
    auto id = row.text(0);
    auto data_type = row.text(1);
    auto data = row.blob(2);
    if (!id || !data_type || !data || !text_or_null(row, 3)) return true;
    // A document whose text cannot give a hit is not parsed; without the
    // screen (a query the literal engine refuses) every one is.
    auto text = thread_text(*data_type, *data, decoded);
    // A thread that fails to decode is passed over, as is one that fails to parse below, so a
    // single damaged row does not end the search.
    if (!text || (screen && !screen->some_message_may_hold_written_back(*text))) return true;
    auto document = kit::parse_json_text(*text);
    if (!document) return true;
    for (auto& m : thread_messages(*document, *id, row.text(3).value_or(""))) {
      // Checked before a hit is added, so the limit is not exceeded. With a limit of 2, the second
      // hit is stored and the next message, matching or not, ends the query.
      if (hits.size() >= limit) {
        full = true;
        return false;
      }
      // The screen only rules documents out; this test on the converted content decides what
      // counts as a hit.
      if (m.content && utils::json_value_contains(*m.content, needle)) hits.push_back(std::move(m));
    }
    return true;
  });
  // Stopping at the limit is not a failure, and hits found before a real read error are still
  // returned.
  if (!read && !full && hits.empty()) return Error(read.error());
  return hits;
}

}  // namespace lorevane::providers::zed
