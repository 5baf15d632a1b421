#pragma once
// The providers as a set: one row per provider holds everything about it —
// its id and display name and the parts its own folder under
// `src/providers/<module>/` defines: where its data lives, how a changed
// path of its store is classified, its reader, its session-management
// hooks, and the facts the commands ask of it (its virtual path schemes and
// store roots, how the statistics tell and name its paths, its resume
// command, its recent-edits rule). Beside the rows, each order the providers
// are taken in (the default active list, the scan table, the search, the
// change classification, and the statistics' numbering, path tests and
// global summary) is one list of ids; the rows' own order is the detection
// order. Holds no state; every call probes the disk.
//
// A provider joins by its folder, which defines `<module>::parts()`, by its
// row in registry.cpp naming that function, by its id in each order list
// at the place the order gives it, and by its fixture store under
// tests/fixtures/<id>/ for the reader conformance suite. A provider whose
// reader has not landed keeps its facts in its folder all the same.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/context.hpp"
#include "records/message.hpp"
#include "records/pages.hpp"
#include "records/project.hpp"
#include "records/search_filters.hpp"
#include "records/session.hpp"
#include "records/session_rename.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::stats {
struct ProjectStatsSummary;
struct ProviderProjectRequest;
struct ProviderGlobalRequest;
struct ProviderSessionRequest;
struct SessionMessages;
struct SessionTokenStats;
struct GlobalFileItem;
struct ListingTrace;
namespace cache {
struct GlobalStatsPartial;
struct SessionComparisonFigures;
using SessionShare = SessionComparisonFigures;
}
}  // namespace lorevane::stats

namespace lorevane::providers {

inline constexpr std::string_view kPrimaryProvider = "quorel";

// What detection reports of one provider.
struct ProviderInfo {
  std::string id;
  std::string display_name;
  std::string base_path;
  bool is_available = false;
  bool operator==(const ProviderInfo&) const = default;
};

// {"id", "display_name", "base_path", "is_available"} in this order.
Json to_json(const ProviderInfo& info);

// Rows (projects, sessions, messages) that name no provider get `id`.
template <class Row>
void fill_missing_provider(std::vector<Row>& rows, std::string_view id) {
  for (auto& row : rows)
    if (!row.provider) row.provider = std::string(id);
}

// (project path, session path) the page should refresh for a changed file.
using Classification = std::pair<std::string, std::string>;

// The operations of one provider reader. Errors are texts; all of them read
// on the calling thread and keep nothing between calls but what they put in
// the context's caches. Readers that serve two ids get one row per id whose
// parts bind the variant.
struct ReaderOps {
  std::optional<ProviderInfo> (*detect)(const ReaderContext& ctx) = nullptr;
  Result<std::vector<records::QuorelProject>> (*scan_projects)(const ReaderContext& ctx) = nullptr;
  // Every row of one project, in any order; rows may leave `provider` absent.
  Result<std::vector<records::QuorelSession>> (*load_sessions)(const ReaderContext& ctx, std::string_view project_path,
                                                               bool exclude_sidechain) = nullptr;
  // Every message of one session, oldest first.
  Result<std::vector<records::QuorelMessage>> (*load_messages)(const ReaderContext& ctx,
                                                               std::string_view session_path) = nullptr;
  // Hits for the query. How a reader uses `limit` is its own rule: callers go
  // through `search_provider`, which holds every reader to it.
  Result<std::vector<records::QuorelMessage>> (*search)(const ReaderContext& ctx, std::string_view query,
                                                        std::uint64_t limit,
                                                        const records::SearchFilters& filters) = nullptr;
  // A reader whose store may also lie inside WSL distributions reads there
  // with these, from the homes in the context's roots. The scan and the
  // search across providers read those homes after every provider's own
  // store, and only for the providers the request has look there.
  Result<std::vector<records::QuorelProject>> (*scan_wsl_homes)(const ReaderContext& ctx) = nullptr;
  Result<std::vector<records::QuorelMessage>> (*search_wsl_homes)(const ReaderContext& ctx, std::string_view query,
                                                                  std::uint64_t limit,
                                                                  const records::SearchFilters& filters) = nullptr;

