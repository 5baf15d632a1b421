/*
 * Answers the calls of one provider from two stores on disk, the CLI's folder and the Kimi Code
 * folder. Session listing picks its store by the scheme of the project path and message loading by
 * asking Kimi Code whether the path is its own, while project scans and searches run on both and
 * merge the rows. The classify functions go the other way, from a changed file to the project and
 * session it belongs to. `parts()` hands all of this out as one table of functions and constants,
 * so outside callers need not know that there are two stores.
 */
#include "providers/kimi/kimi.hpp"

#include "providers/kimi/messages.hpp"
#include "providers/kimi/store.hpp"
#include "providers/kimi/code/store.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/sort.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kimi {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kDisplayName = "Kimi";
constexpr std::string_view kNoBase = "Kimi base path not found";

// Reads the entry's own type without following links, so a link to a folder does not count as one.
bool is_dir_entry(const fs::directory_entry& e) {
  std::error_code ec;
  return e.symlink_status(ec).type() == fs::file_type::directory;
}

// Whether some session folder of the Kimi CLI store gives a summary; the
// first one found ends the walk, and unreadable folders are passed over.
bool has_cli_session(const fs::path& sessions) {
  std::error_code ec;
  for (fs::directory_iterator it(sessions, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_dir_entry(*it)) continue;
    // The inner walk has its own error code, so a project folder that cannot be read ends only its
    // own loop and the outer walk goes on.
    std::error_code inner;
    for (fs::directory_iterator s(it->path(), inner); !inner && s != end; s.increment(inner))
      if (read_session_summary(s->path())) return true;
  }
  return false;
}

ProviderInfo info_at(const fs::path& base) {
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(base), true};
}

}  // namespace

// Tries the candidates from strongest to weakest: a CLI store with a readable session, then Kimi
// Code with sessions, then a bare CLI `sessions` folder. When both stores hold sessions, the CLI's
// folder is the one reported.
std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  const bool code_has_sessions = code::detect(ctx);
  auto cli = get_base_path(ctx);
  // Without a CLI folder this stays empty; each later use tests `cli` first, so the empty path is
  // never looked up.
  const fs::path sessions = cli ? *cli / "sessions" : fs::path();
  if (cli && !kit::is_link_by_own_metadata(sessions) && kit::is_entry_kind(sessions, kit::EntryKind::Directory) &&
      has_cli_session(sessions))
    return info_at(*cli);
  if (code_has_sessions)
    if (auto code_base = code::get_base_path(ctx)) return info_at(*code_base);
  // A Kimi CLI store without a readable session still counts as installed.
  if (!code_has_sessions && cli && kit::is_entry_kind(sessions, kit::EntryKind::Directory)) return info_at(*cli);
  return std::nullopt;
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto cli = get_base_path(ctx);
  if (!cli) return code::scan_projects(ctx);
  // An error from the CLI scan is returned at once, so no Kimi Code rows come back in that case. A
  // missing CLI folder is no error and was handled above.
  LRV_TRY_ASSIGN(auto rows, scan_cli_projects(*cli));
  for (auto& p : code::scan_projects(ctx)) rows.push_back(std::move(p));
  // The CLI rows arrive sorted, but the Kimi Code rows were only appended, so the joined list has
  // to be sorted again.
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  if (project_path.starts_with(kCodeScheme))
    return code::load_sessions(ctx, project_path.substr(kCodeScheme.size()));
  auto cli = get_base_path(ctx);
  if (!cli) return Error(std::string(kNoBase));
  return load_cli_sessions(*cli, project_path);
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  // Session paths carry no scheme, so the store has to be found from the path itself. Kimi Code is
  // asked first, and what it does not claim goes to the CLI, whose own checks then accept or
  // refuse it.
  if (code::is_session_path(ctx, session_path)) return code::load_messages(ctx, session_path);
  auto cli = get_base_path(ctx);
  if (!cli) return Error(std::string(kNoBase));
  return load_cli_messages(*cli, session_path);
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  std::vector<QuorelMessage> hits;
  if (auto cli = get_base_path(ctx)) {
    LRV_TRY_ASSIGN(hits, search_cli(*cli, query, limit));
  }
  // Each store gets the full limit, because the newest hits may all come from one of them; the cut
  // to `limit` has to wait until after the sort.
  for (auto& m : code::search(ctx, query, static_cast<std::size_t>(limit))) hits.push_back(std::move(m));
  kit::sort_newest_first_by_text(hits, [](const QuorelMessage& m) -> const std::string& { return m.timestamp; });
  // This also settles a limit of 0: `search_cli` may still return one hit then, and 1 > 0 cuts the
  // list to nothing.
  if (hits.size() > limit) hits.resize(static_cast<std::size_t>(limit));
  return hits;
}

