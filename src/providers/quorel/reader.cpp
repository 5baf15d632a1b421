/*
 * Adapts the provider's scan, load, search, rename and statistics functions to the signatures of
 * the function tables that `parts()` hands out. Calls that read messages first turn the page's
 * path into a checked one against the context's session roots, then load with that. Listing,
 * loading and searching share one set of session caches held by the context. Session and message
 * loads also fill in the provider where a row lacks it. A failure in a checked step goes back to
 * the caller as the Result's error.
 */
#include "providers/quorel/reader.hpp"

#include "providers/kit/path_shapes.hpp"
#include "providers/quorel/folders.hpp"
#include "providers/quorel/list.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/project_stats.hpp"
#include "providers/quorel/projects.hpp"
#include "providers/quorel/rename.hpp"
#include "providers/quorel/request_folders.hpp"
#include "providers/quorel/search.hpp"
#include "providers/quorel/session_caches.hpp"
#include "providers/quorel/session_stats.hpp"
#include "providers/quorel/summaries.hpp"
#include "providers/quorel/validate.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  if (!ctx.home) return std::nullopt;
  const auto base = *ctx.home / ".quorel";
  // The row comes back even when the folder is missing; only the last value, the check of
  // `projects`, tells whether there is anything to read.
  return ProviderInfo{std::string(kPrimaryProvider), "Quorel Code", utils::path_to_string(base),
                      utils::is_directory_followed(base / "projects")};
}

// Works on the text of the path alone and never touches the disk, so it can also answer for a log
// that was just deleted. For `a/projects/b/s.jsonl` the project is `a/projects/b`.
std::optional<Classification> classify_path(const fs::path& path) {
  auto comps = kit::path_components(path);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (comps[i] != "projects") continue;
    // `a/projects/b` has only one component after the match and gives none. A later "projects"
    // would have even fewer after it, so stopping here misses nothing.
    if (comps.size() - i - 1 < 2) return std::nullopt;
    fs::path project;
    // Up to and including i + 1: the components before "projects", that folder itself and the
    // project folder below it.
    for (std::size_t k = 0; k <= i + 1; ++k) project /= comps[k];
    return Classification{project.string(), path.string()};
  }
  return std::nullopt;
}

namespace {

// Returns a reference into the context's cache. `rename_primary_log` asks the same cache for the
// same type, which is how a rename can drop what a search had stored.
SessionCaches& session_caches(const ReaderContext& ctx) { return ctx.cache().get<SessionCaches>(); }

// The data folder (the one the page names, else the default) and the
// extra folders of the context's roots; never fails.
Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) { return scan_request_folders(ctx); }

Result<std::vector<QuorelProject>> scan_wsl_homes(const ReaderContext& ctx) { return scan_wsl_folders(ctx); }

// An already set provider should survive, so the name is filled in after the listing and only
// where it is missing.
Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path,
                                                 bool exclude_sidechain) {
  auto rows = list_project_sessions(session_caches(ctx), std::string(project_path), exclude_sidechain,
                                            session_roots(ctx));
  fill_missing_provider(rows, kPrimaryProvider);
  return rows;
}

// Unlike `load_sessions`, this can fail: an error of the listing returns before the page is
// touched.
Result<records::SessionPage> load_sessions_page(const ReaderContext& ctx, std::string_view project_path,
                                                bool exclude_sidechain, std::uint64_t offset, std::uint64_t limit) {
  LRV_TRY_ASSIGN(auto page, list_project_sessions_page(session_caches(ctx), project_path, exclude_sidechain,
                                                                offset, limit, session_roots(ctx)));
  fill_missing_provider(page.sessions, kPrimaryProvider);
  return page;
}

// Uses neither the caches nor the roots of the context; the two paths are checked by the called
// function alone. An empty optional is a success without a session and is passed on as it is.
Result<std::optional<QuorelSession>> session_by_path(const ReaderContext&, std::string_view project_path,
                                                     std::string_view file_path, bool exclude_sidechain) {
  LRV_TRY_ASSIGN(auto row, validate_session_file_path(project_path, file_path, exclude_sidechain));
  if (row && !row->provider) row->provider = std::string(kPrimaryProvider);
  return row;
}

// The load gets the checked `path`, not the text the page sent, so a refused path ends here before
// any log is opened.
Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(auto path, check_session_path(session_path, session_roots(ctx)));
  LRV_TRY_ASSIGN(auto messages, load_session_chain_messages(session_caches(ctx), path));
  fill_missing_provider(messages, kPrimaryProvider);
  return messages;
}

Result<records::MessagePage> load_messages_page(const ReaderContext& ctx, std::string_view session_path,
                                                std::uint64_t offset, std::uint64_t limit, bool exclude_sidechain) {
  LRV_TRY_ASSIGN(auto path, check_session_path(session_path, session_roots(ctx)));
  LRV_TRY_ASSIGN(auto page, load_session_chain_page(session_caches(ctx), path, offset, limit, exclude_sidechain));
  fill_missing_provider(page.messages, kPrimaryProvider);
  return page;
}

