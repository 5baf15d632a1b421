/*
 * Reads the Kimi CLI store, in which each project folder under `sessions` holds session folders
 * with a `context.jsonl` and, beside it, an optional `wire.jsonl` and `state.json`.
 * `read_session_summary` turns one session folder into a summary, `list_sessions` gathers these
 * for a project, and the two public listings shape them into project rows or session rows. Both
 * listings check the base path first and accept only folders that still lie inside the base once
 * links are resolved. A session that gives no summary is left out quietly, whereas a folder that
 * cannot be listed ends the call with an error.
 */
#include "providers/kimi/store.hpp"

#include <algorithm>
#include <cmath>

#include "providers/kimi/kimi.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kimi {
namespace fs = std::filesystem;
using records::QuorelProject;
using records::QuorelSession;

namespace {

// Applies to titles taken from a user message; a custom title is not cut.
constexpr std::size_t kTitleChars = 200;
// The text ends with the opening backtick, so the folder begins right after it and runs to the
// next backtick.
constexpr std::string_view kMarker = "The current working directory is `";
// The start of 2100 in UTC: later wire times are taken as garbage.
constexpr double kLatestWireSeconds = 4102444800.0;

const kit::ProjectOwner kProjectOwner{.provider = kId, .storage_type = "jsonl", .git_info = true};
const kit::JsonlTexts kJsonlTexts{.link = "Refusing to read symlinked Kimi JSONL file",
                                  .read_failed = "Failed to read JSONL file: "};

bool is_dir_not_link(const fs::path& p) {
  return !kit::is_link_by_own_metadata(p) && kit::is_entry_kind(p, kit::EntryKind::Directory);
}

// The final component as text; none when the path has none.
std::optional<std::string> final_component(const fs::path& p) {
  // A path that ends in a separator has an empty file name, and "." or ".." names no folder of its
  // own, so none of these can serve as an id or a name.
  fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return utils::path_to_string(name);
}

std::string project_folder_name(const fs::path& folder) { return final_component(folder).value_or("kimi"); }

// Takes absolute paths in either style whatever system this runs on, as a log may name a folder
// from another one. "C:\work" passes by its drive letter and "\\host\share" by its doubled
// separator, while "C:" and "src/app" are refused.
bool is_accepted_folder(std::string_view c) {
  auto is_sep = [](char ch) { return ch == '/' || ch == '\\'; };
  if (kit::is_absolute_text(c)) return true;
  bool ascii_letter = !c.empty() && ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
  if (c.size() > 2 && ascii_letter && c[1] == ':' && is_sep(c[2])) return true;
  return c.size() >= 2 && is_sep(c[0]) && c[0] == c[1];
}

// A missing, linked, unreadable or blank title gives none, and the caller then falls back to the
// first user message.
std::optional<std::string> custom_title(const fs::path& session) {
  fs::path state = session / "state.json";
  if (kit::is_link_by_own_metadata(state)) return std::nullopt;
  auto doc = kit::read_json_file(state);
  if (!doc) return std::nullopt;
  const std::string* title = kit::json_string_member(*doc, "custom_title");
  if (!title) return std::nullopt;
  auto trimmed = utils::trim_unicode_whitespace(*title);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The first user text of a record's content, trimmed; none when blank.
std::optional<std::string> user_text(std::optional<kit::Element> content) {
  std::optional<std::string_view> text;
  simdjson::dom::array parts;
  std::string_view whole;
  if (content && content->get(parts) == simdjson::SUCCESS) {
    for (kit::Element part : parts)
      if ((text = kit::element_string_member(part, "text"))) break;
  } else if (content && content->get(whole) == simdjson::SUCCESS) {
    text = whole;
  }
  if (!text) return std::nullopt;
  auto trimmed = utils::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return kit::cut_chars(trimmed, kTitleChars);
}

bool has_tool_calls(kit::Element record) {
  auto calls = kit::element_member(record, "tool_calls");
  simdjson::dom::array items;
  // An empty `tool_calls` list does not count as tool use.
  return calls && calls->get(items) == simdjson::SUCCESS && items.size() > 0;
}

std::optional<std::string> wire_time(kit::Element record) {
  auto ts = kit::element_member(record, "timestamp");
  double t = 0;
  if (!ts || !ts->is_number() || ts->get(t) != simdjson::SUCCESS) return std::nullopt;
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused
  // too.
  if (!(t >= 0.0 && t <= kLatestWireSeconds)) return std::nullopt;
  const double whole = std::trunc(t);
  // Seconds are split into a whole part and nanoseconds: 1.5 becomes 1 and 500000000. A fraction
  // such as 0.9999999999 would round up to 1000000000, a full second, so the clamp holds it at
  // 999999999.
  const double nanos = std::clamp(std::round((t - whole) * 1e9), 0.0, 999'999'999.0);
  return kit::instant_text(utils::Instant{static_cast<std::int64_t>(whole), static_cast<std::uint32_t>(nanos)});
}

// Builds the row and uses up the summary. The folder's full path serves as both `session_id` and
// `file_path`, since loading messages needs the path; the bare folder name goes into
// `actual_session_id`.
QuorelSession session_row(const fs::path& folder, KimiSessionSummary&& s, const std::string& project_name) {
  QuorelSession row;
  row.session_id = utils::path_to_string(folder);
  row.actual_session_id = std::move(s.id);
  row.file_path = row.session_id;
  // The working folder from the system prompt gives a better name than the store's own project
  // folder, which is used when no prompt named one.
  row.project_name = s.working_folder ? kit::last_component_text(*s.working_folder, project_name) : project_name;
  row.message_count = s.message_count;
  row.first_message_time = std::move(s.first_time);
  row.last_message_time = std::move(s.last_time);
  row.last_modified = std::move(s.last_modified);
  row.has_tool_use = s.has_tool_use;
  row.summary = std::move(s.title);
  row.provider = std::string(kId);
  row.storage_type = "jsonl";
  return row;
}

// Keeps the full path beside the summary, whose `id` is only the last component of it.
struct ListedSession {
  fs::path folder;
  KimiSessionSummary summary;
};

// The summaries of a project folder's session folders, in listing order.
Result<std::vector<ListedSession>> list_sessions(const fs::path& project) {
  std::error_code ec;
  fs::directory_iterator it(project, ec);
  if (ec) return Error("Failed to read Kimi project dir: " + utils::io_error(ec.value()).message);
  std::vector<ListedSession> out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Error("Failed to read Kimi session entry: " + utils::io_error(ec.value()).message);
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() != fs::file_type::directory) continue;
    if (auto summary = read_session_summary(it->path())) out.push_back({it->path(), std::move(*summary)});
  }
  // A failed increment makes the iterator equal to `end` and so leaves the loop; without this test
  // a listing broken off halfway would pass for a complete one.
  if (ec) return Error("Failed to read Kimi session entry: " + utils::io_error(ec.value()).message);
  return out;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) { return resolve_base_folder(kBaseFolder, ctx); }

