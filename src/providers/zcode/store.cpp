/*
 * Finds the Z Code database, opens it read-only and maps its rows to project and session records.
 * get_base_path picks the folder and db_path the file below it; with no such file the two listings
 * are empty rather than failed. scan_projects and load_sessions each run one query and pass its
 * rows to a row function, which returns none for a row it cannot read, and that row is left out.
 * The session paths built here are the ones parse_session_path later takes apart.
 */
#include <sys/stat.h>

#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/zcode/zcode.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::zcode {
namespace fs = std::filesystem;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::size_t kSummaryChars = 80;

// The inner query counts messages per session, and the outer one drops sessions with none before
// grouping, so a directory of empty sessions is not listed. Two sessions with 3 and 5 messages
// give a count of 2 and a sum of 8. The IS NULL tests are needed because comparing NULL with != is
// not true in SQL and would drop those rows.
constexpr std::string_view kProjectsSql =
    "SELECT s.directory, COUNT(*), SUM(m_cnt), MAX(s.time_updated) FROM ( SELECT s.directory AS directory, "
    "s.time_updated AS time_updated, (SELECT COUNT(*) FROM message m WHERE m.session_id = s.id) AS m_cnt FROM "
    "session s WHERE (s.task_type IS NULL OR s.task_type != 'subagent_child') AND (s.time_archived IS NULL OR "
    "s.time_archived = 0) ) s WHERE s.m_cnt > 0 GROUP BY s.directory";

// session_row reads these columns by position. The filters match those of kProjectsSql, except
// that sessions without messages are dropped in session_row.
constexpr std::string_view kSessionsSql =
    "SELECT s.id, s.title, s.title_source, s.time_created, s.time_updated, (SELECT COUNT(*) FROM message m WHERE "
    "m.session_id = s.id) AS msg_cnt, EXISTS(SELECT 1 FROM part p WHERE p.session_id = s.id AND "
    "json_extract(p.data, '$.type') = 'tool') AS has_tool FROM session s WHERE s.directory = ?1 AND (s.task_type IS "
    "NULL OR s.task_type != 'subagent_child') AND (s.time_archived IS NULL OR s.time_archived = 0)";

// Not a link, and a regular file: what lstat says of the entry itself.
bool is_plain_file(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string time_text(std::int64_t millis) { return utils::format_iso_timestamp(millis < 0 ? 0 : millis); }

std::optional<std::string> summary_of(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  std::string words = kit::collapse_words(*title);
  if (words.empty()) return std::nullopt;
  return kit::cut_chars(words, kSummaryChars, kit::Ellipsis::Char);
}

std::string_view without_scheme(std::string_view path) {
  if (path.starts_with(kScheme)) path.remove_prefix(kScheme.size());
  return path;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  // A value that is not valid UTF-8 is ignored in favour of the home folder. A relative one is
  // joined to the current folder, and if that cannot be read the result is none, with no fallback
  // to home. Whether the folder exists is not checked here.
  if (auto named = ctx.env_value(kEnvHome); named && utils::is_valid_utf8(*named)) {
    fs::path path(*named);
    if (path.is_absolute()) return path;
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (ec) return std::nullopt;
    return here / path;
  }
  if (!ctx.home) return std::nullopt;
  return *ctx.home / ".zcode";
}

std::optional<fs::path> db_path(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  fs::path path = *base / "cli" / "db" / "db.sqlite";
  // lstat looks at the last component only, so a link in place of db.sqlite is refused while
  // linked folders above it are followed.
  if (!is_plain_file(path)) return std::nullopt;
  return path;
}

Result<kit::SqliteDb> open_db(const fs::path& path) {
  // The kit sets the busy timeout as it opens, so a failure to set it reads
  // as a failure to open.
  auto db = kit::SqliteDb::open_read_only(path, kit::kBusyTimeout, kLogTarget);
  if (!db) return Error("Failed to open Z Code db: " + db.error());
  return std::move(db).value();
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  auto path = db_path(ctx);
  if (!path) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::to_valid_utf8(base->string()),
                      is_plain_file(*path)};
}

