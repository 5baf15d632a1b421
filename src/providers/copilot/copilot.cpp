// The Copilot family's provider: the session-state store's CLI sessions,
// then its desktop sessions, then the VS Code chats, merged by working
// folder; and what the rest of the system knows of the family: the virtual
// paths of its projects, how the statistics tell its session files, name its
// sessions, and its resume command.
#include "providers/copilot/copilot.hpp"

#include <algorithm>
#include <unordered_map>

#include "providers/copilot/cli.hpp"
#include "providers/copilot/vscode.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/registry.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "wsl/wsl.hpp"

namespace lorevane::providers::copilot {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

// Compares the resolved file with the resolved store root, so a log reached through a linked
// folder still counts as the CLI's. The file name is tested first, which spares other paths the
// file system lookups. Without a base folder, or when either path cannot be resolved, the answer
// is false.
bool is_cli_events_path(const fs::path& path, const ReaderContext& ctx) {
  if (path.filename() != "events.jsonl") return false;
  auto base = copilot_cli::get_base_path(ctx);
  if (!base) return false;
  auto file = utils::real_path(path);
  // The root is resolved as well, because the base folder may itself be a link; a resolved file
  // compared with an unresolved root would then not match.
  auto root = utils::real_path(*base / "session-state");
  return file && root && utils::path_is_within(*file, *root);
}

namespace {

constexpr std::string_view kTarget = "lorevane_lib::providers::copilot";
constexpr std::string_view kId = "copilot";
constexpr std::string_view kFileScheme = "file://";
// Must equal the label that wsl_vscode_server_dirs gives byte for byte, since both wsl_sources and
// scan_wsl_homes compare against it.
constexpr std::string_view kVscodeServer = "VS Code Server";

// The kind has to travel with the row from here on: merge_projects writes it into the project
// reference, and load_sessions later picks the reader by it.
void tag_rows(std::vector<TaggedRow>& out, SourceKind kind, std::vector<QuorelProject> rows) {
  for (auto& row : rows) out.push_back({kind, std::move(row)});
}

// Both CLI scans of one Copilot home, then the VS Code rows of `vscode`.
template <class VscodeRows>
std::vector<QuorelProject> scan_sources(const ReaderContext& ctx, const std::optional<fs::path>& copilot_home,
                                        const std::optional<std::string>& label, VscodeRows vscode) {
  std::vector<TaggedRow> tagged;
  if (copilot_home) {
    auto both = copilot_cli::scan_projects_by_kind(ctx, *copilot_home, label);
    tag_rows(tagged, SourceKind::Cli, std::move(both.cli));
    tag_rows(tagged, SourceKind::Desktop, std::move(both.desktop));
  }
  // A failed VS Code scan is only logged, so the session-state rows gathered above are still
  // merged and returned.
  if (auto rows = vscode())
    tag_rows(tagged, SourceKind::VsCode, std::move(*rows));
  else
    utils::log::debug(kTarget, "VS Code scan skipped: {}", rows.error());
  return merge_projects(std::move(tagged));
}

void sort_sessions(std::vector<QuorelSession>& rows) {
  // Sources are appended one after the other, so their sessions are interleaved only by this sort,
  // which compares last_modified as text.
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
}

// A source that fails adds nothing and does not stop the others, so a merged project still lists
// the sessions that could be read.
void append_sessions(std::vector<QuorelSession>& out, Result<std::vector<QuorelSession>> rows, std::string_view path) {
  if (!rows) {
    // The path may come from the page; what its reader refuses is left out.
    utils::log::debug(kTarget, "Copilot source {} skipped: {}", path, rows.error());
    return;
  }
  for (auto& row : *rows) out.push_back(std::move(row));
}


// "copilot://", then "file://" when the text holds that much, then the
// trailing "/": the folder a plain path names.
std::string plain_target(std::string_view path) {
  if (path.starts_with(kCopilotScheme)) path.remove_prefix(kCopilotScheme.size());
  return merge_key(path);
}

// The way for a path that carries no list of sources: scan every local source, keep the rows whose
// merge key equals the target, and load each of those through its own reader. An unmatched target
// gives an empty list.
std::vector<QuorelSession> folder_sessions(const ReaderContext& ctx, const std::string& target) {
  std::vector<QuorelSession> out;
  if (auto base = copilot_cli::get_base_path(ctx)) {
    // Scanned without a label, so the row paths have the plain form of scheme and working
    // directory, which load_sessions takes back below.
    auto both = copilot_cli::scan_projects_by_kind(ctx, *base, std::nullopt);
    for (const auto* rows : {&both.cli, &both.desktop})
      for (const auto& row : *rows)
        if (merge_key(row.actual_path) == target) append_sessions(out, copilot_cli::load_sessions(ctx, row.path), row.path);
  }
  if (auto rows = vscode::scan_projects(ctx))
    for (const auto& row : *rows)
      if (merge_key(row.actual_path) == target) append_sessions(out, vscode::load_sessions(ctx, row.path), row.path);
  return out;
}

void append_hits(std::vector<QuorelMessage>& out, std::vector<QuorelMessage> hits) {
  for (auto& hit : hits) out.push_back(std::move(hit));
}

// Sorting comes before the cut, so what is dropped is the oldest: three hits with a limit of 2
// leave the two newest. A limit of 0 leaves none.
std::vector<QuorelMessage> ranked(std::vector<QuorelMessage> hits, std::uint64_t limit) {
  kit::sort_newest_first_by_instant(hits, [](const QuorelMessage& m) -> const std::string& { return m.timestamp; });
  // The cast cannot lose bits, as it is reached only when the limit is smaller than a size_t.
  if (hits.size() > limit) hits.resize(static_cast<std::size_t>(limit));
  return hits;
}

// Both CLI searches of one Copilot home, then the VS Code hits of `vscode`.
template <class VscodeHits>
std::vector<QuorelMessage> search_sources(const std::optional<fs::path>& copilot_home, std::string_view query,
                                          std::uint64_t limit, VscodeHits vscode) {
  std::vector<QuorelMessage> hits;
  if (copilot_home) {
    // Each kind is given the full limit, because one source alone may fill the answer. With a
    // limit of 50 the two lists can hold 100 hits together, and ranked brings the total back to 50
    // at the end.
    auto both = copilot_cli::search_by_kind(*copilot_home, query, limit);
    append_hits(hits, std::move(both.cli));
    append_hits(hits, std::move(both.desktop));
  }
  if (auto more = vscode())
    append_hits(hits, std::move(*more));
  else
    utils::log::debug(kTarget, "VS Code search skipped: {}", more.error());
  return ranked(std::move(hits), limit);
}

// --- WSL homes ---------------------------------------------------------------

struct ServerFolder {
  // Already translated by the path map, unlike the Linux path it came from.
  fs::path path;
  std::string name;
};

// One distribution's sources: its Copilot home, and its editor server
// folders, the first "VS Code Server" (else the first of them) at the front.
struct WslSources {
  std::string label;
  // Empty when the map gives no path for the home's .copilot folder; whether the folder exists is
  // not checked here.
  std::optional<fs::path> copilot_home;
  std::vector<ServerFolder> servers;
};

WslSources wsl_sources(const wsl::WslHome& home, const WslPathMap& map) {
  WslSources s{"WSL: " + home.distro, {}, {}};
  if (auto mapped = map(home.distro, utils::path_to_string(fs::path(home.home) / ".copilot")))
    s.copilot_home = fs::path(*mapped);
  // A server folder the map cannot translate is left out, and the others are kept.
  for (auto& dir : wsl::wsl_vscode_server_dirs(home.home))
    if (auto mapped = map(home.distro, dir.path)) s.servers.push_back({fs::path(*mapped), std::move(dir.label)});
  auto first = std::find_if(s.servers.begin(), s.servers.end(), [](const ServerFolder& f) { return f.name == kVscodeServer; });
  // Moves the found folder to the front and keeps the order of the rest: A, B, VS Code Server, C
  // becomes VS Code Server, A, B, C. The front matters because it is the one folder scanned and
  // searched together with the Copilot home.
  if (first != s.servers.end()) std::rotate(s.servers.begin(), first, first + 1);
  return s;
}

std::string server_label(const WslSources& s, const ServerFolder& folder) {
  return s.label + " (" + folder.name + ")";
}

// Gives the front folder only; callers go through the others themselves, starting at index 1.
std::optional<fs::path> server_path(const WslSources& s) {
  if (s.servers.empty()) return std::nullopt;
  return s.servers.front().path;
}

// --- The row's operations ------------------------------------------------------

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  const std::optional<ProviderInfo> found[] = {copilot_cli::detect_cli(ctx), copilot_cli::detect_desktop(ctx),
                                               vscode::detect(ctx)};
  // Folds the three findings into one entry. The first one present, in the order CLI, desktop, VS
  // Code, supplies the base path, and the entry is available if any of them is. A CLI store found
  // but unavailable beside available VS Code chats gives the CLI's base path, marked available.
  // Nothing found gives no entry.
  std::optional<ProviderInfo> info;
  for (const auto& f : found) {
    if (!f) continue;
    // Starts as unavailable, so the next line alone decides, for this finding and the later ones
    // alike.
    if (!info) info = ProviderInfo{std::string(kId), "Copilot", f->base_path, false};
    info->is_available = info->is_available || f->is_available;
  }
  return info;
}

// Wraps a plain list as a success; a source's failure has already been logged and skipped further
// down.
Result<std::vector<QuorelProject>> scan(const ReaderContext& ctx) { return scan_projects(ctx); }

Result<std::vector<QuorelSession>> sessions(const ReaderContext& ctx, std::string_view project_path,
                                            bool exclude_sidechain) {
  return load_sessions(ctx, project_path, exclude_sidechain);
}

// The path map of the live operations. The WSL functions take the map as a parameter, so they can
// run with another translation.
std::optional<std::string> share_path(std::string_view distro, std::string_view linux_path) {
  return wsl::wsl_to_windows_path(distro, linux_path);
}

Result<std::vector<QuorelProject>> scan_wsl(const ReaderContext& ctx) { return scan_wsl_homes(ctx, share_path); }

Result<std::vector<QuorelMessage>> search_wsl(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                              const records::SearchFilters&) {
  return search_wsl_homes(ctx, share_path, query, limit);
}

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan,
    .load_sessions = sessions,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
    .scan_wsl_homes = scan_wsl,
    .search_wsl_homes = search_wsl,
};

