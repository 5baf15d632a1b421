/*
 * Builds usage summaries from session files: one for a single project, and per-session records for
 * the global statistics. Folder listings become `GlobalFileItem` lists in which `session` is an
 * index into the same list, so a sub-agent transcript points at its main file. The files are then
 * counted on the worker pool, and the transcripts' results are folded into their sessions
 * afterwards, on the calling thread. A project request goes through `ProjectSummaryMemo`, which
 * yields a finished summary when the listed inputs still match; the global path returns its
 * partial records to the caller.
 */
#include "providers/quorel/summaries.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "providers/quorel/load.hpp"
#include "providers/quorel/project_stats.hpp"
#include "providers/quorel/folders.hpp"
#include "providers/quorel/projects.hpp"
#include "providers/registry.hpp"
#include "stats/models.hpp"
#include "stats/pool.hpp"
#include "stats/summary.hpp"
#include "stats/workers.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using namespace lorevane::stats;
using cache::GlobalStatsPartial;

namespace {

// Sub-agent transcript to the main session file whose folders hold it.
using SubagentParentMap = std::map<fs::path, fs::path>;
SubagentParentMap build_subagent_parent_map(const std::set<fs::path>& main_files) {
  // Mains come in path order, so a transcript claimed by two of them ends with the later one.
  SubagentParentMap parents;
  for (const fs::path& main : main_files)
    for (auto& sub : utils::list_subagent_files(main)) parents.insert_or_assign(std::move(sub), main);
  return parents;
}

// One project folder's files: transcripts point at the main session file
// whose folders hold them, the rest at themselves. Sessions are indices
// into the folder's own list.
std::vector<GlobalFileItem> project_files(const fs::path& folder, ListingTrace* trace) {
  std::vector<fs::path> files = collect_session_files(folder, trace);
  const std::vector<fs::path> mains = exclude_subagent_files(files);
  const SubagentParentMap parents = build_subagent_parent_map(std::set<fs::path>(mains.begin(), mains.end()));
  const std::string label = folder_label(folder);
  std::map<fs::path, std::size_t> index;
  // Built from copies of the paths before the loop below moves them out of `files`; a path listed
  // twice keeps its first index.
  for (std::size_t i = 0; i < files.size(); ++i) index.emplace(files[i], i);
  std::vector<GlobalFileItem> out;
  out.reserve(files.size());
  for (auto& file : files) {
    // The lookup has to precede the move of `file`. A file without a listed parent stays its own
    // session: with the main file at 2 and its transcript at 3, both items carry 2.
    std::size_t session = index.at(file);
    if (auto parent = parents.find(file); parent != parents.end())
      if (auto at = index.find(parent->second); at != index.end()) session = at->second;
    out.push_back(GlobalFileItem{std::move(file), label, session});
  }
  return out;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // Tests against the room left, since `a + b` itself would wrap: for a = 4294967290 and b = 10
  // the room is 5, so the result is 4294967295.
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

}  // namespace

void read_project_folder_files(const fs::path& folder, std::vector<GlobalFileItem>& files, ListingTrace* trace) {
  // Turns folder-local indices into positions in `files`, which may already hold other folders'
  // items: after 5 existing items, local session 2 becomes 7.
  const std::size_t offset = files.size();
  for (auto& item : project_files(folder, trace)) {
    item.session += offset;
    files.push_back(std::move(item));
  }
}

void read_quorel_projects_dir(const fs::path& projects, std::vector<GlobalFileItem>& files, ListingTrace* trace) {
  std::error_code ec;
  (void)fs::status(projects, ec);
  // An absent folder and a failed status end here alike, without a log line; a folder that is
  // there but cannot be listed is warned about below.
  if (ec) {
    // Its appearing changes a folder above, which no one stamps.
    if (trace) trace->recheck = true;
    return;
  }
  auto listing = utils::list_child_folders(projects);
  if (!listing) {
    utils::log::warn(kLogTarget, "Failed to read Quorel projects directory: {}", listing.error().message);
    if (trace) trace->recheck = true;
    return;
  }
  for (const auto& link : listing.value().symlinked_folders)
    utils::log::warn(kLogTarget, "stats: not following symlink {} under {}", link.string(), projects.string());
  for (const auto& error : listing.value().errors)
    utils::log::warn(kLogTarget, "stats: cannot read part of {}: {}", projects.string(), error);
  const std::vector<fs::path>& folders = listing.value().folders;
  // One slot per folder lets the workers write without a lock, and keeps the result in the
  // listing's order whichever folder finishes first.
  std::vector<std::vector<GlobalFileItem>> lists(folders.size());
  std::vector<ListingTrace> traces(trace ? folders.size() : 0);
  run_on_pool(folders.size(), [&](std::size_t i) { lists[i] = project_files(folders[i], trace ? &traces[i] : nullptr); });
  if (trace) {
    trace->recheck = trace->recheck || !listing.value().symlinked_folders.empty() || !listing.value().errors.empty();
    trace->folders.push_back(projects);
    for (auto& t : traces) {
      trace->recheck = trace->recheck || t.recheck;
      std::move(t.folders.begin(), t.folders.end(), std::back_inserter(trace->folders));
    }
  }
  for (auto& list : lists) {
    const std::size_t offset = files.size();
    for (auto& item : list) {
      item.session += offset;
      files.push_back(std::move(item));
    }
  }
}

std::vector<fs::path> global_projects_folders(const ReaderContext& ctx, const ProviderGlobalRequest&) {
  const std::string quorel_path = ctx.roots.data_folder.value_or(std::string());
  std::vector<fs::path> out;
  // By canonical path, so that a folder given twice is read once.
  auto take = [&](const fs::path& projects) {
    // A folder that does not resolve is left out without a warning.
    auto real = utils::real_path(projects);
    if (real && std::find(out.begin(), out.end(), *real) == out.end()) out.push_back(std::move(*real));
  };
  // A refused data folder does not end the work: the extra folders are still considered.
  if (!acceptable_scan_folder(ctx, quorel_path)) {
    utils::log::warn(kLogTarget, "stats: not reading refused folder {}", quorel_path);
  } else if (auto base = named_or_default_folder(ctx, quorel_path)) {
    take(fs::path(*base) / "projects");
  }
  for (const auto& entry : ctx.roots.extra_folders) {
    auto projects = utils::validate_custom_quorel_path(entry.path);
    if (!projects) {
      utils::log::warn(kLogTarget, "Skipping invalid custom Quorel path for global stats: {}", projects.error());
      continue;
    }
    // The folder that passed the check, not the text: a link may have
    // been swapped in since.
    take(*projects);
  }
  return out;
}

void merge_global_partial(GlobalStatsPartial& into, GlobalStatsPartial&& from) {
  merge_count_pairs(into.tool_counts, from.tool_counts);
  merge_count_pairs(into.skill_counts, from.skill_counts);
  merge_count_pairs(into.subagent_counts, from.subagent_counts);
  merge_daily_rows(into.daily, from.daily);
  merge_heat_cells(into.heatmap, from.heatmap);
  merge_model_counters(into.models, from.models);
  merge_context_tiers(into.context_breakdown, from.context_breakdown);
  merge_model_costs(into.model_costs, from.model_costs);
  into.total_tokens += from.total_tokens;
  cache::add_token_sums(into, from);
  // Not a sum: a session of 40 minutes with a transcript of 15 stays at 40.
  into.active_minutes = std::max(into.active_minutes, from.active_minutes);
  into.message_count = saturating_add(into.message_count, from.message_count);
  // An instant absent from `from` leaves that of `into` as it is; an absent one in `into` takes
  // whatever comes.
  if (from.first_time && (!into.first_time || *from.first_time < *into.first_time)) into.first_time = from.first_time;
  if (from.last_time && (!into.last_time || *from.last_time > *into.last_time)) into.last_time = from.last_time;
}

std::vector<GlobalStatsPartial> global_file_partials(const ReaderContext& ctx, const ProviderGlobalRequest& request,
                                                    const std::vector<GlobalFileItem>& files) {
  auto& caches = ctx.cache().get<cache::StatsCaches>();
  // Every file below a canonical folder reached without following a link.
  auto slots = map_on_pool<GlobalStatsPartial>(files, [&](const GlobalFileItem& item) {
    auto p = global_file_partial(caches, item.path, request.mode, request.window, cache::PathForm::canonical);
    if (p) p->project_label = item.label;
    return p;
  });
  // `session` must name a file that is its own session, as this folds one level only. If the main
  // file gave no record, its first transcript's record takes the slot and later ones merge into
  // it. With sessions {0, 0, 0} and no record for 0, record 1 moves to slot 0 and record 2 is
  // added there.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t session = files[i].session;
    if (session == i || !slots[i]) continue;
    if (slots[session])
      merge_global_partial(*slots[session], std::move(*slots[i]));
    else
      slots[session] = std::move(slots[i]);
    // A moved-from optional still holds a value, so without the reset the transcript would be
    // returned as a session of its own.
    slots[i].reset();
  }
  std::vector<GlobalStatsPartial> out;
  out.reserve(slots.size());
  for (auto& slot : slots)
    if (slot) out.push_back(std::move(*slot));
  return out;
}