std::optional<QuorelProject> project_row(const kit::SqlRow& row) {
  auto directory = row.utf8_text(0);
  auto count = row.integer(1);
  // Two layers of optional: the outer is empty when the column cannot be read, which drops the
  // row, and the inner is empty for SQL NULL, which counts as 0.
  auto sum = kit::nullable_integer(row, 2);
  auto latest = kit::nullable_integer(row, 3);
  if (!directory || !count || !sum || !latest) return std::nullopt;
  QuorelProject p;
  p.name = kit::last_component_text(*directory, *directory);
  p.path = std::string(kScheme) + *directory;
  p.actual_path = *directory;
  p.session_count = *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
  // The double dereference is reached only when the sum is above 0, so the inner value is present.
  p.message_count = sum->value_or(0) > 0 ? static_cast<std::uint64_t>(**sum) : 0;
  p.last_modified = time_text(latest->value_or(0));
  p.provider = std::string(kId);
  p.storage_type = "sqlite";
  return p;
}

std::optional<QuorelSession> session_row(const kit::SqlRow& row, std::string_view directory,
                                         std::string_view project_name) {
  auto id = row.utf8_text(0);
  auto title = kit::nullable_utf8_text(row, 1);
  auto title_source = kit::nullable_utf8_text(row, 2);
  auto created = row.integer(3);
  auto updated = row.integer(4);
  auto messages = row.integer(5);
  auto has_tool = row.integer(6);
  if (!id || !title || !title_source || !created || !updated || !messages || !has_tool) return std::nullopt;
  // Keeps this list in step with the session count of the project, which leaves out sessions
  // without messages too.
  if (*messages <= 0) return std::nullopt;
  QuorelSession s;
  s.session_id = std::string(kScheme) + std::string(directory) + "#" + *id;
  s.actual_session_id = *id;
  s.file_path = s.session_id;
  s.project_name = std::string(project_name);
  s.message_count = static_cast<std::uint64_t>(*messages);
  s.first_message_time = time_text(*created);
  s.last_message_time = time_text(*updated);
  s.last_modified = s.last_message_time;
  s.has_tool_use = *has_tool != 0;
  s.has_errors = false;
  s.summary = summary_of(*title);
  // A NULL title_source is an empty optional and so never equals "custom".
  s.is_renamed = *title_source == std::optional<std::string>("custom");
  s.provider = std::string(kId);
  s.storage_type = "sqlite";
  return s;
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  std::vector<QuorelProject> projects;
  auto path = db_path(ctx);
  if (!path) return projects;
  LRV_TRY_ASSIGN(auto db, open_db(*path));
  LRV_TRY(kit::read_rows(db, kProjectsSql, {}, [&](const kit::SqlRow& row) {
    if (auto p = project_row(row)) projects.push_back(std::move(*p));
    return true;
  }));
  // The query has no ORDER BY, so the order is set here, by comparing the formatted times.
  kit::sort_newest_first_by_text(projects, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return projects;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  std::vector<QuorelSession> sessions;
  auto path = db_path(ctx);
  if (!path) return sessions;
  const std::string directory(without_scheme(project_path));
  LRV_TRY_ASSIGN(auto db, open_db(*path));
  const std::string project_name = kit::last_component_text(directory, "");
  LRV_TRY(kit::read_rows(db, kSessionsSql, {directory}, [&](const kit::SqlRow& row) {
    if (auto s = session_row(row, directory, project_name)) sessions.push_back(std::move(*s));
    return true;
  }));
  return sessions;
}

Result<SessionPath> parse_session_path(std::string_view session_path) {
  std::string_view rest = without_scheme(session_path);
  const auto hash = rest.find('#');
  if (hash == std::string_view::npos) return Error("Invalid Z Code session path: " + std::string(session_path));
  return SessionPath{std::string(rest.substr(0, hash)), std::string(rest.substr(hash + 1))};
}

// The positions follow kMessagesSql: id, time_created, data. One unreadable column rejects the
// row.
std::optional<MessageRow> message_row(const kit::SqlRow& row) {
  auto id = row.utf8_text(0);
  auto created = row.integer(1);
  auto data = row.utf8_text(2);
  if (!id || !created || !data) return std::nullopt;
  return MessageRow{std::move(*id), *created, std::move(*data)};
}

std::optional<SearchRow> search_row(const kit::SqlRow& row) {
  auto id = row.utf8_text(0);
  auto directory = row.utf8_text(1);
  if (!id || !directory) return std::nullopt;
  return SearchRow{std::move(*id), std::move(*directory)};
}

}  // namespace lorevane::providers::zcode
