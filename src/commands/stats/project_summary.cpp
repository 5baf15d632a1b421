#include "commands/stats/project_summary.hpp"

#include <algorithm>

#include "commands/stats/classify.hpp"
#include "commands/stats/global_memo.hpp"
#include "stats/models.hpp"
#include "stats/pool.hpp"
#include "stats/workers.hpp"
#include "providers/registry.hpp"
#include "utils/log.hpp"
#include "utils/project_paths.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;

SubagentParentMap build_subagent_parent_map(const std::set<fs::path>& main_files) {
  SubagentParentMap parents;
  for (const fs::path& main : main_files)
    for (auto& sub : utils::list_subagent_files(main)) parents.insert_or_assign(std::move(sub), main);
  return parents;
}

std::string summary_project_name(std::string_view project_path) {
  return utils::last_path_component(project_path).value_or("Unknown");
}

ProjectStatsSummary quorel_project_stats_summary(cache::StatsCaches& caches, ProjectSummaryMemo& memo,
                                                 std::string project_name, const std::optional<fs::path>& folder,
                                                 StatsMode mode, const DateWindow& window,
                                                 std::chrono::steady_clock::time_point started) {
  if (!folder) return std::move(SummaryFold{}).finish(std::move(project_name), providers::kPrimaryProvider);
  const std::shared_ptr<ProjectSummaryMemo::Project> kept = memo.project(*folder);
  PrimaryInputs inputs = kept->listing.inputs({*folder});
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
    for (std::size_t i = 0; i < files.size(); ++i)
      if (stats[i]) fold.add(files[files[i].session].path.native(), std::move(*stats[i]));
    out = std::move(fold).finish(std::string(), providers::kPrimaryProvider);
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

Result<ProjectStatsSummary> compute_project_stats_summary(const ProviderProjectRequest& request,
                                                          const ProviderAccess& access) {
  const std::string_view id = request.provider;
  if (const auto* hooks = stats_hooks_of(id, access); hooks && hooks->project_summary) {
    ProviderProjectRequest named = request;
    named.project_name = provider_project_name(id, request.project_path, access);
    return hooks->project_summary(access.ctx, named);
  }
  const DateWindow window{parse_date_bound(request.start_date, "start_date"),
                          parse_date_bound(request.end_date, "end_date")};
  const bool bare_user = bare_user_uncounted(id, access.rows);
  SummaryFold fold;
  std::size_t index = 0;
  LRV_TRY(visit_provider_project_sessions(
      request.provider, request.project_path, access,
      [&](records::QuorelSession&, std::vector<records::QuorelMessage>& messages) {
        // Each row is a session of its own, whatever its path.
        if (auto s = provider_session_project_stats(messages, request.mode, bare_user, window))
          fold.add(std::to_string(index), std::move(*s));
        ++index;
      },
      [&](const records::QuorelSession& row, const std::string& error) {
        fold.leave_out(request.project_path, row.file_path, error);
      }));
  std::string project_name = provider_project_name(request.provider, request.project_path, access);
  return std::move(fold).finish(std::move(project_name), id);
}

}  // namespace lorevane::commands::stats
