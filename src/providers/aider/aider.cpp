#include "providers/aider/aider.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_set>

#include <fmt/format.h>

#include "providers/kit/home_walk.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text_screen.hpp"
#include "stats/pool.hpp"
#include "stats/requests.hpp"
#include "stats/workers.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::aider {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kDisplayName = "Aider";

bool is_file_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec)) && !ec;
}

std::string outside_error(std::string_view path) {
  return "Aider history file is outside the scanned directories: " + std::string(path);
}

std::string invalid_file_error(std::string_view path) { return "Invalid Aider history file: " + std::string(path); }

std::string name_text(const fs::path& folder) { return utils::path_to_string(folder.filename()); }

std::uint64_t user_line_count(std::string_view content) {
  std::uint64_t n = 0;
  for (std::string_view line : history_lines(content))
    if (is_user_line(line)) ++n;
  return n;
}

std::string started_or_empty(const HistorySection& s) { return s.started_at.value_or(std::string()); }

Result<std::string> read_history(const fs::path& file) {
  auto text = utils::read_utf8_file(file);
  if (!text) return Error("Failed to read history: " + text.error());
  return std::move(text).value();
}

std::vector<fs::path> walk_root(const fs::path& root) {
  std::vector<fs::path> found;
  find_history_files(root, found, 0);
  return found;
}

QuorelSession session_row(const std::string& file_text, const std::string& project_name, const HistorySection& s,
                          std::uint64_t index) {
  QuorelSession row;
  row.session_id = std::string(kScheme) + file_text + "#" + std::to_string(index);
  row.actual_session_id = "session-" + std::to_string(index);
  row.file_path = row.session_id;
  row.project_name = project_name;
  row.message_count = 2 * user_line_count(s.content);
  row.first_message_time = started_or_empty(s);
  row.last_message_time = row.first_message_time;
  row.last_modified = row.first_message_time;
  row.has_tool_use = s.content.find("\n> ") != std::string::npos;
  row.has_errors = false;
  row.summary = s.title;
  row.is_renamed = false;
  row.provider = std::string(kId);
  row.storage_type = "markdown";
  return row;
}

}  // namespace

std::vector<fs::path> candidate_roots(const ReaderContext& ctx) { return kit::home_walk_roots(ctx); }

bool should_descend(std::string_view name) { return kit::is_walked_folder_name(name); }

void find_history_files(const fs::path& folder, std::vector<fs::path>& found, int depth) {
  if (depth > kMaxDepth || found.size() >= kMaxFilesPerRoot) return;
  if (kit::is_link_by_own_metadata(folder)) return;
  if (fs::path candidate = folder / kHistoryFileName;
      is_file_followed(candidate) && !kit::is_link_by_own_metadata(candidate))
    found.push_back(std::move(candidate));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (found.size() >= kMaxFilesPerRoot) return;
    const fs::path& entry = it->path();
    if (utils::is_directory_followed(entry) && !kit::is_link_by_own_metadata(entry) &&
        should_descend(name_text(entry)))
      find_history_files(entry, found, depth + 1);
  }
}

bool entry_holds_history(const fs::directory_entry& entry) { return is_file_followed(entry.path() / kHistoryFileName); }

Result<void> validate_history_path(const ReaderContext& ctx, std::string_view path_text) {
  const fs::path path{std::string(path_text)};
  const std::string name = path.filename().string();
  if (!utils::is_valid_utf8(name) || name != kHistoryFileName) return Error(invalid_file_error(path_text));
  const auto resolved = utils::real_path(path);
  if (!resolved || !resolved->has_parent_path()) return Error(outside_error(path_text));
  const fs::path folder = resolved->parent_path();
  bool inside = false;
  for (const fs::path& root : candidate_roots(ctx)) {
    if (kit::is_link_by_own_metadata(root)) continue;
    const auto real_root = utils::real_path(root);
    if (!real_root) continue;
    const auto below = kit::relative_components(folder, *real_root);
    if (below && below->size() <= static_cast<std::size_t>(kMaxDepth) &&
        std::all_of(below->begin(), below->end(), [](const std::string& c) { return should_descend(c); })) {
      inside = true;
      break;
    }
  }
  if (!inside) return Error(outside_error(path_text));
  // The walk never reports a linked file; one put in place of a history
  // file must not be read through it either.
  if (kit::is_link_by_own_metadata(path) || !kit::is_entry_kind(path, kit::EntryKind::File))
    return Error(invalid_file_error(path_text));
  return ok();
}

ProviderInfo detect(const ReaderContext& ctx) {
  const auto roots = candidate_roots(ctx);
  ProviderInfo info{std::string(kId), std::string(kDisplayName),
                    roots.empty() ? std::string() : utils::path_to_string(roots.front()), false};
  for (const fs::path& root : roots) {
    if (is_file_followed(root / kHistoryFileName)) {
      info.is_available = true;
      break;
    }
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) continue;
    for (fs::directory_iterator end; it != end; it.increment(ec))
      if (entry_holds_history(*it)) {
        info.is_available = true;
        return info;
      }
  }
  return info;
}

