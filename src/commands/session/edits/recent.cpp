/*
 * Answers a request for one page of the file edits recorded in a project's session logs. Control
 * runs from the command through page building to collection, which forks on the project path: one
 * that begins with an edits-capable provider's scheme goes to that provider's reader, any other is
 * a folder that must lie under the known session roots. Both branches yield edits plus, if found,
 * the project's working folder. That folder then limits the edits, which are sorted newest first,
 * grouped by file unless single edits are asked for, and cut to the page.
 */
#include "commands/session/edits/recent.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "commands/session/load_commands.hpp"
#include "providers/quorel/load.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::session::edits {
using namespace providers::quorel;
namespace fs = std::filesystem;

namespace {

// Matches whole components only, so a name such as "a..b" passes.
bool has_dotdot(const fs::path& p) {
  return std::any_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".."; });
}

// Uses lstat, since stat would follow the link and report its target. A path that cannot be read
// counts as no link; a missing file is left for the later resolving step to report.
bool is_link(const fs::path& p) {
  struct ::stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Strictly longer than `base`, so the base folder itself does not match; the size test also keeps
// std::equal from reading past the end of `parts`.
bool starts_with_parts(const std::vector<std::string>& parts, const std::vector<std::string>& base) {
  return parts.size() > base.size() && std::equal(base.begin(), base.end(), parts.begin());
}

}  // namespace

// The first matching row wins. Null means no provider claims the path, and the caller then treats
// it as a folder of primary logs.
const providers::ProviderRow* edits_provider_of(std::string_view project_path,
                                                std::span<const providers::ProviderRow> rows) {
  for (const auto& row : rows) {
    const providers::ProviderParts* parts = row.parts_or_null();
    if (parts && parts->recent_edits && providers::begins_with_any(project_path, parts->project_schemes)) return &row;
  }
  return nullptr;
}

