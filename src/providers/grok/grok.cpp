#include "providers/grok/grok.hpp"

#include "providers/grok/store.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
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

Result<void> check_base_text(std::string_view base) {
  if (utils::trim_unicode_whitespace(base).empty() || !kit::is_absolute_text(base))
    return Error("Grok base path must be a non-empty absolute path");
  return ok();
}

std::string folder_name(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty() || name == "..") return std::string(kId);
  return utils::path_to_string(name);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Listed {
  fs::path folder;
  GrokSessionSummary summary;
};

Result<std::vector<Listed>> list_sessions(const fs::path& project) {
  LRV_TRY_ASSIGN(auto folders, kit::list_folders(project, {.list_failed = "Failed to read Grok project dir: ",
                                                          .entry_failed = "Failed to read Grok session entry: "}));
  std::vector<Listed> out;
  for (auto& f : folders)
    if (auto s = read_session_summary(f)) out.push_back({std::move(f), std::move(*s)});
  return out;
}

QuorelSession session_row(const Listed& l, const std::string& name) {
  const GrokSessionSummary& s = l.summary;
  QuorelSession row;
  row.session_id = utils::path_to_string(l.folder);
  row.actual_session_id = s.id;
  row.file_path = row.session_id;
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
  return ProviderInfo{std::string(kId), "Grok CLI", utils::path_to_string(*base),
                      kit::is_entry_kind(*base / "sessions", kit::EntryKind::Directory)};
}

std::string decode_folder_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size()) {
      int hi = hex_digit(name[i + 1]), lo = hex_digit(name[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return utils::is_valid_utf8(out) ? out : std::string(name);
}

Result<std::vector<QuorelProject>> scan_projects_at(std::string_view base) {
  LRV_TRY(check_base_text(base));
  const fs::path sessions = fs::path(std::string(base)) / "sessions";
  if (kit::is_link_by_own_metadata(sessions) || !kit::is_entry_kind(sessions, kit::EntryKind::Directory))
    return std::vector<QuorelProject>{};
  LRV_TRY_ASSIGN(const fs::path canonical_base, resolve_base(base));
  LRV_TRY_ASSIGN(auto projects, kit::list_folders(sessions, {.list_failed = "Failed to read Grok sessions: ",
                                                            .entry_failed = "Failed to read Grok project entry: "}));
  std::vector<QuorelProject> rows;
  for (const auto& folder : projects) {
    LRV_TRY_ASSIGN(const bool inside, kit::resolves_within(folder, canonical_base));
    if (!inside) continue;
    LRV_TRY_ASSIGN(auto listed, list_sessions(folder));
    if (listed.empty()) continue;
    std::vector<GrokSessionSummary> summaries;
    for (auto& l : listed) summaries.push_back(std::move(l.summary));
    std::string name = folder_name(folder);
    std::string fallback = decode_folder_name(name);
    rows.push_back(kit::project_from_summaries(
        summaries,
        {.path = std::string(kScheme) + utils::path_to_string(canonical_or_self(folder)),
         .name = std::move(name),
         .fallback = std::move(fallback)},
        kProjectOwner));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

Result<std::vector<QuorelSession>> load_sessions_at(std::string_view base, std::string_view project_path) {
  LRV_TRY(check_base_text(base));
  std::string_view text = project_path;
  if (text.starts_with(kScheme)) text.remove_prefix(kScheme.size());
  if (!kit::is_absolute_text(text)) return Error("Grok project path must be absolute");
  const fs::path project{std::string(text)};
  if (kit::is_link_by_own_metadata(project) || !kit::is_entry_kind(project, kit::EntryKind::Directory))
    return Error("Grok project path is not a directory");
  LRV_TRY_ASSIGN(const fs::path canonical_base, resolve_base(base));
  const fs::path root = canonical_or_self(canonical_base / "sessions");
  auto real = kit::resolve_real_path(project);
  if (!real) return Error("Failed to resolve Grok project path: " + real.message());
  if (!utils::path_is_within(*real, root)) return Error("Grok project path is outside Grok sessions directory");
  LRV_TRY_ASSIGN(const bool inside, kit::resolves_within(*real, canonical_base));
  if (!inside) return Error("Grok project path is outside Grok base path");

  const std::string name = folder_name(*real);
  LRV_TRY_ASSIGN(auto listed, list_sessions(*real));
  std::vector<QuorelSession> rows;
  rows.reserve(listed.size());
  for (const auto& l : listed) rows.push_back(session_row(l, name));
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

Result<std::vector<QuorelMessage>> search_at(std::string_view base, std::string_view query, std::uint64_t limit) {
  return kit::search_project_rows(
      {.projects = [&] { return scan_projects_at(base); },
       .sessions = [&](const QuorelProject& p) { return load_sessions_at(base, p.path); },
       .messages = [&](const QuorelSession& s) { return load_messages_at(base, s.file_path); }},
      query, limit, kit::ZeroLimit::FirstHit, kit::SkipUnreadable{.log_target = kLog, .display_name = "Grok"});
}

namespace {

// The base's text, or the error every operation but detection gives without one.
Result<std::string> base_text(const ReaderContext& ctx) {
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
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .reader = &kReader,
                               .project_schemes = kProjectSchemes,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kNaming};
  return p;
}

}  // namespace lorevane::providers::grok