namespace {

// Each history file the walk reaches, once (the first root that reaches a
// file owns it), that reads as UTF-8 and holds a section: the file and its
// sections go to `found`.
template <class Found>
Result<void> for_each_history(const ReaderContext& ctx, Found found) {
  std::unordered_set<std::string> seen;
  for (const fs::path& root : candidate_roots(ctx)) {
    for (const fs::path& file : walk_root(root)) {
      if (!seen.insert(canonical_or_self(file).string()).second) continue;
      if (!file.has_parent_path()) return Error("Invalid history file path");
      auto text = utils::read_utf8_file(file);
      if (!text) continue;
      auto sections = parse_history(*text);
      if (sections.empty()) continue;
      found(file, std::move(sections));
    }
  }
  return ok();
}

QuorelProject project_of(const fs::path& folder, const std::vector<HistorySection>& sections) {
  std::uint64_t user_lines = 0;
  for (const auto& s : sections) user_lines += user_line_count(s.content);
  // The project's time is its last section's, not the greatest.
  kit::SessionTotals totals{.session_count = sections.size(),
                            .message_count = 2 * user_lines,
                            .last_modified = started_or_empty(sections.back())};
  std::string actual = utils::path_to_string(folder);
  std::string path = std::string(kScheme) + actual;
  return kit::project_row({.name = name_text(folder), .path = std::move(path), .actual_path = std::move(actual)},
                          std::move(totals), {.provider = kId, .storage_type = "markdown"});
}

}  // namespace

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  std::vector<QuorelProject> rows;
  LRV_TRY(for_each_history(ctx, [&](const fs::path& file, std::vector<HistorySection>&& sections) {
    rows.push_back(project_of(file.parent_path(), sections));
  }));
  return rows;
}

namespace {

// A project's history file, read and split into its sections once.
struct ProjectHistory {
  std::string file_text;
  std::string project_name;
  std::vector<HistorySection> sections;
};

// The history file a project path names, checked as the page's would be,
// with the project's name; none when the folder holds no history file.
struct ProjectFile {
  fs::path file;
  std::string file_text;
  std::string project_name;
};

Result<std::optional<ProjectFile>> locate_project_history(const ReaderContext& ctx, std::string_view project_path) {
  std::string_view folder_text = project_path;
  if (folder_text.starts_with(kScheme)) folder_text.remove_prefix(kScheme.size());
  if (!kit::is_absolute_text(folder_text)) return Error("Aider project path must be absolute");
  const fs::path folder{std::string(folder_text)};
  ProjectFile out{folder / kHistoryFileName, {}, {}};
  if (!is_file_followed(out.file)) return std::optional<ProjectFile>{};
  out.file_text = utils::path_to_string(out.file);
  LRV_TRY(validate_history_path(ctx, out.file_text));
  // "/w/app/" names the folder app as "/w/app" does.
  fs::path named = folder;
  while (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  out.project_name = name_text(named);
  return std::optional<ProjectFile>{std::move(out)};
}

// None when the folder holds no history file.
Result<std::optional<ProjectHistory>> read_project_history(const ReaderContext& ctx, std::string_view project_path) {
  LRV_TRY_ASSIGN(auto located, locate_project_history(ctx, project_path));
  if (!located) return std::optional<ProjectHistory>{};
  LRV_TRY_ASSIGN(std::string text, read_history(located->file));
  return std::optional<ProjectHistory>{
      ProjectHistory{std::move(located->file_text), std::move(located->project_name), parse_history(text)}};
}

}  // namespace

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  LRV_TRY_ASSIGN(auto history, read_project_history(ctx, project_path));
  std::vector<QuorelSession> rows;
  if (!history) return rows;
  const auto& sections = history->sections;
  rows.reserve(sections.size());
  for (std::size_t i = sections.size(); i-- > 0;)
    rows.push_back(session_row(history->file_text, history->project_name, sections[i], i));
  return rows;
}

Result<std::vector<stats::SessionMessages>> project_sessions(const ReaderContext& ctx, std::string_view project_path) {
  LRV_TRY_ASSIGN(auto history, read_project_history(ctx, project_path));
  std::vector<stats::SessionMessages> out;
  if (!history) return out;
  const auto& sections = history->sections;
  out.reserve(sections.size());
  // The order of the session list: newest section first.
  for (std::size_t i = sections.size(); i-- > 0;) {
    const auto& s = sections[i];
    out.push_back({session_row(history->file_text, history->project_name, s, i),
                   section_messages(s.content, section_session_id(i), started_or_empty(s))});
  }
  return out;
}

