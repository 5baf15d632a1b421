/*
 * Turns the sessions of one provider into partial records for the global summary. The provider's
 * own hook answers when there is one; otherwise its projects are scanned and the sessions' figures
 * are worked out on the worker pool. Providers that read a whole project at once have their
 * messages loaded up front, while the others load each session inside its own task. Failures are
 * contained at the smallest level possible, be it session, project or provider, so one bad store
 * does not cost the whole summary.
 */
#include "commands/stats/provider_global.hpp"

#include <iterator>

#include <fmt/format.h>

#include "stats/pool.hpp"
#include "stats/workers.hpp"
#include "providers/registry.hpp"
#include "utils/log.hpp"

namespace lorevane::commands::stats {

std::optional<cache::GlobalStatsPartial> load_provider_session_partial(const ProviderSessionItem& item,
                                                                       const ProviderGlobalRequest& request,
                                                                       const ProviderAccess& access) {
  // One session its reader cannot take costs that session alone.
  try {
    // An error result drops the session without a log line; the warning below is for exceptions.
    // Catching them here, inside the task, lets the other sessions finish.
    auto messages = load_provider_session_messages(request.provider, item.session_path, access);
    if (!messages) return std::nullopt;
    return provider_session_partial(stats_number(request.provider, access.rows).value_or(0), item.label, *messages,
                                    request.mode, bare_user_uncounted(request.provider, access.rows), request.window);
  } catch (const std::exception& e) {
    utils::log::warn(kLogTarget, "stats: skipping {} session {}: {}", request.provider, item.session_path, e.what());
    return std::nullopt;
  }
}

namespace {

// The sessions of a provider that reads all of a project's sessions at once:
// one read per project, then the sessions' figures on the pool.
struct LoadedSessionItem {
  std::string label;
  std::vector<records::QuorelMessage> messages;
};

// Reads the projects one after another and hands over to the pool only for the counting. The
// messages of all the provider's sessions are therefore held in memory together until the figures
// are done, unlike on the per-session route.
std::vector<cache::GlobalStatsPartial> one_read_provider_global_stats(const std::vector<records::QuorelProject>& projects,
                                                                      const ProviderGlobalRequest& request,
                                                                      const ProviderAccess& access) {
  std::vector<LoadedSessionItem> items;
  for (const auto& project : projects) {
    const std::string label = fmt::format("{} [{}]", project.name, request.provider);
    // Gathered apart and joined to the list only once the visit has succeeded, so a visit that
    // ends in an error cannot leave part of a project behind.
    std::vector<LoadedSessionItem> found;
    auto visited = visit_provider_project_sessions(request.provider, project.path, access,
                                                   [&](records::QuorelSession&, std::vector<records::QuorelMessage>& m) {
                                                     found.push_back(LoadedSessionItem{label, std::move(m)});
                                                   });
    // A project that cannot be read adds none of its sessions.
    if (!visited) continue;
    std::move(found.begin(), found.end(), std::back_inserter(items));
  }
  // The number and the bare-user rule depend on the provider alone, so they are looked up once and
  // shared by all tasks. A provider without a number is recorded as 0.
  const std::uint8_t number = stats_number(request.provider, access.rows).value_or(0);
  const bool bare_user = bare_user_uncounted(request.provider, access.rows);
  return present_on_pool<cache::GlobalStatsPartial>(items, [&](const LoadedSessionItem& item) {
    return provider_session_partial(number, item.label, item.messages, request.mode, bare_user, request.window);
  });
}

}  // namespace

std::vector<cache::GlobalStatsPartial> scanned_provider_global_stats(const ProviderGlobalRequest& request,
                                                                     const ProviderAccess& access) {
  const std::string_view id = request.provider;
  const providers::ReaderOps* reader = providers::find_reader(id, access.rows);
  if (!reader || !reader->scan_projects) return {};
  auto projects = reader->scan_projects(access.ctx);
  if (!projects) return {};
  const providers::ProviderParts* parts = providers::find_parts(id, access.rows);
  // The route below loads sessions by path and would bypass the project_sessions hook, so a
  // provider that has it must branch off here.
  if (parts && parts->stats && parts->stats->project_sessions) return one_read_provider_global_stats(*projects, request, access);
  std::vector<ProviderSessionItem> items;
  for (const auto& project : *projects) {
    auto sessions = list_provider_project_sessions(request.provider, project.path, access);
    // A project whose session list fails is passed over, and the remaining projects are still
    // read.
    if (!sessions) continue;
    const std::string label = fmt::format("{} [{}]", project.name, id);
    // Just the label and path are queued; the messages are loaded within the task and released
    // when it ends, which keeps memory down for large stores.
    for (auto& session : *sessions) items.push_back(ProviderSessionItem{label, std::move(session.file_path)});
  }
  return present_on_pool<cache::GlobalStatsPartial>(
      items, [&](const ProviderSessionItem& item) { return load_provider_session_partial(item, request, access); });
}

std::vector<cache::GlobalStatsPartial> compute_provider_global_stats(const ProviderGlobalRequest& request,
                                                                     const ProviderAccess& access) {
  const providers::ProviderRow* row = providers::find_row(request.provider, access.rows);
  if (!row) return {};
  // A provider whose store its reader cannot take is left out of the summary.
  try {
    const providers::ProviderParts* parts = row->parts_or_null();
    // The hook is called inside the try block, so an exception it throws costs this provider
    // alone, just like one from the scan or a session list.
    if (parts && parts->stats && parts->stats->global_partials) return parts->stats->global_partials(access.ctx, request);
    return scanned_provider_global_stats(request, access);
  } catch (const std::exception& e) {
    utils::log::warn(kLogTarget, "stats: skipping provider {}: {}", request.provider, e.what());
    return {};
  }
}

}  // namespace lorevane::commands::stats