// Goes through the same path check as the message loads but hands over no caches. An empty
// optional is passed on as a success.
Result<std::optional<std::uint64_t>> message_offset(const ReaderContext& ctx, std::string_view session_path,
                                                    std::string_view message_uuid, bool exclude_sidechain) {
  LRV_TRY_ASSIGN(auto path, check_session_path(session_path, session_roots(ctx)));
  return find_message_offset(path, message_uuid, exclude_sidechain);
}

// One folder's search with the app state's caches. A folder whose search
// breaks is skipped like one whose search fails, under the text a broken
// task gives.
FolderSearch folder_search(const ReaderContext& ctx, std::string_view query, const records::SearchFilters& filters,
                           std::uint64_t limit) {
  // The caches and filters are held by reference and the query as a view, so the returned function
  // must not outlive the arguments of this call. Both callers use it up within the same statement.
  return [&caches = session_caches(ctx), query, &filters, limit](const std::string& folder) {
    try {
      return search_quorel_sessions(caches, folder, query, filters, limit);
    } catch (const std::exception& e) {
      // The type is spelled out because a lambda without a declared return type needs the same
      // type from each return, and a bare Error would differ from the search's Result.
      return Result<std::vector<QuorelMessage>>(Error{std::string("Task join error: ") + e.what()});
    } catch (...) {
      // Something thrown that is no std::exception carries no text to append, hence the fixed
      // wording.
      return Result<std::vector<QuorelMessage>>(Error{"Task join error: task panicked"});
    }
  };
}

// The folders of the context's roots, as the scan reads them; never fails.
Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                          const records::SearchFilters& filters) {
  // The limit goes in twice: to the search of a single folder and to the function that runs it
  // over the folders.
  return search_request_folders(ctx, folder_search(ctx, query, filters, limit), query, limit);
}

Result<std::vector<QuorelMessage>> search_wsl_homes(const ReaderContext& ctx, std::string_view query,
                                                    std::uint64_t limit, const records::SearchFilters& filters) {
  return search_wsl_folders(ctx, folder_search(ctx, query, filters, limit), query, limit);
}

// Owning a path means passing the check that the message loads use, so the two cannot disagree.
// The reason for a refusal is dropped.
bool owns_path(const ReaderContext& ctx, std::string_view session_path) {
  return check_session_path(session_path, session_roots(ctx)).ok();
}

// The log's title lives in the log. The extra folders it may lie in are the
// context's: the rename commands read them afresh from disk on every rename.
Result<records::SessionRenameResult> rename(const ReaderContext& ctx, std::string_view session_path,
                                            std::string_view title) {
  return rename_primary_log(ctx, session_path, title);
}

std::optional<Classification> classify(const ReaderContext&, const fs::path& path, std::string_view extension) {
  // The extension is expected without its dot and in lower case: "jsonl" passes, ".jsonl" and
  // "JSONL" do not.
  if (extension != "jsonl") return std::nullopt;
  return classify_path(path);
}

// Designated initializers must follow the order in which ReaderOps declares its members, so a new
// entry goes where its member stands there.
constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = load_sessions,
    .load_messages = load_messages,
    .search = search,
    .scan_wsl_homes = scan_wsl_homes,
    .search_wsl_homes = search_wsl_homes,
    .load_sessions_page = load_sessions_page,
    .load_messages_page = load_messages_page,
    .message_offset = message_offset,
    .session_by_path = session_by_path,
};

constexpr SessionHooks kHooks{.rename = rename, .owns_path = owns_path};
constexpr StatsHooks kStats{.session_stats = session_token_stats,
                            .project_session_stats = project_session_stats,
                            .project_shares = project_shares,
                            .project_summary = project_summary,
                            .global_folders = global_projects_folders,
                            .list_global_folder = read_quorel_projects_dir,
                            .global_file_partials = global_file_partials};
constexpr ResumeCommand kResume[] = {{"quorel --resume ", "quorel", "--resume"}};

std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  return kit::own_folder_name(project_path);
}
constexpr StatsNaming kNaming{.project_fallback = project_fallback};

}  // namespace

// The functions in the unnamed namespace are reached from outside through these tables, so a new
// one has no effect until it is entered in one. The object is built on the first call and lives
// until the program ends, as do the constants it points to, so callers may keep the reference.
const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .classify = classify,
                               .reader = &kReader,
                               .hooks = &kHooks,
                               .stats = &kStats,
                               .stats_naming = &kNaming,
                               .resume = kResume,
                               .recent_edits = EditsFolder::logged};
  return p;
}

}  // namespace lorevane::providers::quorel