std::optional<Classification> classify_cli_path(const ReaderContext& ctx, const fs::path& path) {
  std::string name = path.filename().string();
  // The name test comes first because it needs no disk access, and most changed files can be
  // turned away by it.
  if (name != "wire.jsonl" && name != "state.json" && name != "context.jsonl") return std::nullopt;
  auto base = resolve_base_folder(kBaseFolder, ctx);
  if (!base) return std::nullopt;
  fs::path root = *base / "sessions";
  // The path is made canonical before it is compared with the root, so that a file reached through
  // a link can still be matched.
  auto rel = kit::relative_components(canonical_or_self(path), root);
  if (!rel || rel->size() != 3) return std::nullopt;
  return Classification{std::string(kCliScheme) + (root / (*rel)[0]).string(), (root / (*rel)[0] / (*rel)[1]).string()};
}

std::optional<Classification> classify_code_path(const ReaderContext& ctx, const fs::path& path) {
  std::string name = path.filename().string();
  if (name != "wire.jsonl" && name != "state.json") return std::nullopt;
  auto base = resolve_base_folder(kCodeBaseFolder, ctx);
  if (!base) return std::nullopt;
  fs::path root = *base / "sessions";
  auto rel = kit::relative_components(canonical_or_self(path), root);
  if (!rel) return std::nullopt;
  // The two file kinds sit at different depths: `a/b/state.json` has 3 components,
  // `a/b/agents/x/wire.jsonl` has 5. In both the first two name the project and the session, so an
  // agent's log is credited to the session that owns it.
  bool shape = name == "state.json" ? rel->size() == 3 : (rel->size() == 5 && (*rel)[2] == "agents");
  if (!shape) return std::nullopt;
  return Classification{std::string(kCodeScheme) + (root / (*rel)[0]).string(),
                        (root / (*rel)[0] / (*rel)[1]).string()};
}

namespace {

// Both stores can hold a `state.json` three components deep, so the root folder, not the file
// name, decides between them.
std::optional<Classification> classify(const ReaderContext& ctx, const fs::path& path, std::string_view) {
  if (auto cli = classify_cli_path(ctx, path)) return cli;
  return classify_code_path(ctx, path);
}


constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

}  // namespace

namespace {
constexpr std::string_view kProjectSchemes[] = {kCliScheme, kCodeScheme};
constexpr StatsPathTests kStatsPaths{.session_in_roots = true};
constexpr ResumeCommand kResume[] = {{"kimi -r ", "kimi", "-r"}, {"kimi -S ", "kimi", "-S"}};

// The CLI's folder, and the sessions of Kimi Code.
std::vector<fs::path> store_roots(const ReaderContext& ctx) {
  std::vector<fs::path> roots;
  if (auto cli = resolve_base_folder(kBaseFolder, ctx)) roots.push_back(std::move(*cli));
  if (auto code = resolve_base_folder(kCodeBaseFolder, ctx)) roots.push_back(*code / "sessions");
  return roots;
}

// A session belongs to the project of its folder, of Kimi Code's store or
// of the CLI's.
std::optional<std::string> stats_project_path(const ReaderContext& ctx, std::string_view session_path) {
  const fs::path path{std::string(session_path)};
  // A root such as "/" is its own parent and so has no project folder above it; a bare file name
  // has no parent at all.
  if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
  const fs::path parent = path.parent_path();
  auto code = resolve_base_folder(kCodeBaseFolder, ctx);
  const std::string_view scheme = code && is_under_kimi_code_sessions(parent, *code) ? kCodeScheme : kCliScheme;
  return std::string(scheme) + utils::to_valid_utf8(parent.string());
}

std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  for (std::string_view scheme : {kCodeScheme, kCliScheme})
    if (project_path.starts_with(scheme))
      if (auto name = kit::file_name_lossy(project_path.substr(scheme.size()))) return *name;
  return std::string(project_path);
}

constexpr StatsNaming kNaming{.project_path = stats_project_path, .project_scan = true, .project_fallback = project_fallback};
}  // namespace

bool is_under_kimi_code_sessions(const fs::path& path, const fs::path& code_base) {
  return utils::path_is_within(path, code_base / "sessions");
}

const ProviderParts& parts() {
  // Built once, on the first call. The pointers in it refer to constants of this namespace, which
  // live as long as the program, so callers may keep them.
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .classify = classify,
                               .reader = &kReader,
                               .project_schemes = kProjectSchemes,
                               .store_roots = store_roots,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kNaming,
                               .resume = kResume};
  return p;
}

}  // namespace lorevane::providers::kimi