// Checks run from the text of the path to the disk, and the result is the resolved path, which is
// the one to open. The session must sit below the project both as written and after resolving.
Result<fs::path> check_edits_session_file(std::string_view project_path, std::string_view session_path) {
  // Comes first because the system calls below take C strings, which would end at an embedded
  // null.
  if (session_path.find('\0') != std::string_view::npos)
    return Error("Invalid session file path: contains null bytes");
  const fs::path session{std::string(session_path)};
  // Must precede the component comparison: exact_edit_path folds ".." away by text, which can name
  // another place than the disk does when a link is involved.
  if (has_dotdot(session)) return Error("Invalid session file path: path traversal not allowed");
  if (session.extension() != ".jsonl") return Error("Invalid session file path: expected a .jsonl file");
  struct ::stat st {};
  // A failing lstat is not an error yet; a missing file is reported when the session path is
  // resolved below.
  if (::lstat(session.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Error("Invalid session file path: symlinks are not allowed");
    if (S_ISDIR(st.st_mode)) return Error("Invalid session file path: not a regular file");
  }
  const fs::path project{std::string(project_path)};
  auto project_real = utils::real_path(project);
  if (!project_real) return Error("Failed to resolve project path: " + utils::io_error(errno).message);
  // Compared as written and case-sensitively: on this system a folder
  // spelled in other letters is another folder.
  const auto session_parts = exact_edit_path(session_path);
  const auto project_parts = exact_edit_path(project_path);
  if (!starts_with_parts(session_parts, project_parts))
    return Error("Invalid session file path: outside the project directory");
  // Starts from the resolved project, so links in or above the project folder are accepted while
  // each component below it is tested. For project "/a/p" and session "/a/p/x/s.jsonl", the loop
  // tests "x" and then "x/s.jsonl" under the real folder.
  fs::path walked = *project_real;
  for (std::size_t i = project_parts.size(); i < session_parts.size(); ++i) {
    walked /= session_parts[i];
    if (is_link(walked)) return Error("Invalid session file path: symlinks are not allowed");
  }
  auto session_real = utils::real_path(session);
  if (!session_real) return Error("Failed to resolve session file path: " + utils::io_error(errno).message);
  if (!utils::path_is_within(*session_real, *project_real) || *session_real == *project_real)
    return Error("Invalid session file path: outside the project directory");
  return *session_real;
}

namespace {

// The project folder from the page: inside a known session folder, by its
// text and, when it exists, once resolved.
Result<std::optional<fs::path>> check_project_folder(std::string_view project_path,
                                                     const std::vector<fs::path>& roots) {
  if (auto nul = utils::nul_refusal(project_path, "Project path")) return Error(std::move(*nul));
  const fs::path project{std::string(project_path)};
  auto inside = [&](const fs::path& p) {
    return std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) { return utils::path_is_within(p, r); });
  };
  const Error outside("Project path is outside the known session folders");
  if (!project.is_absolute() || has_dotdot(project) || !inside(project.lexically_normal())) return outside;
  struct ::stat st {};
  // A folder that does not exist is a success with no value, which leads to an empty list of edits
  // when no session is named. Any other stat failure gives the same answer as a path outside the
  // roots.
  if (::stat(project.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<fs::path>();
    return outside;
  }
  auto real = utils::real_path(project);
  if (!S_ISDIR(st.st_mode) || !real || !inside(*real)) return outside;
  return std::optional<fs::path>(project);
}

Result<CollectedEdits> collect_primary_edits(std::string_view project_path,
                                             const std::optional<std::string>& session_path,
                                             const std::vector<fs::path>& roots) {
  LRV_TRY_ASSIGN(auto folder, check_project_folder(project_path, roots));
  std::vector<fs::path> files;
  if (session_path) {
    LRV_TRY_ASSIGN(auto file, check_edits_session_file(project_path, *session_path));
    files.push_back(std::move(file));
  } else if (folder) {
    files = utils::list_project_session_files(*folder);
  }

  std::vector<std::optional<SessionEditScan>> scans(files.size());
  // Each task writes only its own slot, so no lock is needed, and merging by index afterwards
  // keeps the order of `files` whichever task ends first.
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) { scans[i] = extract_session_edits(files[i]); });

  CollectedEdits out;
  std::unordered_map<std::string, std::uint64_t> tally;
  for (auto& scan : scans) {
    // A log that could not be opened or mapped is skipped; the others still count.
    if (!scan) continue;
    std::move(scan->edits.begin(), scan->edits.end(), std::back_inserter(out.edits));
    for (const auto& [cwd, n] : scan->cwd_counts) tally[cwd] += n;
  }
  // Picks the working folder seen most often. Ties go to the smaller text because the map's
  // iteration order is unspecified: with "/b" 3, "/a" 3 and "/c" 1, the result is "/a" on every
  // run.
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& entry : tally)
    if (!best || entry.second > best->second || (entry.second == best->second && entry.first < best->first))
      best = &entry;
  if (best) out.project_cwd = best->first;
  return out;
}

// Finds the project's real folder, by the provider's rule either from the text after the scheme or
// from the scanned project list. Having none is not a failure, nor is a failed scan: edits then
// stay unfiltered and relative paths are not joined to a folder.
std::optional<std::string> provider_project_cwd(const providers::ProviderParts& parts, std::string_view project_path,
                                                const providers::ReaderOps& reader,
                                                const providers::ReaderContext& ctx) {
  using providers::EditsFolder;
  const EditsFolder rule = parts.recent_edits.value_or(EditsFolder::scanned);
  if (rule == EditsFolder::in_path) {
    for (std::string_view scheme : parts.project_schemes) {
      if (!project_path.starts_with(scheme)) continue;
      std::string rest(project_path.substr(scheme.size()));
      if (rest.empty() || rest == "unknown") return std::nullopt;
      return rest;
    }
    return std::nullopt;
  }
  if (!reader.scan_projects) return std::nullopt;
  auto rows = reader.scan_projects(ctx);
  if (!rows) return std::nullopt;
  for (const auto& row : *rows) {
    if (row.path != project_path) continue;
    // Under scanned_unless_virtual, an actual path that itself begins with a scheme is no disk
    // folder and so cannot serve as a base.
    if (row.actual_path.empty() || (rule == EditsFolder::scanned_unless_virtual &&
                                    providers::begins_with_any(row.actual_path, parts.project_schemes)))
      return std::nullopt;
    return row.actual_path;
  }
  return std::nullopt;
}