  // A reader that pages its own store sets these; the others are paged from
  // their whole lists. Offset and limit arrive already defaulted and clamped.
  Result<records::SessionPage> (*load_sessions_page)(const ReaderContext& ctx, std::string_view project_path,
                                                     bool exclude_sidechain, std::uint64_t offset,
                                                     std::uint64_t limit) = nullptr;
  Result<records::MessagePage> (*load_messages_page)(const ReaderContext& ctx, std::string_view session_path,
                                                     std::uint64_t offset, std::uint64_t limit,
                                                     bool exclude_sidechain) = nullptr;
  Result<std::optional<std::uint64_t>> (*message_offset)(const ReaderContext& ctx, std::string_view session_path,
                                                         std::string_view message_uuid,
                                                         bool exclude_sidechain) = nullptr;
  // The row of one session file checked against its project; none for a
  // missing file. Readers without it answer that they cannot.
  Result<std::optional<records::QuorelSession>> (*session_by_path)(const ReaderContext& ctx,
                                                                   std::string_view project_path,
                                                                   std::string_view file_path,
                                                                   bool exclude_sidechain) = nullptr;
};

// A session another session of the store started (a sub-agent's own
// session): its id and title, its creation and last update as time texts
// (empty when unknown), and its number of messages.
struct ChildSession {
  std::string id;
  std::string title;
  std::string time_created;
  std::string time_updated;
  std::uint64_t message_count = 0;
  bool operator==(const ChildSession&) const = default;
};

// What session management may do with a provider's sessions.
struct SessionHooks {
  // Renames the session in the store, or resets its name for an empty or
  // blank title; `file_path` of the answer is the path as sent.
  Result<records::SessionRenameResult> (*rename)(const ReaderContext& ctx, std::string_view session_path,
                                                 std::string_view title) = nullptr;
  // A store without session files deletes the session; a store whose
  // session files it owns drops its own record of one, after the file went
  // to the Trash (so it must not need the file's content).
  Result<void> (*remove)(const ReaderContext& ctx, std::string_view session_path) = nullptr;
  // A store whose record of a session is keyed by what the file holds reads
  // the key here, while the file is still in place; `remove` then gets the
  // key in place of the path, after the move. None: no record to drop.
  Result<std::optional<std::string>> (*record_key)(const ReaderContext& ctx, std::string_view session_path) = nullptr;
  // Whether a session path from the page lies in the provider's store.
  bool (*owns_path)(const ReaderContext& ctx, std::string_view session_path) = nullptr;
  // A store that keeps sub-agents as child sessions: those of one session
  // of one project, in the store's order. Never fails: what cannot be read
  // gives fewer rows or none. The sub-agent list calls it for a path of one
  // of the row's session schemes, "<scheme><project id>/<session id>".
  std::vector<ChildSession> (*child_sessions)(const ReaderContext& ctx, std::string_view project_id,
                                              std::string_view session_id) = nullptr;
};

// What the statistics ask of a provider whose usage is not read from its
// messages alone; a provider without them is counted from its messages.
struct StatsHooks {
  // The messages the statistics count of one session, for a provider whose
  // statistics read another form of them than its reader gives the page;
  // unset: its reader's messages.
  Result<std::vector<records::QuorelMessage>> (*load_messages)(const ReaderContext& ctx,
                                                               std::string_view session_path) = nullptr;
  // Every session of one project with its messages, in the order of its
  // session list, for a provider whose sessions are slices of one file: the
  // file is read once for them all rather than once per session. Its errors
  // fail what a failing session list would.
  Result<std::vector<stats::SessionMessages>> (*project_sessions)(const ReaderContext& ctx,
                                                                  std::string_view project_path) = nullptr;
  // For a provider whose sessions are counted from records of their own
  // rather than from messages: one session's figures for the session
  // statistics (none: nothing counts), and those of every session of one
  // project with any, in the order of its session list, for the project's
  // page and comparison. Their errors fail the answer.
  Result<std::optional<stats::SessionTokenStats>> (*session_stats)(const ReaderContext& ctx,
                                                                   const stats::ProviderSessionRequest& request) = nullptr;
  Result<std::vector<stats::SessionTokenStats>> (*project_session_stats)(
      const ReaderContext& ctx, const stats::ProviderProjectRequest& request) = nullptr;
  // For a provider whose sessions' shares of a project are counted apart
  // from their statistics: those of every session of one project with any,
  // in the order of its session list, for the comparison; its errors fail it.
  Result<std::vector<stats::cache::SessionShare>> (*project_shares)(const ReaderContext& ctx,
                                                                    const stats::ProviderProjectRequest& request) = nullptr;
  // The summary of one project; its errors fail the summary.
  Result<stats::ProjectStatsSummary> (*project_summary)(const ReaderContext& ctx,
                                                        const stats::ProviderProjectRequest& request) = nullptr;
  // What the provider adds to the global summary, one record per session;
  // never fails: what cannot be read is left out.
  std::vector<stats::cache::GlobalStatsPartial> (*global_partials)(const ReaderContext& ctx,
                                                                   const stats::ProviderGlobalRequest& request) = nullptr;
  // For a provider whose part of the global summary may be kept between
  // calls while the files it reads are unchanged (stats/memo.hpp), in place
  // of `global_partials`: the folders it reads, how one is listed (its
  // files appended, each with the index of its session's), and its records
  // counted from the files listed, one per session. Never fail.
  std::vector<std::filesystem::path> (*global_folders)(const ReaderContext& ctx,
                                                       const stats::ProviderGlobalRequest& request) = nullptr;
  void (*list_global_folder)(const std::filesystem::path& folder, std::vector<stats::GlobalFileItem>& files,
                             stats::ListingTrace* trace) = nullptr;
  std::vector<stats::cache::GlobalStatsPartial> (*global_file_partials)(
      const ReaderContext& ctx, const stats::ProviderGlobalRequest& request,
      const std::vector<stats::GlobalFileItem>& files) = nullptr;
};

// What a provider's folder defines. Every member is optional.
// Table entries for readers whose session list has no sub-agent rows to
// leave out and whose search takes no filters: `Load(ctx, project_path)`
// and `Search(ctx, query, limit)` under the table's signatures.
template <auto Load>
Result<std::vector<records::QuorelSession>> sessions_of_project(const ReaderContext& ctx, std::string_view project_path,
                                                                bool) {
  return Load(ctx, project_path);
}
template <auto Search>
Result<std::vector<records::QuorelMessage>> search_unfiltered(const ReaderContext& ctx, std::string_view query,
                                                              std::uint64_t limit, const records::SearchFilters&) {
  return Search(ctx, query, limit);
}

// A command that resumes one of the provider's sessions in a terminal: the
// text it begins with, and how the arguments follow the program word
// (`tail`: the words before the id, the last one glued to the id when it
// ends with "=").
struct ResumeCommand {
  std::string_view prefix;
  std::string_view program;
  std::string_view tail;
};

// How the statistics tell a bare path of the provider's, besides the
// schemes of its parts (which decide first).
struct StatsPathTests {
  // A session path under one of the store roots is the provider's; a
  // project path too when `project_in_roots`.
  bool session_in_roots = false;
  bool project_in_roots = false;
  // Any other test of a session path text.
  bool (*session)(std::string_view path, const ReaderContext& ctx) = nullptr;
};

// How the statistics name the project of one of the provider's sessions;
// a provider without this is named from the session path.
struct StatsNaming {
  // Named by the project whose session list holds the session; this label
  // when none does.
  std::string_view listing_label = {};
  // The project path the session belongs to, named by the provider's own
  // project scan; none: the provider id is the name.
  std::optional<std::string> (*project_path)(const ReaderContext& ctx, std::string_view session_path) = nullptr;
  // The name made from the session path alone.
  std::string (*name)(std::string_view session_path) = nullptr;