// A relative base would depend on the process's current folder, and a blank one would name no
// store, so both are refused before any disk access.
Result<void> check_base(const fs::path& base) {
  const std::string text = base.string();
  if (utils::trim_unicode_whitespace(text).empty() || !base.is_absolute())
    return Error("Kimi base path must be a non-empty absolute path");
  return ok();
}

// The containment checks compare resolved paths, so the base has to be resolved as well; otherwise
// a base reached through a link would seem not to contain its own folders.
Result<fs::path> resolve_base_dir(const fs::path& base) {
  auto real = kit::resolve_real_path(base);
  if (!real) return Error("Failed to resolve Kimi base path: " + real.message());
  return *real;
}

Result<utils::MappedFile> map_jsonl(const fs::path& file) { return kit::map_jsonl_file(file, kJsonlTexts); }
std::vector<Json> json_values_of(std::string_view bytes) { return kit::json_values(bytes); }

// Gives the times in file order, without sorting, so callers take the front and back as the
// session's start and end. A log that is missing or cannot be read gives an empty list, and
// records without a usable time are passed over.
std::vector<std::string> read_wire_timestamps(const fs::path& session) {
  std::vector<std::string> out;
  auto mapped = map_jsonl(session / "wire.jsonl");
  if (!mapped) return out;
  kit::for_each_record_element(mapped->bytes(), {}, [&](kit::Element v) {
    if (auto t = wire_time(v)) out.push_back(std::move(*t));
    return true;
  });
  return out;
}

