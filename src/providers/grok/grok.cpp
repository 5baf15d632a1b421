/*
 * Lists the projects and sessions that Grok keeps as nested folders, one folder per project under
 * "sessions" and one per session within it, and searches their chat histories. The operations that
 * take a context find the base folder and pass its text to the forms ending in `_at`, which do the
 * work. Scan and search share list_store and project_row, so they see the same projects under the
 * same names. The search goes from cheap to costly: it screens the raw history bytes, then places
 * the projects with a possible hit, then converts those histories newest first. The tables at the
 * end hand the operations and the statistics' naming rules to the rest of the program.
 */
#include "providers/grok/grok.hpp"

#include <algorithm>

#include "providers/grok/store.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/text.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::grok {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kId = "grok";
constexpr std::string_view kLog = "lorevane_lib::providers::grok";
constexpr std::string_view kNoBase = "Grok base path not found";
const kit::ProjectOwner kProjectOwner{.provider = kId, .storage_type = "jsonl", .git_info = true};

// A relative base would be resolved against the process's current folder, so it is refused, as is
// one of nothing but whitespace.
Result<void> check_base_text(std::string_view base) {
  if (utils::trim_unicode_whitespace(base).empty() || !kit::is_absolute_text(base))
    return Error("Grok base path must be a non-empty absolute path");
  return ok();
}

std::string folder_name(const fs::path& folder) {
  fs::path name = folder.filename();
  // A root or a path ending in a separator has no file name, and ".." names no folder of its own;
  // the provider's id stands in for these.
  if (name.empty() || name == "..") return std::string(kId);
  return utils::path_to_string(name);
}

// Gives -1 for a character that is no hex digit, which decode_folder_name takes as a sign to keep
// the '%' as plain text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The folder is kept beside its summary because a session is addressed by its folder's path, while
// the summary knows only its own id.
struct Listed {
  fs::path folder;
  GrokSessionSummary summary;
};

Result<std::vector<fs::path>> session_folders(const fs::path& project) {
  return kit::list_folders(project, {.list_failed = "Failed to read Grok project dir: ",
                                     .entry_failed = "Failed to read Grok session entry: "});
}

// A folder without a readable summary is left out quietly; failing to list the project folder is
// an error.
Result<std::vector<Listed>> list_sessions(const fs::path& project) {
  LRV_TRY_ASSIGN(auto folders, session_folders(project));
  std::vector<Listed> out;
  for (auto& f : folders)
    if (auto s = read_session_summary(f)) out.push_back({std::move(f), std::move(*s)});
  return out;
}

// `name` is the project folder's name as it stands on disk, still encoded.
QuorelSession session_row(const Listed& l, const std::string& name) {
  const GrokSessionSummary& s = l.summary;
  QuorelSession row;
  // The folder's path serves as the session's id and file path, and the id from the summary goes
  // into actual_session_id.
  row.session_id = utils::path_to_string(l.folder);
  row.actual_session_id = s.id;
  row.file_path = row.session_id;
  // The working folder recorded in the summary comes first, then the decoded folder name:
  // "%2Fhome%2Fdev%2Fapp" reads as "/home/dev/app", which gives "app".
  row.project_name = kit::last_component_text(s.working_folder.value_or(decode_folder_name(name)), name);
  row.message_count = s.message_count;
  row.first_message_time = s.created_at;
  row.last_message_time = s.updated_at;
  row.last_modified = s.last_modified;
  row.has_tool_use = s.has_tool_use;
  row.summary = s.title;
  row.provider = std::string(kId);
  row.storage_type = "jsonl";
  return row;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) { return resolve_base_folder(kBaseFolder, ctx); }

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  // A base without a "sessions" directory is still reported, with the last field false.
  return ProviderInfo{std::string(kId), "Grok CLI", utils::path_to_string(*base),
                      kit::is_entry_kind(*base / "sessions", kit::EntryKind::Directory)};
}