constexpr std::string_view kProjectSchemes[] = {"copilot://", "copilot-cli://", "copilot-desktop://", "vscode://"};

// The CLI's events log, wherever its folder is linked from; a CLI
// session-state folder named in the path; an editor's chat session log.
bool is_session_path(std::string_view text, const ReaderContext& ctx) {
  // The tests run from the narrowest to the loosest: the first resolves real paths, while the
  // other two look only at the text.
  const fs::path path(text);
  if (is_cli_events_path(path, ctx)) return true;
  // Needs neither an existing file nor the local base folder, so it also accepts a session-state
  // folder inside another home.
  if (kit::contains_either(text, "/.copilot/session-state/", "\\.copilot\\session-state\\")) return true;
  // All three conditions must hold: a path with workspaceStorage/x/chatSessions/y.jsonl passes,
  // the same path ending in y.json does not. Each folder name is tried with either separator.
  return kit::contains_either(text, "/workspaceStorage/", "\\workspaceStorage\\") &&
         kit::contains_either(text, "/chatSessions/", "\\chatSessions\\") &&
         kit::has_extension_ignoring_case(path, "jsonl");
}

constexpr StatsPathTests kStatsPaths{.session = is_session_path};
std::string project_fallback(const ReaderContext&, std::string_view) { return "Copilot"; }
constexpr StatsNaming kNaming{.listing_label = "Copilot", .project_scan = true, .project_fallback = project_fallback};
constexpr ResumeCommand kResume[] = {{"copilot --resume=", "copilot", "--resume="}};
}  // namespace

