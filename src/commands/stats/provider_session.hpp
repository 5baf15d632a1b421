#pragma once
// Token statistics of one session of a provider other than the primary one,
// counted from its unified messages, and the loads and names they need
// from that provider's row of the reader table.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/cache/stats_cache.hpp"
#include "commands/stats/classify.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/session.hpp"
#include "stats/requests.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

struct SessionStatsContext {
  std::string session_id;
  std::string project_name;
  std::optional<std::string> summary;
  DateWindow window;
  StatsMode mode = StatsMode::billing_total;
  std::string_view provider;
  // The provider's row leaves out its user messages without usage.
  bool bare_user = false;
};

// None when no message counts. Repeated lines of one message count once, at
// their largest usage, and their cost once.
std::optional<SessionTokenStats> provider_session_token_stats(SessionStatsContext context,
                                                              std::span<const records::QuorelMessage> messages);

// Where the providers' data is read: the context and the reader table (the
// registry's rows, or a fake table in tests).
struct ProviderAccess {
  const providers::ReaderContext& ctx;
  std::span<const providers::ProviderRow> rows = providers::provider_rows();
};

// The statistics hooks of the provider's row; none without.
const providers::StatsHooks* stats_hooks_of(std::string_view provider, const ProviderAccess& access);

// The per-file statistics caches, kept among the context's caches.
cache::StatsCaches& stats_caches(const ProviderAccess& access);

// The messages of one session the statistics count: the row's own
// statistics loader when it has one, else its message reader; a provider
// with neither in this build answers so. A provider whose sessions are
// counted from records of their own has none here.
Result<std::vector<records::QuorelMessage>> load_provider_session_messages(std::string_view provider,
                                                                           std::string_view session_path,
                                                                           const ProviderAccess& access);
// Every session row of one project, sidechains included; none for a
// provider whose project's sessions are counted from records of their own.
Result<std::vector<records::QuorelSession>> list_provider_project_sessions(std::string_view provider,
                                                                           std::string_view project_path,
                                                                           const ProviderAccess& access);
// Visits every session row of one project with the messages the statistics
// count, in list order: from the row's one-read hook when it has one, else
// the list, then each session's messages as it is visited (one session's in
// memory at a time); any failure fails the whole, except that with
// `unloaded` a session whose messages cannot be loaded goes there with the
// error text instead, and the visit goes on.
using ProjectSessionVisit = std::function<void(records::QuorelSession& row, std::vector<records::QuorelMessage>& messages)>;
using UnloadedSessionVisit = std::function<void(const records::QuorelSession& row, const std::string& error)>;
Result<void> visit_provider_project_sessions(std::string_view provider, std::string_view project_path,
                                             const ProviderAccess& access, const ProjectSessionVisit& visit,
                                             const UnloadedSessionVisit& unloaded = nullptr);
// The project rows of each provider's scan, read at most once while it
// lives: one command's naming passes it down, and nothing keeps it after.
class ProjectScans {
 public:
  // None when the provider has no scan in this build or it failed.
  const std::vector<records::QuorelProject>* of(std::string_view provider, const ProviderAccess& access);

 private:
  std::map<std::string, std::optional<std::vector<records::QuorelProject>>, std::less<>> scans_;
};

// The name statistics records carry for a project, by the provider row's
// naming: its own scan's row for the path, else the row's fallback, else
// the name made from the path. Never fails; a failing scan only moves on
// to the fallback.
std::string provider_project_name(std::string_view provider, std::string_view project_path,
                                  const ProviderAccess& access, ProjectScans* scans = nullptr);
// The project name of one session by the provider's naming rule; never fails.
std::string provider_session_project_name(std::string_view provider, std::string_view session_path,
                                          const ProviderAccess& access);

}  // namespace lorevane::commands::stats