  // How a project path of the provider is named: when `project_scan`, by
  // the first project of its own scan whose path equals it (by
  // `project_paths_equal` when set, else byte for byte); then, or when the
  // scan fails, by `project_fallback` when set, else by the name the path's
  // last component gives.
  bool project_scan = false;
  bool (*project_paths_equal)(std::string_view a, std::string_view b) = nullptr;
  std::string (*project_fallback)(const ReaderContext& ctx, std::string_view project_path) = nullptr;
};

// Where the recent edits of one of the provider's projects find the
// project folder that relative edit paths are read against.
enum class EditsFolder : std::uint8_t {
  scanned,                 // the scanned project's `actual_path`
  scanned_unless_virtual,  // the same, none when it is one of its own virtual paths
  in_path,                 // the project path after its scheme ("unknown" or empty: none)
  logged,                  // the working folder its session logs name most often
};

struct ProviderParts {
  std::optional<BaseFolderRule> base_folder = {};
  // `extension` is the file name's text after its last dot, 2 to 6 bytes.
  std::optional<Classification> (*classify)(const ReaderContext& ctx, const std::filesystem::path& path,
                                            std::string_view extension) = nullptr;
  const ReaderOps* reader = nullptr;
  const SessionHooks* hooks = nullptr;
  const StatsHooks* stats = nullptr;