// Undoes percent-encoding: "%2Fhome%2Fdev" becomes "/home/dev". Malformed escapes are kept as they
// are, so "100%" and "%zz" come back unchanged.
std::string decode_folder_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Both digits must lie inside the name, so a '%' among the last two characters is plain text.
    if (name[i] == '%' && i + 2 < name.size()) {
      int hi = hex_digit(name[i + 1]), lo = hex_digit(name[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, the byte of '/'.
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Steps over the two digits; the loop's own increment steps over the '%'.
        i += 2;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  // Escapes can spell bytes that are not UTF-8, such as "%FF". The whole name is then returned
  // undecoded rather than partly decoded.
  return utils::is_valid_utf8(out) ? out : std::string(name);
}

namespace {

// A project folder of the store and its session folders, in listing order.
struct ProjectListing {
  fs::path folder;
  std::vector<fs::path> sessions;
};

// The project folders the scan looks at, each with its session folders.
Result<std::vector<ProjectListing>> list_store(std::string_view base, fs::path& canonical_base) {
  LRV_TRY(check_base_text(base));
  const fs::path sessions = fs::path(std::string(base)) / "sessions";
  // A missing "sessions" directory, or one that is itself a link, means no projects rather than an
  // error. canonical_base is left unset in that case.
  if (kit::is_link_by_own_metadata(sessions) || !kit::is_entry_kind(sessions, kit::EntryKind::Directory))
    return std::vector<ProjectListing>{};
  LRV_TRY_ASSIGN(canonical_base, resolve_base(base));
  LRV_TRY_ASSIGN(auto projects, kit::list_folders(sessions, {.list_failed = "Failed to read Grok sessions: ",
                                                            .entry_failed = "Failed to read Grok project entry: "}));
  std::vector<ProjectListing> out;
  for (auto& folder : projects) {
    // A project folder whose real path leads out of the base is skipped, but one that cannot be
    // resolved fails the whole listing.
    LRV_TRY_ASSIGN(const bool inside, kit::resolves_within(folder, canonical_base));
    if (!inside) continue;
    LRV_TRY_ASSIGN(auto listed, session_folders(folder));
    // The folder is moved only here, after its sessions have been listed from it.
    out.push_back({std::move(folder), std::move(listed)});
  }
  return out;
}

// The row of a project folder whose listed sessions have these summaries.
QuorelProject project_row(const fs::path& folder, const std::vector<GrokSessionSummary>& summaries) {
  std::string name = folder_name(folder);
  // Taken before `name` is moved into the argument below.
  std::string fallback = decode_folder_name(name);
  return kit::project_from_summaries(
      summaries,
      {.path = std::string(kScheme) + utils::path_to_string(canonical_or_self(folder)),
       .name = std::move(name),
       .fallback = std::move(fallback)},
      kProjectOwner);
}

// The one sort key for projects, used by both scan and search so that their orders agree.
const std::string& project_time(const QuorelProject& p) { return p.last_modified; }

}  // namespace

Result<std::vector<QuorelProject>> scan_projects_at(std::string_view base) {
  fs::path canonical_base;
  LRV_TRY_ASSIGN(const auto store, list_store(base, canonical_base));
  std::vector<QuorelProject> rows;
  for (const auto& project : store) {
    std::vector<GrokSessionSummary> summaries;
    for (const auto& f : project.sessions)
      if (auto s = read_session_summary(f)) summaries.push_back(std::move(*s));
    // A project with no readable session summary is not listed.
    if (summaries.empty()) continue;
    rows.push_back(project_row(project.folder, summaries));
  }
  kit::sort_newest_first_by_text(rows, project_time);
  return rows;
}

// The path comes from the caller, so it is checked step by step before anything is listed:
// absolute, a directory that is no link, and, once resolved, inside both the sessions folder and
// the base.
Result<std::vector<QuorelSession>> load_sessions_at(std::string_view base, std::string_view project_path) {
  LRV_TRY(check_base_text(base));
  std::string_view text = project_path;
  if (text.starts_with(kScheme)) text.remove_prefix(kScheme.size());
  if (!kit::is_absolute_text(text)) return Error("Grok project path must be absolute");
  const fs::path project{std::string(text)};
  if (kit::is_link_by_own_metadata(project) || !kit::is_entry_kind(project, kit::EntryKind::Directory))
    return Error("Grok project path is not a directory");
  LRV_TRY_ASSIGN(const fs::path canonical_base, resolve_base(base));
  // Resolved like the project path below, since the two are compared as paths: with a base reached
  // through a link, the unresolved form would not match the real one.
  const fs::path root = canonical_or_self(canonical_base / "sessions");
  auto real = kit::resolve_real_path(project);
  if (!real) return Error("Failed to resolve Grok project path: " + real.message());
  if (!utils::path_is_within(*real, root)) return Error("Grok project path is outside Grok sessions directory");
  // Not a repeat of the test above: if "sessions" itself led out of the base, `root` would lie
  // outside too and the first test would pass.
  LRV_TRY_ASSIGN(const bool inside, kit::resolves_within(*real, canonical_base));
  if (!inside) return Error("Grok project path is outside Grok base path");

  // Taken from the resolved path, so different spellings of one project give the same name.
  const std::string name = folder_name(*real);
  LRV_TRY_ASSIGN(auto listed, list_sessions(*real));
  std::vector<QuorelSession> rows;
  rows.reserve(listed.size());
  for (const auto& l : listed) rows.push_back(session_row(l, name));
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

namespace {

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a history's bytes spell: block kinds and stand-in tool
// names, each a string of its own, and the line between two reasoning
// summary pieces it joins.
bool conversion_text_may_hold(std::string_view lowered) {
  // These texts are compared with the query because they reach the messages without standing in
  // the history. The query "tool" lies in "tool_use", for example, so the raw bytes alone could
  // not rule a history out.
  constexpr std::string_view kOwnTexts[] = {"text", "thinking", "tool_use", "tool_result", "backend_tool", "tool"};
  constexpr std::string_view kJoins[] = {"\n"};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered) || kit::some_text_meets(kJoins, lowered);
}

// Whether the lowered query could lie in the id a backend tool call without
// one of its own is given: the session folder's name, "-" and a number.
bool made_id_may_hold(std::string_view lowered, const std::string& session_name) {
  const std::string stem = utils::to_lower_unicode(session_name) + "-";
  if (stem.find(lowered) != std::string::npos) return true;
  // The split at 0 has an empty head, so a query made of digits alone passes for every folder: the
  // number could hold it. The split after the last character is not needed, as the search in the
  // stem covers it.
  for (std::size_t k = 0; k < lowered.size(); ++k) {
    const std::string_view head = lowered.substr(0, k), tail = lowered.substr(k);
    if (!std::string_view(stem).ends_with(head)) continue;
    if (std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  }
  return false;
}

// Whether a session folder's history could give a hit: one that cannot be
// read gives none.
bool history_may_hit(const fs::path& folder, const std::optional<kit::TextScreen>& screen,
                     const std::string& lowered) {
  const kit::ThreadFileBytes read(folder / "chat_history.jsonl");
  if (!read.bytes()) return false;
  // Content that is neither text nor blocks is written back as JSON text.
  return !screen || screen->some_message_may_hold_written_back(*read.bytes()) ||
         made_id_may_hold(lowered, utils::path_to_string(folder.filename()));
}

// What read_session_summary tells the search: whether the lists take the
// session, and the summary they place it by. A summary without a count
// leaves that to the history, which is then parsed.
std::optional<GrokSessionSummary> listed_summary(const fs::path& folder) {
  auto facts = read_summary_facts(folder);
  // A count other than zero settles the matter without opening the history, which keeps placing a
  // project cheap.
  if (!facts || facts->message_count != 0) return facts;
  auto entries = read_jsonl_values(folder / "chat_history.jsonl");
  // Neither an unreadable history nor one without chat messages is listed. Otherwise the facts are
  // returned with their count still at zero; the search uses just the name and time of the
  // resulting project row.
  if (!entries || count_chat_messages(*entries) == 0) return std::nullopt;
  return facts;
}

// A history read into the thread's buffer, as read_jsonl_values reads it.
Result<std::vector<Json>> read_history(const fs::path& history) {
  // The bytes are parsed while `read` is still in scope, and the caller gets values of its own.
  const kit::ThreadFileBytes read(history);
  if (kit::is_link_by_own_metadata(history) || !read.bytes()) return Error("Failed to read Grok chat history");
  return history_values(*read.bytes());
}

// A session the walk converts, and the name of its project's row.
struct WalkedSession {
  // Both pointers are borrowed, from the store listing and from the placed projects, so neither
  // may change or go away while the walk is in use.
  const fs::path* folder = nullptr;
  const std::string* project_name = nullptr;
};

}  // namespace

Result<std::vector<QuorelMessage>> search_at(std::string_view base, std::string_view query, std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::FirstHit);
  fs::path canonical_base;
  LRV_TRY_ASSIGN(const auto store, list_store(base, canonical_base));
  // Project after project, in listing order, so a session's index is its project's first index
  // plus its place in that project.
  std::vector<const fs::path*> folders;
  for (const auto& project : store)
    for (const auto& f : project.sessions) folders.push_back(&f);
  const std::string lowered = utils::to_lower_unicode(query);
  // Without the screen (a query the literal engine refuses, or one the
  // conversion's own texts could hold) every history passes.
  std::optional<kit::TextScreen> screen;
  if (auto built = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered))) screen = std::move(built).value();
  const auto passed = kit::parallel_map(
      folders, [&](const fs::path* folder) { return history_may_hit(*folder, screen, lowered); },
      kit::search_threads());
  // The first test asks whether there is a result for the folder, the second what it says; a
  // folder without a result counts as not passed.
  auto passed_at = [&](std::size_t i) { return passed[i] && *passed[i]; };

  // Only the projects holding a history that passed are placed, as the
  // scan places them, from the summaries of all their sessions.
  std::vector<std::size_t> to_place;
  // Holds an entry for every project, not just the placed ones, because it is indexed by the
  // project's place in the store.
  std::vector<std::size_t> first_session;
  // `at` grows by the size of the current project before `p` moves on. With projects of 2 and 3
  // sessions the first indexes are 0 and 2, and the second session of the second project is at 3.
  for (std::size_t p = 0, at = 0; p < store.size(); at += store[p++].sessions.size()) {
    first_session.push_back(at);
    for (std::size_t k = 0; k < store[p].sessions.size(); ++k)
      if (passed_at(at + k)) {
        to_place.push_back(p);
        // One history that passed is enough; going on would place the project twice.
        break;
      }
  }
  struct PlacedProject {
    QuorelProject row;
    std::vector<std::pair<std::string, const fs::path*>> sessions;  // last modified, folder
  };
  auto placed = kit::parallel_map(
      to_place,
      [&](std::size_t p) -> std::optional<PlacedProject> {
        std::vector<GrokSessionSummary> summaries;
        PlacedProject out;
        for (std::size_t k = 0; k < store[p].sessions.size(); ++k) {
          const fs::path& folder = store[p].sessions[k];
          auto summary = listed_summary(folder);
          if (!summary) continue;
          // The time is copied before the summary is moved on the next line. Sessions that did not
          // pass still add their summary, as the project's name and time depend on it.
          if (passed_at(first_session[p] + k)) out.sessions.emplace_back(summary->last_modified, &folder);
          summaries.push_back(std::move(*summary));
        }
        // A history may pass the screen though the lists leave its session out; a project with
        // nothing else is dropped.
        if (out.sessions.empty()) return std::nullopt;
        out.row = project_row(store[p].folder, summaries);
        kit::sort_newest_first_by_text(out.sessions, [](const auto& one) -> const std::string& { return one.first; });
        return out;
      },
      kit::search_threads());
  std::vector<PlacedProject> projects;
  for (auto& one : placed)
    if (one && *one) projects.push_back(std::move(**one));
  // Projects go newest first, and their sessions newest first within them. The limit cuts the hits
  // in this order, so it decides which ones are returned.
  kit::sort_newest_first_by_text(projects, [](const PlacedProject& p) -> const std::string& { return project_time(p.row); });
  // Filled after the sort, since it points at the names inside `projects`; moving those rows later
  // would leave the pointers at the wrong names.
  std::vector<WalkedSession> walk;
  for (const auto& p : projects)
    for (const auto& s : p.sessions) walk.push_back({s.second, &p.row.name});
  kit::offer_file_messages(hits, walk.size(), [&](std::size_t i) -> std::vector<QuorelMessage> {
    // A history that cannot be read is passed over, as the lists' walk did.
    auto messages = load_messages_at(base, utils::path_to_string(*walk[i].folder), read_history);
    if (!messages) return {};
    // Each message takes the name of the project's row, so hits carry the same project names as
    // the scan.
    for (auto& m : *messages) m.project_name = *walk[i].project_name;
    return std::move(messages).value();
  });
  return std::move(hits).take();
}