ProjectSummaryMemo::Project::Project(std::chrono::milliseconds settle) : listing(&read_project_folder_files, settle) {}

std::shared_ptr<ProjectSummaryMemo::Project> ProjectSummaryMemo::project(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  // The shared pointer keeps a memo usable by its caller after the cache has dropped it.
  if (auto found = projects_.get(folder.native())) return *found;
  auto made = std::make_shared<Project>(settle_);
  projects_.put(folder.native(), made);
  return made;
}

ProjectStatsSummary quorel_project_stats_summary(cache::StatsCaches& caches, ProjectSummaryMemo& memo,
                                                 std::string project_name, const std::optional<fs::path>& folder,
                                                 StatsMode mode, const DateWindow& window,
                                                 std::chrono::steady_clock::time_point started) {
  if (!folder) return std::move(SummaryFold{}).finish(std::move(project_name), kPrimaryProvider);
  const std::shared_ptr<ProjectSummaryMemo::Project> kept = memo.project(*folder);
  ListedInputs inputs = kept->listing.inputs({*folder});
  const auto scanned = std::chrono::steady_clock::now();
  bool repeat = false;
  ProjectStatsSummary out;
  if (auto found = kept->summaries.find(inputs, mode, window)) {
    out = std::move(*found);
    repeat = true;
  } else {
    const std::vector<GlobalFileItem>& files = *inputs.files;
    // Every file below the resolved folder, reached without following a
    // link; transcripts are files of their own here, so no file is read twice.
    auto stats = map_on_pool<cache::ProjectSessionStats>(files, [&](const GlobalFileItem& item) {
      return project_session_file_stats(caches, item.path, mode, window, cache::PathForm::canonical);
    });
    SummaryFold fold;
    // Transcripts are added under their main file's path, so the fold counts them to that session;
    // files that gave no statistics are passed over.
    for (std::size_t i = 0; i < files.size(); ++i)
      if (stats[i]) fold.add(files[files[i].session].path.native(), std::move(*stats[i]));
    out = std::move(fold).finish(std::string(), kPrimaryProvider);
    // `files` reaches its list through `inputs`, so nothing may use it after this move. The
    // summary is stored before the name is set, which keeps the stored copy free of one caller's
    // name.
    kept->summaries.store(std::move(inputs), mode, window, out);
  }
  out.project_name = std::move(project_name);

  if (utils::log::enabled(kLogTarget, utils::log::Level::debug)) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    utils::log::debug(kLogTarget, "get_project_stats_summary: {} sessions{}, scan={}ms, total={}ms", out.total_sessions,
                      repeat ? " (kept)" : "", duration_cast<milliseconds>(scanned - started).count(),
                      duration_cast<milliseconds>(now - started).count());
  }
  return out;
}