std::string merge_key(std::string_view actual_path) {
  if (actual_path.size() >= kFileScheme.size() && actual_path.starts_with(kFileScheme))
    actual_path.remove_prefix(kFileScheme.size());
  while (actual_path.ends_with('/')) actual_path.remove_suffix(1);
  return std::string(actual_path);
}

// Groups rows by merge key, then folds each group into one row whose path encodes all its sources.
// Groups sit in a vector, with the map holding only their indexes, so they keep the order of first
// appearance until the final sort.
std::vector<QuorelProject> merge_projects(std::vector<TaggedRow> rows) {
  std::vector<std::vector<TaggedRow>> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  for (auto& tagged : rows) {
    // For a new key the stored index is that of the group about to be added: with two groups
    // present it is 2, and the emplace_back below creates groups[2]. Adding a group anywhere else
    // would break this pairing.
    auto [it, fresh] = group_of.try_emplace(merge_key(tagged.row.actual_path), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(std::move(tagged));
  }
  std::vector<QuorelProject> out;
  out.reserve(groups.size());
  for (auto& members : groups) {
    // Puts the newest member first. front() is valid because a group is created only when a row is
    // about to go into it, and primary refers into the group, so members must not be reordered
    // after this.
    kit::sort_newest_first_by_text(members, [](const TaggedRow& t) -> const std::string& { return t.row.last_modified; });
    const QuorelProject& primary = members.front().row;
    auto plain = std::find_if(members.begin(), members.end(),
                              [](const TaggedRow& t) { return !t.row.actual_path.starts_with(kFileScheme); });
    ProjectRef ref{plain != members.end() ? plain->row.actual_path : primary.actual_path, {}};
    QuorelProject row;
    for (const auto& m : members) {
      // Keeps every source's own path, which load_sessions later hands to the matching reader. The
      // counts are summed, so 3 CLI sessions and 2 VS Code sessions show as 5.
      ref.sources.push_back({m.kind, m.row.path});
      row.session_count += m.row.session_count;
      row.message_count += m.row.message_count;
      if (m.row.last_modified > row.last_modified) row.last_modified = m.row.last_modified;
    }
    row.name = utils::to_valid_utf8(kit::last_component_text(ref.actual, primary.name));
    row.custom_directory_label = primary.custom_directory_label;
    row.provider = std::string(kId);
    // Must come before the move below, which empties ref.actual; the name above reads it too.
    row.path = encode_project_ref(ref);
    row.actual_path = std::move(ref.actual);
    out.push_back(std::move(row));
  }
  kit::sort_newest_first_by_text(out, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return out;
}

std::vector<QuorelProject> scan_projects(const ReaderContext& ctx) {
  return scan_sources(ctx, copilot_cli::get_base_path(ctx), std::nullopt, [&] { return vscode::scan_projects(ctx); });
}

std::vector<QuorelProject> scan_wsl_home(const ReaderContext& ctx, const std::optional<fs::path>& copilot_home,
                                         const std::optional<fs::path>& user_data_dir, const std::string& label) {
  return scan_sources(ctx, copilot_home, label, [&]() -> Result<std::vector<QuorelProject>> {
    // No data folder counts as an empty success rather than an error, so no skipped scan is
    // logged.
    if (!user_data_dir) return std::vector<QuorelProject>{};
    return vscode::scan_user_data_dir(*user_data_dir, label);
  });
}

std::vector<QuorelSession> load_sessions(const ReaderContext& ctx, std::string_view project_path, bool) {
  std::vector<QuorelSession> out;
  // A path that decodes as a reference names its sources directly; anything else is treated as a
  // folder and searched for by scanning.
  if (auto ref = decode_project_ref(project_path)) {
    // The session-state sources read their store once for all.
    std::vector<std::string_view> cli_paths;
    // The views point into the strings of ref, which must stay alive and unchanged until the
    // loading is done.
    for (const auto& source : ref->sources)
      if (source.kind != SourceKind::VsCode) cli_paths.push_back(source.path);
    auto cli_rows = copilot_cli::load_sessions_of(ctx, cli_paths);
    // Walks cli_rows in step with the sources that are not VS Code. The results come in the order
    // of cli_paths, so both loops must use the same test: for Cli, VsCode, Desktop the last one
    // takes cli_rows[1].
    std::size_t next_cli = 0;
    for (const auto& source : ref->sources)
      append_sessions(out,
                      source.kind == SourceKind::VsCode ? vscode::load_sessions(ctx, source.path)
                                                        : std::move(cli_rows[next_cli++]),
                      source.path);
  } else {
    out = folder_sessions(ctx, plain_target(project_path));
  }
  sort_sessions(out);
  return out;
}

// Chooses the reader from the text alone. Both folder names must occur for VS Code; every other
// path goes to the session-state reader, which refuses paths outside its root.
Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  if (kit::contains_either(session_path, "/workspaceStorage/", "\\workspaceStorage\\") &&
      kit::contains_either(session_path, "/chatSessions/", "\\chatSessions\\"))
    return vscode::load_messages(ctx, session_path);
  return copilot_cli::load_messages(ctx, session_path);
}

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  return search_sources(copilot_cli::get_base_path(ctx), query, limit, [&] { return vscode::search(ctx, query, limit); });
}