namespace {

// The working folder a system prompt's text names.
std::optional<std::string> folder_in_prompt(std::string_view text) {
  // For a prompt holding "The current working directory is `/srv/app`." the text left after the
  // marker is "/srv/app`.", and the cut at the next backtick gives "/srv/app". Without a closing
  // backtick there is no folder.
  auto at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at + kMarker.size());
  auto end = text.find('`');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view candidate = text.substr(0, end);
  if (!is_accepted_folder(candidate)) return std::nullopt;
  return std::string(candidate);
}

}  // namespace

std::optional<std::string> working_folder_of_prompt(const Json& content) {
  if (!content.is_string()) return std::nullopt;
  return folder_in_prompt(content.get_ref<const std::string&>());
}

// Walks the context once and collects everything the rows need. None means a session not worth
// listing: a linked or missing folder or context, a folder without a usable name, a context that
// cannot be mapped, or one without messages.
std::optional<KimiSessionSummary> read_session_summary(const fs::path& session) {
  if (!is_dir_not_link(session)) return std::nullopt;
  const fs::path context = session / "context.jsonl";
  if (kit::is_link_by_own_metadata(context) || !kit::is_entry_kind(context, kit::EntryKind::File)) return std::nullopt;
  auto id = final_component(session);
  if (!id) return std::nullopt;
  auto mapped = map_jsonl(context);
  if (!mapped) return std::nullopt;

  // The few keys a summary needs, read from the parser's elements without
  // building each record's value.
  KimiSessionSummary s;
  std::optional<std::string> first_user;
  // The callback returns true on every path, so the walk covers the whole file; the message count
  // depends on that.
  kit::for_each_record_element(mapped->bytes(), {}, [&](kit::Element record) {
    const auto role = kit::element_string_member(record, "role");
    if (role && *role == "_system_prompt") {
      // The first prompt that names an accepted folder wins. A prompt without one leaves the field
      // empty, so a later prompt can still fill it.
      if (!s.working_folder)
        if (auto text = kit::element_string_member(record, "content")) s.working_folder = folder_in_prompt(*text);
      return true;
    }
    // Other roles with a leading underscore are the CLI's own records. They are left out of the
    // count here just as `convert_cli_session` leaves them out of the messages.
    if (role && role->starts_with('_')) return true;
    if (role && *role == "tool") {
      ++s.message_count;
      s.has_tool_use = true;
      return true;
    }
    // The count covers user, assistant and tool records, the same roles that become messages on
    // load. A system prompt, a user record, an assistant record with a tool call and the tool's
    // answer give a count of 3 and mark tool use.
    if (role && (*role == "user" || *role == "assistant")) ++s.message_count;
    if (has_tool_calls(record)) s.has_tool_use = true;
    if (role && *role == "user" && !first_user) first_user = user_text(kit::element_member(record, "content"));
    return true;
  });
  if (s.message_count == 0) return std::nullopt;

  s.id = std::move(*id);
  // Read only after the count is known, so an empty session does not cost a second file. Without
  // wire times both fields stay empty.
  auto times = read_wire_timestamps(session);
  if (!times.empty()) {
    s.first_time = times.front();
    s.last_time = times.back();
  }
  // The wire log's last time is preferred because a file's modification time also changes when the
  // file is copied or restored. If neither can be had the text is empty.
  s.last_modified = !s.last_time.empty() ? s.last_time : kit::file_mtime_text(context).value_or(std::string());
  s.title = custom_title(session);
  if (!s.title) s.title = std::move(first_user);
  return s;
}