Result<ProjectStatsSummary> project_summary(const ReaderContext& ctx, const ProviderProjectRequest& request) {
  const std::string_view project_path = request.project_path;
  // Trimming serves the blank test alone; the path is used as given, so one with a leading space
  // fails the absolute test below.
  if (utils::trim_unicode_whitespace(project_path).empty()) return Error("project_path is required");
  if (!fs::path(project_path).is_absolute()) return Error("project_path must be absolute");
  const auto started = std::chrono::steady_clock::now();
  std::string name = utils::last_path_component(project_path).value_or("Unknown");
  const DateWindow window{parse_date_bound(request.start_date, "start_date"),
                          parse_date_bound(request.end_date, "end_date")};
  // Left empty when the check refuses the path, which yields an empty summary under the requested
  // name instead of an error.
  std::optional<fs::path> folder;
  if (auto checked = check_project_path(project_path, session_roots(ctx)))
    folder = std::move(*checked);
  else
    utils::log::warn(kLogTarget, "stats: not reading project {}: {}", project_path, checked.error());
  return quorel_project_stats_summary(ctx.cache().get<cache::StatsCaches>(), ctx.cache().get<ProjectSummaryMemo>(),
                                      std::move(name), folder, request.mode, window, started);
}

}  // namespace lorevane::providers::quorel
