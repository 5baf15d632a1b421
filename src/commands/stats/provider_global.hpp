#pragma once
// What the providers other than the primary one add to the global summary:
// one record per session, labelled "{project name} [{id}]". A provider whose
// row has its own hook answers through it; every other provider is read
// through its row's project scan, session lists and message reader, one
// session per task on the worker pool.
#include <optional>
#include <string>
#include <vector>

#include "stats/cache/builders.hpp"
#include "commands/stats/classify.hpp"
#include "commands/stats/provider_session.hpp"
#include "stats/requests.hpp"
#include "stats/rules.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

// One session of a provider's project.
struct ProviderSessionItem {
  std::string label;
  std::string session_path;
};

// None when the session's messages cannot be loaded or there are none.
std::optional<cache::GlobalStatsPartial> load_provider_session_partial(const ProviderSessionItem& item,
                                                                       const ProviderGlobalRequest& request,
                                                                       const ProviderAccess& access);

// The sessions of every project of the scan, in scan and list order; a
// failing scan or session list leaves out what depended on it.
std::vector<cache::GlobalStatsPartial> scanned_provider_global_stats(const ProviderGlobalRequest& request,
                                                                     const ProviderAccess& access);

// By the row's hook when it has one, else as scanned; a provider without a
// reader in this build adds nothing.
std::vector<cache::GlobalStatsPartial> compute_provider_global_stats(const ProviderGlobalRequest& request,
                                                                     const ProviderAccess& access);

}  // namespace lorevane::commands::stats