Result<std::vector<QuorelProject>> scan_cli_projects(const fs::path& base) { return scan_cli_projects(base, {}); }

// Lists each project folder with at least one summarised session. A store without a `sessions`
// folder, or with a link in its place, gives an empty list and not an error.
Result<std::vector<QuorelProject>> scan_cli_projects(const fs::path& base, const ProjectFilter& keep) {
  LRV_TRY(check_base(base));
  const fs::path root = base / "sessions";
  if (!is_dir_not_link(root)) return std::vector<QuorelProject>{};
  LRV_TRY_ASSIGN(const fs::path canonical_base, resolve_base_dir(base));

  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return Error("Failed to read Kimi sessions: " + utils::io_error(ec.value()).message);
  std::vector<QuorelProject> rows;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() != fs::file_type::directory) continue;
    const fs::path folder = it->path();
    // Being no link itself is not enough, so the resolved folder is also compared with the
    // resolved base. A folder that resolves elsewhere is skipped, but a failure to resolve it ends
    // the scan.
    LRV_TRY_ASSIGN(const bool inside, kit::resolves_within(folder, canonical_base));
    if (!inside) continue;
    // The filter runs before the sessions are read, so a project it turns down costs no summaries.
    // An empty filter keeps every project.
    if (keep && !keep(folder)) continue;
    LRV_TRY_ASSIGN(auto sessions, list_sessions(folder));
    // The row is built from the summaries, so a project without any is not shown.
    if (sessions.empty()) continue;

    std::vector<KimiSessionSummary> summaries;
    summaries.reserve(sessions.size());
    for (auto& listed : sessions) summaries.push_back(std::move(listed.summary));
    std::string name = project_folder_name(folder);
    rows.push_back(kit::project_from_summaries(
        summaries, {.path = std::string(kCliScheme) + utils::path_to_string(folder), .name = name, .fallback = name},
        kProjectOwner));
  }
  if (ec) return Error("Failed to read Kimi project entry: " + utils::io_error(ec.value()).message);
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

// Takes the project path with or without its scheme and checks it in steps: absolute, a real
// folder, below `sessions`, and inside the base once resolved. The last step catches a path that
// looks right but runs through a link leading out of the store.
Result<std::vector<QuorelSession>> load_cli_sessions(const fs::path& base, std::string_view project_path) {
  LRV_TRY(check_base(base));
  std::string_view text = project_path;
  if (text.starts_with(kCliScheme)) text.remove_prefix(kCliScheme.size());
  if (!kit::is_absolute_text(text)) return Error("Kimi project path must be absolute");
  const fs::path folder{std::string(text)};
  if (!is_dir_not_link(folder)) return Error("Kimi project path is not a directory");
  if (!kit::relative_components(folder, base / "sessions"))
    return Error("Kimi project path is outside Kimi sessions directory");
  LRV_TRY_ASSIGN(const fs::path canonical_base, resolve_base_dir(base));
  LRV_TRY_ASSIGN(const bool inside, kit::resolves_within(folder, canonical_base));
  if (!inside) return Error("Kimi project path is outside Kimi base path");

  // Worked out once for the project and passed to each row as the name to use when a session has
  // no working folder.
  const std::string name = project_folder_name(folder);
  LRV_TRY_ASSIGN(auto sessions, list_sessions(folder));
  std::vector<QuorelSession> rows;
  rows.reserve(sessions.size());
  // Each summary is moved into its row, so `sessions` must not be read after this loop.
  for (auto& listed : sessions) rows.push_back(session_row(listed.folder, std::move(listed.summary), name));
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

}  // namespace lorevane::providers::kimi