std::vector<QuorelMessage> search_wsl_home(const ReaderContext&, const std::optional<fs::path>& copilot_home,
                                           const std::optional<fs::path>& user_data_dir, std::string_view query,
                                           std::uint64_t limit) {
  return search_sources(copilot_home, query, limit, [&]() -> Result<std::vector<QuorelMessage>> {
    if (!user_data_dir) return std::vector<QuorelMessage>{};
    return vscode::search_user_data_dir(*user_data_dir, query, limit);
  });
}

// Rows are merged within one call of scan_wsl_home, not across calls, so a working folder known to
// two server folders or two distributions appears once for each. The combined list is not sorted
// again.
std::vector<QuorelProject> scan_wsl_homes(const ReaderContext& ctx, const WslPathMap& map) {
  std::vector<QuorelProject> out;
  for (const auto& home : ctx.roots.wsl_homes) {
    const WslSources s = wsl_sources(home, map);
    if (!s.copilot_home && s.servers.empty()) continue;
    // The plain distribution label is used when there is no server folder or the front one is VS
    // Code Server. Otherwise the folder's name is added in brackets, giving for example "WSL: dev
    // (Other Server)".
    const std::string first_label =
        s.servers.empty() || s.servers.front().name == kVscodeServer ? s.label : server_label(s, s.servers.front());
    for (auto& row : scan_wsl_home(ctx, s.copilot_home, server_path(s), first_label)) out.push_back(std::move(row));
    // Starts at 1 because the front folder was scanned above. The Copilot home is left out here,
    // or its projects would be listed again for every further folder.
    for (std::size_t i = 1; i < s.servers.size(); ++i)
      for (auto& row : scan_wsl_home(ctx, std::nullopt, s.servers[i].path, server_label(s, s.servers[i])))
        out.push_back(std::move(row));
  }
  return out;
}

std::vector<QuorelMessage> search_wsl_homes(const ReaderContext& ctx, const WslPathMap& map, std::string_view query,
                                            std::uint64_t limit) {
  std::vector<QuorelMessage> out;
  for (const auto& home : ctx.roots.wsl_homes) {
    const WslSources s = wsl_sources(home, map);
    if (!s.copilot_home && s.servers.empty()) continue;
    // Each call already cuts its own hits to the limit, so the list grows by at most that much per
    // server folder before the last cut.
    append_hits(out, search_wsl_home(ctx, s.copilot_home, server_path(s), query, limit));
    for (std::size_t i = 1; i < s.servers.size(); ++i)
      append_hits(out, search_wsl_home(ctx, std::nullopt, s.servers[i].path, query, limit));
  }
  // Several distributions' hits share one cut: the newest are kept.
  return ranked(std::move(out), limit);
}

const ProviderParts& parts() {
  // Built once, on the first call. The pointers stay valid because they refer to constants that
  // live as long as the program.
  static const ProviderParts p{.reader = &kReader,
                               .project_schemes = kProjectSchemes,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kNaming,
                               .resume = kResume};
  return p;
}

}  // namespace lorevane::providers::copilot