std::vector<stats::cache::GlobalStatsPartial> global_partials(const ReaderContext& ctx,
                                                              const stats::ProviderGlobalRequest& request) {
  // The scan's projects, each with the file it was read from and the
  // sections that file was cut into.
  struct Scanned {
    fs::path file;
    QuorelProject project;
    std::vector<HistorySection> sections;
  };
  std::vector<Scanned> projects;
  auto scanned = for_each_history(ctx, [&](const fs::path& file, std::vector<HistorySection>&& sections) {
    projects.push_back({file, project_of(file.parent_path(), sections), std::move(sections)});
  });
  std::vector<stats::cache::GlobalStatsPartial> out;
  if (!scanned) return out;
  for (auto& p : projects) {
    // The file the project's path names, checked as its session list checks
    // it: the one just read, unless the path's text does not lead back to
    // it; then that one is read.
    auto located = locate_project_history(ctx, p.project.path);
    if (!located || !*located) continue;
    if ((*located)->file.native() != p.file.native()) {
      auto text = read_history((*located)->file);
      if (!text) continue;
      p.sections = parse_history(*text);
    }
    const auto& sections = p.sections;
    const std::string label = fmt::format("{} [{}]", p.project.name, request.provider);
    // Newest section first, as the session list has them; a section's
    // messages live only while its figures are counted.
    std::vector<std::size_t> newest_first(sections.size());
    for (std::size_t k = 0; k < sections.size(); ++k) newest_first[k] = sections.size() - 1 - k;
    auto partials = stats::present_on_pool<stats::cache::GlobalStatsPartial>(newest_first, [&](std::size_t i) {
      const auto& s = sections[i];
      const auto messages = section_messages(s.content, section_session_id(i), started_or_empty(s));
      return stats::provider_session_partial(request.number, label, messages, request.mode, request.bare_user,
                                             request.window);
    });
    std::move(partials.begin(), partials.end(), std::back_inserter(out));
  }
  return out;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(SessionPath target, parse_session_path(session_path));
  LRV_TRY(validate_history_path(ctx, target.history_file));
  LRV_TRY_ASSIGN(std::string text, read_history(fs::path(target.history_file)));
  const auto sections = parse_history(text);
  if (target.index >= sections.size())
    return Error("Session index " + std::to_string(target.index) + " out of range");
  const auto& section = sections[target.index];
  return section_messages(section.content, section_session_id(target.index), started_or_empty(section));
}

namespace {

// Whether every history file must be converted for the lowered query: one
// that could lie in the block kind the conversion writes, or that runs
// across a line feed (a message's lines are joined without the prefixes
// the file gives them). Any other match lies within one line of the file.
bool conversion_text_may_hold(std::string_view lowered) {
  constexpr std::string_view kOwnTexts[] = {"text"};
  return lowered.empty() || lowered.find('\n') != std::string_view::npos || kit::some_text_holds(kOwnTexts, lowered);
}

}  // namespace

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::FirstHit);
  // A file whose text cannot give a hit is not converted; without the
  // screen (a query the literal engine refuses) every one is. One file
  // after another: a file holds many runs, so a list that fills stops in
  // the first few.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  // No set of seen files: a file two roots reach is searched twice.
  for (const fs::path& root : candidate_roots(ctx)) {
    for (const fs::path& file : walk_root(root)) {
      auto text = utils::read_utf8_file(file);
      if (!text || (screen && !screen->some_message_may_hold(*text))) continue;
      const std::string project_name = file.has_parent_path() ? name_text(file.parent_path()) : std::string();
      const auto sections = parse_history(*text);
      for (std::size_t i = 0; i < sections.size(); ++i)
        for (auto& m : section_messages(sections[i].content, section_session_id(i), started_or_empty(sections[i])))
          if (hits.offer(std::move(m), project_name)) return std::move(hits).take();
    }
  }
  return std::move(hits).take();
}

namespace {

std::optional<ProviderInfo> detect_op(const ReaderContext& ctx) { return detect(ctx); }

constexpr ReaderOps kReader{
    .detect = detect_op,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

}  // namespace

namespace {
constexpr std::string_view kSchemes[] = {"aider://"};

// A history file wherever it lies.
bool is_session_path(std::string_view text, const ReaderContext&) {
  return text.size() >= 22 && text.ends_with(".aider.chat.history.md");
}

constexpr StatsPathTests kStatsPaths{.session = is_session_path};
// Every session of a project is a section of one file.
constexpr StatsHooks kStats{.project_sessions = project_sessions, .global_partials = global_partials};
}  // namespace

const ProviderParts& parts() {
  // No base folder: the histories lie in the working folders themselves.
  static const ProviderParts p{.base_folder = std::nullopt,
                               .reader = &kReader,
                               .stats = &kStats,
                               .project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .stats_paths = &kStatsPaths};
  return p;
}

}  // namespace lorevane::providers::aider