  // The facts other places ask of a provider, its reader or not.
  // The schemes of the virtual paths its projects and its sessions go by.
  std::span<const std::string_view> project_schemes = {};
  std::span<const std::string_view> session_schemes = {};
  // Session management hands a path of one of its session schemes to this
  // provider before any test of the path as a file.
  bool routes_session_schemes = false;
  // The folders its store lives in (some stores have several); none
  // without a home or a setting. Unset: its base folder.
  std::vector<std::filesystem::path> (*store_roots)(const ReaderContext& ctx) = nullptr;
  const StatsPathTests* stats_paths = nullptr;
  const StatsNaming* stats_naming = nullptr;
  std::span<const ResumeCommand> resume = {};
  // Set when the recent edits can be read from its sessions: those of its
  // projects whose path begins with one of its project schemes (the primary
  // provider's, whose projects have none, are every other project). Unset:
  // its sessions record no edits, and the page offers none for its projects.
  std::optional<EditsFolder> recent_edits = {};
  // Metadata keys a project of one of its project schemes by its path:
  // the error of a malformed key, none for a well-formed one. Unset: its
  // paths are no project keys.
  std::optional<std::string> (*project_key_error)(std::string_view key) = nullptr;
  // The statistics leave out its user messages that carry no usage.
  bool stats_skip_bare_user_messages = false;
};

// The orders the providers are taken in.
enum class Order : std::uint8_t {
  detection,       // the detectors: the rows' own order
  default_active,  // the active list when the page sends none
  scan,            // the scan table
  search,          // the search across providers
  classify,        // the change classification of a watched path
  // The statistics: their numbering of the providers (the first is number
  // 0), the order their path tests run in (the fallback provider is in
  // none), and the order of the global summary's providers.
  stats_number,
  stats_classify,
  stats_summary,
};

struct ProviderRow {
  std::string_view id;
  std::string_view display_name;
  // The name a failed search is logged under; empty: its search cannot fail
  // but for what its reader did not foresee (`kReaderFailed`).
  std::string_view search_warning;
  const ProviderParts& (*parts)() = nullptr;  // none: only the facts above