void add_tool_call_edits(const Json& call, const records::QuorelMessage& m, std::string_view timestamp,
                         const std::optional<std::string>& cwd, std::vector<RecentFileEdit>& out) {
  auto name = call.find("name");
  if (name == call.end() || !name->is_string()) return;
  // Static so that `given` can refer to it; a call without input is parsed as one with an empty
  // object.
  static const Json kNoInput = Json::object();
  auto input = call.find("input");
  const Json& given = input == call.end() ? kNoInput : *input;
  auto records = parse_tool_edit_input(name->get_ref<const std::string&>(), given, timestamp, m.session_id, m.uuid, cwd);
  std::move(records.begin(), records.end(), std::back_inserter(out));
}

Result<CollectedEdits> collect_provider_edits(const providers::ProviderRow& provider, std::string_view project_path,
                                              const std::optional<std::string>& session_path,
                                              const EditSources& sources) {
  const auto* reader = provider.reader();
  if (!reader || !reader->load_sessions || !reader->load_messages)
    return Error(providers::unroutable_provider_error(provider.id, sources.rows));
  CollectedEdits out;
  // The row was chosen by edits_provider_of, which requires parts, so the pointer is not null
  // here. The folder must be known before the loop, as each tool call's paths are resolved against
  // it.
  out.project_cwd = provider_project_cwd(*provider.parts_or_null(), project_path, *reader, sources.ctx);
  LRV_TRY_ASSIGN(auto sessions, reader->load_sessions(sources.ctx, project_path, false));
  for (const auto& session : sessions) {
    if (session_path && !same_edit_path(session.file_path, *session_path)) continue;
    // Unlike an unreadable primary log, a session that fails to load ends the whole request with
    // its error.
    LRV_TRY_ASSIGN(auto messages, reader->load_messages(sources.ctx, session.file_path));
    for (const auto& m : messages) {
      const std::string timestamp = m.timestamp.empty() ? "unknown" : m.timestamp;
      // Tool calls may stand as blocks in the content array or in the message's own `tool_use`
      // field; both places are read.
      if (m.content && m.content->is_array())
        for (const auto& block : *m.content) {
          auto type = block.find("type");
          if (block.is_object() && type != block.end() && type->is_string() && *type == "tool_use")
            add_tool_call_edits(block, m, timestamp, out.project_cwd, out.edits);
        }
      if (m.tool_use && m.tool_use->is_object()) add_tool_call_edits(*m.tool_use, m, timestamp, out.project_cwd, out.edits);
    }
  }
  return out;
}

}  // namespace

Result<CollectedEdits> collect_recent_edits(std::string_view project_path, const std::optional<std::string>& session_path,
                                            const EditSources& sources) {
  if (const auto* provider = edits_provider_of(project_path, sources.rows))
    return collect_provider_edits(*provider, project_path, session_path, sources);
  return collect_primary_edits(project_path, session_path, sources.session_roots);
}

Json to_json(const RecentEditsPage& page) {
  Json files = Json::array();
  for (const auto& e : page.files) files.push_back(to_json(e));
  Json j = Json::object();
  j["files"] = std::move(files);
  j["total_edits_count"] = page.total_edits_count;
  j["unique_files_count"] = page.unique_files_count;
  j["project_cwd"] = page.project_cwd ? Json(*page.project_cwd) : Json(nullptr);
  j["offset"] = page.offset;
  j["limit"] = page.limit;
  j["has_more"] = page.has_more;
  return j;
}

namespace {

// Timestamps compare as text, larger first. Rows grouped by file never share a path, so the path
// settles each tie.
bool newer_first(const RecentFileEdit& a, const RecentFileEdit& b) {
  if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
  return a.file_path < b.file_path;
}

// Adds the message id as a last key, since one file can have several edits with the same
// timestamp.
bool page_order(const RecentFileEdit& a, const RecentFileEdit& b) {
  if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
  if (a.file_path != b.file_path) return a.file_path < b.file_path;
  return a.message_uuid < b.message_uuid;  // absent before present
}

// Only ENOENT proves absence. Other failures, such as a folder that may not be searched, stay
// unknown. Links are followed, so one with a missing target counts as absent.
std::optional<bool> exists_on_disk(const std::string& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::nullopt;
}

}  // namespace

