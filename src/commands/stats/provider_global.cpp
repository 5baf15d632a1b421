#include "commands/stats/provider_global.hpp"

#include <fmt/format.h>

#include "stats/pool.hpp"
#include "stats/workers.hpp"
#include "providers/registry.hpp"

namespace lorevane::commands::stats {

std::optional<cache::GlobalStatsPartial> load_provider_session_partial(const ProviderSessionItem& item,
                                                                       const ProviderGlobalRequest& request,
                                                                       const ProviderAccess& access) {
  auto messages = load_provider_session_messages(request.provider, item.session_path, access);
  if (!messages) return std::nullopt;
  return provider_session_partial(stats_number(request.provider, access.rows).value_or(0), item.label, *messages,
                                  request.mode, bare_user_uncounted(request.provider, access.rows), request.window);
}

std::vector<cache::GlobalStatsPartial> scanned_provider_global_stats(const ProviderGlobalRequest& request,
                                                                     const ProviderAccess& access) {
  const std::string_view id = request.provider;
  const providers::ReaderOps* reader = providers::find_reader(id, access.rows);
  if (!reader || !reader->scan_projects) return {};
  auto projects = reader->scan_projects(access.ctx);
  if (!projects) return {};
  std::vector<ProviderSessionItem> items;
  for (const auto& project : *projects) {
    auto sessions = list_provider_project_sessions(request.provider, project.path, access);
    if (!sessions) continue;
    const std::string label = fmt::format("{} [{}]", project.name, id);
    for (auto& session : *sessions) items.push_back(ProviderSessionItem{label, std::move(session.file_path)});
  }
  return present_on_pool<cache::GlobalStatsPartial>(
      items, [&](const ProviderSessionItem& item) { return load_provider_session_partial(item, request, access); });
}

std::vector<cache::GlobalStatsPartial> compute_provider_global_stats(const ProviderGlobalRequest& request,
                                                                     const ProviderAccess& access) {
  const providers::ProviderRow* row = providers::find_row(request.provider, access.rows);
  if (!row) return {};
  const providers::ProviderParts* parts = row->parts_or_null();
  if (parts && parts->stats && parts->stats->global_partials) return parts->stats->global_partials(access.ctx, request);
  return scanned_provider_global_stats(request, access);
}

}  // namespace lorevane::commands::stats