  const ProviderParts* parts_or_null() const { return parts ? &parts() : nullptr; }
  const ReaderOps* reader() const;
};

// Every provider, one row each, in detection order.
std::span<const ProviderRow> provider_rows();

// The ids `order` names, in that order.
std::span<const std::string_view> order_ids(Order order);
// The rows among `rows` that `order` names, in that order.
std::vector<const ProviderRow*> rows_in_order(Order order, std::span<const ProviderRow> rows = provider_rows());
// Their ids.
std::vector<std::string_view> ids_in_order(Order order, std::span<const ProviderRow> rows = provider_rows());
// The 0-based place of `id` in `order` when `rows` hold it; none otherwise.
std::optional<std::size_t> place_in_order(Order order, std::string_view id,
                                          std::span<const ProviderRow> rows = provider_rows());

// The provider that takes what no row claims: a statistics path none of
// the path tests take, a statistics number no row has, a session file no
// other row's store holds.
std::string_view fallback_provider();
// The first row other than the fallback provider's, in detection order,
// whose `owns_path` holds for the session path and whose hooks pass `have`
// (unset: any hooks); none: the path is the fallback provider's to take.
const ProviderRow* other_path_owner(std::string_view session_path, const ReaderContext& ctx,
                                    std::span<const ProviderRow> rows = provider_rows(),
                                    bool (*have)(const SessionHooks& hooks) = nullptr);

// Exact byte comparison: no trimming, no case folding.
const ProviderRow* find_row(std::string_view id, std::span<const ProviderRow> rows = provider_rows());
bool is_known_provider(std::string_view id);
std::optional<std::string_view> provider_display_name(std::string_view id);

// The parts of `id` among `rows`; none for an unknown id or a row without.
const ProviderParts* find_parts(std::string_view id, std::span<const ProviderRow> rows = provider_rows());
// The reader of `id` among `rows`; none when it has no reader there.
const ReaderOps* find_reader(std::string_view id, std::span<const ProviderRow> rows = provider_rows());
// Every row that has a reader.
std::vector<const ProviderRow*> rows_with_readers(std::span<const ProviderRow> rows = provider_rows());

// The provider's base folder by its rule; none without a rule.
std::optional<std::filesystem::path> base_folder(const ProviderRow& row, const ReaderContext& ctx);
std::optional<std::filesystem::path> base_folder(std::string_view id, const ReaderContext& ctx);

// The active provider ids as the page sent them, or the default active list.
std::vector<std::string> active_or_default(const std::optional<std::vector<std::string>>& active,
                                           std::span<const ProviderRow> rows = provider_rows());
bool lists_provider(const std::vector<std::string>& ids, std::string_view id);

// One reader operation, with whatever it throws (a record shaped in a way
// its reader did not foresee) turned into its error text, so that a
// command over many providers loses that provider alone.
inline constexpr std::string_view kReaderFailed = "reader failed";
template <class Op>
auto contained(Op&& op) -> decltype(op()) {
  try {
    return op();
  } catch (const std::exception& e) {
    return Error(std::string(kReaderFailed) + ": " + e.what());
  } catch (...) {
    return Error(std::string(kReaderFailed));
  }
}

// A reader's search cut to `limit` hits, so that every provider honours the
// same limit (0: no hits) whatever its own rule; what it throws is its error.
Result<std::vector<records::QuorelMessage>> search_provider(const ReaderOps& reader, const ReaderContext& ctx,
                                                            std::string_view query, std::uint64_t limit,
                                                            const records::SearchFilters& filters);
// The same for its search of the WSL homes in the context.
Result<std::vector<records::QuorelMessage>> search_provider_wsl_homes(const ReaderOps& reader, const ReaderContext& ctx,
                                                                      std::string_view query, std::uint64_t limit,
                                                                      const records::SearchFilters& filters);

// One entry of the scan table: the id, its scan operation and its scan of
// the WSL homes (none: it has no store there).
struct ScanEntry {
  std::string_view id;
  Result<std::vector<records::QuorelProject>> (*scan)(const ReaderContext& ctx);
  Result<std::vector<records::QuorelProject>> (*scan_wsl_homes)(const ReaderContext& ctx) = nullptr;
};

// The entries of the readers that exist, in scan order.
std::vector<ScanEntry> provider_scan_table(std::span<const ProviderRow> rows = provider_rows());

// Every detector in detection order; the records of those that report one.
std::vector<ProviderInfo> detect_providers(const ReaderContext& ctx, std::span<const ProviderRow> rows = provider_rows());

// The first classification of `path` among the rows, in classification
// order; none for a file name whose extension is missing or not 2 to 6 bytes.
std::optional<Classification> classify_changed_path(const std::filesystem::path& path, const ReaderContext& ctx,
                                                    std::span<const ProviderRow> rows = provider_rows());

// Whether `text` begins with one of `schemes`, byte for byte.
bool begins_with_any(std::string_view text, std::span<const std::string_view> schemes);

// The row whose session schemes take `session_path` before any file test;
// none for every other path.
const ProviderRow* scheme_routed_row(std::string_view session_path, std::span<const ProviderRow> rows = provider_rows());

// The provider's store roots: those of its own rule, else its base folder;
// empty without either.
std::vector<std::filesystem::path> store_roots(const ProviderRow& row, const ReaderContext& ctx);

// The error of a routing table for an id it does not hold: "Unknown
// provider: <id>" for an id that names no provider, and for a provider
// whose reader is not part of this build a text saying so.
std::string unroutable_provider_error(std::string_view id, std::span<const ProviderRow> rows = provider_rows());

}  // namespace lorevane::providers