Result<RecentEditsPage> build_recent_edits_page(std::string_view project_path, std::optional<std::uint64_t> offset,
                                                std::optional<std::uint64_t> limit,
                                                const std::optional<std::string>& session_path,
                                                const std::optional<std::string>& grouping,
                                                const EditSources& sources) {
  RecentEditsPage page;
  page.offset = offset.value_or(0);
  // An absent limit does not equal zero and takes the default below; one above the maximum is
  // lowered to it, and the page reports the limit actually used.
  if (limit == std::uint64_t{0}) return Error("Invalid limit: must be greater than zero");
  page.limit = limit ? std::min(*limit, kMaxEditsLimit) : kDefaultEditsLimit;
  // Any other grouping value, or none, means one row per file.
  const bool per_edit = grouping == "edit";

  LRV_TRY_ASSIGN(auto collected, collect_recent_edits(project_path, session_path, sources));
  std::vector<RecentFileEdit> edits = std::move(collected.edits);
  if (collected.project_cwd) {
    const auto base = normalize_edit_path(*collected.project_cwd);
    // Runs before the counts, so both totals cover only edits inside the project. With base
    // "/home/u/App", "/home/u/app/x.c" stays because case is ignored, while
    // "/home/u/application/x.c" goes because whole components are compared.
    std::erase_if(edits, [&](const RecentFileEdit& e) { return !is_strictly_inside(e.file_path, base); });
  }
  // Grouping below depends on this order: the first edit met for a key is that file's newest.
  std::stable_sort(edits.begin(), edits.end(), page_order);

  std::unordered_set<std::string> keys;
  std::vector<RecentFileEdit> rows;
  page.total_edits_count = edits.size();
  for (auto& e : edits) {
    // The key is taken before the move empties the record. Since keys are lower-cased, "/p/A.txt"
    // and "/p/a.txt" form one row, which keeps the path of the newer edit.
    bool first = keys.insert(edit_path_key(e.file_path)).second;
    if (!per_edit && first) rows.push_back(std::move(e));
  }
  page.unique_files_count = keys.size();
  if (per_edit)
    rows = std::move(edits);
  else
    std::stable_sort(rows.begin(), rows.end(), newer_first);

  // An offset at or past the end gives an empty page, and the test keeps the subtraction below
  // from wrapping. With 120 rows, offset 100 and limit 50, count is min(50, 20) = 20 and has_more
  // is false.
  if (page.offset < rows.size()) {
    auto from = rows.begin() + static_cast<std::ptrdiff_t>(page.offset);
    auto count = std::min<std::uint64_t>(page.limit, rows.size() - page.offset);
    page.files.assign(std::make_move_iterator(from), std::make_move_iterator(from + static_cast<std::ptrdiff_t>(count)));
  }
  // Done after the cut, so the disk is asked only about the rows returned.
  for (auto& row : page.files) row.exists_on_disk = exists_on_disk(row.file_path);
  page.has_more = page.offset + page.files.size() < rows.size();
  page.project_cwd = std::move(collected.project_cwd);
  return page;
}

// The same custom folders feed both the allowed roots and the reader context, so the two branches
// work from one configuration.
EditSources edit_sources(App& app) {
  auto folders = custom_quorel_folders(app);
  return EditSources{allowed_session_roots(folders),
                     providers::ReaderContext::process(app.managed<providers::ProcessCaches>(), folders)};
}

// Optional arguments are passed on as absent; their defaults are chosen while the page is built.
Result<Json> get_recent_edits_cmd(const Args& args, App& app) {
  auto project = args.required<std::string>("projectPath");
  auto offset = args.optional<std::uint64_t>("offset");
  auto limit = args.optional<std::uint64_t>("limit");
  auto session = args.optional<std::string>("sessionFilePath");
  auto grouping = args.optional<std::string>("grouping");
  LRV_TRY_ASSIGN(auto page, build_recent_edits_page(project, offset, limit, session, grouping, edit_sources(app)));
  return to_json(page);
}

}  // namespace lorevane::commands::session::edits
