/*
 * Runs the Kilo operations through the OpenCode reader by translating on both sides of the call.
 * An operation that starts from a context first finds Kilo's base folder, then calls the opencode
 * function with Kilo's database file name, turning a project or session path into its OpenCode
 * form on the way in. The result passes through relabelled, which rewrites either the error text
 * or the records. Child sessions skip that last step. The tables at the end hand these functions
 * to the registry through parts().
 */
#include "providers/opencode/kilo.hpp"

#include "providers/kit/path_shapes.hpp"
#include "providers/opencode/listing.hpp"
#include "providers/opencode/messages.hpp"
#include "providers/opencode/opencode.hpp"
#include "providers/opencode/store.hpp"

namespace lorevane::providers::kilo {
namespace fs = std::filesystem;
using opencode::kKilo;

namespace {

std::string swap_scheme(std::string_view path, std::string_view from, std::string_view to) {
  if (!path.starts_with(from)) return std::string(path);
  std::string out(to);
  out += path.substr(from.size());
  return out;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty text matches at each position and the loop
// would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Takes the result by value and moves the records through `relabel`, so a list is not copied on
// its way out. A failure never reaches `relabel`; only its text is rewritten.
template <class T>
Result<T> relabelled(Result<T> result, T (*relabel)(T)) {
  if (!result) return Error(rewrite_error(result.error()));
  return relabel(std::move(result).value());
}

}  // namespace

std::string to_opencode_path(std::string_view path) { return swap_scheme(path, kScheme, opencode::kScheme); }
std::string to_kilo_path(std::string_view path) { return swap_scheme(path, opencode::kScheme, kScheme); }

std::string rewrite_error(std::string_view error) {
  std::string text(error);
  replace_all(text, "OpenCode", "Kilo Code");
  replace_all(text, opencode::kScheme, kScheme);
  return text;
}

records::QuorelProject relabel_project(records::QuorelProject project) {
  project.path = to_kilo_path(project.path);
  project.provider = std::string(kKilo.id);
  return project;
}

records::QuorelSession relabel_session(records::QuorelSession session) {
  session.session_id = to_kilo_path(session.session_id);
  session.file_path = to_kilo_path(session.file_path);
  session.provider = std::string(kKilo.id);
  return session;
}

std::vector<records::QuorelProject> relabel_projects(std::vector<records::QuorelProject> projects) {
  for (auto& p : projects) p = relabel_project(std::move(p));
  return projects;
}

std::vector<records::QuorelSession> relabel_sessions(std::vector<records::QuorelSession> sessions) {
  for (auto& s : sessions) s = relabel_session(std::move(s));
  return sessions;
}

std::vector<records::QuorelMessage> relabel_messages(std::vector<records::QuorelMessage> messages) {
  for (auto& m : messages) m.provider = std::string(kKilo.id);
  return messages;
}

Result<std::vector<records::QuorelSession>> load_sessions_in(const fs::path& base, std::string_view project_path) {
  return relabelled(opencode::load_sessions_in(base, kKilo.database_file, to_opencode_path(project_path)),
                    relabel_sessions);
}

Result<std::vector<records::QuorelMessage>> load_messages_in(const fs::path& base, std::string_view session_path) {
  return relabelled(opencode::load_messages_in(base, kKilo.database_file, to_opencode_path(session_path)),
                    relabel_messages);
}

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = opencode::get_base_path(ctx, kKilo);
  if (!base) return Error(std::string(kKilo.base_not_found));
  // The scan takes the base folder as text, and checks it for being blank or relative itself. The
  // temporary string lives until the call has returned.
  return relabelled(opencode::scan_projects_in(base->string(), kKilo.database_file), relabel_projects);
}

// The unnamed flag has no effect here: sidechain sessions are not filtered by this reader.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path,
                                                          bool) {
  auto base = opencode::get_base_path(ctx, kKilo);
  if (!base) return Error(std::string(kKilo.not_found));
  return load_sessions_in(*base, project_path);
}

Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  auto base = opencode::get_base_path(ctx, kKilo);
  if (!base) return Error(std::string(kKilo.not_found));
  return load_messages_in(*base, session_path);
}

Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit) {
  auto base = opencode::get_base_path(ctx, kKilo);
  if (!base) return Error(std::string(kKilo.not_found));
  return relabelled(opencode::search_in(*base, kKilo.database_file, query, limit), relabel_messages);
}

// The return type has no room for an error, so a missing base folder looks the same as a session
// without children. The ids are passed on as they come, with no scheme to swap.
std::vector<opencode::OpenCodeChildSession> subagent_sessions(const ReaderContext& ctx, std::string_view project_id,
                                                              std::string_view session_id) {
  auto base = opencode::get_base_path(ctx, kKilo);
  if (!base) return {};
  return opencode::load_child_sessions(*base, kKilo.database_file, project_id, session_id);
}

namespace {
constexpr std::string_view kSchemes[] = {kScheme};

// The statistics name a session by the project its path begins with.
std::optional<std::string> stats_project_path(const ReaderContext&, std::string_view session_path) {
  // Works on the Kilo form directly: the helper is given Kilo's scheme, so the path needs no swap.
  // project_fallback does the same.
  return opencode::stats_project_of(kScheme, session_path);
}

std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  return opencode::project_name_fallback(kScheme, project_path);
}

std::optional<ProviderInfo> detect_kilo(const ReaderContext& ctx) { return opencode::detect(ctx, kKilo); }

constexpr StatsNaming kNaming{
    .project_path = stats_project_path, .project_scan = true, .project_fallback = project_fallback};

constexpr ReaderOps kReader{
    .detect = detect_kilo,
    .scan_projects = scan_projects,
    .load_sessions = load_sessions,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

constexpr SessionHooks kHooks{.child_sessions = subagent_sessions};
}  // namespace

// The reader, hooks and naming tables are held by address, so they must stay objects of static
// lifetime. `p` is built on the first call and shared by later ones.
const ProviderParts& parts() {
  static const ProviderParts p{.reader = &kReader,
                               .hooks = &kHooks,
                               .project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .stats_naming = &kNaming,
                               .recent_edits = EditsFolder::scanned};
  return p;
}

}  // namespace lorevane::providers::kilo
