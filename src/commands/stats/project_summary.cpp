/*
 * Answers one project's summary by one of two routes. A provider whose statistics hooks include a
 * project summary gets the request with its project name filled in; otherwise the sessions are
 * visited one by one, each turned into figures for the mode and date window and folded, and the
 * fold is finished under the project's display name.
 */
#include "commands/stats/project_summary.hpp"

#include <algorithm>

#include "commands/stats/classify.hpp"
#include "stats/models.hpp"
#include "stats/pool.hpp"
#include "stats/workers.hpp"
#include "providers/registry.hpp"
#include "utils/log.hpp"
#include "utils/project_paths.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;

Result<ProjectStatsSummary> compute_project_stats_summary(const ProviderProjectRequest& request,
                                                          const ProviderAccess& access) {
  const std::string_view id = request.provider;
  if (const auto* hooks = stats_hooks_of(id, access); hooks && hooks->project_summary) {
    // The request is const, so the resolved name goes into a copy; the hook gets its project name
    // from there.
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
        // Moves on even when the session gave no figures: if the second of three has none, the
        // fold receives keys "0" and "2".
        ++index;
      },
      [&](const records::QuorelSession& row, const std::string& error) {
        // Giving this second callback keeps the visit going: a session that cannot be loaded is
        // noted in the fold with its error, while a failing session list still ends the call.
        fold.leave_out(request.project_path, row.file_path, error);
      }));
  std::string project_name = provider_project_name(request.provider, request.project_path, access);
  return std::move(fold).finish(std::move(project_name), id);
}

}  // namespace lorevane::commands::stats