namespace {

// The base's text, or the error every operation but detection gives without one.
Result<std::string> base_text(const ReaderContext& ctx) {
  // A base that cannot be found is an error here, while detect reports it as no provider.
  auto base = get_base_path(ctx);
  if (!base) return Error(std::string(kNoBase));
  return utils::path_to_string(*base);
}

}  // namespace

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  LRV_TRY_ASSIGN(const std::string base, base_text(ctx));
  return scan_projects_at(base);
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  LRV_TRY_ASSIGN(const std::string base, base_text(ctx));
  return load_sessions_at(base, project_path);
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(const std::string base, base_text(ctx));
  return load_messages_at(base, session_path);
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  LRV_TRY_ASSIGN(const std::string base, base_text(ctx));
  return search_at(base, query, limit);
}

namespace {


constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

}  // namespace

namespace {
constexpr std::string_view kProjectScheme = "grok://";
constexpr std::string_view kProjectSchemes[] = {kProjectScheme};
constexpr StatsPathTests kStatsPaths{.session_in_roots = true};

// A session belongs to the project of its folder.
std::optional<std::string> stats_project_path(const ReaderContext&, std::string_view session_path) {
  const fs::path path{std::string(session_path)};
  if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
  return std::string(kProjectScheme) + utils::to_valid_utf8(path.parent_path().string());
}

// Its folders are named after the encoded path of the project.
std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  if (project_path.starts_with(kProjectScheme))
    if (auto name = kit::decoded_last_component(project_path.substr(kProjectScheme.size()))) return *name;
  return std::string(project_path);
}

bool project_paths_equal(std::string_view a, std::string_view b) { return kit::scheme_paths_equal(a, b, kProjectScheme); }

constexpr StatsNaming kNaming{.project_path = stats_project_path,
                              .project_scan = true,
                              .project_paths_equal = project_paths_equal,
                              .project_fallback = project_fallback};
}  // namespace

const ProviderParts& parts() {
  // Built once, on the first call, and kept until the program ends. The tables it points to are
  // constants of the same lifetime, so callers may hold on to the reference.
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .reader = &kReader,
                               .project_schemes = kProjectSchemes,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kNaming};
  return p;
}

}  // namespace lorevane::providers::grok
